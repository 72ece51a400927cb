// Channels from BASIC on a pseudo-terminal: records written on one channel and
// read back on another with their exact bytes, positions and end of file; every
// error path of the channel statements with its number; more channels than the
// process may hold files (a lowered open-file limit) without the program
// noticing; printer channels handed to a stand-in spool command; a file-size
// limit during WRITE; a file the runtime's user may not open; a link-table name
// opened as its target.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "case_table.h"
#include "kelm_session.h"
#include "test_files.h"

namespace {

using e2e::after;
using e2e::Kelm;
using e2e::read_file;

std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

// The lines of a program, then RUN; what RUN printed.
std::string run(Kelm& k, const std::vector<std::string>& program) {
    k.lines(program);
    return k.line("RUN");
}

// A resource limit of this process lowered while a kelm starts (the child keeps it).
class LimitWhileStarting {
public:
    LimitWhileStarting(int resource, rlim_t soft) : resource_(resource) {
        ::getrlimit(resource_, &old_);
        struct rlimit lowered = old_;
        lowered.rlim_cur = soft;
        ok_ = ::setrlimit(resource_, &lowered) == 0;
    }
    ~LimitWhileStarting() { ::setrlimit(resource_, &old_); }
    bool ok() const { return ok_; }

private:
    int resource_;
    struct rlimit old_ {};
    bool ok_ = false;
};

}  // namespace

TEST(Channels, RecordsWrittenOnOneChannelAreReadOnAnother) {
    Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    const std::string out = run(k, {
        "10 DIM A$(6),B$(6)",
        "20 OPEN FILE(1,0)\"REC\"",
        "30 A$=\"ABC\"",
        "32 P%=65535",
        "34 Q%=-65535",
        "36 R%=-1",
        "40 WRITE FILE(1) P%,Q%,R%",
        "50 X=70000",
        "60 WRITE FILE(1) X,A$",
        "70 X#=-2",
        "80 WRITE FILE(1) X#",
        "90 PRINT GPOS(1);EOF(1)",
        "100 OPEN FILE(2,3)\"REC\"",
        "110 READ FILE(2) P%,Q%,R%,S,B$,T#",
        "120 PRINT P%;Q%;R%;S;B$(1,3);LEN(B$);T#;GPOS(2);EOF(2)",
        "130 POSITION FILE(2,6)",
        "140 READ FILE(2) S",
        "150 PRINT S;GPOS(2)",
        "160 POSITION FILE(2,20)",
        "165 READ FILE(2) S:PRINT \"NOT HERE\"",
        "170 PRINT EOF(2)",
        "180 POSITION FILE(2,-1)",
        "190 PRINT GPOS(2);EOF(2)",
        "200 CLOSE FILE(2)",
        "210 PRINT EOF(2)",
    });
    EXPECT_NE(out.find(" 22  0 \n"), std::string::npos) << "2+2+2+4+6+6 bytes written\n" << out;
    EXPECT_NE(out.find("-1  1 -1  70000 ABC 6 -2  22  0 \n"), std::string::npos) << out;
    EXPECT_NE(out.find(" 70000  10 \n"), std::string::npos) << "a record read at its position\n" << out;
    EXPECT_EQ(out.find("NOT HERE"), std::string::npos) << "a short read skips the rest of its line\n" << out;
    EXPECT_NE(out.find(" 1 \n 22  0 \n 1 \n"), std::string::npos) << "end of file, cleared by positioning; closed\n"
                                                                   << out;
    EXPECT_EQ(read_file(k.dir() + "/REC"),
              bytes({0xFF, 0xFF, 0x00, 0x01, 0xFF, 0xFF, 0x00, 0x01, 0x11, 0x70, 'A', 'B', 'C', 0, 0, 0, 0xFF, 0xFF,
                     0xFF, 0xFF, 0xFF, 0xFE}))
        << "big-endian number fields, a string padded with zero bytes";
}

TEST(Channels, ErrorPaths) {
    e2e::run_cases_fresh({
        {{"10 READ FILE(5) X", "RUN"}, "ERROR 44 - ", "reading a closed channel"},
        {{"10 CLOSE FILE(5)", "RUN"}, "ERROR 44 - ", "closing a closed channel"},
        {{"10 PRINT EOF(5)", "RUN"}, " 1 \n", "EOF of a closed channel is 1"},
        {{"10 PRINT EOF(40)", "RUN"}, "ERROR 27 - ", "a channel number beyond the table"},
        {{"10 OPEN FILE(40,0)\"X\"", "RUN"}, "ERROR 27 - ", "OPEN beyond the table"},
        {{"10 OPEN FILE(1,8)\"X\"", "RUN"}, "ERROR 27 - ", "a mode that does not exist"},
        {{"10 OPEN FILE(16,0)\"X\"", "RUN"}, "ERROR 42 - ", "the terminal's channel is always open"},
        {{"10 OPEN FILE(1,0)\"T\"", "20 OPEN FILE(1,0)\"U\"", "RUN"}, "ERROR 42 - The channel is already open At Line 20",
         "an open channel"},
        {{"10 OPEN FILE(1,3)\"NOPE\"", "RUN"}, "ERROR -10 - ", "reading a file that is missing"},
        {{"10 OPEN S FILE(1,3)\"NOPE\"", "20 PRINT S", "RUN"}, "-10 \n", "OPENE returns the number"},
        {{"10 OPEN FILE(1,0)\"^X\"", "RUN"}, "ERROR -43 - ", "above the root"},
        {{"10 OPEN FILE(1,0)\"T\"", "20 CLOSE FILE(1)", "30 OPEN FILE(1,3)\"T\"", "40 WRITE FILE(1) X%", "RUN"},
         "ERROR 47 - ", "writing a channel opened for reading"},
        {{"10 OPEN FILE(1,1)\"T\"", "20 READ FILE(1) X", "RUN"}, "ERROR 47 - ", "reading a channel opened for output"},
        {{"10 OPEN FILE(1,2)\"T\"", "20 POSITION FILE(1,0)", "RUN"}, "ERROR 47 - ", "positioning an append channel"},
        {{"10 OPEN FILE(1,0)\"T\"", "20 POSITION FILE(1,-2)", "RUN"}, "ERROR 31 - ", "a negative position"},
        {{"10 OPEN FILE(1,0)\"T\"", "20 WRITE FILE(1) X%", "30 POSITION FILE(1,0)", "40 READ FILE(1) A%",
          "50 READ FILE(1) B%", "60 READ FILE(1) C%", "RUN"},
         "ERROR -6 - End of file: the last read on the channel came up short At Line 60", "reading past the end"},
        {{"10 OPEN FILE(1,0)\"T\"", "20 X%=65536", "30 WRITE FILE(1) X%", "RUN"}, "ERROR 16 - ",
         "a number too big for its field"},
        {{"10 OPEN FILE(1,0)\"T\"", "20 $FLUSHPRT S,1", "30 PRINT S", "RUN"}, " 27 \n",
         "FLUSH of a channel that is no spooled printer"},
        {{"10 OPEN FILE(1,7)\"/dev/zero\"", "20 READ FILE(1) X%", "30 PRINT X%;GPOS(1);EOF(1)", "RUN"}, " 0  0  0 \n",
         "a device on mode 7"},
        {{"10 OPEN FILE(1,7)\"/dev/null:2\"", "RUN"}, "ERROR -10 - ", "a device name with a number behind it"},
        {{"10 OPEN FILE(1,7)\"/dev/nothing\"", "RUN"}, "ERROR -10 - ", "a device that is not there"},
    }, {{}, true});
    // Devices keep their files: with two slots held by devices nothing can be parked.
    e2e::run_cases_fresh({{{"10 OPEN FILE(1,7)\"/dev/zero\"", "20 OPEN FILE(2,7)\"/dev/null\"",
                            "30 OPEN FILE(3,0)\"T\"", "RUN"},
                           "ERROR 9137 - ", "devices are never parked"}},
                         {{{"BBPHYSCHAN", "2"}}, true});
}

TEST(Channels, NoPermissionToOpen) {
    const std::string dir = e2e::make_temp_dir("kelm-channels");
    std::ofstream(dir + "/SECRET") << "secret";
    ASSERT_EQ(::chmod((dir + "/SECRET").c_str(), 0600), 0);
    e2e::Options o = e2e::kelm_options({}, dir);
    if (::geteuid() == 0) {
        // Root opens everything: the runtime runs as nobody for this test, in a
        // directory of its own that holds root's file.
        ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
        o.argv.insert(o.argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    {
        e2e::PtySession s(o);
        ASSERT_TRUE(s.wait_for("* ")) << s.screen_text();
        s.take_text();
        s.type_line("10 OPEN FILE(1,3)\"SECRET\"");
        ASSERT_TRUE(s.wait_for("* "));
        s.type_line("RUN");
        EXPECT_TRUE(s.wait_for("ERROR -48 - ")) << "a file the user may not read\n" << s.screen_text();
        s.type_line("BYE");
        s.wait_exit();
    }
    std::filesystem::remove_all(dir);
}

TEST(Channels, MoreChannelsThanOpenFiles) {
    std::unique_ptr<Kelm> k;
    {
        LimitWhileStarting limit(RLIMIT_NOFILE, 24);
        ASSERT_TRUE(limit.ok());
        k = std::make_unique<Kelm>(e2e::Env{{"BBCHAN", "64"}});
    }
    ASSERT_TRUE(k->ready()) << k->s().screen_text();
    // Forty files on forty channels, each written, then all read back in a
    // different order than they were used.
    const std::string out = run(*k, {
        "10 DIM N$(10)",
        "20 FOR I=1 TO 40",
        "30 N$=\"F\",CHR$(65+I/10),CHR$(48+MOD(I,10))",
        "40 OPEN FILE(I+16,0)N$",
        "45 J%=I",
        "47 K%=I*3",
        "50 WRITE FILE(I+16) J%,K%",
        "60 NEXT I",
        "70 FOR I=40 TO 1 STEP -1",
        "80 POSITION FILE(I+16,2)",
        "90 READ FILE(I+16) X%",
        "100 IF X%<>I*3 THEN PRINT \"BAD\";I;X%",
        "110 POSITION FILE(I+16,0)",
        "120 NEXT I",
        "130 FOR I=1 TO 40",
        "140 READ FILE(I+16) X%",
        "150 IF X%<>I THEN PRINT \"BAD\";I;X%",
        "160 NEXT I",
        "170 PRINT \"DONE\";GPOS(17);GPOS(56)",
    });
    EXPECT_EQ(out.find("BAD"), std::string::npos) << out;
    EXPECT_NE(out.find("DONE 2  2 \n"), std::string::npos) << out;
    int held = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(k->s().pid()) + "/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
        if (!ec && target.rfind(k->dir() + "/F", 0) == 0) ++held;
    }
    EXPECT_GT(held, 0);
    EXPECT_LT(held, 24) << "most of the forty files are parked";
    EXPECT_NE(k->line("PRINT \"ALIVE\"").find("ALIVE"), std::string::npos);
}

TEST(Channels, PrinterChannelsReachTheSpoolCommand) {
    const std::string dir = e2e::make_temp_dir("kelm-channels");
    // The stand-in spooler writes one line per argument and copies the file.
    const std::string spooler = dir + "/spool.sh";
    std::ofstream(spooler) << "#!/bin/sh\nfor a in \"$@\"; do printf '<%s>\\n' \"$a\"; done >> spooled\n"
                              "cat \"$2\" >> spooled\n";
    ASSERT_EQ(::chmod(spooler.c_str(), 0700), 0);
    // The spool files live in a directory whose name a shell would take apart.
    const std::string tmp = dir + "/a b;'$(touch gotcha)'\"";
    ASSERT_TRUE(std::filesystem::create_directory(tmp));
    {
        Kelm p(e2e::Env{{"BBSPOOL", spooler + " -J"}, {"BBTMP", tmp}}, {}, dir);
        ASSERT_TRUE(p.ready()) << p.s().screen_text();
        const std::string out = run(p, {
            "10 OPEN FILE(1,0)\"$LASER\"",
            "20 PRINT FILE(1) \"FIRST PAGE\"",
            "30 $FLUSHPRT S,1",
            "40 PRINT FILE(1) \"SECOND\"",
            "50 CLOSE FILE(1)",
            "60 PRINT S",
        });
        EXPECT_NE(out.find(" 0 \n"), std::string::npos) << out;
    }
    const std::string spooled = read_file(dir + "/spooled");
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(tmp)) files.push_back(e.path().string());
    ASSERT_EQ(files.size(), 1u) << "one spool file, started again empty after $FLUSHPRT";
    EXPECT_EQ(spooled, "<-J>\n<" + files[0] + ">\nFIRST PAGE\r\n<-J>\n<" + files[0] + ">\nSECOND\r\n") << spooled;
    EXPECT_FALSE(std::filesystem::exists(dir + "/gotcha")) << "no command interpreter read the name";
    struct stat st {};
    ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the spool file is the user's alone";

    // A printer named in the printer list file (BBPER) is spooled as well.
    std::filesystem::remove(dir + "/spooled");
    std::filesystem::remove(files[0]);
    std::ofstream(dir + "/printers") << "DRAFT\n";
    {
        Kelm p(e2e::Env{{"BBSPOOL", spooler + " -J"}, {"BBTMP", tmp}, {"BBPER", dir + "/printers"}}, {}, dir);
        ASSERT_TRUE(p.ready()) << p.s().screen_text();
        run(p, {"10 OPEN FILE(2,0)\"DRAFT\"", "20 PRINT FILE(2) \"LISTED\"", "30 CLOSE FILE(2)"});
    }
    EXPECT_NE(read_file(dir + "/spooled").find("<-J>\n<" + tmp + "/"), std::string::npos) << read_file(dir + "/spooled");
    EXPECT_NE(read_file(dir + "/spooled").find("LISTED\r\n"), std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST(Channels, FileSizeLimitDuringWrite) {
    std::unique_ptr<Kelm> k;
    {
        LimitWhileStarting limit(RLIMIT_FSIZE, 1000);
        ASSERT_TRUE(limit.ok());
        k = std::make_unique<Kelm>();
    }
    ASSERT_TRUE(k->ready());
    const std::string out = run(*k, {
        "10 OPEN FILE(1,0)\"BIG\"",
        "20 FOR I=1 TO 1000",
        "30 WRITE FILE(1) I",
        "40 NEXT I",
    });
    EXPECT_NE(out.find("ERROR -152 - "), std::string::npos) << out;
    EXPECT_NE(k->line("PRINT I").find(" 251 \n"), std::string::npos) << "250 numbers of 4 bytes fit";
    std::string expected;
    for (int i = 1; i <= 250; ++i) expected += bytes({0, 0, i >> 8, i & 0xFF});
    EXPECT_EQ(read_file(k->dir() + "/BIG"), expected) << "what was written before is intact";
    EXPECT_NE(k->line("PRINT \"ALIVE\"").find("ALIVE"), std::string::npos);
}

TEST(Channels, OperatingSystemCommandsFindTheFilesParked) {
    Kelm k(e2e::Env{}, {}, {}, "* ", e2e::Files{{"DATA", "a1b2c3"}});
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    e2e::run_cases(k, {
        {{"DIM A$(2)", "OPEN FILE(1,5)\"DATA\"", "READ FILE(1) A$", "PRINT A$"}, "a1", "the first field"},
        {{"^echo x >> DATA", "READ FILE(1) A$", "PRINT A$;GPOS(1)"}, "b2 4 \n",
         "the file was parked for the command and goes on at its position"},
        {{"POSITION FILE(1,-1)", "PRINT GPOS(1)"}, " 8 \n", "the command's bytes are there"},
    });
}

TEST(Channels, LinkTableNamesOpenTheirTargets) {
    std::string table(160, '\0');
    table[0] = 1;
    table.replace(1, 4, "CUST");
    table.replace(81, 7, ":TARGET");
    Kelm k(e2e::Env{{"BBLINK", "LINKS"}}, {}, {}, "* ", e2e::Files{{"LINKS", table}, {"TARGET", "hello"}});
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    e2e::run_cases(k, {
        {{"DIM A$(5)", "OPEN FILE(1,3)\"CUST\"", "READ FILE(1) A$", "PRINT A$"}, "hello", "CUST opens TARGET"},
        {{"OPEN FILE(2,3)\"NONE\""}, "The file cannot be opened", "a name neither there nor in the table"},
    });
}

// A name of no origin missing in the current directory is looked for along
// BBSEARCH; a name from the root, and mode 1 (which empties the file), are not.
TEST(Channels, MissingNamesAreSearchedAlongBbsearch) {
    Kelm k(e2e::Env{{"BBSEARCH", ":EMPTY;:LIB"}});
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    const std::string d = k.dir();
    std::filesystem::create_directories(d + "/EMPTY");
    std::filesystem::create_directories(d + "/LIB/SUB");
    k.file("LIB/CUST", "hello");
    k.file("LIB/SUB/DEEP", "deep!");
    k.file("LIB/KEEP", "keep!");
    e2e::run_cases(k, {
        {{"DIM A$(5)", "OPEN FILE(1,3)\"CUST\"", "READ FILE(1) A$", "PRINT A$"}, "hello", "found in the second directory"},
        {{"OPEN FILE(2,0)\"SUB:DEEP\"", "READ FILE(2) A$", "PRINT A$"}, "deep!", "a relative path below it"},
        {{"OPEN FILE(3,3)\":CUST\""}, "The file cannot be opened", "a name from the root is not searched"},
        {{"OPEN FILE(4,1)\"KEEP\"", "CLOSE FILE(4)"}, "", "mode 1 makes its own file"},
    });
    EXPECT_EQ(read_file(d + "/LIB/KEEP"), "keep!") << "the file along the search is not emptied";
    EXPECT_TRUE(std::filesystem::exists(d + "/KEEP"));
}
