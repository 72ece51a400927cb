// The Sorvex source converter as a whole program: dialconv on a pseudo-terminal
// (titles and progress), its output loaded into the real kelm with ENTER and
// run, a source with a bad line, and the failures that end a run with exit 1
// without leaving a work file behind.
#include <gtest/gtest.h>

#include <dirent.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kelm_session.h"
#include "pty_session.h"
#include "test_files.h"

namespace {

// A directory of the test's own, removed at the end.
struct Dir {
    std::string path = e2e::make_temp_dir("kelm-dialconv");
    ~Dir() { std::filesystem::remove_all(path); }
    void write(const std::string& name, const std::string& text) const { e2e::write_file(path + "/" + name, text); }
    bool work_file_left() const {
        for (const auto& e : std::filesystem::directory_iterator(path))
            if (e.path().filename().string().rfind("SVX", 0) == 0) return true;
        return false;
    }
};

struct Converted {
    int code;
    std::string screen;
};

// Runs the converter (by the given name) in dir on a terminal.
Converted convert(const Dir& dir, const std::vector<std::string>& args, const std::string& name = "dialconv",
                  const std::map<std::string, std::string>& env = {}) {
    e2e::Options o;
    o.argv = {e2e::program_path(name)};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env = env;
    o.env["TERM"] = "xterm";
    o.cwd = dir.path;
    e2e::PtySession s(o);
    int code = s.wait_exit(30000);
    return {code, s.screen_text()};
}

const char* const kProgram =
    "10 DIM A(5)\n"
    "20 DEF FNS(X)=X*X\n"
    "30 T=0\n"
    "40 FOR I=1 TO 5\n"
    "50 A(I)=FNS(I)\n"
    "60 T=T+A(I)\n"
    "70 NEXT I\n"
    "80 PRINT \"SUM\";T\n"
    "90 GOSUB 500\n"
    "100 K=2\n"
    "110 ON K GOTO 120,140\n"
    "120 PRINT \"ONE\"\n"
    "130 GOTO 150\n"
    "140 PRINT \"TWO\"\n"
    "150 IF T>50 THEN PRINT \"BIG\" \\ PRINT \"T=\";T ELSE PRINT \"SMALL\"\n"
    "160 N=0\n"
    "170 DO\n"
    "180 N=N+1\n"
    "190 IF N>=3 THEN GOTO 210\n"
    "200 LOOP\n"
    "210 PRINT \"N\";N\n"
    "220 B=6&3 \\ C=4?1\n"
    "230 PRINT B;C\n"
    "240 END\n"
    "500 PRINT \"SUB\";A(3)\n"
    "510 RETURN\n";

}  // namespace

TEST(Dialconv, ConvertedProgramRunsInKelm) {
    Dir dir;
    dir.write("prog.svx", kProgram);
    Converted c = convert(dir, {"prog.svx", "prog.txt"});
    ASSERT_EQ(c.code, 0) << c.screen;
    EXPECT_NE(c.screen.find("Sorvex to Kelm Preprocessor Rev. 2.25.1 (2-Jun-2000)\n"), std::string::npos) << c.screen;
    EXPECT_NE(c.screen.find("Reading Source File prog.svx ..."), std::string::npos) << c.screen;
    EXPECT_NE(c.screen.find("Allocating Line Numbers"), std::string::npos) << c.screen;
    EXPECT_NE(c.screen.find("Resolving 5 line number references"), std::string::npos) << c.screen;
    EXPECT_NE(c.screen.find("Generating Output Source"), std::string::npos) << c.screen;
    EXPECT_FALSE(dir.work_file_left());

    e2e::Kelm k({}, {}, dir.path);
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.s().take_text();
    k.s().type_line("ENTER \"prog.txt\"");
    ASSERT_TRUE(k.s().wait_for("* "));
    EXPECT_EQ(k.s().take_text().find("ERROR"), std::string::npos) << "every converted line loads";
    k.s().type_line("RUN");
    EXPECT_TRUE(k.s().wait_for("SUM 55 \nSUB 9 \nTWO\nBIG\nT= 55 \nN 3 \n 2  5 \n")) << k.s().screen_text();
}

TEST(Dialconv, ABadLineIsReportedOnceAndTheRestConverts) {
    Dir dir;
    dir.write("bad.svx", "10 PRINT \"A\"\n20 PRINT (\n30 PRINT \"C\"\n");
    Converted c = convert(dir, {"bad.svx", "bad.txt"});
    EXPECT_EQ(c.code, 0) << c.screen;
    const std::string report = "\n20 PRINT (\nSyntax Error\n";
    size_t at = c.screen.find(report);
    ASSERT_NE(at, std::string::npos) << c.screen;
    EXPECT_EQ(c.screen.find(report, at + 1), std::string::npos) << "reported once";
    EXPECT_EQ(e2e::read_file(dir.path + "/bad.txt"), "00010  PRINT \"A\"\n00030  PRINT \"C\"\n");

    e2e::Kelm k({}, {}, dir.path);
    ASSERT_TRUE(k.ready());
    k.lines({"ENTER \"bad.txt\""});
    k.s().take_text();
    k.s().type_line("RUN");
    EXPECT_TRUE(k.s().wait_for("\nA\nC\n")) << k.s().screen_text();
}

TEST(Dialconv, FailuresEndWithExitOne) {
    Dir dir;
    dir.write("inc.svx", "10 INCLUDE MISSING.INC\n");
    dir.write("ok.svx", "10 PRINT\n");
    struct Row {
        std::vector<std::string> args;
        std::string name;
        std::string text;
    };
    const std::vector<Row> rows = {
        {{"one"}, "dialconv", "\nUsage : dialconv <inputfile> <outputfile>\n"},
        {{"one"}, "svx2drask", "\nUsage : svx2drask <inputfile> <outputfile>\n"},
        {{"nosuch.svx", "out.txt"}, "dialconv", "\nCannot open input file nosuch.svx\n"},
        {{"ok.svx", "no/dir/out.txt"}, "dialconv", "\nCannot open output file no/dir/out.txt\n"},
        {{"inc.svx", "out.txt"}, "dialconv", "\ncannot open include file MISSING.INC\n"},
    };
    for (const Row& r : rows) {
        Converted c = convert(dir, r.args, r.name);
        EXPECT_EQ(c.code, 1) << r.text;
        EXPECT_NE(c.screen.find(r.text), std::string::npos) << c.screen;
        EXPECT_FALSE(dir.work_file_left()) << r.text;
    }
    Converted drask = convert(dir, {"one"}, "svx2drask");
    EXPECT_NE(drask.screen.find("Sorvex to Drask Preprocessor Rev. 3.10 (2-Jun-2000)\n"), std::string::npos)
        << drask.screen;
}
