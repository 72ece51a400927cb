// Test support for the start-up modules: a fresh working directory, the
// variables a test sets put back afterwards, an empty variable block.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <system_error>

#include "kelm_control.h"
#include "ugenv_ov.h"

class LifelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kelm-lifeline-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        char cwd[4096];
        old_cwd_ = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
        ASSERT_EQ(::chdir(dir_.c_str()), 0);
        set_env("KELMIPCDIR", dir_);
        for (const char* v : {"BBENV", "BBKELMERM", "BBDRASKERM", "BBERM", "BBROOT", "BBHOME", "BBSHARE", "BBTERM",
                              "BBPRECISION", "BBEXTENSION", "BBCONSOLIDATEDLOG", "TZ", "LPT"})
            unset_env(v);
        uGENV_ov_clear();
    }
    void TearDown() override {
        if (::chdir(old_cwd_.c_str()) != 0) {
        }
        for (auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        uGENV_ov_clear();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    void remember(const std::string& name) {
        if (saved_.count(name)) return;
        const char* v = std::getenv(name.c_str());
        saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    void set_env(const std::string& name, const std::string& value) {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset_env(const std::string& name) {
        remember(name);
        ::unsetenv(name.c_str());
    }
    std::string write_file(const std::string& name, const std::string& text) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static std::string read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Runs body, which is to end in a fatal termination: its error number (0 when
    // it returned), the terminal output in out.
    template <class F>
    static int fatal_number_of(F&& body, std::string* out = nullptr) {
        int got = 0;
        ::testing::internal::CaptureStdout();
        try {
            body();
        } catch (const FatalTermination& f) {
            got = f.number;
        }
        std::string text = ::testing::internal::GetCapturedStdout();
        if (out) *out = text;
        return got;
    }
    std::string value(const char* name) {
        const char* v = uGENV_ov_getenv(name);
        return v ? v : "<none>";
    }
    std::string dir_;
    std::string old_cwd_;
    std::map<std::string, std::optional<std::string>> saved_;
};
