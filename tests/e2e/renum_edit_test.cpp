// The program utilities on a pseudo-terminal: RENUM keeps every reference of a
// program on its line (the program runs as before, LIST shows the new numbers)
// and refuses what would collide; RENUMBB and RNAM through utilities written
// in BASIC that rewrite the work file; the MEMORY report; EDIT of the
// program through a stand-in editor script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelm_session.h"

namespace {

using e2e::Kelm;

// Waits until kelm has fallen quiet with tail as the last text it showed: an
// editor run is followed by a repaint of the screen, which shows earlier
// questions and prompts again, so a match anywhere in the new text is not enough.
bool quiet_after(Kelm& k, const std::string& tail) {
    for (int i = 0; i < 100; ++i) {
        k.s().settle(150, 2000);
        const std::string t = k.s().screen_text();
        if (t.size() >= tail.size() && t.compare(t.size() - tail.size(), tail.size(), tail) == 0) return true;
    }
    return false;
}

// Types a command whose dialogue asks questions ending in " : ", answers them
// in turn, and gives what came back until the next prompt.
std::string dialogue(Kelm& k, const std::string& command, const std::vector<std::string>& answers) {
    k.s().take_text();
    const size_t from = k.s().screen_text().size();
    k.s().type_line(command);
    for (const std::string& a : answers) {
        EXPECT_TRUE(quiet_after(k, " : ")) << command << "\n" << k.s().screen_text();
        k.s().type_line(a);
    }
    EXPECT_TRUE(quiet_after(k, "\n" + k.prompt())) << command << "\n" << k.s().screen_text();
    k.s().take_text();
    return k.s().screen_text().substr(from);
}

const std::vector<std::string> kProgram = {
    "100 ON ERR GOTO 190",
    "110 GOSUB 170",
    "120 X=2",
    "130 ON X GOTO 140,150",
    "140 PRINT \"WRONG\"",
    "150 RESTORE 200",
    "160 READ A \\ PRINT \"DATA\";A",
    "165 GOTO 180",
    "170 PRINT \"SUB\" \\ RETURN",
    "180 Y=1/0",
    "190 PRINT \"CAUGHT\"",
    "195 END",
    "200 DATA 7",
};


}  // namespace

TEST(Renum, EveryReferenceFollowsItsLine) {
    Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.lines(kProgram);
    const std::string before = k.line("RUN");
    EXPECT_EQ(before, "SUB\nDATA 7 \nCAUGHT\n");
    const std::string out = dialogue(k, "RENUM", {"", "", "1000", "5"});
    EXPECT_NE(out.find("New line number for start of range [00010] : 1000"), std::string::npos) << out;
    EXPECT_EQ(k.line("RUN"), before) << "the program runs as before";
    EXPECT_EQ(k.line("LIST"),
              "01000 ON ERR THEN GOTO 01050\n"
              "01005 GOSUB 01040\n"
              "01010 LET X=2\n"
              "01015 ON X THEN GOTO 01020,01025\n"
              "01020 PRINT \"WRONG\"\n"
              "01025 RESTORE 01060\n"
              "01030 READ A \\ PRINT \"DATA\";A\n"
              "01035 GOTO 01045\n"
              "01040 PRINT \"SUB\" \\ RETURN\n"
              "01045 LET Y=1/0\n"
              "01050 PRINT \"CAUGHT\"\n"
              "01055 END\n"
              "01060 DATA 7\n");
}

TEST(Renum, RefusalsLeaveTheProgramUnchanged) {
    Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.lines({"10 GOTO 30", "20 PRINT 2", "30 PRINT 3"});
    const std::string listed = k.line("LIST");
    struct Case {
        std::vector<std::string> answers;
        std::string message;
        const char* why;
    } cases[] = {
        {{"10", "20", "25", "10"}, "Line number overlap. No renumbering\n", "the new numbers meet line 30"},
        {{"", "", "131070", "10"}, "Line number overflow. No renumbering\n", "numbers above 131071"},
        {{"20", "10"}, "Start line no. > end line no.\n", "a backward range"},
    };
    for (const Case& c : cases) {
        const std::string out = dialogue(k, "RENUM", c.answers);
        EXPECT_NE(out.find(c.message), std::string::npos) << c.why << "\n" << out;
        EXPECT_EQ(k.line("LIST"), listed) << c.why;
    }
    k.lines({"@LBL PRINT 4"});
    EXPECT_EQ(k.line("RENUM"), "Can't renumber code with un-numbered lines.\n") << "labelled code";
}

TEST(Renum, UndefReportsMissingLines) {
    Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.lines({"10 GOTO 500", "20 PRINT 2"});
    EXPECT_EQ(k.line("UNDEF"), "Undefined Line Numbers:\nLine No.    Referenced at\n   00500     00010\n");
}

// What both utility programs below share: the work file written again from
// the lines T$(#1) to T$(#K), and the reader of the request's items (each text
// ends at the first of its five zero bytes; P moves on to the next item).
static std::vector<std::string> utility(std::vector<std::string> own) {
    for (const char* line : {"300 CLOSE FILE(1)", "310 DELETE F$", "320 OPEN FILE(1,1)F$", "330 FOR I=1 TO K",
                             "340 PRINT FILE(1) T$(#I)", "350 NEXT I", "360 CLOSE FILE(1)",
                             "900 Q=POS(C$,CHR$(0),P)", "910 S$=C$(P,Q-1)", "920 P=Q+5", "930 RETURN"})
        own.push_back(line);
    return own;
}

// The RNAM utility as a BASIC program on the program path: it takes the
// request from the COMMON block (items ended by five zero bytes: "_RNAM", the
// work file "!REN<pid>", "-", the old name, the new name), rewrites the work
// file with the name replaced and hands back to the package.
const std::vector<std::string> kRnamUtility = utility({
    "10 DIM C$(512),S$(60),F$(60),O$(43),N$(43),L$(255),M$(255),T$(#100,255)",
    "20 BLOCK READ C$",
    "30 P=1",
    "40 GOSUB 900",
    "50 GOSUB 900",
    "60 F$=S$(2,LEN(S$))",
    "70 GOSUB 900",
    "80 GOSUB 900",
    "90 O$=S$",
    "100 GOSUB 900",
    "110 N$=S$",
    "120 OPEN FILE(1,0)F$",
    "130 K=0",
    "140 INPUT FILE(1) USING \"\",L$",
    "150 IF EOF(1) THEN GOTO 300",
    "160 GOSUB 800",
    "170 K=K+1",
    "180 T$(#K)=M$",
    "190 GOTO 140",
    "370 FINISH_RNAM",
    "380 END",
    "800 M$=\"\"",
    "810 R=1",
    "820 Q=POS(L$,O$,R)",
    "830 IF Q=0 THEN GOTO 870",
    "840 IF Q>R THEN M$=M$,L$(R,Q-1)",
    "845 M$=M$,N$",
    "850 R=Q+LEN(O$)",
    "860 GOTO 820",
    "870 IF R<=LEN(L$) THEN M$=M$,L$(R,LEN(L$))",
    "880 RETURN",
});

TEST(Rnam, RenamesThroughTheUtilityAndRefusesANameInUse) {
    Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.lines(kRnamUtility);
    k.lines({"SAVE \"RNAM\"", "NEW"});
    k.lines({"10 COUNT=3", "20 FOR I=1 TO 2", "30 COUNT=COUNT+I", "40 NEXT I", "50 PRINT COUNT", "60 OTHER=1"});
    EXPECT_EQ(k.line("RUN"), " 6 \n");
    EXPECT_NE(dialogue(k, "RNAM", {"count", "other"}).find("New name already exists"), std::string::npos);
    dialogue(k, "RNAM", {"count", "total"});
    EXPECT_EQ(k.line("LIST"),
              "00010 LET TOTAL=3\n00020 FOR I=1 TO 2\n00030   LET TOTAL=TOTAL+I\n00040 NEXT I\n00050 PRINT TOTAL\n"
              "00060 LET OTHER=1\n");
    EXPECT_EQ(k.line("RUN"), " 6 \n");
}

// The RENUM utility as a BASIC program: the request ("_RENUM", the work file,
// "-", the range's first and last line, the new start and the increment) from
// the COMMON block; the lines of the range get their new numbers in the work
// file, and FINISH_RENUM enters it again.
const std::vector<std::string> kRenumUtility = utility({
    "10 DIM C$(512),S$(60),F$(60),L$(255),M$(255),W$(255),T$(#100,255)",
    "20 BLOCK READ C$",
    "30 P=1",
    "40 GOSUB 900",
    "50 GOSUB 900",
    "55 F$=S$(2,LEN(S$))",
    "60 GOSUB 900",
    "70 GOSUB 900",
    "75 VALUE A,S$",
    "80 GOSUB 900",
    "85 VALUE B,S$",
    "90 GOSUB 900",
    "95 VALUE N,S$",
    "100 GOSUB 900",
    "105 VALUE D,S$",
    "120 OPEN FILE(1,0)F$",
    "130 K=0",
    "140 INPUT FILE(1) USING \"\",L$",
    "150 IF EOF(1) THEN GOTO 300",
    "160 K=K+1",
    "170 T$(#K)=L$",
    "175 W$=L$(1,5)",
    "177 VALUE L,W$",
    "180 IF L<A THEN GOTO 140",
    "185 IF L>B THEN GOTO 140",
    "190 GOSUB 700",
    "195 T$(#K)=M$,L$(6,LEN(L$))",
    "198 N=N+D",
    "199 GOTO 140",
    "370 FINISH_RENUM",
    "380 END",
    "700 M$=\"\"",
    "710 X=N",
    "720 FOR J=1 TO 5",
    "730 W$=M$",
    "740 M$=CHR$(48+MOD(X,10)),W$",
    "750 X=INT(X/10)",
    "760 NEXT J",
    "770 RETURN",
});

TEST(Renum, RenumbersThroughTheUtility) {
    Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.lines(kRenumUtility);
    k.lines({"SAVE \"RENUM\"", "NEW"});
    k.lines({"10 PRINT 1", "20 PRINT 2", "30 PRINT 3"});
    dialogue(k, "RENUMBB", {"20", "30", "100", "5"});
    EXPECT_EQ(k.line("LIST"), "00010 PRINT 1\n00100 PRINT 2\n00105 PRINT 3\n");
    EXPECT_EQ(k.line("RUN"), " 1 \n 2 \n 3 \n");
}

TEST(Memory, ReportOfTheProcess) {
    Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    const std::string out = k.line("MEMORY");
    for (const char* part : {"                KELM memory report.\n", "Number of message queues  = 1\n",
                             "A) KELM executable size    =   753,664 (736K)\n", "D) Dynamic memory used    = ",
                             "E) Memory used by process = "})
        EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
}

TEST(Edit, TheProgramRoundTripsThroughAnEditor) {
    Kelm k({{"BBEDIT", "sh ./ed.sh"}}, {}, {}, "* ", {{"ed.sh", "sed -i 's/PRINT 2/PRINT 22/' \"$1\"\n"}});
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.lines({"10 PRINT 1", "20 PRINT 2"});
    k.s().type_line("EDIT");
    EXPECT_TRUE(quiet_after(k, "\n" + k.prompt())) << k.s().screen_text();
    k.s().take_text();
    EXPECT_EQ(k.line("LIST"), "00010 PRINT 1\n00020 PRINT 22\n");
    EXPECT_EQ(k.line("RUN"), " 1 \n 22 \n");
}
