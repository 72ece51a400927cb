// Programs calling programs on a pseudo-terminal: CHAIN in its forms, RUN of
// a program by name, SWAP and END back to the caller, the limit of 20 levels,
// redirection files (loops refused); and the number built-ins around them:
// decimal literals and $NUMERIC variables, VAL, SQR, RND, SYS and the date.
#include <gtest/gtest.h>

#include <ctime>
#include <dirent.h>
#include <string>
#include <vector>

#include "case_table.h"
#include "kelm_session.h"

namespace {

using e2e::Kelm;
using e2e::run_cases;

std::string redirection_to(const std::string& name) {
    std::string b = "\xD2\x04" + name;
    b.resize(64, '\0');
    return b;
}

}  // namespace

TEST(Numbers, DecimalLiteralsAndIntegerArithmetic) {
    Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    run_cases(k, {
        {{"PRINT 7/2"}, " 3 \n", "integer division truncates"},
        {{"PRINT -7/2"}, "-3 \n", "toward zero"},
        {{"PRINT 10/4"}, " 2 \n", "integers stay integers"},
        {{"PRINT MOD(-7,3)"}, " 1 \n", "MOD gives the magnitude of the remainder"},
        {{"PRINT 2^62"}, " 4611686018427387904 \n", "64-bit powers"},
        {{"PRINT 3037000500*3037000500"}, "-9223372036709301616 \n", "silent 64-bit wrap"},
        {{"X=2.5", "PRINT X"}, " 3 \n", "a decimal into an integer variable rounds half away from zero"},
        {{"X=-2.5", "PRINT X"}, "-3 \n", "also below zero"},
        {{"X=10/4.0", "PRINT X"}, " 3 \n", "a decimal divisor makes the division decimal"},
        {{"PRINT 1.5"}, " 1.5 \n", "a decimal expression prints in decimal form"},
        {{"PRINT 0.1+0.2"}, " 0.3 \n", "15 places, trailing zeros stripped"},
        {{"PRINT 2^0.5"}, " 1 \n", "the exponent is truncated"},
        {{"PRINT VAL(\"12.50\",E);E"}, " 1250  2 \n", "VAL gives the digits and the count of decimals"},
        {{"PRINT VAL(\"12A\",E);E"}, " 12 -1 \n", "a scan that stops early"},
        {{"PRINT SQR(17);SQR(4611686018427387904)"}, " 4  2147483648 \n", "integer roots"},
        {{"PRINT SQR(-1)"}, "Numeric overflow or division by zero", "no root of a negative number"},
        {{"PRINT POS(\"ABCABC\",\"BC\",1);POS(\"ABCABC\",\"BC\",3);POS(\"ABC\",\"X\",1)"}, " 2  5  0 \n",
         "POS searches the second string in the first"},
    });
}

TEST(Numbers, ScaledDecimalVariables) {
    // Each program in a fresh kelm.
    e2e::run_cases_fresh({
        {{"10 $NUMERIC ON D(1.2)", "20 D=0.125", "30 PRINT D", "RUN"}, " 0.13 \n", "12.5 hundredths round up"},
        {{"10 $NUMERIC ON D(1.2)", "20 D=-0.125", "30 PRINT D", "RUN"}, "-0.13 \n", "and away from zero below it"},
        {{"10 $NUMERIC ON D(1.2)", "20 D=1.5", "30 PRINT D", "RUN"}, " 1.5 \n", "a trailing zero is stripped"},
        {{"10 $NUMERIC ON D(1.2)", "20 D=2", "30 PRINT D", "RUN"}, " 2 \n", "an integer into a decimal variable"},
        {{"10 $NUMERIC ON D(1.2)", "20 D=1.005", "30 PRINT D", "RUN"}, " 1 \n", "1.005 times 100 is just below 100.5"},
        {{"10 $NUMERIC ON D(1.2)", "20 D=1.25", "30 I=D*2", "40 PRINT I", "RUN"}, " 3 \n", "2.5 into an integer"},
        {{"10 $NUMERIC ON D(1.1)", "20 D=2.9", "30 I=2^D", "40 PRINT I", "RUN"}, " 4 \n",
         "the power's exponent truncated"},
        {{"10 $NUMERIC ON D(1.1)", "20 D=-2.7", "30 PRINT INT(D)", "RUN"}, "-2 \n", "INT truncates a decimal"},
    });
}

TEST(Numbers, RandomNumbersAndSystemValues) {
    Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    // The 15-bit generator from its start: draws 41, 18467, 6334, 26500.
    EXPECT_NE(k.line("PRINT RND(100);RND(100);RND(100);RND(100)").find(" 0  56  19  80 \n"), std::string::npos)
        << k.s().screen_text();
    run_cases(k, {
        {{"PRINT RND(1);RND(0)"}, " 0  0 \n", "below 2 there is nothing to draw"},
        {{"PRINT RND(65536)"}, "Numeric overflow or division by zero", "beyond 16 bits"},
        {{"10 DIM A(99)", "20 FOR I=1 TO 1000", "30 R=RND(100)", "40 IF R<0 OR R>99 THEN PRINT \"OUT\";R",
          "50 A(R)=1", "60 NEXT I", "70 C=0", "80 FOR I=0 TO 99", "90 C=C+A(I)", "100 NEXT I",
          "110 IF C>=90 THEN PRINT \"SPREAD\" ELSE PRINT \"NARROW\";C", "RUN"},
         "SPREAD\n", "1000 draws stay in 0..99 and cover it"},
        {{"PRINT SYS(16);SYS(160);SYS(171);SYS(172);SYS(2000);SYS(99)"}, " 6656  22  5  30  1  4 \n",
         "fixed system values"},
        {{"PRINT SYS(19);SYS(30)"}, " 524288  12584964 \n", "the pool's size; the flag word under the defaults"},
    });
}

TEST(Numbers, TodaysDayNumber) {
    // Day 1 is 1 January 1968; the test takes the date on both sides of the
    // question so that midnight cannot fall in between unnoticed.
    auto day_number = [](int year_offset) {
        std::time_t t = std::time(nullptr);
        std::tm now{};
        localtime_r(&t, &now);
        std::tm d{};
        d.tm_year = now.tm_year + year_offset;
        d.tm_mon = now.tm_mon;
        d.tm_mday = now.tm_mday;
        d.tm_hour = 12;
        std::tm base{};
        base.tm_year = 68;
        base.tm_mday = 1;
        base.tm_hour = 12;
        return std::to_string(static_cast<long>((timegm(&d) - timegm(&base)) / 86400 + 1)) + "|" +
               std::to_string(now.tm_year + 1900 + year_offset);
    };
    for (int offset : {0, 1}) {
        Kelm k(offset ? e2e::Env{{"BBYROFFSET", "1"}} : e2e::Env{});
        ASSERT_TRUE(k.ready()) << k.s().screen_text();
        std::string before = day_number(offset);
        std::string out = k.line("PRINT SYS(152);\"|\";SYS(3)");
        std::string after = day_number(offset);
        // " n |yyyy " as PRINT writes numbers.
        auto shown = [](const std::string& x) {
            size_t bar = x.find('|');
            return " " + x.substr(0, bar) + " | " + x.substr(bar + 1) + " ";
        };
        EXPECT_TRUE(out.find(shown(before)) != std::string::npos || out.find(shown(after)) != std::string::npos)
            << "BBYROFFSET " << offset << ": expected " << shown(before) << "\n" << out;
    }
}

TEST(Levels, ChainThenRunEachStartsAfresh) {
    Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.lines({"10 PRINT \"THIRD\";X", "SAVE \"P3\"", "NEW",
             "10 PRINT \"SECOND\";X", "20 X=8", "30 RUN \"P3\"", "SAVE \"P2\"", "NEW",
             "10 X=7", "20 PRINT \"FIRST\";X", "30 CHAIN \"P2\"", "40 PRINT \"NOT HERE\""});
    std::string out = k.line("RUN");
    // CHAIN starts the program at its first line with empty variables; RUN of
    // a name loads it with what it was saved with and clears the variables.
    EXPECT_NE(out.find("FIRST 7 \nSECOND 0 \nTHIRD 0 \n"), std::string::npos) << out;
    EXPECT_EQ(out.find("NOT HERE"), std::string::npos) << out;
}

TEST(Levels, ChainForms) {
    Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.lines({"10 PRINT X", "X=9", "SAVEV \"P2V\"", "NEW",
             "10 PRINT \"TOP\"", "@START PRINT \"LBL\"", "SAVE \"P3\"", "NEW",
             "10 PRINT \"A\"", "20 PRINT \"B\"", "30 PRINT \"C\"", "SAVE \"ABC\"", "NEW"});
    run_cases(k, {
        {{"CHAIN \"ABC\""}, "A\nB\nC\n", "a typed CHAIN runs the whole program"},
        {{"NEW", "RUN \"ABC\""}, "A\nB\nC\n", "RUN of a program by name, typed"},
        {{"NEW", "10 CHAIN \"P2V\"", "RUN"}, " 0 \n", "plain CHAIN keeps only the names"},
        {{"NEW", "10 CHAIN \"P2V\" THEN GOTO 10", "RUN"}, " 9 \n", "CHAIN THEN GOTO keeps the saved values"},
        {{"CHAIN \"P3\" THEN GOTO @START"}, "LBL\n", "a label as the start line"},
        {{"CHAIN \"P3\" THEN GOTO 500"}, "No such line", "a start line the program lacks"},
        {{"CHAIN \"NOSUCH\""}, "The file cannot be opened or does not exist", "no such program"},
        {{"NEW", "RUN"}, "No program", "the failed CHAIN left the store empty"},
    });
}

TEST(Levels, SwapAndEndReturnToTheCaller) {
    Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.lines({"10 PRINT \"IN SUB\";SYS(24)", "20 END", "SAVE \"SUB1\"", "NEW"});
    run_cases(k, {
        {{"10 X=5", "20 SWAP \"SUB1\"", "30 PRINT X", "RUN"}, "IN SUB 1 \n 5 \n",
         "the caller goes on after its SWAP with its variables"},
        {{"NEW", "10 FOR I=1 TO 2", "20 GOSUB 100", "30 NEXT I", "40 END", "100 SWAP \"SUB1\"", "110 RETURN", "RUN"},
         "IN SUB 1 \nIN SUB 1 \n", "FOR and GOSUB survive the SWAP"},
        {{"SWAP \"SUB1\""}, "IN SUB 1 \n", "a typed SWAP comes back to the prompt"},
        {{"PRINT SYS(24)"}, " 0 \n", "back at level 0"},
        {{"NEW", "10 PRINT \"A\"", "20 STOP", "30 PRINT \"B\"", "RUN", "SWAP \"SUB1\"", "CON"}, "B\n",
         "a SWAP typed while a program is stopped leaves it where CON goes on"},
    });
    // STMA 4,11 sets the level END returns to: level 2 ends straight to level 0.
    k.lines({"NEW", "10 PRINT \"TWO\";SYS(24)", "20 STMA 4,11,0", "30 END", "SAVE \"LVL2\"", "NEW",
             "10 SWAP \"LVL2\"", "20 PRINT \"ONE AGAIN\"", "SAVE \"LVL1\"", "NEW"});
    run_cases(k, {
        {{"10 SWAP \"LVL1\"", "20 PRINT \"ZERO\";SYS(24)", "RUN"}, "TWO 2 \nZERO 0 \n",
         "level 1 is passed over on the way back"},
    });
    // The swap file is made, but never left behind under its name.
    DIR* d = opendir(k.dir().c_str());
    ASSERT_NE(d, nullptr);
    while (dirent* e = readdir(d)) EXPECT_NE(std::string(e->d_name).rfind("BBSWAP", 0), 0u) << e->d_name;
    closedir(d);
}

TEST(Levels, TwentyLevelsAtMost) {
    Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.lines({"10 PRINT SYS(24);", "20 SWAP \"REC\"", "SAVE \"REC\"", "NEW"});
    k.set_prompt("19* ");
    std::string out = k.line("RUN \"REC\"");
    std::string levels;
    for (int i = 0; i < 20; ++i) levels += " " + std::to_string(i) + " ";
    EXPECT_NE(out.find(levels), std::string::npos) << out;
    EXPECT_NE(out.find("ERROR 65 - Too many program levels At Line 20 (Physical line 2)"), std::string::npos) << out;
    EXPECT_NE(k.line("PRINT SYS(24)").find(" 19 \n"), std::string::npos) << "the error leaves the 20th level stopped";
}

TEST(Levels, RedirectionFiles) {
    Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.lines({"10 PRINT \"P2 RUNS\"", "SAVE \"P2\"", "NEW"});
    k.file("redir", redirection_to("P2"));
    k.file("redir2", redirection_to("REDIR"));
    k.file("loop", redirection_to("LOOP"));
    k.file("ping", redirection_to("PONG"));
    k.file("pong", redirection_to("PING"));
    k.file("text", "not a program\n");
    run_cases(k, {
        {{"CHAIN \"REDIR\""}, "P2 RUNS\n", "a redirection file names the program to load"},
        {{"SWAP \"REDIR\""}, "P2 RUNS\n", "also for SWAP"},
        {{"CHAIN \"LOOP\""}, "A save file was given", "a redirection to itself is an error, not a hang"},
        {{"CHAIN \"PING\""}, "A save file was given", "two redirections naming each other"},
        {{"SWAP \"PING\""}, "A save file was given", "also for SWAP"},
        {{"CHAIN \"TEXT\""}, "A save file was given", "not a save file"},
        {{"PRINT SYS(24)"}, " 0 \n", "a failed SWAP leaves no level behind"},
        // LOAD follows redirection files by the same rule.
        {{"CHAIN \"REDIR2\""}, "P2 RUNS\n", "a redirection to a redirection"},
        {{"NEW", "LOAD \"REDIR2\"", "RUN"}, "P2 RUNS\n", "LOAD through two redirections"},
        {{"NEW", "LOAD \"LOOP\""}, "A save file was given", "LOAD of a redirection to itself"},
        {{"LOAD \"PING\""}, "A save file was given", "LOAD of two redirections naming each other"},
    });
}

TEST(Levels, FailedSwapIsTheCallersError) {
    Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    // A save file's magic number and nothing after it.
    k.file("bad", std::string("\x1e\x6e", 2) + std::string(10, '\0'));
    k.lines({"10 ON ERR GOTO 100", "20 SWAP \"BAD\"", "30 END", "100 PRINT \"CAUGHT\";SYS(7);SYS(24)"});
    std::string out = k.line("RUN");
    EXPECT_NE(out.find("CAUGHT 89  0 \n"), std::string::npos) << "the caller's ON ERR takes it, back at level 0\n" << out;
    EXPECT_NE(k.line("LIST").find("00100 PRINT"), std::string::npos) << "the caller's program is whole";
}

TEST(Levels, StopInACalledProgram) {
    const std::vector<std::string> programs = {"10 PRINT \"SUB\"", "20 STOP", "30 PRINT \"SUB AGAIN\"", "SAVE \"SUB2\"",
                                               "NEW", "10 SWAP \"SUB2\"", "20 PRINT \"BACK\""};
    {
        Kelm k;
        ASSERT_TRUE(k.ready()) << k.s().screen_text();
        k.lines(programs);
        k.set_prompt("1* ");
        EXPECT_NE(k.line("RUN").find("STOP at 20"), std::string::npos) << k.s().screen_text();
        k.set_prompt("* ");
        std::string out = k.line("CON");
        EXPECT_NE(out.find("SUB AGAIN\nBACK\n"), std::string::npos) << "CON goes on in the called program, END returns\n"
                                                                     << out;
    }
    {
        Kelm k(e2e::Env{{"BBRETURN", "Y"}});
        ASSERT_TRUE(k.ready()) << k.s().screen_text();
        k.lines(programs);
        std::string out = k.line("RUN");
        EXPECT_NE(out.find("BACK\n"), std::string::npos) << "BBRETURN: the caller continues at once\n" << out;
        EXPECT_EQ(out.find("SUB AGAIN"), std::string::npos) << out;
    }
}

TEST(Levels, SavedEnvironmentResumes) {
    Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    run_cases(k, {
        {{"10 FOR I=1 TO 3", "20 PRINT I", "25 IF I=2 THEN STOP", "30 NEXT I", "RUN", "SAVEV \"F1\"", "NEW",
          "LOAD \"F1\"", "CON"}, " 3 \n", "the FOR loop and the stop position travel in the file"},
        {{"NEW", "10 GOSUB 100", "20 PRINT \"BACK\";X", "30 END", "100 X=4", "110 STOP", "120 RETURN", "RUN",
          "SAVEV \"G1\"", "NEW", "10 CHAIN \"G1\" THEN CON", "RUN"},
         "BACK 4 \n", "CHAIN THEN CON goes on at the saved position with its GOSUB stack"},
    });
}

TEST(Levels, SwapForms) {
    Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.lines({"10 GOSUB 100", "20 PRINT \"BACK\";X;SYS(24)", "30 END", "100 X=4", "110 STOP", "120 RETURN", "RUN",
             "SAVEV \"G1\"", "NEW", "10 Y=7", "20 PRINT \"H\";Y;X", "RUN", "SAVEV \"H1\"", "NEW"});
    run_cases(k, {
        {{"10 SWAP \"G1\" THEN CON", "20 PRINT \"CALLER\";SYS(24)", "RUN"}, "BACK 4  1 \nCALLER 0 \n",
         "SWAP THEN CON goes on at the called program's saved position, then back"},
        {{"NEW", "10 X=5", "20 SWAP \"H1\" THEN GOTO 20", "30 PRINT \"CALLER\";X", "RUN"}, "H 7  0 \nCALLER 5 \n",
         "SWAP THEN GOTO starts at the line with the called program's saved values; each level has its own"},
    });
}
