// The B32 module's file test: the name itself, along BBSEARCH, with ":" as a
// separator and the 8.3 cut of BBPATCH.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lifeline_fixture.h"
#include "ub32run.h"
#include "ucc.h"
#include "upath.h"

namespace {

namespace fs = std::filesystem;

class B32FileTest : public LifelineTest {
protected:
    void SetUp() override {
        LifelineTest::SetUp();
        unset_env("BBCASE");
        unset_env("BBSEARCH");
        unset_env("BBPATCH");
        root_ = fs::canonical(dir_).string();
        uPATH_set_root(root_);
        fs::create_directories(root_ + "/SUB");
        fs::create_directories(root_ + "/LIB");
        write_file("REPORT.TXT", "r");
        write_file("SUB/DEEP.TXT", "d");
        write_file("LIB/FOUND.DAT", "f");
        write_file("LONGNAME.TEX", "l");
    }
    void TearDown() override {
        uPATH_set_root("");
        unset_env("BBPATCH");
        uCC_init_patch_flag();
        LifelineTest::TearDown();
    }
    std::string root_;
};

}  // namespace

TEST_F(B32FileTest, ItselfAlongTheSearchListAndCut) {
    set_env("BBSEARCH", root_ + "/LIB");
    const struct {
        const char* name;
        int exists;
        const char* why;
    } plain[] = {
        {"REPORT.TXT", 1, "the name itself"},
        {"NOPE.TXT", 0, "nowhere"},
        {"SUB:DEEP.TXT", 1, "\":\" separates directories"},
        {"FOUND.DAT", 1, "found along BBSEARCH"},
        {"LONGNAMEX.TEXT", 0, "no cut without BBPATCH"},
    };
    for (const auto& c : plain) EXPECT_EQ(uB32run_file_exists(c.name), c.exists) << c.name << ": " << c.why;
    set_env("BBPATCH", "1");
    uCC_init_patch_flag();
    EXPECT_EQ(uB32run_file_exists("LONGNAMEX.TEXT"), 1) << "cut to LONGNAME.TEX";
    EXPECT_EQ(uB32run_file_exists("REPORT.TXT"), 1) << "a name of 8.3 stays";
}
