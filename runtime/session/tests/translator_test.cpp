// The translator: typed lines stored by number or run, translation errors of
// typed lines (nothing stored, the line kept as the next default), supplied
// texts, and loading source text (file order, the sequence check, bad lines kept
// as text or dropped, over-long lines, save files refused).
#include <string>
#include <vector>

#include "kelm_control.h"
#include "lbl.h"
#include "listing_support.h"
#include "pool_fixture.h"
#include "uchsw.h"
#include "ulsimple.h"
#include "umain.h"
#include "unitran.h"
#include "unst.h"
#include "usst.h"
#include "utok.h"
#include "ursvdwd.h"
#include "use.h"

namespace {

std::vector<int32_t> running_order() {
    std::vector<int32_t> v;
    for (int32_t i = uLSIMPLE_first_line(); i >= 0; i = uLSIMPLE_next_line(i))
        if (!uLSIMPLE_is_unnumbered(i)) v.push_back(uLSIMPLE_line_number(i));
    return v;
}

class TranslatorTest : public PoolTest {
protected:
    void SetUp() override {
        PoolTest::SetUp();
        set_env("BBDEBUG", "Y");
        make_translating_pool();
        UNITRAN_set_keep_default_text(false);
        // Typed line numbers list their lines: LIST's handler as at start-up.
        uMAIN_register_handlers();
    }
    void TearDown() override {
        UNITRAN_set_rembad(true);
        UNITRAN_set_mode_flags(0);
        PoolTest::TearDown();
    }
    // Translates a typed line; the resume reason when it returned to command mode, else -1.
    int type(const std::string& line) {
        std::snprintf(UNITRAN_line_buffer(), UNITRAN_LINE_MAX + 1, "%s", line.c_str());
        try {
            UNITRAN_translate_typed_line();
        } catch (const ResumeExecution& r) {
            return r.reason;
        }
        return -1;
    }
    std::string stored_code(int32_t number) {
        int32_t i = uLSIMPLE_find_line(number);
        if (i < 0) return "";
        uint8_t buf[512];
        int n = uCHSW_line_bytes(uLSIMPLE_line_code(i), buf, sizeof buf);
        return n > 0 ? std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n)) : "";
    }
};

}  // namespace

TEST_F(TranslatorTest, NumberedLinesAreStoredInOrder) {
    for (const char* l : {"20 PRINT 2", "10 PRINT 1", "15 PRINT 15", "70000 PRINT 7"}) EXPECT_EQ(type(l), -1) << l;
    EXPECT_EQ(running_order(), (std::vector<int32_t>{10, 15, 20, 70000}));
    std::string code = stored_code(10);
    ASSERT_GE(code.size(), 2u);
    EXPECT_EQ(static_cast<uint8_t>(code.front()), 0xFE) << "LBEG";
    EXPECT_EQ(static_cast<uint8_t>(code.back()), 0xD7) << "LEND";

    std::string before = stored_code(20);
    EXPECT_EQ(type("20 PRINT 3"), -1);
    EXPECT_NE(stored_code(20), before) << "replaced";
    EXPECT_EQ(running_order(), (std::vector<int32_t>{10, 15, 20, 70000}));

    int32_t count = uLSIMPLE_entry_count();
    EXPECT_EQ(type("PRINT 4"), -1) << "an unnumbered line runs and is not stored";
    EXPECT_EQ(uLSIMPLE_entry_count(), count);
}

TEST_F(TranslatorTest, StatementsOfALineBecomeContinuations) {
    type("10 PRINT 1");
    type("20 PRINT 2");
    EXPECT_EQ(type("10 PRINT 11\\PRINT 12\\PRINT 13"), -1);
    EXPECT_EQ(running_order(), (std::vector<int32_t>{10, 20}));
    int32_t l10 = uLSIMPLE_find_line(10);
    int32_t c1 = uLSIMPLE_next_line(l10);
    int32_t c2 = uLSIMPLE_next_line(c1);
    EXPECT_TRUE(uLSIMPLE_is_unnumbered(c1));
    EXPECT_TRUE(uLSIMPLE_is_unnumbered(c2));
    EXPECT_EQ(uLSIMPLE_next_line(c2), uLSIMPLE_find_line(20));
    EXPECT_EQ(uLSIMPLE_line_ordinal(uLSIMPLE_find_line(20)), 2);
    // Typed again with one statement: the continuations go.
    EXPECT_EQ(type("10 PRINT 1"), -1);
    EXPECT_EQ(uLSIMPLE_next_line(uLSIMPLE_find_line(10)), uLSIMPLE_find_line(20));
}

TEST_F(TranslatorTest, TypedLineErrors) {
    type("10 PRINT 1");
    struct Case {
        const char* line;
        const char* message;
        int32_t absent;
        const char* why;
    } cases[] = {
        {"20 FOR I = 1 STEP 2", "ERROR 13 - ", 20, "a missing TO"},
        {"131072 PRINT 1", "ERROR 5 - ", 0, "a line number above 131071"},
        {"0 PRINT 1", "ERROR 5 - ", 0, "line number 0"},
        {"30 PRINT 1\\FOR I = 1 STEP 2", "ERROR 13 - ", 30, "the second statement fails: nothing of the line stays"},
        {"40 IF A THEN B=1 EL IF C 10", "ERROR 2 - ", 40, "a word behind a complete statement of a split line"},
        {"50 IF A THEN PRINT 1 \\ GOTO 10 20", "ERROR 2 - ", 50, "and behind a later piece"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        int reason = type(c.line);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(reason, RESUME_COMMAND_MODE) << c.why;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.why << ": " << out;
        if (c.absent) {
            EXPECT_EQ(uLSIMPLE_find_line(c.absent), -1) << c.why;
        }
        EXPECT_TRUE(UNITRAN_keep_default_text()) << c.why;
        EXPECT_STREQ(UNITRAN_line_buffer(), c.line) << "the failed line stays as the next default";
        UNITRAN_set_keep_default_text(false);
    }
    EXPECT_EQ(running_order(), (std::vector<int32_t>{10}));
}

TEST_F(TranslatorTest, LabelLines) {
    EXPECT_EQ(type("10 GOTO @FIN"), -1);
    EXPECT_EQ(type("20 PRINT 2"), -1);
    EXPECT_EQ(type("@FIN PRINT 3"), -1);
    int id = lbl_find("FIN");
    ASSERT_GE(id, 2);
    EXPECT_EQ(running_order(), (std::vector<int32_t>{10, 20, -id})) << "the label line lands at the end";
    std::string label(65, 'L');
    testing::internal::CaptureStdout();
    EXPECT_EQ(type("@" + label + " PRINT 1"), RESUME_COMMAND_MODE);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR 2 - "), std::string::npos);
}

TEST_F(TranslatorTest, SuppliedText) {
    EXPECT_EQ(UNITRAN_translate_text("40 PRINT 4"), 0);
    EXPECT_EQ(running_order(), (std::vector<int32_t>{40}));
    EXPECT_NE(UNITRAN_translate_text("50 PRINT ("), 0);
    EXPECT_EQ(uLSIMPLE_find_line(50), -1);
    EXPECT_EQ(UNITRAN_get_mode_flags(), 0) << "the mode flags are restored";
    EXPECT_EQ(UNITRAN_translate_text("PRINT 77"), 0);
    int32_t last = uLSIMPLE_last_line();
    EXPECT_TRUE(uLSIMPLE_is_unnumbered(last)) << "an unnumbered text continues the last stored line";
    EXPECT_EQ(uLSIMPLE_prev_line(last), uLSIMPLE_find_line(40));
    // A later statement fails: nothing of the text stays, neither the first
    // statement nor a continuation entry of it.
    const std::string before = program_listing();
    for (const char* text : {"60 PRINT 1\\FOR I = 1 STEP 2", "70 IF A THEN B=1 ELSE IHEN 10"}) {
        EXPECT_NE(UNITRAN_translate_text(text), 0) << text;
        EXPECT_EQ(program_listing(), before) << text;
    }
    // The THEN split of the failed text closes no block of the next one: a line
    // translated in pieces gets one automatic END IF for its one THEN.
    ASSERT_EQ(UNITRAN_translate_text("80 IF A THEN PRINT 1 ELSE PRINT 2 \\ PRINT 3"), 0);
    const std::string listed = program_listing();
    size_t end_ifs = 0;
    for (size_t at = listed.find("END IF"); at != std::string::npos; at = listed.find("END IF", at + 1)) ++end_ifs;
    EXPECT_EQ(end_ifs, 1u) << listed;
}

TEST_F(TranslatorTest, TranslatedOperandKeepsProgramAndNames) {
    EXPECT_EQ(type("10 PRINT KNOWN"), -1);
    const std::string before = program_listing();
    const int numbers = uNST_count(), strings = uSST_var_count(), labels = lbl_count();
    const struct {
        const char* text;
        bool error;
        const char* why;
    } cases[] = {
        {"PRINT NEWNAME; NEW$", false, "new names are looked up, not entered"},
        {"20 PRINT 2", false, "a numbered line is not stored"},
        {"@HERE PRINT 1", false, "a label defined is not entered"},
        {"GOTO @THERE", false, "nor a label named"},
        {"PRINT 1 \\ PRINT ANOTHER", false, "every statement is translated"},
        {"PRINT 1 \\ PRINT ((", true, "a later statement's error counts"},
        {"$NUMERIC ON N1(1.2)", false, "a declaration declares nothing"},
        {"IF X THEN PRINT 1", false, "the THEN split leaves no block open"},
        {"INCLUDE OTHER", true, "INCLUDE opens nothing here"},
    };
    for (const auto& c : cases) {
        const int e = UNITRAN_translate_operand(c.text);
        EXPECT_EQ(e != 0, c.error) << c.text << ": " << c.why << " " << e;
        EXPECT_EQ(program_listing(), before) << c.text;
        EXPECT_EQ(uNST_count(), numbers) << c.text;
        EXPECT_EQ(uSST_var_count(), strings) << c.text;
        EXPECT_EQ(lbl_count(), labels) << c.text;
        EXPECT_EQ(UNITRAN_get_mode_flags(), 0) << c.text;
        EXPECT_EQ(uTOK_then_count(), 0) << c.text;
    }
    EXPECT_FALSE(uNST_scaled_mode());
    EXPECT_EQ(type("30 PRINT NEWNAME"), -1) << "translation binds names again afterwards";
    EXPECT_EQ(uNST_count(), numbers + 1);
}

TEST_F(TranslatorTest, LineNumberFormsStoreNothing) {
    for (const char* l : {"10 PRINT 1", "20 PRINT 2", "30 PRINT 3"}) type(l);
    const std::string before = stored_code(20);
    const int32_t entries = uLSIMPLE_entry_count();
    struct Case {
        const char* line;
        int reason;
        const char* shown;
        const char* why;
    } cases[] = {
        {"20", -1, "", "a line of the program (listed: seen in the e2e tests)"},
        {"10, 30", -1, "", "a range"},
        {"40, 50", -1, "", "a range without lines"},
        {"25", RESUME_COMMAND_MODE, "ERROR 13 - ", "no such line: error 13"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(type(c.line), c.reason) << c.why;
        std::string out = testing::internal::GetCapturedStdout();
        if (*c.shown) {
            EXPECT_NE(out.find(c.shown), std::string::npos) << c.why << ": " << out;
        }
        UNITRAN_set_keep_default_text(false);
        EXPECT_EQ(uLSIMPLE_entry_count(), entries) << c.why;
        EXPECT_EQ(stored_code(20), before) << c.why;
    }
    EXPECT_EQ(running_order(), (std::vector<int32_t>{10, 20, 30}));
}

TEST_F(TranslatorTest, LineChosenByDotNIsReplaced) {
    for (const char* l : {"10 PRINT 1", "20 PRINT 2", "30 PRINT 3"}) type(l);
    uLSIMPLE_set_current_line(uLSIMPLE_find_line(20));
    char dot[UNITRAN_LINE_MAX + 1] = ".N";
    EXPECT_EQ(uSE_dot_command(dot), 1);
    EXPECT_EQ(uSE_pending_line(), uLSIMPLE_find_line(20));
    const std::string before = stored_code(20);
    EXPECT_EQ(type("PRINT 22"), -1) << "stored, not run";
    EXPECT_NE(stored_code(20), before) << "line 20 replaced";
    EXPECT_EQ(uSE_pending_line(), -1) << "the choice is used once";
    EXPECT_EQ(type("PRINT 23"), -1) << "stepping: put in behind line 20";
    const int32_t after = uLSIMPLE_next_line(uLSIMPLE_find_line(20));
    EXPECT_TRUE(uLSIMPLE_is_unnumbered(after));
    EXPECT_EQ(running_order(), (std::vector<int32_t>{10, 20, 30}));
    uSE_clear_step_flag();
}

TEST_F(TranslatorTest, LoadingSourceText) {
    struct Case {
        bool rembad;
        std::vector<int32_t> lines;
        const char* why;
    } cases[] = {
        {true, {10, 20, 30}, "a bad line is kept as unparsed text"},
        {false, {10, 30}, "BBREMBAD=N drops it and loading goes on"},
    };
    write_file("src.txt", "10 PRINT 1\n20 PRINT (\r\n\n30 PRINT 3\n");
    for (const auto& c : cases) {
        uLSIMPLE_clear();
        UNITRAN_set_rembad(c.rembad);
        UNITRAN_set_mode_flags(UNITRAN_MODE_IMMEDIATE);   // ENTER typed at the prompt
        testing::internal::CaptureStdout();
        EXPECT_EQ(UNITRAN_load_source("src.txt", false), 1) << c.why;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(running_order(), c.lines) << c.why;
        EXPECT_NE(out.find("20 PRINT ("), std::string::npos) << out;
        EXPECT_EQ(out.find("20 PRINT ("), out.rfind("20 PRINT (")) << "reported once: " << out;
        EXPECT_EQ(UNITRAN_get_mode_flags(), UNITRAN_MODE_IMMEDIATE) << "the mode flags are restored";
    }
}

TEST_F(TranslatorTest, LoadingKeepsFileOrderAndChecksSequence) {
    uCONFIG_settings().sequence = true;
    write_file("seq.txt", "20 PRINT 2\n10 PRINT 1\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(UNITRAN_load_source("seq.txt", false), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(running_order(), (std::vector<int32_t>{20, 10}));
    EXPECT_NE(out.find("% Sequence error, line numbers: 20, 10"), std::string::npos) << out;

    // Loading a line the program holds replaces it.
    write_file("again.txt", "10 PRINT 11\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(UNITRAN_load_source("again.txt", false), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(running_order(), (std::vector<int32_t>{20, 10}));
}

TEST_F(TranslatorTest, LoadingOddFiles) {
    write_file("long.txt", "10 REM " + std::string(300, 'x') + "\n20 PRINT 2\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(UNITRAN_load_source("long.txt", false), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Line too long :-"), std::string::npos) << out;
    EXPECT_EQ(running_order(), (std::vector<int32_t>{10, 20}));

    write_file("saved", std::string("\x1e") + "rest of a save file");
    EXPECT_EQ(UNITRAN_load_source("saved", false), 0) << "a save file is not source text";
    EXPECT_EQ(UNITRAN_load_source("no-such-file", false), 0);
    testing::internal::CaptureStdout();
    EXPECT_THROW(UNITRAN_load_source("saved", true), ResumeExecution) << "error 89";
    testing::internal::GetCapturedStdout();
}

TEST_F(TranslatorTest, ArbitraryTypedLinesNeverEscapeTheLoop) {
    // Any text typed at the prompt either translates or returns to command mode.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    const std::string alphabet = "0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ$@\"(),;:=<>+-*/^\\?!.#%&_'";
    for (int i = 0; i < 400; i++) {
        std::string line;
        int len = static_cast<int>(next() % 60);
        if (i % 3 == 0) line = std::to_string(next() % 200000) + " ";
        for (int k = 0; k < len; k++) {
            int r = static_cast<int>(next() % 100);
            line += r < 3 ? static_cast<char>(1 + next() % 31) : alphabet[next() % alphabet.size()];
        }
        testing::internal::CaptureStdout();
        int reason = -2;
        try {
            reason = type(line);
        } catch (const ProcessExit&) {
            reason = -3;
        }
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(reason == -1 || reason >= 0) << "line: " << line;
        UNITRAN_set_keep_default_text(false);
    }
}
