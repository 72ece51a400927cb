// The recall line and its dot-commands: what each command does to the recall
// line and to the line the command loop runs next.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "term_test_util.h"
#include "uexcep2.h"
#include "untinput.h"
#include "use.h"

namespace {

struct DotResult {
    int handled;
    std::string line;     // the line buffer afterwards
    std::string recall;
    std::string printed;  // terminal output, carriage returns removed
};

DotResult dot(const std::string& recall, const std::string& command) {
    uSE_init_work_line();
    uSE_set_recall(recall.c_str());
    char line[SE_RECALL_BYTES + 1] = {};
    std::snprintf(line, sizeof line, "%s", command.c_str());
    termtest::StdoutCapture out;
    int handled = uSE_dot_command(line);
    uNT_flush_terminal();
    std::string printed = out.take();
    std::string clean;
    for (char c : printed)
        if (c != '\r') clean += c;
    return {handled, line, uSE_recall_buffer(), clean};
}

}  // namespace

TEST(RecallLine, DotCommands) {
    const std::string dir = termtest::temp_dir();
    ::setenv("BBKELMERM",
             termtest::write_file(dir, "kelmerm", "73 No line to recall\n143 Unknown recall command\n").c_str(), 1);
    uexcep2_close_message_file();
    struct Case {
        const char* recall;
        const char* command;
        int handled;
        const char* line;    // nullptr: the line stays the command
        const char* after;   // the recall line afterwards
        const char* printed;
        const char* why;
    } cases[] = {
        {"PRINT 1", ".", 0, "PRINT 1", "PRINT 1", "PRINT 1\n", "the recall line is run and shown"},
        {"PRINT 1", "  .P", 1, nullptr, "PRINT 1", "PRINT 1\n", "printed only; blanks before the dot"},
        {"PRINT 1", ".A +2", 1, nullptr, "PRINT 1+2", "PRINT 1+2\n", "text two characters after the letter"},
        {"PRINT 1", ".I LIST", 1, nullptr, "LIST", "", "replaced, nothing shown"},
        {"A A", ".C/A/B/", 0, "B A", "B A", "B A\n", "first occurrence replaced, the result runs"},
        {"A A", ".c/A/B/G", 0, "B B", "B B", "B B\n", "a character after the last delimiter: every one"},
        {"A A", ".E/A/B/", 1, nullptr, "B A", "B A\n", "edited into the recall line, nothing runs"},
        {"A A", ".C/X/Y/", 0, "A A", "A A", "A A\n", "nothing to replace"},
        {"PRINT 1", ".M", 1, nullptr, "PRINT 1", "", "the next input starts with the recall line"},
        {"PRINT 1", ".Z", 1, nullptr, "", "Unknown recall command\n", "unknown: message 143, recall cleared"},
        {"", ".", 1, nullptr, "", "No line to recall\n", "empty recall line: message 73"},
        {"", ".P", 1, nullptr, "", "No line to recall\n", "empty recall line: message 73"},
        {"PRINT 1", "PRINT 2", 0, nullptr, "PRINT 1", "", "not a dot-command: left alone"},
    };
    for (const Case& c : cases) {
        DotResult r = dot(c.recall, c.command);
        EXPECT_EQ(r.handled, c.handled) << c.why;
        EXPECT_EQ(r.line, c.line ? c.line : c.command) << c.why;
        EXPECT_EQ(r.recall, c.after) << c.why;
        EXPECT_EQ(r.printed, c.printed) << c.why;
    }
    ::unsetenv("BBKELMERM");
    uexcep2_close_message_file();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    EXPECT_FALSE(uSE_take_recall_into_editor()) << "no .M pending after the others";
    dot("X", ".M");
    EXPECT_TRUE(uSE_take_recall_into_editor());
    EXPECT_FALSE(uSE_take_recall_into_editor()) << "taken once";
}

TEST(RecallLine, SubstitutionStaysWithin255Characters) {
    const std::string long_line(250, 'a');
    // Each replacement adds four characters: only the first one fits.
    DotResult r = dot(long_line, ".C/a/bbbbb/G");
    EXPECT_EQ(r.line, "bbbbb" + std::string(249, 'a'));
    EXPECT_LE(r.line.size(), 255u);
}

TEST(RecallLine, StoredUpToTheNewline) {
    uSE_init_work_line();
    uSE_set_recall("PRINT 1\nPRINT 2");
    EXPECT_STREQ(uSE_recall_buffer(), "PRINT 1");
    std::string full(300, 'x');
    uSE_set_recall_full(full.c_str());
    EXPECT_EQ(std::string(uSE_recall_buffer()), std::string(256, 'x'));
}
