// Programs listed, saved and loaded on a pseudo-terminal: typed lines LIST back
// in the canonical form, LIST and ERASE of ranges, paging with a key, SAVE / NEW
// / LOAD / LIST and RUN, the save file's header bytes, LIST into a file and
// ENTER of it, damaged save files, and bad file names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "case_table.h"
#include "kelm_session.h"
#include "test_files.h"

namespace {

using Env = e2e::Env;

// The listing tests read the output of one command at a time and the files kelm wrote.
class Kelm : public e2e::Kelm {
public:
    using e2e::Kelm::Kelm;
    // The output of a command: the text between its echo and the next prompt.
    std::string out(const std::string& text) {
        s().take_text();
        s().type_line(text);
        std::string got;
        for (int i = 0; i < 100; ++i) {
            s().settle(50, 200);
            got += s().take_text();
            const std::string end = "\n" + prompt();
            if (got.size() >= end.size() && got.compare(got.size() - end.size(), end.size(), end) == 0) break;
        }
        const size_t echo = got.find(text + "\n");
        if (echo != std::string::npos) got = got.substr(echo + text.size() + 1);
        if (got.size() >= prompt().size() && got.compare(got.size() - prompt().size(), prompt().size(), prompt()) == 0)
            got.resize(got.size() - prompt().size());
        return got;
    }
    std::string file(const std::string& name) const { return e2e::read_file(dir() + "/" + name); }
    void write_file(const std::string& name, const std::string& bytes) const {
        e2e::write_file(dir() + "/" + name, bytes);
    }
};

// Errors of typed lines show their message text (the shipped message file).
const char* kExists = "The file already exists or access is refused";
const char* kNotFound = "The file cannot be opened or does not exist";
const char* kBadSave = "A save file was given where a text file was expected";
const char* kBadName = "The file name is not valid, or the file cannot be created";   // -1
const char* kAboveRoot = "The path reaches above the root or a directory is missing";   // -43

const std::vector<std::string> kSum = {"10 S=0", "20 FOR I=1 TO 10", "30 S=S+I", "40 NEXT I", "50 PRINT S"};
const char* kSumListing = "00010 LET S=0\n00020 FOR I=1 TO 10\n00030   LET S=S+I\n00040 NEXT I\n00050 PRINT S\n";

}  // namespace

TEST(ListSave, TypedProgramListsInCanonicalForm) {
    Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.type(kSum);
    EXPECT_EQ(k.out("LIST"), kSumListing);
    EXPECT_EQ(k.out("LIST 20,30"), "00020 FOR I=1 TO 10\n00030   LET S=S+I\n") << "a range";
    k.out("ERASE 20,40");
    EXPECT_EQ(k.out("LIST"), "00010 LET S=0\n00050 PRINT S\n") << "ERASE of a range";
}

TEST(ListSave, PagingWaitsForAKey) {
    Kelm k(Env{{"LINES", "10"}, {"COLUMNS", "80"}});
    ASSERT_TRUE(k.ready());
    std::vector<std::string> lines;
    for (int i = 1; i <= 60; ++i) lines.push_back(std::to_string(i * 10) + " PRINT " + std::to_string(i));
    k.type(lines);
    k.s().take_text();
    k.s().type_line("LIST");
    ASSERT_TRUE(k.s().wait_for("Press Any Key to Continue  (q to quit) ", 5000)) << k.s().screen_text();
    std::string first_page = k.s().take_text();
    EXPECT_EQ(first_page.find("00600"), std::string::npos) << "the listing stops at the page end";
    k.s().write("q");
    ASSERT_TRUE(k.s().wait_for("\n* ", 5000));
    EXPECT_EQ(k.s().take_text().find("00600"), std::string::npos) << "q ends the listing";

    Kelm scroll(Env{{"LINES", "10"}, {"COLUMNS", "80"}, {"BBPAGE", "N"}});
    ASSERT_TRUE(scroll.ready());
    scroll.type(lines);
    const std::string all = scroll.out("LIST");
    EXPECT_EQ(all.find("Press Any Key"), std::string::npos) << "BBPAGE=N scrolls without pausing";
    EXPECT_NE(all.find("00600 PRINT 60\n"), std::string::npos);
}

TEST(ListSave, SaveNewLoadGivesTheSameProgram) {
    Kelm k;
    ASSERT_TRUE(k.ready());
    k.type(kSum);
    const std::string listing = k.out("LIST");
    const std::string run = k.out("RUN");
    EXPECT_NE(run.find("55"), std::string::npos) << run;
    EXPECT_EQ(k.out("SAVE \"PROG\""), "");
    const std::string bytes = k.file("prog");
    ASSERT_GE(bytes.size(), 192u) << "saved under the lower-case name";
    EXPECT_EQ(e2e::be_at(bytes, 0, 2), 7792u) << "magic";
    EXPECT_EQ(e2e::be_at(bytes, 46, 2), 3u) << "blocks";
    k.out("NEW");
    EXPECT_EQ(k.out("LIST").find("00010"), std::string::npos) << "NEW emptied the program";
    EXPECT_EQ(k.out("LOAD \"PROG\""), "");
    EXPECT_EQ(k.out("LIST"), listing);
    EXPECT_EQ(k.out("RUN"), run);
    EXPECT_NE(k.out("SAVE \"PROG\"").find(kExists), std::string::npos) << "SAVE refuses an existing file";
}

TEST(ListSave, ALargeProgramSavedLoadsAgain) {
    // 3,400 lines of a numeric and a string variable each: typed into the default
    // pool, saved, and loaded again into tables of the program's own size.
    std::string input;
    for (int i = 1; i <= 3400; ++i)
        input += std::to_string(i * 10) + " V" + std::to_string(i) + "=1 \\ S" + std::to_string(i) + "$=\"A\"\n";
    input += "SAVE \"BIG\"\nNEW\nLOAD \"BIG\"\nLIST 34000\nBYE\n";
    const e2e::PipedRun run = e2e::run_piped(input);
    const std::string tail = e2e::after(run.output, "LOAD \"BIG\"");
    EXPECT_EQ(tail.find("cannot be sized"), std::string::npos) << tail;
    EXPECT_NE(tail.find("34000 LET V3400=1 \\ S3400$=\"A\""), std::string::npos) << tail;
}

TEST(ListSave, DamagedSaveFilesLeaveTheWorkspace) {
    Kelm k;
    ASSERT_TRUE(k.ready());
    k.type(kSum);
    k.out("SAVE \"GOOD\"");
    const std::string good = k.file("good");
    ASSERT_GE(good.size(), 192u);
    std::string bad_magic = good;
    bad_magic[1] = static_cast<char>(0x6B);   // 7787
    std::string past_end = good;
    past_end[2] = static_cast<char>(0xEA);    // 60000 lines
    k.write_file("cut", good.substr(0, good.size() / 2));
    k.write_file("magic", bad_magic);
    k.write_file("count", past_end);
    k.out("NEW");
    k.out("10 PRINT \"KEPT\"");
    for (const char* name : {"cut", "magic", "count"}) {
        const std::string out = k.out(std::string("LOAD \"") + name + "\"");
        EXPECT_NE(out.find(kBadSave), std::string::npos) << name << ": " << out;
        EXPECT_EQ(k.out("LIST"), "00010 PRINT \"KEPT\"\n") << name << ": nothing half-loaded";
    }
    EXPECT_NE(k.out("LOAD \"MISSING\"").find(kNotFound), std::string::npos);
}

TEST(ListSave, ListToFileAndEnterRoundTrip) {
    // Programs covering the statement forms the code generators emit.
    const std::vector<std::vector<std::string>> programs = {
        kSum,
        {"10 DIM A$(20),B(5),C(2,3)", "20 A$=\"AB<34>C\",\"D\"", "30 B(1)=2 \\ C(1,2)=B(1)*3",
         "40 IF A$=\"X\" THEN PRINT 1 ELSE PRINT 2", "50 ON B(1) GOTO 10,20", "60 GOSUB 100", "70 END",
         "100 PRINT @(1,2),TAB(3);A$(1,2);LEN(A$)", "110 RETURN"},
        {"10 DEF FNA(X)=X*2+1", "20 READ X,Y", "30 DATA 1,-5,\"S\"", "40 RESTORE", "50 PRINT FNA(X)+ABS(Y)",
         "60 REM a remark", "70 INPUT Z", "80 STOP"},
        {"10 OPEN FILE(1,0),\"F\"", "20 READ FILE(1) A,B$", "30 WRITE FILE(1) A,B$", "40 KFIND K$,R$,S$,V",
         "50 LOCK 1,2,3", "60 UNLOCK", "70 CLOSE FILE(1)", "80 PACK 10,A$,X,B$", "90 UNPACK F$,A$,X,B$",
         "100 SCANUNTIL P,A$,B$", "110 STRPOS P,A$,B$,1,2", "120 EXTRACT A$,B$,C$,N", "130 $GETENV \"A\",B$,S",
         "140 STMA 7,X+1", "150 DELETE S,\"F\"", "160 CHAIN \"P\" THEN GOTO 10", "170 PRINT USING \"##\",A,B$",
         "180 INPUT A;B", "190 DIM D(1,2,3)", "200 X=D(1,2,3)+MAX(A,B,C)", "210 A$,B$=C$", "220 IF X THEN",
         "230 PRINT FILE(1,2)A", "240 ELSE", "250 END IF", "260 ON X GOSUB 100,200", "270 QDIV Q,A$,3"},
    };
    for (const auto& program : programs) {
        Kelm k(Env{{"BBPAGE", "N"}});
        ASSERT_TRUE(k.ready());
        k.type(program);
        const std::string listing = k.out("LIST");
        EXPECT_EQ(k.out("LIST \"OUT.TXT\""), "");
        EXPECT_EQ(k.file("out.txt"), listing) << "the file holds the listing";
        EXPECT_NE(k.out("LIST \"OUT.TXT\"").find(kExists), std::string::npos) << "an existing file is kept";
        k.out("NEW");
        k.out("ENTER \"out.txt\"");
        EXPECT_EQ(k.out("LIST"), listing) << "entered back, the same text";
    }
}

TEST(ListSave, BadFileNames) {
    Kelm k;
    ASSERT_TRUE(k.ready());
    k.type(kSum);
    e2e::run_cases(k, {
        {{"SAVE \"^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^X\""}, kAboveRoot, "above the root"},
        {{"LOAD \":..:..:..:..:..:..:..:..:..:..:..:..:..:etc:passwd\""}, kNotFound, "\"..\" does not leave the root"},
        {{"LOAD \"../../../../../../../../etc/passwd\""}, kNotFound, "nor in the relative form"},
        {{"DIM A$(10)", "A$=\"A\",CHR$(1),\"B\"", "LOAD A$"}, kBadName, "a name with a control character is refused"},
        {{"SAVE A$"}, kBadName, "for saving too"},
        {{"LIST \"\""}, kBadName, "an empty name"},
    });
}

TEST(ListSave, EraseRangesAndHeader) {
    Kelm k;
    ASSERT_TRUE(k.ready());
    k.type({"100 PRINT 1", "150 PRINT 2", "250 PRINT 3", "400 END"});
    EXPECT_NE(k.out("ERASE 200,100").find("No such line"), std::string::npos) << "a reversed range is error 13";
    EXPECT_NE(k.out("ERASE 300,200").find("No such line"), std::string::npos) << "also between missing lines";
    EXPECT_EQ(k.out("LIST"), "00100 PRINT 1\n00150 PRINT 2\n00250 PRINT 3\n00400 END\n") << "and erases nothing";
    k.out("ERASE 100,300");
    EXPECT_EQ(k.out("LIST"), "00400 END\n") << "the lines that exist inside the range go";
    const std::string header = k.out("LISTH");
    EXPECT_EQ(header.rfind(": ACCOUNT                DATE                TIME              PROGRAM\n", 0), 0u) << header;
    EXPECT_NE(header.find(": AAAAA6 "), std::string::npos) << "BBUSER unset";
    EXPECT_NE(header.find("\n\n00400 END\n"), std::string::npos) << "a blank line before the program";
}

TEST(ListSave, RedirectionFilesCompressedProgramsAndLabels) {
    Kelm k(Env{{"BBPROGS", ";progs"}, {"BBZPROGS", "Y"}});
    ASSERT_TRUE(k.ready());
    ASSERT_TRUE(std::filesystem::create_directories(k.dir() + "/progs"));
    k.type({"10 GOSUB @SUB", "20 END", "@SUB PRINT \"IN SUB\"", "30 RETURN"});
    const std::string listing = k.out("LIST");
    EXPECT_EQ(k.out("SAVE \"GOOD\""), "");
    ASSERT_GE(k.file("progs/good").size(), 192u) << "saved in the first BBPROGS directory";
    // A redirection file names the program to load instead.
    std::string redirect = std::string("\xD2\x04", 2) + "good";
    redirect.resize(64, '\0');
    k.write_file("progs/redir", redirect);
    k.out("NEW");
    EXPECT_EQ(k.out("LOAD \"REDIR\""), "");
    EXPECT_EQ(k.out("LIST"), listing) << "loaded through the redirection, labels included";
    EXPECT_NE(k.out("RUN").find("IN SUB"), std::string::npos);
    // A compressed program is uncompressed where it lies and loaded.
    ASSERT_EQ(std::system(("gzip -S .Z '" + k.dir() + "/progs/good'").c_str()), 0);
    k.out("NEW");
    EXPECT_EQ(k.out("LOAD \"GOOD\""), "");
    EXPECT_EQ(k.out("LIST"), listing);
    EXPECT_GE(k.file("progs/good").size(), 192u);
}

TEST(ListSave, VerboseSaveChecksTheStructure) {
    Kelm k(Env{{"BBVERBOSE", "Y"}});
    ASSERT_TRUE(k.ready());
    k.type({"10 FOR I=1 TO 2", "20 NEXT J", "30 FOR K=1 TO 2", "40 END IF", "50 END"});
    const std::string out = k.out("SAVE \"V\"");
    struct Case {
        const char* text;
        const char* why;
    } cases[] = {
        {"FOR closed by the NEXT of another variable at line 00010 FOR I=1 TO 2", "9786 at the FOR"},
        {"NEXT of another variable than its FOR at line 00020 NEXT J", "9787 at the NEXT"},
        {"END IF without a block IF at line 00040 END IF", "9780"},
        {"FOR without NEXT at line 00030 FOR K=1 TO 2", "9785 at the end"},
    };
    for (const Case& c : cases) EXPECT_NE(out.find(c.text), std::string::npos) << c.why << "\n" << out;
    EXPECT_GE(k.file("v").size(), 192u) << "the check never stops the SAVE";
}

TEST(ListSave, PrinterListingIsSpooledWithFormFeeds) {
    // The spool command gets the listing file and the title as arguments of
    // their own; cp copies it to a file named after the printer.
    Kelm k(Env{{"BBSPOOL", "cp"}, {"BBTHROW", "B"}, {"BBTMP", "."}});
    ASSERT_TRUE(k.ready());
    k.type({"10 PRINT 1", "20 END"});
    EXPECT_EQ(k.out("LIST \"$LP\""), "");
    EXPECT_EQ(k.file("LP"), "\f00010 PRINT 1\n00020 END\n\f") << "framed by two form feeds";
}

TEST(ListSave, LargeFileTraceStartsWithTheRuntime) {
    Kelm k(Env{{"BBLFSLOG", "Y"}});
    ASSERT_TRUE(k.ready());
    EXPECT_EQ(k.file("LFSLOG").rfind("0: LFS_Init with LargeFiles = 0\n", 0), 0u) << k.file("LFSLOG");
}

TEST(ListSave, SavedVariablesComeBack) {
    Kelm k;
    ASSERT_TRUE(k.ready());
    k.type({"10 DIM B(5),T$(20),S$(#3,10)", "20 B(2)=7 \\ A=5 \\ T$=\"TEXT\"", "30 S$(#2)=\"HI\"", "40 STOP"});
    k.out("RUN");
    EXPECT_EQ(k.out("SAVEV \"VARS\""), "");
    k.out("NEW");
    EXPECT_EQ(k.out("LOAD \"VARS\""), "");
    EXPECT_NE(k.out("PRINT A;B(2)").find("5  7"), std::string::npos) << "scalars and array cells";
    EXPECT_NE(k.out("PRINT T$;S$(#2)").find("TEXTHI"), std::string::npos) << "strings and string array elements";
}

TEST(ListSave, NewListShowsLineOrdinals) {
    // The numbered-listing mode has its own prompt.
    Kelm k(Env{{"BBNEWLIST", "Y"}}, {}, {}, "% ");
    ASSERT_TRUE(k.ready());
    k.type({"10 PRINT 1", "20 END"});
    EXPECT_EQ(k.out("LIST"), "   1 00010 PRINT 1\n   2 00020 END\n");
}
