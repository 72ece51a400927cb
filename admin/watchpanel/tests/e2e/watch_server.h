// The real session server for watchpanel's whole-program tests: gatehostd on a
// free port with its own settings store and namespace, an administrator "ka" and
// a runtime user "kt" (both with the password "pw1"), and helpers over the views.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kelm_session.h"
#include "server_fixture.h"

namespace watchtest {

inline const std::string kPw1Form =
    "10000$00112233445566778899aabbccddeeff$7d2e799462489b0ba14e4c9fde6e47f9c59057c3d0bfde3ee498f2bc3df4945c";

struct Server {
    ghtest::ServerDir dir;
    int port = ghtest::free_port(), port2 = ghtest::free_port();
    std::unique_ptr<ghtest::ServerHost> host;
    // bbenv: more lines of the environment file the server and its runtimes read.
    explicit Server(const std::string& bbenv = "") {
        std::ofstream(dir.path() + "/bbenv") << "BBDEBUG=Y\n" << bbenv;
        dir.key("Settings", "dword TCPPort=" + std::to_string(port) + "\ndword TCPPort2=" + std::to_string(port2) +
                                "\nsz EnvFile=" + dir.path() + "/bbenv\n");
        dir.key("Environment", "sz KELMNTREGPASSWORD=Y\n");
        dir.key("USERS/kt", "sz QXNTPW=" + kPw1Form + "\n");
        dir.key("USERS/ka", "sz QXNTPW=" + kPw1Form + "\nsz ADMINKEY=\n");
        host = std::make_unique<ghtest::ServerHost>(dir);
    }
    // The environment of a kelm on the server's tables.
    e2e::Env kelm_env() const {
        return {{"KELMIPCDIR", dir.path() + "/ipc"}, {"BBENV", dir.path() + "/bbenv"}, {"BBSHARE", std::nullopt}};
    }
};

inline std::string trimmed(const std::string& t) {
    const size_t a = t.find_first_not_of(' ');
    return a == std::string::npos ? "" : t.substr(a, t.find_last_not_of(' ') - a + 1);
}

inline int column_of(const std::vector<std::string>& columns, const char* title) {
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == title) return static_cast<int>(i);
    return -1;
}

}  // namespace watchtest
