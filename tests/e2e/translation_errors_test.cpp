// Malformed typed lines through kelm's command loop: each gets its translation
// error number, and the failed line comes back as the next default input; the
// limits of the syntax tree end in errors, not crashes.
#include <gtest/gtest.h>

#include <string>

#include "kelm_session.h"

namespace {

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(TranslationErrors, TypedLinesGetTheirNumbers) {
    e2e::Kelm kelm({{"BBENV", std::nullopt}});   // without a variable file
    e2e::PtySession& k = kelm.s();
    ASSERT_TRUE(kelm.ready()) << k.screen_text();
    struct Case {
        std::string line;
        int error;
        const char* why;
    } cases[] = {
        {"PRINT 1+", 29, "no operand"},
        {"FOR I=1 STEP 2", 13, "FOR without TO"},
        {"X=(1", 11, "missing parenthesis"},
        {"THEN", 12, "no such statement"},
        {"DBOPEN", 25, "recognised, not supported"},
        {"IF A$ PRINT 1", 2, "a string alone as a condition"},
        {"STMA 22", 2, "selector out of range"},
        {"STMA 18", 25, "selector without syntax"},
        {"X=A(1,2,3,4,5)", 29, "five subscripts"},
        {"$NUMERIC A(1.5),B(3.21)", 1546, "more than 20 places"},
        {"GOTO 0", 5, "line number out of range"},
        {"X=" + repeat("1+", 126) + "1", 0, "the longest line the keyboard takes has at most 255 tokens"},
        {"PRINT" + repeat(" 1", 60), 1538, "more than 100 statement nodes"},
        {"X=MAX(1 2" + repeat(" 3", 120) + ")", 1537, "more than 1024 words"},
    };
    for (const Case& c : cases) {
        k.take_text();
        k.type_line(c.line);
        if (c.error == 0) {
            k.settle();
            EXPECT_EQ(k.take_text().find("ERROR"), std::string::npos) << c.line << " — " << c.why;
            continue;
        }
        std::string expected = "ERROR " + std::to_string(c.error) + " - ";
        ASSERT_TRUE(k.wait_for(expected, 5000)) << c.line << " — " << c.why << "\n" << k.screen_text();
        EXPECT_TRUE(k.wait_for("* " + c.line.substr(0, 20), 5000))
            << c.line << ": the failed line is the next default input\n" << k.screen_text();
        k.settle();
    }
    EXPECT_TRUE(k.running()) << "the loop goes on after every error";
    k.hang_up();
    k.wait_exit();
}

}  // namespace
