// The link table at open time: lookups start after the last hit and wrap once,
// match names without regard to case and skip deleted records; OPEN asks the
// table before the first attempt with BBRESOLVE and after a missing file
// without it; a target is checked as any name, and BBDEVICE decides whether
// its class is taken again. Links made and removed in the table; "@LINK:"
// files of exactly 128 bytes followed at open to the end of their chain (a
// cycle ends), made new and removed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "lifeline_fixture.h"
#include "pxfiles.h"
#include "uconfig.h"
#include "uiofile.h"
#include "upath.h"

namespace {

namespace fs = std::filesystem;

// One 160-byte record: in-use byte, name in bytes 1-80, target in 81-159.
std::string record(bool in_use, const std::string& name, const std::string& target) {
    std::string r(160, '\0');
    r[0] = in_use ? 1 : 0;
    r.replace(1, name.size(), name);
    r.replace(81, target.size(), target);
    return r;
}

class LinkTableTest : public LifelineTest {
protected:
    void SetUp() override {
        LifelineTest::SetUp();
        unset_env("BBCASE");
        unset_env("BBSPOOL");
        root_ = fs::canonical(dir_).string();
        fs::create_directories(root_ + "/DATA");
        uPATH_set_root(root_);
        fs::current_path(root_ + "/DATA");
        StartupSettings& s = uCONFIG_settings();
        saved_ = s;
        s.link_type = 1;
        s.link_file = root_ + "/links";
        s.resolve = false;
        s.device = 0;
        uPATH_close_link_file();
    }
    void TearDown() override {
        uPATH_close_link_file();
        uCONFIG_settings() = saved_;
        uPATH_set_root("");
        LifelineTest::TearDown();
    }
    void table(const std::string& records) { std::ofstream(root_ + "/links", std::ios::binary) << records; }
    void file(const std::string& path, const std::string& text) { std::ofstream(root_ + "/" + path) << text; }
    // Opens the name with the mode; the first bytes of what was opened, or "ERROR n".
    std::string open_text(const std::string& name, int mode) {
        OpenedFile f;
        const int r = uDGopen(name, mode, &f);
        if (r != 0) return "ERROR " + std::to_string(r);
        char buf[32] = {};
        const ssize_t n = ::read(f.fd, buf, sizeof buf - 1);
        px::NTclose(f.fd);
        return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
    }
    std::string root_;
    StartupSettings saved_;
};

}  // namespace

TEST_F(LinkTableTest, LookupStartsAfterTheLastHitAndWrapsOnce) {
    table(record(true, "CUST", ":ONE") + record(false, "CUST", ":DELETED") + record(true, "OTHER", ":X") +
          record(true, "cust", ":TWO"));
    const char* expected[] = {":ONE", ":TWO", ":ONE", ":TWO"};
    for (const char* want : expected) {
        std::string name = "Cust";
        ASSERT_EQ(uPATH_link_lookup(name), 0);
        EXPECT_EQ(name, want) << "the record after the last hit first, deleted records skipped";
    }
    std::string other = "OTHER";
    ASSERT_EQ(uPATH_link_lookup(other), 0) << "a name found only before the last hit, after the wrap";
    EXPECT_EQ(other, ":X");
    std::string missing = "NONE";
    EXPECT_EQ(uPATH_link_lookup(missing), -1);
    EXPECT_EQ(missing, "NONE") << "the name is kept when not found";
}

TEST_F(LinkTableTest, TableThatIsMissingOrTornOrNotTableType) {
    std::string name = "CUST";
    EXPECT_EQ(uPATH_link_lookup(name), -1) << "no table file";
    table(record(true, "CUST", ":ONE"));
    EXPECT_EQ(uPATH_link_lookup(name), -1) << "a table that could not be opened is not tried again";
    uPATH_close_link_file();
    table(record(true, "A", ":ONE") + std::string(100, 'x'));
    std::string a = "A";
    EXPECT_EQ(uPATH_link_lookup(a), 0) << "whole records before a torn end are read";
    uPATH_close_link_file();
    uCONFIG_settings().link_type = 3;
    std::string b = "A";
    EXPECT_EQ(uPATH_resolve_via_table(b), -1) << "the open-time lookup only with link type TABLE";
}

TEST_F(LinkTableTest, OpenAsksTheTableBeforeOrAfterTheFirstAttempt) {
    table(record(true, "CUST", ":TARGET") + record(true, "BAD", std::string(":A\x01B")) + record(true, "UP", "^^Z") +
          record(true, "NOFILE", ":NOWHERE"));
    file("TARGET", "target");
    EXPECT_EQ(open_text("CUST", 3), "target") << "a missing name is looked up in the table";
    file("DATA/CUST", "own");
    EXPECT_EQ(open_text("CUST", 3), "own") << "without BBRESOLVE an existing file is opened itself";
    uCONFIG_settings().resolve = true;
    EXPECT_EQ(open_text("CUST", 3), "target") << "with BBRESOLVE the table comes first";
    EXPECT_EQ(open_text("BAD", 3), "ERROR -1") << "a target with a control character is refused";
    EXPECT_EQ(open_text("UP", 3), "ERROR -43") << "a target above the root is refused";
    EXPECT_EQ(open_text("NOFILE", 3), "ERROR -10") << "a target that does not exist";
    EXPECT_FALSE(fs::exists(root_ + "/NOWHERE"));
    EXPECT_EQ(open_text("NOFILE", 0), "") << "mode 0 creates the target";
    EXPECT_TRUE(fs::exists(root_ + "/NOWHERE"));
    uCONFIG_settings().link_type = 0;
    EXPECT_EQ(open_text("MISSING", 3), "ERROR -10") << "no table: a missing file as ever";
}

TEST_F(LinkTableTest, DeviceSettingDecidesTheTargetsClass) {
    table(record(true, "LP", "$PRN"));
    file("DATA/$PRN", "");
    struct Case {
        int device;
        int klass;
        const char* why;
    } cases[] = {
        {0, DEV_PRINTER, "BBDEVICE unset: the class of the target"},
        {1, DEV_PLAIN, "BBDEVICE=L: the class of the name the program gave"},
    };
    for (const Case& c : cases) {
        uCONFIG_settings().device = static_cast<int16_t>(c.device);
        uCONFIG_settings().resolve = true;
        OpenedFile f;
        ASSERT_EQ(uDGopen("LP", 5, &f), 0) << c.why;
        EXPECT_EQ(f.klass & DEV_CLASS_MASK, c.klass) << c.why;
        EXPECT_EQ(fs::path(f.native).filename(), "$PRN") << c.why;
        px::NTclose(f.fd);
        uPATH_close_link_file();
    }
}

TEST_F(LinkTableTest, LinksCreatedAndRemovedInTheTable) {
    EXPECT_EQ(uPATH_link_create("CUST", ":ONE"), 0) << "a missing table is created";
    EXPECT_EQ(uPATH_link_create("cust", ":TWO"), -1) << "a name that is there already";
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(uPATH_link_create("OTHER", ":X"), 0);
    EXPECT_EQ(uPATH_link_remove("Cust"), 0);
    EXPECT_EQ(uPATH_link_remove("CUST"), -1) << "removed already";
    EXPECT_EQ(uPATH_link_create("NEW", ":Y"), 0) << "into the first record not in use";
    std::ifstream in(root_ + "/links", std::ios::binary);
    const std::string t((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(t.size(), 320u);
    EXPECT_EQ(t.substr(0, 160), record(true, "NEW", ":Y"));
    EXPECT_EQ(t.substr(160), record(true, "OTHER", ":X"));
    std::string name = "new";
    ASSERT_EQ(uPATH_link_lookup(name), 0);
    EXPECT_EQ(name, ":Y");
}

TEST_F(LinkTableTest, LinkFilesAreFollowedToTheEndOfTheirChain) {
    uCONFIG_settings().link_type = 3;
    auto link_file = [&](const std::string& path, const std::string& target, size_t size) {
        std::string text = "@LINK:" + target;
        text.resize(size, '\0');
        file(path, "");
        std::ofstream(root_ + "/" + path, std::ios::binary) << text;
    };
    link_file("A", ":B", 128);
    link_file("B", ":C", 128);
    file("C", "the end");
    link_file("LONG", ":C", 129);
    link_file("LOOP1", ":LOOP2", 128);
    link_file("LOOP2", ":LOOP1", 128);
    EXPECT_EQ(open_text(":A", 3), "the end") << "A -> B -> C";
    EXPECT_EQ(open_text(":LONG", 3).substr(0, 6), "@LINK:") << "129 bytes: an ordinary file";
    std::string loop = ":LOOP1";
    EXPECT_EQ(uPATH_follow_link_chain(loop), -1) << "a cycle ends";
    EXPECT_EQ(errno, ELOOP);
    std::string plain = ":C";
    EXPECT_EQ(uPATH_follow_link_chain(plain), -1) << "no link file";

    EXPECT_EQ(uPATH_link_file_create(":NEWLINK", ":c"), 0);
    std::ifstream in(root_ + "/NEWLINK", std::ios::binary);
    const std::string t((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(t.size(), 128u);
    EXPECT_EQ(t.substr(0, 8), "@LINK::C") << "BBCASE applied to the target";
    EXPECT_EQ(uPATH_link_file_create(":NEWLINK", ":C"), -1) << "never over an existing name";
    EXPECT_EQ(open_text(":NEWLINK", 3), "the end");
    EXPECT_EQ(uPATH_link_file_remove(":C"), -1) << "not a link file";
    EXPECT_EQ(uPATH_link_file_remove(":NEWLINK"), 0);
    EXPECT_FALSE(fs::exists(root_ + "/NEWLINK"));
}
