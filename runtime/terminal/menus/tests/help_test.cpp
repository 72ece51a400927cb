// Help files from sources the tests write: section selection, directives, long
// lines in pieces, topics and their fields, includes and their depth limit,
// justification, the work file's safety, the builder's records read back, the
// index area's limits and damaged files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "basic_error_support.h"
#include "hproc.h"
#include "lifeline_fixture.h"
#include "output_sink.h"
#include "uconfig.h"
#include "ugenv_ov.h"
#include "unewhelp.h"

namespace {

std::string captured;
int capture_write(const void* bytes, int length) {
    captured.append(static_cast<const char*>(bytes), static_cast<size_t>(length));
    return length;
}

class HelpTest : public LifelineTest {
protected:
    void SetUp() override {
        LifelineTest::SetUp();
        for (const char* v : {"BBHELP", "BBHITEM", "BBNOWRAP", "BBTAB", "BBHMEM", "BBHTEXT"}) unset_env(v);
        uCONFIG_settings().topics = 100;
        uCONFIG_settings().trace = 0;
        uNEWHELP_set_width(53);
        uNEWHELP_builder_forget();
    }
    void TearDown() override {
        uNEWHELP_close();
        uCONFIG_settings().trace = 0;
        sink_install(OutputSink{});
        LifelineTest::TearDown();
    }
    // The formatted lines of program's section in the help file text.
    std::vector<std::string> section(const std::string& text, const std::string& program = "ORDERS",
                                     const std::string& item = "") {
        EXPECT_EQ(uNEWHELP_open_path(write_file("help.txt", text)), 0);
        found_ = uNEWHELP_find_section(program, item);
        return lines();
    }
    static std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (int n = 1; n <= uNEWHELP_line_count(); ++n) out.push_back(uNEWHELP_line(n));
        return out;
    }
    std::string dir() const { return dir_; }
    int found_ = -2;
};

using Lines = std::vector<std::string>;

TEST_F(HelpTest, SectionSelectionByProgramItemAndStar) {
    const std::string text = ".OTHER\nnot this\n.orders MENU\nfor orders\n.*\nany program\n";
    EXPECT_EQ(section(text, "ORDERS"), Lines{"for orders"});
    uNEWHELP_close();
    EXPECT_EQ(section(text, "ORDERSX"), Lines{"any program"});
    uNEWHELP_close();
    EXPECT_EQ(section(text, "X", "MENU"), Lines{"for orders"});
    uNEWHELP_close();
    // The item compares exactly, the program's name without case.
    EXPECT_EQ(section(".menu\nlower\n.OTHER\nx\n", "X", "MENU"), Lines{});
    EXPECT_EQ(found_, -1);
    uNEWHELP_close();
    set_env("BBHITEM", "MENU");
    EXPECT_EQ(section(text, "X"), Lines{"for orders"});
}

TEST_F(HelpTest, WorkFileIsPrivateAndRemovedAtClose) {
    section(".*\nHello world\n");
    const std::string work = hproc_work_path();
    EXPECT_EQ(work, dir() + "/H" + std::to_string(getpid()) + ".WRK");
    struct stat st;
    ASSERT_EQ(::lstat(work.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read_file(work), "Hello world\n");
    uNEWHELP_close();
    EXPECT_NE(::lstat(work.c_str(), &st), 0);
}

// A help file in a folder its reader may not write: the work file goes to BBTMP.
// As root every folder is writable, so a child takes another account's uid.
TEST_F(HelpTest, WorkFileFallsBackToBbtmpWhenTheHelpFolderIsNotWritable) {
    const std::string folder = dir_ + "/readonly";
    const std::string tmp = dir_ + "/tmp";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(tmp.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(tmp.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    const std::string help = folder + "/help.txt";
    write_file("readonly/help.txt", ".*\nHello world\n");
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    set_env("BBTMP", tmp);
    uGENV_ov_clear();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
        if (uNEWHELP_open_path(help) != 0) ::_exit(11);
        const std::string work = hproc_work_path();
        if (work != tmp + "/H" + std::to_string(::getpid()) + ".WRK") ::_exit(12);
        if (uNEWHELP_find_section("ORDERS", "") != 0 || uNEWHELP_line_count() != 1) ::_exit(13);
        uNEWHELP_close();
        struct stat st;
        ::_exit(::lstat(work.c_str(), &st) == 0 ? 14 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(folder.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 no uid change, 11 not opened, 12 another work file, 13 not read, 14 left";
}

TEST_F(HelpTest, PlantedWorkFileLinkIsRefusedAndLeftAlone) {
    const std::string victim = write_file("victim", "keep");
    const std::string work = dir() + "/H" + std::to_string(getpid()) + ".WRK";
    ASSERT_EQ(::symlink(victim.c_str(), work.c_str()), 0);
    uCONFIG_settings().trace = 0x10;
    captured.clear();
    sink_install(OutputSink{capture_write, nullptr, nullptr});
    EXPECT_EQ(uNEWHELP_open_path(write_file("help.txt", ".*\ntext\n")), -1);
    EXPECT_EQ(captured, "HELP ERROR : Cannot open the work file (" + work + ")\r\n\r");
    EXPECT_EQ(read_file(victim), "keep");
    struct stat st;
    EXPECT_EQ(::lstat(work.c_str(), &st), 0);   // not ours: not removed
    captured.clear();
    EXPECT_EQ(uNEWHELP_open_path(dir() + "/missing.txt"), -1);
    EXPECT_EQ(captured, "HELP ERROR : Cannot open the HELP file (" + dir() + "/missing.txt)\r\n\r");
}

TEST_F(HelpTest, MessagesOnlyWithTraceBit) {
    captured.clear();
    sink_install(OutputSink{capture_write, nullptr, nullptr});
    EXPECT_EQ(uNEWHELP_open_file(false), -1);
    EXPECT_EQ(captured, "");
    uCONFIG_settings().trace = 0x10;
    EXPECT_EQ(uNEWHELP_open_file(false), -1);
    EXPECT_EQ(captured, "HELP ERROR : BBHELP not set\r\n\r");
    set_env("BBHELP", write_file("h.txt", ".*\nx\n"));
    EXPECT_EQ(uNEWHELP_open_file(false), 0);
}

TEST_F(HelpTest, Directives) {
    // :TAB 1 keeps 8; :TAB 4 applies; :INDENT 50 leaves too little room.
    EXPECT_EQ(section(".*\n:TAB 1\na\tb\n:tab 4\na\tb\n:INDENT 50\nfifty\n:IND 5\nfive\n:IND\nnone\n:REM x\n"
                      ":UNKNOWN word\n"),
              (Lines{"a       b", "a   b", "fifty", "     five", "none :UNKNOWN word"}));
    uNEWHELP_close();
    EXPECT_EQ(section(".*\n:NOWRAP\nkept    as   is\n:WRAP\njoined    up\nlater\n"),
              (Lines{"kept    as   is", "joined up later"}));
    uNEWHELP_close();
    section(".*\n:WINDOW 2 3 10 40 11\n:MENU 1 2 3\nx\n");
    const HelpPlace w = uNEWHELP_window_place();
    EXPECT_TRUE(w.set);
    EXPECT_EQ((std::vector<int>{w.row, w.column, w.rows, w.columns, w.flags}), (std::vector<int>{2, 3, 10, 40, 11}));
    EXPECT_FALSE(uNEWHELP_menu_place().set);   // too few numbers: a text line
    EXPECT_EQ(lines(), Lines{":MENU 1 2 3 x"});
}

TEST_F(HelpTest, LongLineInPiecesKeepsWords) {
    std::string words;
    for (int i = 0; i < 67; ++i) words += std::string(i % 2 ? "abcde" : "vwxyz") + " ";
    words.pop_back();   // 401 characters: three pieces of the reader
    ASSERT_GT(words.size(), 2u * HPROC_PIECE);
    const Lines got = section(".*\n" + words + "\nend\n");
    int count = 0;
    for (const std::string& l : got) {
        EXPECT_LE(l.size(), 53u);
        for (size_t i = 0; i < l.size();) {
            while (i < l.size() && l[i] == ' ') ++i;
            size_t b = i;
            while (i < l.size() && l[i] != ' ') ++i;
            if (i > b && l.substr(b, i - b) != "end") {
                EXPECT_EQ(i - b, 5u) << l;
                ++count;
            }
        }
    }
    EXPECT_EQ(count, 67);
    // The work file joins the pieces again.
    EXPECT_EQ(read_file(hproc_work_path()), words + "\nend\n");
}

TEST_F(HelpTest, JustificationFillsTheWidth) {
    std::string para;
    for (int i = 0; i < 25; ++i) para += "word ";
    const Lines got = section(".*\n" + para + "\n");
    ASSERT_EQ(got.size(), 3u);
    // 10 words of 4 in 53 columns: 13 blanks over 9 gaps, the first 4 get 2.
    EXPECT_EQ(got[0], "word  word  word  word  word word word word word word");
    EXPECT_EQ(got[0].size(), 53u);
    EXPECT_EQ(got[1], got[0]);
    EXPECT_EQ(got[2], "word word word word word");   // the last line stays as it is
}

TEST_F(HelpTest, TopicsFieldsAndLookup) {
    section(".ORDERS\nintro\n!Quantity @(10,20,8,orders)\nHow many.\nQuantity @(10,20,8)\n"
            "!Price @(11,5)\nThe price.\n!Any @(12,1,3,QXEMULATOR)\nanywhere\n!Bad @(0,1)\nno field\n");
    ASSERT_EQ(uNEWHELP_topic_count(), 4);
    EXPECT_EQ(uNEWHELP_topic_name(1), "Quantity");
    const HelpTopic q = uNEWHELP_topic(1);
    EXPECT_EQ((std::vector<int>{q.field.row, q.field.column, q.field.length}), (std::vector<int>{10, 20, 8}));
    EXPECT_EQ(q.field.window, "ORDERS");
    EXPECT_EQ(uNEWHELP_topic_name(4), "Bad @(0,1)");   // no valid position part
    EXPECT_EQ(uNEWHELP_topic(4).field.row, 0);
    EXPECT_EQ(uNEWHELP_index_items(), std::string("\x08Quantity\x05Price\x03" "Any\x0a" "Bad @(0,1)", 30) + '\0');

    EXPECT_EQ(uNEWHELP_find_by_field(10, 27, "orders"), 1);
    EXPECT_EQ(uNEWHELP_find_by_field(10, 28, "ORDERS"), 0);
    EXPECT_EQ(uNEWHELP_find_by_field(10, 20, "OTHER"), 0);
    EXPECT_EQ(uNEWHELP_find_by_field(11, 5, "OTHER"), 2);   // no window: any
    EXPECT_EQ(uNEWHELP_find_by_field(12, 3, "WHATEVER"), 3);
    EXPECT_EQ(uNEWHELP_find_by_name("  price "), 2);
    EXPECT_EQ(uNEWHELP_find_by_name("nothing"), 0);

    ASSERT_EQ(uNEWHELP_load_topic(1), 0);
    EXPECT_EQ(lines(), Lines{"How many. Quantity @(10,20,8)"});
    ASSERT_EQ(uNEWHELP_load_topic(3), 0);
    EXPECT_EQ(lines(), Lines{"anywhere"});
    EXPECT_EQ(uNEWHELP_load_topic(5), -1);
}

TEST_F(HelpTest, TopicKeepsWrapAndTabInForce) {
    section(".*\n:NOWRAP\n:TAB 4\n!Fixed\n  a\tb\n  c\n:WRAP\n!Flow\none\ntwo\n");
    EXPECT_FALSE(uNEWHELP_topic(1).wrap);
    EXPECT_EQ(uNEWHELP_topic(1).tab, 4);
    ASSERT_EQ(uNEWHELP_load_topic(1), 0);
    EXPECT_EQ(lines(), (Lines{"  a b", "  c"}));
    ASSERT_EQ(uNEWHELP_load_topic(2), 0);
    EXPECT_EQ(lines(), Lines{"one two"});
}

TEST_F(HelpTest, IncludesReferencesAndDepthLimit) {
    write_file("part.txt", "included\n");
    write_file("dot.txt", "from the section line\n");
    EXPECT_EQ(section(".*  <dot.txt\nbefore\n:INC part.txt\nafter < part.txt\nlast\n:INCLUDE missing.txt\n"),
              (Lines{"from  the section line before included after included", "last"}));
    uNEWHELP_close();
    // A chain: help file -> f1 -> ... -> f16; the 16th include would be the 17th file.
    for (int i = 1; i <= 16; ++i)
        write_file("f" + std::to_string(i) + ".txt",
                   "l" + std::to_string(i) + "\n" + (i < 16 ? ":INC f" + std::to_string(i + 1) + ".txt\n" : ""));
    const Lines got = section(".*\n:INC f1.txt\n:NOWRAP\nend\n");
    Lines want;
    std::string joined;
    for (int i = 1; i <= 15; ++i) joined += (i > 1 ? " l" : "l") + std::to_string(i);
    want.push_back(joined);
    want.push_back("end");
    EXPECT_EQ(got, want);
}

TEST_F(HelpTest, VerbatimLinesAndBlankStarts) {
    EXPECT_EQ(section(".*\nfirst para\n\n  indented kept\nnext\n\tab\x01z\n"),
              (Lines{"first para", "", "  indented kept", "next", "        abz"}));
}

TEST_F(HelpTest, BuilderRecordsReadBack) {
    const std::string file = dir() + "/built.txt";
    EXPECT_EQ(uNEWHELP_builder_append(file, "ORDERS", 10, 20, 8, "Quantity", "ORDERS"), 0);
    EXPECT_EQ(uNEWHELP_builder_append(file, "ORDERS", 11, 5, 0, "Price", ""), 0);
    EXPECT_EQ(read_file(file), ". ORDERS\n! Quantity @(10,20,8,ORDERS)\n! Price @(11,5,1)\n");
    EXPECT_EQ(uNEWHELP_builder_append(file, "ORDERS", 1, 1, 1, "bad\nname", ""), -1);
    EXPECT_EQ(uNEWHELP_builder_append(file, "ORDERS", 1, 1, 1, "x", "MY WIN"), -1);
    EXPECT_EQ(uNEWHELP_builder_append(file, "ORDERS", 1, 1, 1, "x @(2,2)", ""), -1);
    EXPECT_EQ(uNEWHELP_builder_append(file, "ORDERS", 1, 1, 1, "", ""), -1) << "no topic name";
    EXPECT_EQ(uNEWHELP_builder_append(file, "ORDERS", 1, 1, 1, "   ", ""), -1) << "blanks only";
    EXPECT_EQ(uNEWHELP_builder_append(file, "INVOICE", 3, 4, 2, "Total", "inv"), 0);
    // The file read back: topics and their fields.
    ASSERT_EQ(uNEWHELP_open_path(file), 0);
    ASSERT_EQ(uNEWHELP_find_section("orders", ""), 0);
    ASSERT_EQ(uNEWHELP_topic_count(), 2);
    EXPECT_EQ(uNEWHELP_find_by_field(10, 27, "ORDERS"), 1);
    EXPECT_EQ(uNEWHELP_find_by_field(11, 5, "ANY"), 2);
    uNEWHELP_close();
    ASSERT_EQ(uNEWHELP_open_path(file), 0);
    ASSERT_EQ(uNEWHELP_find_section("INVOICE", ""), 0);
    EXPECT_EQ(uNEWHELP_topic(1).field.window, "INV");
    uNEWHELP_close();
    // A link planted where the builder appends is not followed.
    const std::string victim = write_file("victim", "keep");
    ASSERT_EQ(::symlink(victim.c_str(), (dir() + "/link.txt").c_str()), 0);
    EXPECT_EQ(uNEWHELP_builder_append(dir() + "/link.txt", "P", 1, 1, 1, "x", ""), -1);
    EXPECT_EQ(read_file(victim), "keep");
}

TEST_F(HelpTest, IndexAreaLimits) {
    set_env("BBHMEM", "1");   // 512 bytes
    uCONFIG_settings().topics = 19;   // 494 bytes of tables, 18 left for names
    std::string text = ".*\n";
    for (int i = 0; i < 5; ++i) text += "!Topic" + std::to_string(i) + "\nx\n";
    ASSERT_EQ(uNEWHELP_open_path(write_file("help.txt", text)), 0);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(basic_error_of([] { uNEWHELP_find_section("P", ""); }), ERR_9159_HELP_INDEX_MEMORY);
    uNEWHELP_close();
    uCONFIG_settings().topics = 20;   // 520 bytes: no room at all
    ASSERT_EQ(uNEWHELP_open_path(write_file("help.txt", text)), 0);
    EXPECT_EQ(basic_error_of([] { uNEWHELP_find_section("P", ""); }), ERR_9188_HELP_TOPIC_TABLES);
    ::testing::internal::GetCapturedStdout();
    uNEWHELP_close();
    // Topics beyond BBTOPICS are text.
    uCONFIG_settings().topics = 2;
    EXPECT_EQ(section(".*\n!a\n!b\n!c\n"), Lines{"!c"});
    EXPECT_EQ(uNEWHELP_topic_count(), 2);
}

TEST_F(HelpTest, DamagedFilesGiveNoCrash) {
    std::string binary;
    for (int i = 0; i < 5000; ++i) binary.push_back(static_cast<char>((i * 37) & 0xff));
    const std::vector<std::string> cases = {
        binary,
        ".*\n" + binary,
        ".*\n!" + std::string(3000, 'n') + "\ntext\n",
        ".*\n!T @(999,1)\n!U @(1,2,3,ELEVENCHARSX)\n!V @(\n!W @(1,\n!X @(1,2)junk\n" + std::string(1000, '@') + "\n",
        ".*\n" + std::string(2000, '\0') + "\n",
        ".*\n" + std::string(1000, '\t') + "\n",
        ".*\n:TAB 999999999\na\tb\n:INC\n:INDENT 99999999999\n:TAB -3\n:WINDOW a b c d e\n<\n< \n",
        ".*",
    };
    set_env("BBHTEXT", "999999999");
    set_env("BBHMEM", "999999999");
    for (const std::string& c : cases) {
        ASSERT_EQ(uNEWHELP_open_path(write_file("help.txt", c)), 0);
        uNEWHELP_find_section("P", "");
        for (int n = 1; n <= uNEWHELP_topic_count(); ++n) {
            EXPECT_EQ(uNEWHELP_load_topic(n), 0);
            EXPECT_LE(uNEWHELP_topic(n).field.window.size(), 10u);
        }
        for (int n = 1; n <= uNEWHELP_line_count(); ++n) EXPECT_LE(uNEWHELP_line(n).size(), 253u);
        uNEWHELP_close();
    }
    // An overlong window name or a bad row leaves the topic without a field.
    section(".*\n!T @(999,1)\n!U @(1,2,3,ELEVENCHARSX)\n");
    EXPECT_EQ(uNEWHELP_topic(1).field.row, 0);
    EXPECT_EQ(uNEWHELP_topic(2).field.row, 0);
}

}  // namespace
