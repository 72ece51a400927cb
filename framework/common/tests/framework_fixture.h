// Test fixture of the framework's tests: a private temporary directory with
// its own settings stores (machine and user) and event-log file, helpers to
// write settings and read events, and a stand-in server.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kzg.h"
#include "plx_server.h"

namespace fwtest {

struct Event {
    std::string source, type, first, text;
};

class FrameworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kelm-fw-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ::setenv("KELMREGISTRY", (dir_ + "/machine").c_str(), 1);
        ::setenv("KELMUSERREGISTRY", (dir_ + "/user").c_str(), 1);
        ::setenv("KELMEVENTLOG", (dir_ + "/events").c_str(), 1);
        ::setenv("KELMIPCDIR", (dir_ + "/ipc").c_str(), 1);
        ::unsetenv("PLX_PROJ");
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir_;
    }

    // Appends "sz name=value" to a key of a store ("machine" or "user").
    void setting(const std::string& store, const std::string& key, const std::string& name,
                 const std::string& value) {
        std::string path = dir_ + "/" + store;
        std::string part;
        std::stringstream in(key);
        ::mkdir(path.c_str(), 0700);
        while (std::getline(in, part, '\\')) {
            path += "/" + part;
            ::mkdir(path.c_str(), 0700);
        }
        std::ofstream out(path + "/values", std::ios::app);
        out << "sz " << name << "=" << value << "\n";
    }
    void client_setting(const std::string& type, const std::string& name, const std::string& value,
                        const std::string& store = "machine") {
        setting(store, "Software\\Morvath\\PLX_Client\\" + type, name, value);
    }
    // A connection type pointing at the stand-in.
    void server_type(const std::string& type, const plx::Server& server) {
        client_setting(type, "hostname", "127.0.0.1");
        client_setting(type, "port", std::to_string(server.port()));
    }

    std::vector<Event> events() const {
        std::vector<Event> out;
        std::ifstream in(dir_ + "/events");
        std::string line;
        while (std::getline(in, line)) {
            Event e;
            std::vector<std::string> parts;
            std::string part;
            std::stringstream s(line);
            while (std::getline(s, part, '\t')) parts.push_back(part);
            parts.resize(4);
            e.source = parts[0];
            e.type = parts[1];
            e.first = parts[2];
            e.text = parts[3];
            out.push_back(e);
        }
        return out;
    }
    bool logged(const std::string& piece) const {
        for (const Event& e : events())
            if (e.text.find(piece) != std::string::npos) return true;
        return false;
    }

    static std::string error_of(KzgConnection* c) {
        char text[8192];
        int n = -1;
        KZG_ConnectError(c, text, &n);
        return std::string(text, static_cast<size_t>(n));
    }
    static std::string error_of(KzgService* s) {
        char text[8192];
        int n = -1;
        KZG_ErrorMsg(s, text, &n);
        return std::string(text, static_cast<size_t>(n));
    }
    static std::string get(KzgService* s, int n) {
        char buf[70000];
        int len = -1;
        if (KZG_Get(s, n, buf, &len) != 0) return "<error>";
        return std::string(buf, static_cast<size_t>(len));
    }
    static std::string col(KzgService* s, int n) {
        char buf[8192];
        int len = -1;
        if (KZG_GetCol(s, n, buf, &len) != 0) return "<error>";
        return std::string(buf, static_cast<size_t>(len));
    }
    // A connection by host to the stand-in; fails the test when it fails.
    KzgConnection* connect(const plx::Server& server, int timeout = 0) {
        KzgConnection* c = nullptr;
        EXPECT_EQ(KZG_ConnectHost(&c, "127.0.0.1", server.port(), timeout, 0), 0) << error_of(c);
        return c;
    }

    std::string dir_;
};

// The NUL-joined fields of a body.
inline std::string body(const std::vector<std::string>& fields) {
    std::string b;
    for (const std::string& f : fields) {
        b += f;
        b.push_back('\0');
    }
    return b;
}

}  // namespace fwtest
