// The batch report: its page header, the error block of a program, the summary
// lines, the totals and the closing message, and the page break after 45 lines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "lifeline_fixture.h"
#include "ubrep.h"
#include "ujobs.h"

using BatchReport = LifelineTest;

namespace {

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

}  // namespace

TEST_F(BatchReport, ProgramsErrorsAndTotals) {
    set_env("BBPROGS", "/progs");
    uBREP_open_report("kelmrep");
    ASSERT_TRUE(uBREP_is_open());
    const std::string name = uBREP_file_name();
    EXPECT_EQ(name.rfind("kelmrep.", 0), 0u) << name;

    uBREP_start_program("good.txt");
    uBREP_add_lines(3);
    uBREP_end_program();
    uBREP_start_program("p1.txt");
    uBREP_add_lines(2);
    uBREP_report_error("20 PRINT (", "ERROR 29 - Bad expression");
    uBREP_end_program();
    const std::string long_name(45, 'n');
    uBREP_start_program(long_name.c_str());
    uBREP_report_error("PRINT (", "ERROR 29 - Bad expression");
    ::testing::internal::CaptureStdout();
    uBREP_close_report();
    uBREP_close_report();   // a second close writes nothing more
    const std::string shown = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(uBREP_is_open());

    const std::string r = read_file(dir_ + "/" + name);
    struct Case {
        std::string part;
        const char* why;
    } cases[] = {
        {"\f\n\n            Drask - Batch Report                 Page  1\n", "the page header"},
        {"            ---------------------------------------                 ---- --\n\n", "its underline"},
        {"Date/Time............: ", "the time"},
        {"Current Directory....: " + dir_ + "\n", "the directory"},
        {"Save File Directory..: /progs\n\n\n", "BBPROGS"},
        {"                       Program     Lines   / Errors     Min:Sec\n", "the column headings"},
        {std::string(30 - 8, ' ') + "good.txt         3          0       0:00\n", "a program without errors"},
        {"\n" + std::string(35, '-') + " p1.txt " + std::string(35, '-') + "\n\n20 PRINT (\nERROR 29 - Bad expression\n",
         "the error heading: 41 - 6 dashes after the name"},
        {"\n" + std::string(30 - 6, ' ') + "p1.txt         2          1       0:00\n\n" + std::string(78, '-') + "\n\n",
         "a program with errors: framed summary"},
        {std::string(35, '-') + " " + long_name + " \n\n", "a long name gets no dashes after it"},
        {"\nTOTALS                       3         5          2       0:00\n\n", "the totals, the open program summed"},
    };
    for (const Case& c : cases) EXPECT_NE(r.find(c.part), std::string::npos) << c.why << "\n" << r;
    EXPECT_EQ(count_of(r, "TOTALS"), 1u);
    EXPECT_EQ(shown, "Batch report file created is '" + name + "'\r\n");
}

TEST_F(BatchReport, NewPageAfterFortyFiveLines) {
    uBREP_open_report("kelmrep");
    const std::string name = uBREP_file_name();
    uBREP_start_program("big.txt");
    // The heading counts 3 lines, each error 2: after 22 errors the count is 47,
    // above 45, so the 23rd starts page 2.
    for (int i = 0; i < 23; i++) uBREP_report_error("PRINT (", "ERROR 29 - Bad expression");
    ::testing::internal::CaptureStdout();
    uBREP_close_report();
    ::testing::internal::GetCapturedStdout();
    const std::string r = read_file(dir_ + "/" + name);
    EXPECT_EQ(count_of(r, "Drask - Batch Report"), 2u) << r;
    EXPECT_NE(r.find("Page  2\n"), std::string::npos);
    const size_t page2 = r.find("Page  2");
    EXPECT_EQ(count_of(r.substr(page2), "PRINT (\n"), 1u) << "one error on the second page";
}

TEST_F(BatchReport, ReportThatCannotBeOpenedEndsTheProcess) {
    ASSERT_EQ(::chdir("/proc"), 0);   // a directory where no file can be created
    std::string out;
    ::testing::internal::CaptureStdout();
    int code = -1;
    try {
        uBREP_open_report("kelmrep");
    } catch (const ProcessExit& e) {
        code = e.code;
    }
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 1);
    EXPECT_NE(out.find("Can't open Batch Report kelmrep for writing"), std::string::npos) << out;
}

TEST_F(BatchReport, ALinkPlantedUnderTheReportNameIsNotFollowed) {
    const std::string victim = write_file("victim", "keep");
    const std::string name = "kelmrep." + std::to_string(uJOBS_own_slot());
    ASSERT_EQ(::symlink(victim.c_str(), name.c_str()), 0);
    ::testing::internal::CaptureStdout();
    int code = -1;
    try {
        uBREP_open_report("kelmrep");
    } catch (const ProcessExit& e) {
        code = e.code;
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 1);
    EXPECT_NE(out.find("Can't open Batch Report kelmrep for writing"), std::string::npos) << out;
    EXPECT_EQ(read_file(victim), "keep");
}
