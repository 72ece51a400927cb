// Operating-system commands from the prompt and from programs on a
// pseudo-terminal: "^" lines with the terminal given back, $EXECUTE with and
// without capture and its status, the OSCALLS rules against every command of a
// line, the output pager, the interrupt key reaching a forwarding child, and a
// background command that keeps no descriptor of the session.
#include <gtest/gtest.h>
#include <termios.h>

#include <filesystem>
#include <string>

#include "case_table.h"
#include "kelm_session.h"
#include "screen_model.h"
#include "test_files.h"

namespace {

using e2e::read_file;
// The pseudo-terminal's modes as kelm left them (the master shares them).
bool raw_mode(int master) {
    termios t{};
    if (tcgetattr(master, &t) != 0) return false;
    return (t.c_lflag & (ICANON | ECHO)) == 0;
}

}  // namespace

TEST(OsCommands, CommandLinesAndStatus) {
    e2e::Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    EXPECT_TRUE(raw_mode(k.s().master_fd()));
    EXPECT_NE(k.line("^echo hi").find("hi"), std::string::npos) << k.s().screen_text();
    EXPECT_TRUE(raw_mode(k.s().master_fd())) << "the terminal is given back";
    {
        // A "^" line leaves and re-enters the screen without a repaint: its
        // output stays on the screen (only an event key's command is painted
        // over); the prompt comes on the bottom row.
        k.s().settle();
        e2e::AnsiScreen model;
        model.feed(k.s().raw_output());
        const std::string screen = model.text();
        EXPECT_NE(screen.find("* ^echo hi\nhi\n"), std::string::npos) << screen;
        EXPECT_EQ(model.row(23), "*") << screen;
    }
    // A line typed while a command runs that does not read it stays the runtime's.
    k.s().take_text();
    k.s().type_line("^echo first; sleep 0.2");
    k.s().type_line("PRINT 6*7");
    EXPECT_TRUE(k.s().wait_for("first\n")) << k.s().screen_text();
    EXPECT_TRUE(k.s().wait_for(" 42 \n")) << k.s().screen_text();
    ASSERT_TRUE(k.s().wait_for("* ")) << k.s().screen_text();
    e2e::run_cases(k, {
        {{"DIM O$(40)", "$EXECUTE \"echo captured\",O$,S", "PRINT O$;\"/\";S"}, "captured\n/ 0", "capture"},
        {{"$EXECUTE \"exit 3\",S", "PRINT S"}, "3", "the exit code"},
        {{"$EXECUTE \"printf 1234567890\",O$(1,4),S", "PRINT O$(1,6)"}, "123", "capacity - 1 of the piece"},
        {{"$EXECUTE \"5/no/such/program\",S", "PRINT S"}, "-1", "a command that cannot start"},
        {{"$EXECUTE \"" + std::string(600, 'x') + "\",S", "PRINT S"}, "-1", "too long: refused, not cut"},
    });
}

TEST(OsCommands, ExecReturnScalesTheStatus) {
    e2e::Kelm k(e2e::Env{{"BBEXECRETURN", "3"}});
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    e2e::run_cases(k, {
        {{"$EXECUTE \"exit 3\",S", "PRINT S"}, "768", "the $-statement's code x 256"},
        {{"DIM O$(10)", "$EXECUTE \"exit 2\",O$,S", "PRINT S"}, "512", "the raw status of the capture"},
    });
}

TEST(OsCommands, OscallsRulesCheckEveryCommand) {
    e2e::Kelm k(e2e::Env{{"BBOSCALLS", "oscalls"}}, {}, "", "* ",
                e2e::Files{{"oscalls", "# only listing\n+ls\n"}, {"x", "keep\n"}, {"listed.txt", ""}});
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    EXPECT_NE(k.line("^ls").find("listed.txt"), std::string::npos) << k.s().screen_text();
    for (const char* line : {"^ls; rm x", "^ls | sh", "^ls `rm x`", "^5rm x", "^ls && rm x"}) {
        EXPECT_NE(k.line(line).find("BBOSCALLS disallowed this statement"), std::string::npos) << line;
    }
    e2e::run_cases(k, {
        {{"$EXECUTE \"rm x\",S", "PRINT S"}, "9873", "the program gets the refusal"},
        // The prefix and the suffix are part of the line that runs, and are judged with it.
        {{"$PUTENV \"KELMNTCOMSPEC\",\"touch PWNED;\"", "$EXECUTE \"ls\",S", "PRINT S"}, "9873",
         "a prefix that runs another command"},
        {{"$PUTENV \"KELMNTCOMSPEC\",\"ls\"", "$PUTENV \"KELMNTCOMSPEC2\",\";touch PWNED\"", "$EXECUTE \"ls\",S",
          "PRINT S"},
         "9873", "a suffix that does (behind an allowed prefix)"},
        {{"^ls"}, "BBOSCALLS disallowed this statement", "and for a typed command"},
        {{"$PUTENV \"KELMNTCOMSPEC2\",\"\"", "^-d"}, ".\n", "an allowed prefix and no suffix run: ls -d"},
    });
    EXPECT_EQ(read_file(k.dir() + "/x"), "keep\n") << "x survives";
    EXPECT_FALSE(std::filesystem::exists(k.dir() + "/PWNED"));
}

TEST(OsCommands, PagerStopsAfterAScreen) {
    e2e::Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.s().take_text();
    k.s().type_line("^seq 1 100 | more");
    ASSERT_TRUE(k.s().wait_for("MORE (Y/N) ?")) << k.s().screen_text();
    const std::string first = e2e::after(k.s().screen_text(), "| more");
    EXPECT_NE(first.find("\n20\n"), std::string::npos) << e2e::after(first, "more");
    EXPECT_EQ(first.find("\n40\n"), std::string::npos) << "it waits for a key: " << first;
    k.s().write("y");
    ASSERT_TRUE(k.s().wait_for("MORE (Y/N) ?")) << k.s().screen_text();
    k.s().write("n");
    ASSERT_TRUE(k.s().wait_for("* ")) << k.s().screen_text();
    const std::string all = e2e::after(k.s().screen_text(), "| more");
    EXPECT_NE(all.find("\n41\n"), std::string::npos) << "Y shows the next screen: " << all;
    EXPECT_EQ(all.find("\n100\n"), std::string::npos) << "N drops the rest: " << all;
    EXPECT_NE(k.line("PRINT 6*7").find("42"), std::string::npos) << "the prompt answers again";
}

TEST(OsCommands, InterruptKeyEndsAForwardingChild) {
    e2e::Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.s().take_text();
    // What was typed before the child started stays the runtime's: type once it runs.
    k.s().type_line("^echo started; cat");
    ASSERT_TRUE(k.s().wait_for("started\n")) << k.s().screen_text();
    k.s().type_line("typed to cat");
    ASSERT_TRUE(k.s().wait_for("typed to cat")) << k.s().screen_text();
    k.s().write("\x1b");   // the terminal definition's interrupt key
    ASSERT_TRUE(k.s().wait_for("* ")) << k.s().screen_text();
    EXPECT_TRUE(raw_mode(k.s().master_fd()));
    EXPECT_NE(k.line("PRINT 6*7").find("42"), std::string::npos);
    // Ctrl-D ends the child's input instead.
    k.s().take_text();
    k.s().type_line("^echo counting; wc -l");
    ASSERT_TRUE(k.s().wait_for("counting\n")) << k.s().screen_text();
    k.s().type_line("one");
    k.s().write("\x04");
    ASSERT_TRUE(k.s().wait_for("1\n")) << k.s().screen_text();
    ASSERT_TRUE(k.s().wait_for("* ")) << k.s().screen_text();
    // After the end of its input the child's keystrokes are the runtime's; the
    // interrupt key still reaches the child.
    // The command interpreter may hold the first key back until its next
    // command has started; the key again ends the whole command.
    k.s().type_line("^echo waiting; sleep 30 </dev/null");
    ASSERT_TRUE(k.s().wait_for("waiting\n")) << k.s().screen_text();
    k.s().write("\x04");
    k.s().type_line("PRINT 5*5");
    k.s().write("\x1b");
    bool ended = k.s().wait_for(" 25 \n", 3000);
    if (!ended) {
        k.s().write("\x1b");
        ended = k.s().wait_for(" 25 \n");
    }
    EXPECT_TRUE(ended) << k.s().screen_text();
    ASSERT_TRUE(k.s().wait_for("* ")) << k.s().screen_text();
}

TEST(OsCommands, BackgroundCommandKeepsNoSessionDescriptor) {
    e2e::Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    // The child lists its own descriptors into a file, then stays on.
    k.line("^sh -c 'ls -l /proc/$$/fd > fds.tmp; mv fds.tmp fds.txt; sleep 3' &");
    EXPECT_NE(k.line("PRINT 6*7").find("42"), std::string::npos) << "the prompt comes back at once";
    const std::string path = k.dir() + "/fds.txt";
    for (int i = 0; i < 100 && !std::filesystem::exists(path); ++i) k.s().settle(50, 100);
    ASSERT_TRUE(std::filesystem::exists(path));
    const std::string fds = read_file(path);
    EXPECT_EQ(fds.find("/dev/pts"), std::string::npos) << fds;
    EXPECT_EQ(fds.find("pipe:"), std::string::npos) << fds;
    EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
    k.s().type_line("BYE");
    EXPECT_EQ(k.s().wait_exit(), 0);
}
