// Lines a user types, as they once went wrong when kelm was tried from outside:
// comparisons that begin with a string function, a retyped line with a bad later
// statement, DATA, DEF and FOR typed at the prompt, the prompt's new line, errors
// inside a user function, cursor items beyond every mnemonic, command and source
// files that are not regular files, and a listed program entered back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "kelm_session.h"

namespace {

using e2e::Kelm;

struct Case {
    std::vector<std::string> lines;   // typed one after the other; the output of the last one counts
    std::string expected;             // must be in that output
    std::string unexpected;           // must not be in it (empty: no such check)
    std::string why;
};

void run_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        Kelm k;
        ASSERT_TRUE(k.ready()) << k.s().screen_text();
        for (size_t i = 0; i + 1 < c.lines.size(); ++i) k.line(c.lines[i]);
        const std::string out = k.line(c.lines.back());
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.why << "\n--- output:\n" << out;
        if (!c.unexpected.empty()) {
            EXPECT_EQ(out.find(c.unexpected), std::string::npos) << c.why << "\n" << k.s().screen_text();
        }
    }
}

}  // namespace

TEST(TypedUse, ComparisonsThatBeginWithAStringFunction) {
    run_cases({
        {{"X=CHR$(200)>\"z\" \\ PRINT X"}, " 1 \n", "", "a byte of 200 compares above z"},
        {{"IF FILL$(65,2)=\"AA\" THEN PRINT \"SAME\""}, "SAME\n", "", "FILL$ with a count"},
        {{"IF FILL$(66)=\"B\" THEN PRINT \"ONE\""}, "ONE\n", "", "FILL$ of one byte"},
        {{"X=CHR$(65,2)<\"A\" \\ PRINT X"}, " 1 \n", "", "CHR$ with two bytes begins with a zero byte"},
        {{"DIM A$(9)", "A$=\"AB  \"", "IF TRUN$(A$,2)=\"AB\" THEN PRINT \"TRIMMED\""}, "TRIMMED\n", "",
         "TRUN$ with a type trims the operand"},
        {{"IF UCM$(CRM$(\"ABC\"))=\"ABC\" THEN PRINT \"PACKED\""}, "PACKED\n", "", "radix-40 there and back"},
        {{"IF ERM$(13)=AERM$(13) THEN PRINT \"TEXTS\""}, "TEXTS\n", "", "string functions on both sides"},
        {{"X=FILL$(65,3000)=\"A\""}, "Not enough memory", "", "a string function result over its limit"},
        {{"PRINT FILL$(65);\"|\";FILL$(66,3)"}, "A|BBB\n", "", "PRINT builds the same bytes"},
    });
}

TEST(TypedUse, RetypedLineWithABadStatementKeepsTheStoredLine) {
    run_cases({
        {{"10 PRINT \"OLD\"", "10 PRINT 1 \\ PRINT (", "LIST"}, "00010 PRINT \"OLD\"\n", "",
         "the old line stays when a later statement of the new one fails"},
        {{"10 PRINT \"OLD\"", "10 PRINT 1 \\ PRINT (", "RUN"}, "OLD\n", "", "and it still runs"},
        {{"10 PRINT \"TEN\"", "20 X=1 \\ Y=", "LIST"}, "00010 PRINT \"TEN\"\n", "00020",
         "a new line with a bad later statement stores nothing"},
        {{"10 PRINT \"OLD\"", "10 PRINT \"A\" \\ PRINT \"B\"", "RUN"}, "A\nB\n", "OLD",
         "a line that translates replaces the old one"},
    });
}

TEST(TypedUse, DataDefAndForTypedLeaveTheProgramAlone) {
    run_cases({
        {{"1 PRINT \"PROGRAM RAN\"", "DATA 1,2 \\ PRINT \"TYPED\""}, "TYPED\n", "PROGRAM RAN",
         "typed DATA does nothing, the typed line goes on"},
        {{"1 CON", "DATA 5", "PRINT \"BACK\""}, "BACK\n", "", "typed DATA with a stored 1 CON comes back"},
        {{"1 CON", "DEF FNA(X)=X+1"}, "Unknown or misplaced statement", "",
         "a typed DEF has no line to keep its function"},
        {{"1 CON", "FOR I=1 TO 2 \\ PRINT I \\ NEXT I"}, "Unknown or misplaced statement", "",
         "a typed FOR has no line to loop on"},
        {{"10 PRINT \"TEN\"", "20 STOP", "30 PRINT \"THIRTY\"", "RUN", "DATA 5", "DEF FNA(X)=X", "CON"},
         "THIRTY\n", "", "a stopped program goes on where it stopped"},
    });
}

TEST(TypedUse, PromptLineOnlyAfterAnOpenLine) {
    Kelm k;
    ASSERT_TRUE(k.ready());
    k.type({"PRINT \"B\"", "PRINT \"A\";", "GOTO 99", "10 PRINT \"P\";", "20 GOTO 99", "RUN", "PRINT ("});
    const std::string text = k.s().screen_text();
    struct Look {
        const char* text;
        bool present;
        const char* why;
    } looks[] = {
        {"* PRINT \"B\"\nB\n* ", true, "output that ended its line: the prompt follows at once"},
        {"B\n\n* ", false, "no blank line after a PRINT"},
        {"* PRINT \"A\";\nA\n* ", true, "output left on its line: one new line first"},
        {"\nNo such line\n* ", true, "a typed line's error text, then the prompt"},
        {"No such line\n\n", false, "no blank line after a typed line's error"},
        {"In scratch\n* ", true, "a program's error report, then the prompt"},
        {"ERROR 29 - Bad expression\n* ", true, "a translation error, then the prompt"},
    };
    for (const auto& l : looks)
        EXPECT_EQ(text.find(l.text) != std::string::npos, l.present) << l.why << "\n" << text;
}

TEST(TypedUse, ErrorInAUserFunctionBelongsToTheCallingLine) {
    const std::vector<std::string> program = {"10 DEF FNA(X)=1/X", "20 DEF FNB(X)=FNA(X)+1", "30 PRINT \"BEFORE\"",
                                              "40 Y=FNB(0)", "50 PRINT \"AFTER\""};
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> all = program;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    run_cases({
        {with({"RUN"}), "ERROR 16 - Numeric overflow or division by zero At Line 40 ", "", "reported at the call"},
        {with({"RUN", "CON"}), "AFTER\n", "", "CON goes on after the calling line"},
    });
}

TEST(TypedUse, CursorItemsBeyondEveryMnemonic) {
    run_cases({
        {{"PRINT @(-9223372036854775808);\"Y\""}, "Y\n", "", "the smallest number as a mnemonic"},
        {{"PRINT @(-4294967321);\"Z\""}, "Z\n", "", "far beyond the mnemonics"},
    });
    // -4294967321 cut to 32 bits was mnemonic 25, the bell.
    Kelm k;
    ASSERT_TRUE(k.ready());
    k.line("PRINT @(-4294967321);\"Z\"");
    const std::string raw = k.s().raw_output();
    EXPECT_EQ(raw.find('\a', raw.find("4294967321")), std::string::npos) << raw;
}

TEST(TypedUse, FilesThatAreNotRegularFilesAreNotRead) {
    Kelm k;
    ASSERT_TRUE(k.ready());
    ASSERT_EQ(::mkfifo((k.dir() + "/pipe").c_str(), 0600), 0);
    struct Row {
        const char* line;
        const char* shown;
        const char* why;
    } rows[] = {
        {"@/dev/zero", "ERROR 2 - ", "a device as a command file is translated as the line"},
        {"@./pipe", "ERROR 2 - ", "a FIFO as a command file does not block"},
        {"@.", "ERROR 2 - ", "a directory as a command file"},
        {"ENTER \"/dev/zero\"", "The file cannot be opened or does not exist", "a device as source text"},
        {"ENTER \"pipe\"", "The file cannot be opened or does not exist", "a FIFO as source text"},
    };
    for (const auto& r : rows) EXPECT_NE(k.line(r.line).find(r.shown), std::string::npos) << r.why;
    EXPECT_NE(k.line("PRINT \"ALIVE\"").find("ALIVE\n"), std::string::npos);
}

TEST(TypedUse, ListedProgramEnteredBackRunsTheSame) {
    Kelm k;
    ASSERT_TRUE(k.ready());
    k.lines({"10 PRINT 3.14159;2", "20 ON 2 GOSUB 100,200", "30 ON 1 GOTO 40,50", "40 END", "50 PRINT \"NOT HERE\"",
             "100 RETURN", "200 PRINT \"TWO\"", "210 RETURN"});
    const std::string listing = k.line("LIST");
    for (const char* l : {"00010 PRINT 3.14159;2\n", "00020 ON 2 THEN GOSUB 00100,00200\n", "00030 ON 1 THEN GOTO 00040,00050\n"})
        EXPECT_NE(listing.find(l), std::string::npos) << l << "\n" << listing;
    k.lines({"LIST \"OUT.TXT\"", "NEW", "ENTER \"out.txt\""});
    EXPECT_EQ(k.line("LIST"), listing) << "the listing reads back as the same program";
    EXPECT_NE(k.line("RUN").find(" 3.14159  2 \nTWO\n"), std::string::npos) << k.s().screen_text();
}
