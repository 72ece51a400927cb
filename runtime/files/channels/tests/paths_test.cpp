// The path layer, file opening and the large-file layer: BASIC names to Linux
// paths from a root and a current directory, the BASIC form back, BBCASE,
// refused names, OPEN modes and their retries, device classes, the 2 GB limit
// and the LFSLOG trace.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "lifeline_fixture.h"
#include "lfs.h"
#include "uiofile.h"
#include "uopen.h"
#include "upath.h"

namespace {

namespace fs = std::filesystem;

// A root APP with a current directory APP/DATA, as the paths of the tests below.
class PathTest : public LifelineTest {
protected:
    void SetUp() override {
        LifelineTest::SetUp();
        unset_env("BBCASE");
        base_ = fs::temp_directory_path() / ("kelm-paths-" + std::to_string(::getpid()));
        fs::create_directories(base_ / "APP" / "DATA");
        old_ = fs::current_path();
        root_ = fs::canonical(base_ / "APP").string();
        uPATH_set_root(root_);
        fs::current_path(root_ + "/DATA");
    }
    void TearDown() override {
        fs::current_path(old_);
        fs::remove_all(base_);
        uPATH_set_root("");
        LifelineTest::TearDown();
    }
    fs::path base_, old_;
    std::string root_;
};

}  // namespace

TEST_F(PathTest, NamesMapToPathsUnderTheRoot) {
    struct Case {
        const char* name;
        int result;
        const char* native;   // relative to the root; "" when refused
        const char* why;
    } cases[] = {
        {":X", 0, "/X", "a leading colon starts at the root"},
        {"::X", 0, "/X", "two colons are one"},
        {"X", 0, "/DATA/X", "no prefix: the current directory"},
        {"A:B", 0, "/DATA/A/B", "colons separate components"},
        {"^X", 0, "/X", "one level up"},
        {"^^X", -43, "", "never above the root"},
        {"=X", 0, "/DATA/X", "the current directory in BASIC form"},
        {"!../Y", 0, "/Y", "a native name with .. resolved"},
        {":A:..:..:X", -43, "", ".. may not leave the root"},
        {"../../../etc/passwd", -43, "", "nor in a relative name"},
        {"A^B", -1, "", "a ^ inside a name"},
        {"", -1, "", "an empty name"},
        {"BAD\x01NAME", -1, "", "control characters are refused"},
        {"TAB\tNAME", -1, "", "a tab too"},
    };
    for (const Case& c : cases) {
        std::string name = c.name;
        EXPECT_EQ(uPATH_resolve_for_open(name), c.result) << c.why;
        if (c.result == 0) {
            EXPECT_EQ(name, "!" + root_ + c.native) << c.why;
        }
    }
    std::string longname(400, 'A');
    EXPECT_EQ(uPATH_resolve_for_open(longname), -1) << "over-long paths are refused";
}

TEST_F(PathTest, BasicFormAndRecordedNames) {
    EXPECT_EQ(uPATH_to_basic_form(root_ + "/DATA/X"), ":DATA:X");
    EXPECT_EQ(uPATH_to_basic_form(root_), ":") << "the root alone";
    EXPECT_EQ(uPATH_to_basic_form("/elsewhere/f"), "!/elsewhere/f") << "outside the root";
    EXPECT_EQ(uIO_current_dir(), ":DATA");
    std::string n = "=X";
    EXPECT_EQ(uPATH_resolve(n), 0);
    EXPECT_EQ(n, ":DATA:X");
    n = "!../Y";
    EXPECT_EQ(uPATH_resolve(n), 0);
    EXPECT_EQ(n, root_ + "/Y") << "native names stay native";
}

TEST_F(PathTest, CaseRule) {
    struct Case {
        const char* bbcase;
        const char* name;
        const char* result;
    } cases[] = {
        {nullptr, ":data:file", ":data:FILE"}, {"U", ":data:file", ":DATA:FILE"}, {"L", ":DATA:File", ":data:file"},
        {"O", ":Data:File", ":Data:File"},     {"D", ":data:file", ":data:FILE"}, {"DL", ":DATA:FILE", ":DATA:file"},
        {"u", "abc", "ABC"},                   {nullptr, "!mixed", "!mixed"},
    };
    for (const Case& c : cases) {
        if (c.bbcase) set_env("BBCASE", c.bbcase);
        else unset_env("BBCASE");
        EXPECT_EQ(uIO_apply_case(c.name), c.result) << (c.bbcase ? c.bbcase : "unset");
    }
    unset_env("BBCASE");
}

TEST_F(PathTest, DeviceClassesAndModes) {
    struct Case {
        const char* name;
        int klass;
    } cases[] = {{"com1", DEV_CONSOLE}, {"COM12", DEV_CONSOLE}, {"!com3", DEV_CONSOLE}, {"com1x", DEV_PLAIN},
                 {"@CON", DEV_CONSOLE}, {"$LP", DEV_PRINTER},   {"@PRN", DEV_PRINTER},   {"file", DEV_PLAIN}};
    for (const Case& c : cases) EXPECT_EQ(uIO_device_kind(c.name), c.klass) << c.name;
    set_env("BBSPOOL", "lpr");
    EXPECT_EQ(uIO_device_kind("$LP"), DEV_SPOOLED);
    unset_env("BBSPOOL");
    EXPECT_EQ(uIO_mode_access(3), OACC_READ);
    EXPECT_EQ(uIO_mode_access(5), OACC_RDWR);
    EXPECT_EQ(uIO_mode_access(2), OACC_RDWR | OACC_APPEND | OACC_EXCL);
    EXPECT_EQ(uIO_mode_access(7), -1);
}

TEST_F(PathTest, PrinterFilesNamePrinters) {
    std::ofstream("printers") << "LASER\nDRAFT\n";
    std::ofstream("types") << "BIG 3 spooled\nSMALL 4 direct\n";
    struct Case {
        const char* ptype;
        const char* per;
        const char* spool;
        const char* name;
        int klass;
        const char* why;
    } cases[] = {
        {nullptr, "printers", nullptr, "LASER", DEV_PRINTER, "listed in BBPER"},
        {nullptr, "printers", "lpr", "DRAFT", DEV_SPOOLED, "spooled with BBSPOOL"},
        {nullptr, "printers", nullptr, "OTHER", DEV_PLAIN, "not listed"},
        {"types", nullptr, "lpr", "BIG", DEV_SPOOLED | 3, "type in the low byte"},
        {"types", nullptr, "lpr", "SMALL", DEV_PRINTER | 4, "not a spooled type"},
        {"types", nullptr, nullptr, "BIG", DEV_PRINTER | 3, "no spooler"},
    };
    for (const Case& c : cases) {
        if (c.ptype) set_env("BBPTYPE", c.ptype);
        else unset_env("BBPTYPE");
        if (c.per) set_env("BBPER", c.per);
        else unset_env("BBPER");
        if (c.spool) set_env("BBSPOOL", c.spool);
        else unset_env("BBSPOOL");
        EXPECT_EQ(uIO_device_kind(c.name), c.klass) << c.why;
    }
    for (const char* v : {"BBPTYPE", "BBPER", "BBSPOOL"}) unset_env(v);
}

TEST_F(PathTest, OpenModesCreateOrRefuse) {
    struct Case {
        const char* name;
        int mode;
        int result;
        bool exists_after;
        const char* why;
    } cases[] = {
        {"NEW0", 0, 0, true, "mode 0 of a missing file creates it"},
        {"NEW3", 3, -10, false, "mode 3 of a missing file is -10"},
        {":NOWHERE:F", 0, -10, false, "a missing directory"},
        {"F", 8, 27, false, "a bad mode"},
        {"^^X", 0, -43, false, "above the root"},
    };
    for (const Case& c : cases) {
        OpenedFile f;
        EXPECT_EQ(uDGopen(c.name, c.mode, &f), c.result) << c.why;
        if (f.fd >= 0) px::NTclose(f.fd);
        if (c.result == 0) {
            EXPECT_TRUE(fs::exists(f.native)) << c.why;
        }
        EXPECT_EQ(fs::exists(root_ + "/DATA/" + c.name), c.exists_after) << c.why;
    }
    std::ofstream(root_ + "/DATA/OLD") << "x";
    OpenedFile f;
    ASSERT_EQ(uDGopen("OLD", 3, &f), 0);
    EXPECT_EQ(f.st.size, 1);
    EXPECT_EQ(uOPEN_record_name(f.native), ":DATA:OLD") << "the recorded name";
    px::NTclose(f.fd);
}

// The trace's fixed name: a file of another account there is left as it was,
// and nothing is traced.
TEST_F(PathTest, TraceNeverGoesIntoAnotherAccountsFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another uid";
    { std::ofstream("LFSLOG") << "theirs\n"; }
    ASSERT_EQ(::chown("LFSLOG", 65534, 65534), 0);
    ASSERT_EQ(::chmod("LFSLOG", 0666), 0);
    LFS_set_trace(true);
    LFS_Init(0);
    struct stat st;
    EXPECT_EQ(LFS_stat("LFSLOG", &st), 0);
    LFS_set_trace(false);
    std::ifstream log("LFSLOG");
    std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "theirs\n");
    ::unlink("LFSLOG");
}

TEST_F(PathTest, LargeFileLimitAndTrace) {
    LFS_set_trace(true);
    LFS_Init(0);
    const int fd = LFS_open("big", O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(LFS_lseek(fd, int64_t{1} << 31, SEEK_SET), -1) << "beyond 2 GB without large files";
    EXPECT_EQ(LFS_lseek(fd, 0, SEEK_CUR), 0) << "the position is unchanged";
    EXPECT_EQ(LFS_lseek(fd, (int64_t{1} << 31) - 1, SEEK_SET), (int64_t{1} << 31) - 1);
    LFS_Init(1);
    EXPECT_EQ(LFS_lseek(fd, int64_t{1} << 32, SEEK_SET), int64_t{1} << 32) << "64-bit positions with large files";
    struct stat st;
    EXPECT_EQ(LFS_fstat(fd, &st), 0);
    ::close(fd);
    LFS_set_trace(false);
    std::ifstream log("LFSLOG");
    std::string first;
    std::getline(log, first);
    EXPECT_EQ(first, "0: LFS_Init with LargeFiles = 0") << "the first traced call is line 0";
    std::string line, last;
    while (std::getline(log, line)) last = line;
    EXPECT_NE(last.find("LFS_fstat ret = 0"), std::string::npos) << last;
    LFS_Init(0);
}
