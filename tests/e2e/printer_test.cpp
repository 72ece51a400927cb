// Printer definitions on a pseudo-terminal: the sequences of a BBPDF file reach
// the files that printer channels of its printer types write (set-up at OPEN,
// the numbered mnemonics in PRINT, reset at CLOSE), and a definition without
// printers ends the start-up with the reader's message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kelm_session.h"
#include "pty_session.h"
#include "test_files.h"

namespace {

using e2e::hex;
using e2e::read_file;

}  // namespace

TEST(PrinterDefinition, MnemonicsReachThePrinterFiles) {
    const std::string dir = e2e::make_temp_dir("kelm-printer");
    std::ofstream(dir + "/printers.pdf") << "rem the printers of the test\n"
                                            "type 1\n"
                                            "init 1b,40\n"
                                            "@(-101) 1b,45\n"
                                            "type 5\n"
                                            "init 1b,40,1b,6c,05  : reset, left margin 5\n"
                                            "@(-101) 1b,47,31\n"
                                            "@(-119) 0c\n"
                                            "term 1b,40,12\n";
    std::ofstream(dir + "/ptypes") << "LP5 5 direct\nLP1 1 direct\nLP9 9 direct\n";
    for (const char* p : {"LP5", "LP1", "LP9"}) std::ofstream(dir + "/" + p);   // the printers' devices
    {
        e2e::Kelm k({{"BBPDF", dir + "/printers.pdf"}, {"BBPTYPE", dir + "/ptypes"}}, {}, dir);
        ASSERT_TRUE(k.ready()) << k.s().screen_text();
        k.lines({"10 OPEN FILE(1,0)\"LP5\"", "20 PRINT FILE(1) @(-101),\"BOLD\";", "30 PRINT FILE(1) @(-119)",
                 "40 CLOSE FILE(1)", "50 OPEN FILE(2,0)\"LP1\"", "60 PRINT FILE(2) \"A\",@(-101),\"B\",@(-102),\"C\"",
                 "70 CLOSE FILE(2)", "80 OPEN FILE(3,0)\"LP9\"", "90 PRINT FILE(3) @(-101),\"X\"", "100 CLOSE FILE(3)",
                 "110 PRINT \"DONE\""});
        EXPECT_NE(k.line("RUN").find("DONE"), std::string::npos) << k.s().screen_text();
    }
    struct Case {
        const char* file;
        std::string expected;
        const char* why;
    } cases[] = {
        {"LP5", std::string("\x1b@\x1bl\x05") + "\x1bG1" "BOLD" "\x0c\r\n" "\x1b@\x12",
         "type 5: set-up at OPEN, its @(-101) and @(-119), reset at CLOSE"},
        {"LP1", "\x1b@" "A\x1b" "EBC\r\n", "type 1: a number it does not define sends nothing; no reset line"},
        {"LP9", "X\r\n", "a type the definition does not know: nothing of it, and the terminal's rules"},
    };
    for (const Case& c : cases) EXPECT_EQ(hex(read_file(dir + "/" + c.file)), hex(c.expected)) << c.why;
    std::filesystem::remove_all(dir);
}

TEST(PrinterDefinition, ADefinitionWithoutPrintersEndsTheStartUp) {
    const std::string dir = e2e::make_temp_dir("kelm-printer");
    std::ofstream(dir + "/none.pdf") << "rem no type line\ninit 1b,40\n";
    e2e::PtySession s(e2e::kelm_options({{"BBPDF", dir + "/none.pdf"}}, dir));
    EXPECT_TRUE(s.wait_for("BBPDF failed -1")) << s.screen_text();
    EXPECT_TRUE(s.wait_for("Fatal Termination Condition")) << s.screen_text();
    EXPECT_EQ(s.wait_exit(), 1);
    std::filesystem::remove_all(dir);
}
