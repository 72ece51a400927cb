// The RENUM package run with typed answers: renumbering keeps every kind of
// line reference on its line, overlaps and overflows are refused with nothing
// changed, references to lines never entered are reported and later bound,
// DUP copies a range, LSTRIP keeps only referenced numbers, RNAM's checks and
// the request records the utilities receive.
#include <string>
#include <vector>

#include "kelm_control.h"
#include "lbl.h"
#include "listing_support.h"
#include "pool_fixture.h"
#include "term_test_util.h"
#include "ublk.h"
#include "ulsimple.h"
#include "unitran.h"
#include "untinput.h"
#include "urenum.h"

namespace {

class RenumTest : public PoolTest {
protected:
    void SetUp() override {
        PoolTest::SetUp();
        set_env("BBDEBUG", "Y");
        make_translating_pool();
        UNITRAN_set_keep_default_text(false);
    }
    void TearDown() override {
        UNITRAN_set_mode_flags(0);
        PoolTest::TearDown();
    }
    void program(const std::vector<std::string>& lines) {
        for (const std::string& l : lines) {
            std::snprintf(UNITRAN_line_buffer(), UNITRAN_LINE_MAX + 1, "%s", l.c_str());
            UNITRAN_translate_typed_line();
        }
    }
    // Runs a function with the answers typed (each ended by Return); what it wrote.
    std::string run(int function, const std::vector<std::string>& answers) {
        uIPCinit();
        for (const std::string& a : answers) {
            const std::string typed = a + "\r";
            uNT_push_input(typed.data(), static_cast<int>(typed.size()));
        }
        termtest::StdoutCapture cap;
        try {
            uRENUM_run(function);
        } catch (const ResumeExecution&) {
        }
        std::string out = cap.take();
        std::string plain;
        for (char c : out)
            if (c != '\r') plain += c;
        return plain;
    }
    static std::vector<int32_t> numbers() {
        std::vector<int32_t> v;
        for (int32_t i = uLSIMPLE_first_line(); i >= 0; i = uLSIMPLE_next_line(i))
            if (!uLSIMPLE_is_unnumbered(i)) v.push_back(uLSIMPLE_line_number(i));
        return v;
    }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST_F(RenumTest, RenumberingKeepsEveryReferenceOnItsLine) {
    program({"100 GOTO 120", "105 GOSUB 130", "110 ON X GOTO 100,120,130", "115 RESTORE 130", "120 ON ERR GOTO 130",
             "125 IF X=1 THEN 100 ELSE 130", "130 RETURN"});
    const std::string out = run(RENUM_RENUM, {"", "", "1000", "5"});
    EXPECT_TRUE(contains(out, "Starting line number of range .....[00100] : ")) << out;
    EXPECT_TRUE(contains(out, "Ending line number of range .......[00130] : ")) << out;
    EXPECT_TRUE(contains(out, "New line number for start of range [00010] : ")) << out;
    EXPECT_TRUE(contains(out, "Line number increment .............[00010] : ")) << out;
    EXPECT_FALSE(contains(out, "Undefined")) << out;
    EXPECT_EQ(numbers(), (std::vector<int32_t>{1000, 1005, 1010, 1015, 1020, 1025, 1030}));
    EXPECT_EQ(program_listing(),
              "01000 GOTO 01020\n"
              "01005 GOSUB 01030\n"
              "01010 ON X THEN GOTO 01000,01020,01030\n"
              "01015 RESTORE 01030\n"
              "01020 ON ERR THEN GOTO 01030\n"
              "01025 IF X=1 THEN GOTO 01000 ELSE GOTO 01030\n"
              "01030 RETURN\n");
}

TEST_F(RenumTest, PartOfTheProgramMovesAndTheOrderFollowsTheNumbers) {
    program({"10 PRINT 1", "20 GOTO 50", "30 PRINT 3", "40 PRINT 4", "50 GOTO 20"});
    run(RENUM_RENUM, {"40", "50", "1", "1"});
    EXPECT_EQ(numbers(), (std::vector<int32_t>{1, 2, 10, 20, 30}));
    EXPECT_EQ(program_listing(), "00001 PRINT 4\n00002 GOTO 00020\n00010 PRINT 1\n00020 GOTO 00002\n00030 PRINT 3\n");
}

TEST_F(RenumTest, RefusalsLeaveTheProgramAsItWas) {
    struct Case {
        std::vector<std::string> answers;
        const char* message;
        const char* why;
    } cases[] = {
        {{"10", "20", "25", "10"}, "Line number overlap. No renumbering\n\n", "10-20 to 25, 35 meets line 30"},
        {{"", "", "5", "1"}, "", "the whole program to 5, 6, 7: no overlap (control)"},
        {{"20", "10"}, "Start line no. > end line no.\n", "the range answered backwards"},
        {{"40", ""}, "No lines within the specified range\n", "no line at or after 40"},
        {{"", "", "131000", "100"}, "Line number overflow. No renumbering\n\n", "the last new number above 131071"},
    };
    for (const Case& c : cases) {
        uLSIMPLE_clear();
        program({"10 GOTO 30", "20 PRINT 2", "30 PRINT 3"});
        const std::string before = program_listing();
        const std::string out = run(RENUM_RENUM, c.answers);
        if (*c.message) {
            EXPECT_TRUE(contains(out, c.message)) << c.why << "\n" << out;
            EXPECT_EQ(program_listing(), before) << c.why;
        } else {
            EXPECT_EQ(numbers(), (std::vector<int32_t>{5, 6, 7})) << c.why << "\n" << out;
        }
    }
}

TEST_F(RenumTest, LabelledCodeIsNotRenumbered) {
    program({"10 GOTO @FIN", "@FIN PRINT 3"});
    const std::string before = program_listing();
    const std::string out = run(RENUM_RENUM, {"", "", "100", "10"});
    EXPECT_EQ(out, "Can't renumber code with un-numbered lines.\n");
    EXPECT_EQ(program_listing(), before);
}

TEST_F(RenumTest, UndefinedLinesAreReportedAndLaterBound) {
    program({"10 GOTO 500", "20 GOSUB 600", "30 PRINT 3"});
    std::string out = run(RENUM_UNDEF, {});
    EXPECT_EQ(out,
              "Undefined Line Numbers:\n"
              "Line No.    Referenced at\n"
              "   00500     00010\n"
              "   00600     00020\n");
    // The lines become 500, 510, 520: the GOTO finds its line now; 600 stays undefined.
    out = run(RENUM_RENUM, {"", "", "500", "10"});
    EXPECT_TRUE(contains(out, "   00600     00510\n")) << out;
    EXPECT_FALSE(contains(out, "00500     00500")) << "a bound reference is not reported\n" << out;
    EXPECT_EQ(program_listing(), "00500 GOTO 00500\n00510 GOSUB 00600\n00520 PRINT 3\n");
    EXPECT_EQ(run(RENUM_UNDEF, {}), "Undefined Line Numbers:\nLine No.    Referenced at\n   00600     00510\n");
}

TEST_F(RenumTest, DupCopiesARangeBehindALine) {
    program({"100 PRINT 1", "110 PRINT 2", "120 PRINT 3", "500 PRINT 5"});
    const std::string out = run(RENUM_DUP, {"100", "120", "500"});
    EXPECT_TRUE(contains(out, "  3 lines duplicated\n")) << out;
    EXPECT_EQ(program_listing(),
              "00100 PRINT 1\n00110 PRINT 2\n00120 PRINT 3\n00500 PRINT 5 \\ PRINT 1 \\ PRINT 2 \\ PRINT 3\n");
    EXPECT_TRUE(contains(run(RENUM_DUP, {"120", "100"}), "Start line no. > end line no.\n"));
    EXPECT_TRUE(contains(run(RENUM_DUP, {"100", "110", "999"}), "Could not find line.\n"));
}

TEST_F(RenumTest, LstripKeepsTheNumbersOfReferencedLines) {
    program({"10 GOTO 30", "20 PRINT 2", "30 PRINT 3"});
    run(RENUM_LSTRIP, {});
    EXPECT_EQ(uLSIMPLE_line_number(uLSIMPLE_find_line(30)), 30);
    EXPECT_EQ(uLSIMPLE_find_line(10), -1);
    EXPECT_EQ(uLSIMPLE_find_line(20), -1);
}

TEST_F(RenumTest, RnamChecksTheNames) {
    program({"10 A=1", "20 B=2", "30 C$=\"X\""});
    struct Case {
        std::vector<std::string> answers;
        const char* shown;
        const char* why;
    } cases[] = {
        {{"a", "b"}, "New name already exists\n\n", "a name in use"},
        {{"Q", "R"}, "Old name not found\n\n", "no such variable"},
        {{"A", "1X"}, "Illegal character(s) in name\n\n", "a digit first"},
        {{"A", "LET"}, "Reserved word cannot be used\n\n", "a keyword"},
        {{"A", "B$", "x", "N"}, "Convert to a string [Y/N] ? : x\nConvert to a string [Y/N] ? : ", "asked again"},
        {{"C$", "D", "n"}, "Convert to a 4 byte numeric [Y/N] ? : ", "a string to a plain numeric"},
        {{"A", "D#", "N"}, "Convert to a 6 byte numeric [Y/N] ? : ", "to a 6 byte numeric"},
        {{""}, "Old name : ", "an empty answer ends quietly"},
    };
    for (const Case& c : cases) {
        const std::string out = run(RENUM_RNAM, c.answers);
        EXPECT_TRUE(contains(out, c.shown)) << c.why << "\n" << out;
        EXPECT_FALSE(uRENUM_save_area_held()) << c.why;
    }
}

TEST_F(RenumTest, WithoutTheUtilityCommonIsGivenBack) {
    program({"10 A=1"});
    uint8_t* common = uBLK_common();
    ASSERT_NE(common, nullptr);
    for (int i = 0; i < RENUM_SAVE_AREA_BYTES; ++i) common[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> before(common, common + RENUM_SAVE_AREA_BYTES);
    const std::string out = run(RENUM_RNAM, {"A", "B"});
    EXPECT_TRUE(contains(out, "Cannot access RNAM utility - check BBLIB\n")) << out;
    EXPECT_EQ(std::vector<uint8_t>(common, common + RENUM_SAVE_AREA_BYTES), before);
    EXPECT_FALSE(uRENUM_save_area_held());
    EXPECT_NE(::access(uRENUM_work_file_name().substr(1).c_str(), F_OK), 0) << "the work file is gone";
    EXPECT_TRUE(contains(run(RENUM_RENUMBB, {"", "", "", ""}), "Cannot access RENUM utility - check BBLIB\n"));
}

TEST_F(RenumTest, RequestRecords) {
    using namespace std::string_literals;
    const std::string z(5, '\0');
    const std::string renum = uRENUM_renum_request("!REN42", 100, 120, 1000, 5);
    EXPECT_EQ(renum, "_RENUM" + z + "!REN42" + z + "-" + z + "100" + z + "120" + z + "1000" + z + "5" + z);
    EXPECT_EQ(renum.size(), 42u + 6 + 3 + 3 + 4 + 1);
    const std::string rnam = uRENUM_rnam_request("!REN42", "A", "BB");
    EXPECT_EQ(rnam, "_RNAM" + z + "!REN42" + z + "-" + z + "A" + z + "BB" + z);
    EXPECT_EQ(rnam.size(), 31u + 6 + 1 + 2);
}

TEST_F(RenumTest, ReferencesByNumberAreRecompiledFirst) {
    program({"10 PRINT 1", "20 PRINT 2"});
    // Lines 10 and 20 form the sorted part: a GOTO to 20 is compiled by number.
    uLSIMPLE_set_sorted_count(3);
    program({"30 GOTO 20"});
    const std::string out = run(RENUM_RENUM, {"", "", "100", "100"});
    EXPECT_TRUE(contains(out, "Re-listing\n")) << out;
    EXPECT_EQ(uLSIMPLE_sorted_count(), 1) << "reloaded";
    EXPECT_EQ(program_listing(), "00100 PRINT 1\n00200 PRINT 2\n00300 GOTO 00200\n");
}

TEST_F(RenumTest, DupTakesStatementsAndLabels) {
    program({"10 PRINT 1\\PRINT 11", "20 PRINT 2", "@LBL PRINT 3"});
    EXPECT_TRUE(contains(run(RENUM_DUP, {"10.1", "10.1", "20"}), "  1 lines duplicated\n"));
    EXPECT_TRUE(contains(run(RENUM_DUP, {"@LBL", "lbl", "10"}), "  1 lines duplicated\n"));
    EXPECT_EQ(program_listing(), "00010 PRINT 1 \\ PRINT 11 \\ PRINT 3\n00020 PRINT 2 \\ PRINT 11\n @LBL PRINT 3\n");
}
