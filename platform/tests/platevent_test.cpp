// The event-log stand-in's file form: one line per event, the strings escaped,
// the file private and never written through a symbolic link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platevent.h"

namespace {

class PlatEventTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kelm-event-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        file_ = dir_ + "/events";
        ::setenv("KELMEVENTLOG", file_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("KELMEVENTLOG");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string read() const {
        std::ifstream in(file_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string dir_, file_;
};

TEST_F(PlatEventTest, OneEscapedLinePerEvent) {
    ASSERT_EQ(plat::event_report("Morvath.X", true, "GetLastError: 5", "a\tb\nc\\d"), 0);
    ASSERT_EQ(plat::event_report("Morvath.X", false, "", "%s %n"), 0);
    EXPECT_EQ(read(), "Morvath.X\tERROR\tGetLastError: 5\ta\\tb\\nc\\\\d\n"
                      "Morvath.X\tINFORMATION\t\t%s %n\n");
    struct stat st;
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PlatEventTest, RefusesALinkPlantedAsTheFile) {
    const std::string target = dir_ + "/target";
    std::ofstream(target) << "";
    ASSERT_EQ(::symlink(target.c_str(), file_.c_str()), 0);
    EXPECT_EQ(plat::event_report("S", false, "", "text"), -1);
    std::ifstream in(target);
    std::string line;
    EXPECT_FALSE(std::getline(in, line));
}

}  // namespace
