// Terminal output layer: the capture file and raw mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kelm_control.h"
#include "sm.h"
#include "term_screen.h"
#include "term_test_util.h"

namespace {
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
}  // namespace

TEST(TermOutput, CaptureFileGetsEverythingShown) {
    std::string dir = termtest::temp_dir();
    std::string path = dir + "/cap.txt";
    ::setenv("BBSCROUT", path.c_str(), 1);
    term_open_capture();
    {
        termtest::StdoutCapture cap;
        EXPECT_EQ(term_write_stdout("HELLO\r\n", 7), 7);
        EXPECT_EQ(cap.take(), "HELLO\r\n") << "the terminal still gets it";
    }
    ::setenv("BBSCROUT", "", 1);
    term_open_capture();   // empty: capture ends
    {
        termtest::StdoutCapture cap;
        term_write_stdout("AFTER", 5);
    }
    ::unsetenv("BBSCROUT");
    EXPECT_EQ(slurp(path), "HELLO\r\n");
}

TEST(TermOutput, CaptureFileThatCannotBeMadeIsError) {
    ::setenv("BBSCROUT", "/nonexistent/kelm/cap.txt", 1);
    int error = 0;
    try {
        term_open_capture();
    } catch (const FatalTermination& f) {   // before the command loop, errors are fatal
        error = f.number;
    } catch (const ResumeExecution&) {
        error = -1;
    }
    ::unsetenv("BBSCROUT");
    EXPECT_EQ(error, -1);
}

TEST(TermOutput, RawModeHeldOnce) {
    sm_init(128, nullptr);
    sm_set_raw(0);
    EXPECT_EQ(term_raw_mode(1), 1);
    EXPECT_EQ(sm_get_raw(), 1);
    EXPECT_EQ(term_raw_mode(1), 1) << "entering twice returns the held flag";
    EXPECT_EQ(term_raw_mode(2), 0);
    EXPECT_EQ(sm_get_raw(), 0) << "the saved flag is back";
    EXPECT_EQ(term_raw_mode(2), 0) << "leaving twice is harmless";
}

TEST(TermOutput, TypeNamesSetTerminalKind) {
    struct Case {
        const char* name;
        int kind;
    } cases[] = {{"DG", 4}, {"ibm3151", 5}, {"Wyse50", 3}, {"vt", 6}, {"other", 6}};
    sm_set_kind(0);
    for (const Case& c : cases) {
        term_set_type(c.name);
        EXPECT_EQ(sm_get_kind(), c.kind) << c.name << " (an unknown name changes nothing)";
    }
    sm_set_kind(0);
}
