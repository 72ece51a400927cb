// Error texts and reports: the text message file lookup (joined lines, comments,
// broken lines, any order of lookups), the BBERM records, the fallback text, the
// "ERROR %d - " line, the raise for a typed line, and the fatal report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "lifeline_fixture.h"
#include "kelm_control.h"
#include "uexcep.h"
#include "uexcep2.h"
#include "uconfig.h"
#include "ulsimple.h"
#include "umain.h"
#include "utaball.h"
#include "unitran.h"

using ExcepTest = LifelineTest;

namespace {

std::string text_of(int n) {
    char buf[500];
    uexcep2_lookup_message(n, buf, sizeof buf);
    return buf;
}

// Raises n with the command loop's restart point in place: the resume reason.
int resume_reason_of(int n, std::string& out) {
    uMAIN_startup_finished();
    int reason = -1;
    ::testing::internal::CaptureStdout();
    try {
        uEXCEP_raise_error(n);
    } catch (const ResumeExecution& r) {
        reason = r.reason;
    }
    out = ::testing::internal::GetCapturedStdout();
    return reason;
}

}  // namespace

TEST_F(ExcepTest, TextFileLookup) {
    set_env("BBKELMERM", write_file("kelmerm",
                                    "# comment\n"
                                    ": another comment\n"
                                    "\n"
                                    "12 first\n"
                                    "12 second\n"
                                    "13 No such line\r\n"
                                    "garbage line without a number\n"
                                    "14\tOut of DRASK memory, see drask docs\n"
                                    "-10 The file cannot be opened\n"
                                    "9125 Attach failure\n"));
    struct Case {
        int n;
        std::string text;
        const char* why;
    } cases[] = {
        {13, "No such line\n", "CR LF read as a line end"},
        {12, "first\nsecond\n", "consecutive lines join, each with its line end"},
        {13, "No such line\n", "a lower number after a higher one is still found"},
        {14, "Out of KELM memory, see kelm docs\n", "DRASK renamed by its case, tab separator"},
        {-10, "The file cannot be opened\n", "negative numbers"},
        {9125, "Attach failure\n", "internal numbers"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_of(c.n), c.text) << c.why;
}

// The shipped message file: every named error number has a text, and a number
// raised for several conditions names what they share.
TEST_F(ExcepTest, ShippedFileHasATextForEveryNamedNumber) {
    const char* src = std::getenv("KELM_SOURCE_DIR");
    const std::string root = src ? src : KELM_SOURCE_DIR_DEFAULT;
    set_env("BBKELMERM", root + "/share/kelmerm");
    uexcep2_close_message_file();
    std::ifstream header(root + "/runtime/include/basic_errors.h");
    std::stringstream all;
    all << header.rdbuf();
    const std::string text = all.str();
    const std::regex named(R"((ERR_[A-Z0-9_]+) = (-?[0-9]+);)");
    int seen = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), named); it != std::sregex_iterator(); ++it, ++seen)
        EXPECT_NE(text_of(std::stoi((*it)[2])), "") << (*it)[1];
    EXPECT_GT(seen, 100) << "the header was read";
    struct Case {
        int n;
        const char* word;
        const char* why;
    } cases[] = {
        {15, "key", "KNEXT past the last key of an index"},
        {15, "DATA", "READ past the last DATA item"},
        {27, "mode", "OPEN with a mode that is not in the table"},
        {57, "time", "LOCKT after its time-out"},
        {81, "record", "a free direct record met by DELREC"},
        {81, "signalled", "a job signal that fails"},
    };
    for (const Case& c : cases) EXPECT_NE(text_of(c.n).find(c.word), std::string::npos) << c.why;
    uexcep2_close_message_file();
}

TEST_F(ExcepTest, FallbackTextWithoutFiles) {
    EXPECT_EQ(text_of(13), "Error 13. KELM error msg files not set up (refer to BBKELMERM and BBERM) -  ");
    set_env("BBKELMERM", write_file("kelmerm", "99 Other\n"));
    char buf[500];
    EXPECT_TRUE(uexcep2_error_text(13, buf, sizeof buf, false));
    EXPECT_STREQ(buf, "") << "without the fallback flag nothing is given";
}

TEST_F(ExcepTest, DraskermWhenKelmermIsUnset) {
    set_env("BBDRASKERM", write_file("draskerm", "58 No program\n"));
    EXPECT_EQ(text_of(58), "No program\n");
}

TEST_F(ExcepTest, BermRecords) {
    std::string file(300 * 64, '\0');
    file.replace(13 * 64, 12, "NO SUCH LINE");
    file.replace(266 * 64, 7, "NO FILE");
    set_env("BBERM", write_file("erm", file));
    set_env("BBKELMERM", write_file("kelmerm", "9125 Attach failure\n"));
    uexcep2_close_message_file();
    EXPECT_EQ(text_of(13), "NO SUCH LINE");
    EXPECT_EQ(text_of(-10), "NO FILE") << "record 256 + 10";
    EXPECT_EQ(text_of(9125), "Attach failure\n") << "above 9000 only the text file";
    uexcep2_close_message_file();
}

TEST_F(ExcepTest, FormattedMessage) {
    set_env("BBKELMERM", write_file("kelmerm", "13 No such line\n"));
    uEXCEP_clear_error_position();
    char buf[500];
    uexcep2_format_error(13, buf);
    EXPECT_STREQ(buf, "ERROR 13 - No such line");
    set_env("BBKELMERM", write_file("kelmerm", "13 " + std::string(600, 'x') + "\n"));
    uexcep2_format_error(13, buf);
    EXPECT_LT(std::string(buf).size(), 500u) << "the whole stays under 500 characters";
}

TEST_F(ExcepTest, FormattedMessageNamesLineAndProgram) {
    set_env("BBKELMERM", write_file("kelmerm", "13 No such line\n"));
    uCONFIG_settings().mempool = 524288;
    ASSERT_EQ(uTabAll_pool_init(), 0);
    uLSIMPLE_clear();
    // Two lines with code: line 20 is the second physical line.
    ASSERT_GE(uLSIMPLE_insert_line(10, 0), 0);
    int32_t line20 = uLSIMPLE_insert_line(20, 16);
    ASSERT_GE(line20, 0);
    uEXCEP_state().error_position.line_index = line20;
    struct Case {
        int mode;
        const char* text;
        const char* why;
    } cases[] = {
        {UNITRAN_MODE_RUNNING, "ERROR 13 - No such line At Line 20 (Physical line 2) In scratch", "program running"},
        {0, "ERROR 13 - No such line", "mode flags 0: no position"},
    };
    char buf[500];
    for (const Case& c : cases) {
        UNITRAN_set_mode_flags(c.mode);
        uexcep2_format_error(13, buf);
        EXPECT_STREQ(buf, c.text) << c.why;
    }
    UNITRAN_set_mode_flags(0);
    uEXCEP_clear_error_position();
    uLSIMPLE_clear();
}

TEST_F(ExcepTest, TypedLineErrorPrintsPlainTextOrFormatted) {
    set_env("BBKELMERM", write_file("kelmerm", "13 No such line\n"));
    struct Case {
        int mode;
        int reason;
        bool formatted;
        const char* why;
    } cases[] = {
        {0, RESUME_AFTER_ERROR, true, "program error: the ERROR line"},
        {UNITRAN_MODE_IMMEDIATE, RESUME_COMMAND_MODE, false, "typed statement: the text alone"},
        {UNITRAN_MODE_LOADING, RESUME_COMMAND_MODE, false, "source loading: the text alone"},
    };
    for (const Case& c : cases) {
        uEXCEP_state() = ErrorHandlerState{};
        UNITRAN_set_mode_flags(c.mode);
        std::string out;
        EXPECT_EQ(resume_reason_of(13, out), c.reason) << c.why;
        EXPECT_EQ(uEXCEP_state().err_value, 13) << c.why;
        EXPECT_NE(out.find("No such line"), std::string::npos) << out;
        EXPECT_EQ(out.find("ERROR 13 - No such line") != std::string::npos, c.formatted) << c.why << out;
    }
    UNITRAN_set_mode_flags(0);
}

TEST_F(ExcepTest, ErrorInsideOnErrStatementReports80) {
    set_env("BBKELMERM", write_file("kelmerm", "80 Error inside the ON ERR statement\n"));
    uEXCEP_state() = ErrorHandlerState{};
    uEXCEP_state().branch_state = 1;
    std::string out;
    EXPECT_EQ(resume_reason_of(16, out), RESUME_AFTER_ERROR);
    EXPECT_EQ(uEXCEP_state().err_value, 80);
    EXPECT_EQ(uEXCEP_state().branch_state, 0);
    EXPECT_NE(out.find("ERROR 80 - Error inside the ON ERR statement"), std::string::npos) << out;
}

TEST_F(ExcepTest, FatalReportOnTerminalAndFile) {
    set_env("BBKELMERM", write_file("kelmerm", "9125 Attach failure at start-up\n"));
    // A link planted under the report's name is not followed.
    std::string report = "ABORT." + std::to_string(::getpid());
    std::string victim = write_file("victim", "keep");
    ASSERT_EQ(::symlink(victim.c_str(), report.c_str()), 0);
    std::string out;
    EXPECT_EQ(fatal_number_of([] { uEXCEP_fatal(9125); }, &out), 9125);
    EXPECT_TRUE(uexcep2_fatal_happened());
    EXPECT_NE(out.find("\r\n\r\nFatal Termination Condition in program "), std::string::npos) << out;
    EXPECT_NE(out.find("\t Kelm  Error Code     = 9125\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\t Windows Error Code     = "), std::string::npos) << out;
    EXPECT_NE(out.find("Attach failure at start-up"), std::string::npos) << out;
    std::string file = read_file(report);
    EXPECT_EQ(file.find("Fatal termination in prog "), 0u) << file;
    EXPECT_NE(file.find("\n Kelm Code = 9125\n O/S Code ="), std::string::npos) << file;
    EXPECT_EQ(read_file(victim), "keep");
}

TEST_F(ExcepTest, RaiseDuringStartUpIsFatal) {
    uMAIN_reset_for_tests();   // in start-up again
    EXPECT_EQ(fatal_number_of([] { uEXCEP_raise_error(9402); }), 9402);
    uMAIN_startup_finished();
}

TEST_F(ExcepTest, LevelStateIsBigEndian) {
    uEXCEP_state().on_err_line = 0x01020304;
    uEXCEP_state().on_ikey_line = -1;
    uEXCEP_state().error_line = 7;
    uint8_t b[12];
    uEXCEP_store_level(b);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[3], 4);
    EXPECT_EQ(b[4], 0xff);
    EXPECT_EQ(b[11], 7);
    uEXCEP_state() = ErrorHandlerState{};
    uEXCEP_load_level(b);
    EXPECT_EQ(uEXCEP_state().on_err_line, 0x01020304);
    EXPECT_EQ(uEXCEP_state().on_ikey_line, -1);
}

TEST_F(ExcepTest, ReplacedLineIsForgottenAsHandlerLine) {
    uEXCEP_state() = ErrorHandlerState{};
    uEXCEP_state().on_err_line = 4;
    uEXCEP_state().on_err_set = true;
    uEXCEP_state().on_ikey_line = 5;
    uEXCEP_state().on_ikey_set = true;
    uEXCEP_forget_handler_line(4);
    EXPECT_FALSE(uEXCEP_state().on_err_set);
    EXPECT_TRUE(uEXCEP_state().on_ikey_set);
    uEXCEP_clear_on_ikey();
    EXPECT_FALSE(uEXCEP_state().on_ikey_set);
}
