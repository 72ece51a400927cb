// A generated query run from a program on a pseudo-terminal (the body and
// report phases are stand-ins for now: the run opens the file and ends): the
// program goes on after the CALL with its ON ERR, and the generated lines are
// gone afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kelm_session.h"
#include "rpqfixture.h"
#include "test_files.h"

namespace {

TEST(QueryRun, AProgramGoesOnAfterTheQuery) {
    const std::string dir = e2e::make_temp_dir("kelm-queryrun");
    rpqfix::Dictionary d = rpqfix::standard_dictionary();
    d.files[2].type = "UN";
    ASSERT_TRUE(rpqfix::write_dictionary(dir, d));
    e2e::write_file(dir + "/prodf", "");
    e2e::write_file(dir + "/PRODF", "");
    {
        e2e::Kelm k({{"KELMRPQLINES", dir + "/lines"}}, {}, dir);
        ASSERT_TRUE(k.ready());
        k.lines({"10 ON ERR GOTO 900", "20 S=5", "30 RPQ (\"LIST PRODNO FROM PRODUCT\",\"\",S)", "40 PRINT \"BACK\";S",
                 "50 X=1/0", "60 END", "900 PRINT \"TRAPPED\"", "910 END"});
        k.s().type_line("RUN");
        // The end of the run waits for a key.
        EXPECT_TRUE(k.s().wait_for("F10 to Exit", 15000)) << k.s().screen_text();
        k.s().settle(300, 3000);
        k.s().write("\x1bOP");   // F1
        EXPECT_TRUE(k.s().wait_for("TRAPPED", 15000)) << k.s().screen_text();
        const std::string shown = k.s().screen_text();
        EXPECT_NE(shown.find("BACK 0"), std::string::npos) << shown;
        // The key's character stays on the prompt's line: clear it.
        k.s().settle(300, 3000);
        k.s().write("\x15");
        k.s().settle(300, 3000);
        k.s().take_text();
        const std::string listed = k.line("LIST 50000,59999");
        EXPECT_EQ(listed.find("5000"), std::string::npos) << listed;
    }
    const std::string lines = e2e::read_file(dir + "/lines");
    EXPECT_NE(lines.find("50000 GOSUB 58100\n"), std::string::npos);
    EXPECT_NE(lines.find("59999 _RPQEND ()\n"), std::string::npos);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace

namespace {

// A prompted query runs up to its parameter window: the record's title, the
// field's label and its operator are shown and the value is asked for.
TEST(QueryRun, APromptedValueIsAsked) {
    const std::string dir = e2e::make_temp_dir("kelm-queryrun");
    rpqfix::Dictionary d = rpqfix::standard_dictionary();
    d.files[2].type = "UN";
    ASSERT_TRUE(rpqfix::write_dictionary(dir, d));
    e2e::write_file(dir + "/PRODF", "");
    {
        e2e::Kelm k({}, {}, dir);
        ASSERT_TRUE(k.ready());
        k.lines({"10 RPQ (\"LIST PRODNO FROM PRODUCT WHERE PRODNO = ?\",\"\",S)", "20 PRINT \"BACK\";S"});
        k.s().type_line("RUN");
        EXPECT_TRUE(k.s().wait_for("   =  : ", 15000)) << k.s().screen_text();
        EXPECT_NE(k.s().screen_text().find("Report of Products"), std::string::npos) << k.s().screen_text();
        EXPECT_NE(k.s().screen_text().find("Product   =  : "), std::string::npos) << k.s().screen_text();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace

namespace {

// A prompted query answered (the line ended with its terminator 10): the run
// goes through to its end and the program goes on with its own terminator
// keys, although the parameter window set terminator 2 to 30.
TEST(QueryRun, APromptedQueryGivesBackTheTerminatorKeys) {
    const std::string dir = e2e::make_temp_dir("kelm-queryrun");
    rpqfix::Dictionary d = rpqfix::standard_dictionary();
    d.files[2].type = "UN";
    ASSERT_TRUE(rpqfix::write_dictionary(dir, d));
    e2e::write_file(dir + "/PRODF", "");
    {
        e2e::Kelm k({}, {}, dir);
        ASSERT_TRUE(k.ready());
        k.lines({"10 STMA 4,5,27", "20 RPQ (\"LIST PRODNO FROM PRODUCT WHERE PRODNO = ?\",\"\",S)",
                 "30 STMA 3,5,X", "40 PRINT \"TERMINATOR\";X"});
        k.s().type_line("RUN");
        ASSERT_TRUE(k.s().wait_for("   =  : ", 15000)) << k.s().screen_text();
        k.s().settle(300, 3000);
        k.s().write("AB\n");
        EXPECT_TRUE(k.s().wait_for("F10 to Exit", 15000)) << k.s().screen_text();
        k.s().settle(300, 3000);
        k.s().write("\x1bOP");   // F1
        EXPECT_TRUE(k.s().wait_for("TERMINATOR 27", 15000)) << k.s().screen_text();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace

namespace {

// A file the query cannot open shows the error box of the file handling;
// after the key the generated lines are gone. A CHEETAH file has no reader:
// its open fails with 943, whose text the box shows.
TEST(QueryRun, AFileThatDoesNotOpenShowsTheErrorBox) {
    const std::string dir = e2e::make_temp_dir("kelm-queryrun");
    rpqfix::Dictionary d = rpqfix::standard_dictionary();
    d.files[2].type = "UN";
    d.files[0].type = "CH";
    ASSERT_TRUE(rpqfix::write_dictionary(dir, d));
    for (const char* query : {"LIST PRODNO FROM PRODUCT", "LIST NAME FROM CUSTOMER"}) {
        e2e::Kelm k({}, {}, dir);
        ASSERT_TRUE(k.ready());
        k.lines({std::string("10 RPQ (\"") + query + "\",\"\",S)", "20 PRINT \"BACK\";S"});
        k.s().type_line("RUN");
        ASSERT_TRUE(k.s().wait_for("Press Any Key To Continue", 15000)) << query << k.s().screen_text();
        const std::string box = k.s().screen_text();
        EXPECT_NE(box.find("In Running The File Handling"), std::string::npos) << box;
        EXPECT_NE(box.find("An Error Has Occurred"), std::string::npos) << box;
        // A reader's error (900 to 999) shows its text only.
        // The runtime's error with the evaluated file name of the OPEN line.
        const bool missing = query[5] == 'P';
        EXPECT_EQ(box.find("ERROR -10 : ") != std::string::npos, missing) << box;
        EXPECT_EQ(box.find("(prodf)") != std::string::npos, missing) << box;
        // A reader's error (900 to 999) shows its text only.
        EXPECT_EQ(box.find("Foreign file could not be opened") != std::string::npos, !missing) << box;
        k.s().settle(300, 3000);
        k.s().write("x");
        k.s().settle(500, 5000);
        k.s().take_text();
        const std::string listed = k.line("LIST 50000,59999");
        EXPECT_EQ(listed.find("5000"), std::string::npos) << listed;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace

namespace {

// Answers the prompt checks refuse are asked again (the window stays, the run
// does not go on); an answer they take ends the prompts and the run goes on
// to its end. The typed text reaches the checks whole; Enter (CR) ends a prompt
// although the window makes key 30 terminator 2.
TEST(QueryRun, RefusedAnswersAreAskedAgain) {
    const std::string dir = e2e::make_temp_dir("kelm-queryrun");
    rpqfix::Dictionary d = rpqfix::standard_dictionary();
    d.files[0].type = "UN";
    d.files[1].type = "UN";
    ASSERT_TRUE(rpqfix::write_dictionary(dir, d));
    for (const char* name : {"custf", "CUSTF", "ordf", "ORDF"}) e2e::write_file(dir + "/" + name, "");
    struct Case {
        const char* query;
        const char* refused;
        const char* taken;
    };
    const Case cases[] = {
        {"LIST NAME FROM CUSTOMER WHERE AMOUNT = ?", "1.234", "1.23"},  // two decimals
        {"LIST ORDNO FROM ORDERS WHERE ORDDATE = ?", "32/1/49", "31/1/49"},
    };
    for (const Case& c : cases) {
        e2e::Kelm k({}, {}, dir);
        ASSERT_TRUE(k.ready());
        // Terminator 1 (moved to CR by the window) is the program's own again.
        k.lines({std::string("10 RPQ (\"") + c.query + "\",\"\",S)", "20 STMA 3,4,X", "30 PRINT \"BACK\";X"});
        k.s().type_line("RUN");
        ASSERT_TRUE(k.s().wait_for(" : ", 15000)) << c.query << k.s().screen_text();
        k.s().settle(300, 3000);
        k.s().take_text();
        k.s().write(std::string(c.refused) + "\r");
        k.s().settle(500, 5000);
        const std::string after = k.s().take_text();
        EXPECT_EQ(after.find("F10 to Exit"), std::string::npos) << c.query << after;
        // The refused answer is shown again for editing: clear it first.
        k.s().write(std::string("\x15") + c.taken + "\r");
        EXPECT_TRUE(k.s().wait_for("F10 to Exit", 15000)) << c.query << k.s().screen_text();
        k.s().settle(300, 3000);
        k.s().write("\x1bOP");  // F1
        EXPECT_TRUE(k.s().wait_for("BACK 10", 15000)) << c.query << k.s().screen_text();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
