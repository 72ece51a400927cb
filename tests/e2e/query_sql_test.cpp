// A generated query over a relational record on a pseudo-terminal: unixODBC
// with the SQLite driver (the data source named by RPQRELA), the statement the
// generated lines prepare read in the driver manager's trace. The values
// typed at the prompt and the query's own literals reach the statement only
// as SQL literals; a number that is none is asked again.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kelm_session.h"
#include "rpqfixture.h"
#include "sql_odbc.h"
#include "test_files.h"

namespace {

rpqfix::Dictionary customers_dictionary() {
    rpqfix::Dictionary d;
    rpqfix::File f;
    f.name = "CUSTS";
    f.type = "RE";
    f.path = "customers";
    f.length = 43;
    d.files = {f};
    auto field = [](const std::string& name, char type, int32_t length, int32_t decimals) {
        rpqfix::Field x;
        x.name = name;
        x.type = type;
        x.length = length;
        x.decimals = decimals;
        x.description = name == "NAME" ? "Name" : name == "CITY" ? "City" : "Amount";
        return x;
    };
    d.records = {{"CUSTOMERS", "CUSTS", "Customers", {field("NAME", 'A', 20, 0), field("CITY", 'A', 15, 0),
                                                       field("AMOUNT", '4', 8, 2)}, ""}};
    return d;
}

class QuerySql : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = e2e::make_temp_dir("kelm-querysql");
        ASSERT_TRUE(rpqfix::write_dictionary(dir_, customers_dictionary()));
        odbc_.sqlite("CREATE TABLE customers(NAME CHAR(20), CITY CHAR(15), AMOUNT NUMERIC);"
                     "INSERT INTO customers VALUES('O''BRIEN','LEEDS',12.5);"
                     "INSERT INTO customers VALUES('ABBOT','YORK',3);");
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Runs the query from a program; answers are typed at its prompts (each
    // ended with CR, the Enter key). The driver manager's trace.
    std::string run(const std::string& query, const std::vector<std::string>& answers, const e2e::Env& extra = {},
                    const char* wait = "F10 to Exit") {
        std::filesystem::remove(odbc_.trace_file());
        e2e::Env env = odbc_.env(extra);
        if (!env.count("RPQRELA")) env["RPQRELA"] = "kelmtest";
        env["KELMRPQLINES"] = dir_ + "/lines";
        std::filesystem::remove(dir_ + "/lines");
        e2e::Kelm k(env, {}, dir_);
        EXPECT_TRUE(k.ready());
        std::string escaped;
        for (char c : query) escaped += c == '"' ? std::string("\",CHR$(34),\"") : std::string(1, c);
        k.lines({"10 DIM Q$(200)", "20 Q$=\"" + escaped + "\"", "30 RPQ (Q$,\"\",S)", "40 PRINT \"BACK\""});
        k.s().type_line("RUN");
        for (const std::string& a : answers) {
            EXPECT_TRUE(k.s().wait_for(" : ", 15000)) << k.s().screen_text();
            k.s().settle(300, 3000);
            k.s().write(a + "\r");
        }
        EXPECT_TRUE(k.s().wait_for(wait, 15000)) << query << "\n" << k.s().screen_text() << e2e::read_file(dir_ + "/lines");
        screen_ = k.s().screen_text();
        k.s().settle(300, 3000);
        k.s().write("\x1bOP");
        k.s().settle(300, 3000);
        return e2e::read_file(odbc_.trace_file());
    }
    e2e::OdbcSetup odbc_{true};
    std::string dir_, screen_;
};

TEST_F(QuerySql, TheStatementNamesTheColumnsAndTheTable) {
    const std::string trace = run("LIST NAME CITY FROM CUSTOMERS", {});
    EXPECT_NE(trace.find("SELECT NAME,CITY FROM customers"), std::string::npos) << trace.substr(0, 4000);
    // The report shows the rows the source returned.
    for (const char* row : {"O'BRIEN", "LEEDS", "ABBOT", "YORK"}) EXPECT_NE(screen_.find(row), std::string::npos) << row << screen_;
    EXPECT_EQ(trace.find("kelmtest\",\""), std::string::npos);
}

// The query's own literal reaches the statement as an SQL literal.
TEST_F(QuerySql, QueryLiteralsAreSqlLiterals) {
    const std::string trace = run("LIST NAME FROM CUSTOMERS WHERE NAME = \"O'BRIEN\" OR CITY = \"YORK\"", {});
    EXPECT_NE(trace.find("NAME = 'O''BRIEN' OR CITY = 'YORK'"), std::string::npos) << trace.substr(0, 6000);
}

// Typed answers reach the statement only as SQL literals: a quote doubled, a
// LIKE pattern converted and quoted, a number that is none asked again.
TEST_F(QuerySql, TypedAnswersAreSqlLiterals) {
    std::string trace = run("LIST NAME CITY FROM CUSTOMERS WHERE NAME = ?", {"O'BRIEN"});
    EXPECT_NE(trace.find("NAME = 'O''BRIEN'"), std::string::npos) << trace.substr(0, 6000);
    // That row is reported, the other is not.
    EXPECT_NE(screen_.find("LEEDS"), std::string::npos) << screen_;
    EXPECT_EQ(screen_.find("YORK"), std::string::npos) << screen_;
    trace = run("LIST NAME FROM CUSTOMERS WHERE NAME LIKE ?", {"AB*"});
    EXPECT_NE(trace.find("NAME LIKE 'AB%'"), std::string::npos) << trace.substr(0, 6000);
    EXPECT_NE(screen_.find("ABBOT"), std::string::npos) << screen_;
    EXPECT_EQ(screen_.find("O'BRIEN"), std::string::npos) << screen_;
    // The second answer clears the refused one, which the prompt shows again.
    trace = run("LIST NAME FROM CUSTOMERS WHERE AMOUNT = ?", {"1 OR 1=1", "\x15" "3"});
    EXPECT_NE(trace.find("AMOUNT = 3"), std::string::npos) << trace.substr(0, 6000);
    EXPECT_EQ(trace.find("1=1"), std::string::npos) << trace.substr(0, 6000);
}

// A summary done by the source with a test on a sum: the statement brings the
// summed field for the group's test, and the groups are reported.
TEST_F(QuerySql, ASummaryBringsTheSumsItsGroupsAreTestedOn) {
    const std::string trace = run("LIST CITY MAX AMOUNT FROM CUSTOMERS WHERE SUM OF AMOUNT > 10 GROUP BY CITY", {});
    EXPECT_NE(trace.find("SELECT CITY,MAX(AMOUNT),SUM(AMOUNT) FROM customers GROUP BY CITY ORDER BY CITY"), std::string::npos)
        << trace.substr(0, 6000);
    EXPECT_NE(screen_.find("LEEDS"), std::string::npos) << screen_;
    // The source's MAX reaches the group's total.
    EXPECT_NE(screen_.find("12.50"), std::string::npos) << screen_;
}

// A printed report with the selection page: the heading restates the query
// with the typed value, each part ten blanks in, dated 01-Jan-70 (RPQQA=Y).
TEST_F(QuerySql, TheHeadingRestatesTheQuery) {
    const std::string spooler = dir_ + "/spool.sh";
    std::ofstream(spooler) << "#!/bin/sh\ncat \"$1\" >> \"$(dirname \"$0\")/spooled\"\n";
    ASSERT_EQ(::chmod(spooler.c_str(), 0700), 0);
    e2e::Env env = odbc_.env({{"RPQRELA", "kelmtest"}, {"RPQQA", "Y"}, {"BBUSER", "TEST"}, {"BBSPOOL", spooler},
                              {"BBTMP", dir_}, {"KELMRPQLINES", dir_ + "/lines"}});
    // Runs the query to the printer (answering its one prompt when given); what was printed.
    auto printed = [&](const std::string& query, const char* answer) {
        std::filesystem::remove(dir_ + "/spooled");
        e2e::Kelm k(env, {}, dir_);
        EXPECT_TRUE(k.ready());
        std::string escaped;
        for (char c : query) escaped += c == '"' ? std::string("\",CHR$(34),\"") : std::string(1, c);
        // The settings block: destination, page length, width 80, byte 130 "Y".
        k.lines({"10 DIM B$(256),Q$(200)",
                 "20 B$=\"PRINTER2\",FILL$(32,12),FILL$(0,40),CHR$(60,2),CHR$(80,2),FILL$(0,4),CHR$(1,1),FILL$(0,61),\"Y\"",
                 "30 Q$=\"" + escaped + "\"", "40 RPQ (Q$,B$,S)", "50 PRINT \"BACK\";S"});
        k.s().type_line("RUN");
        if (answer) {
            EXPECT_TRUE(k.s().wait_for(" : ", 15000)) << k.s().screen_text();
            k.s().settle(300, 3000);
            k.s().write(std::string(answer) + "\r");
        }
        EXPECT_TRUE(k.s().wait_for("F10 to Exit", 15000)) << k.s().screen_text();
        k.s().settle(300, 3000);
        k.s().write("\x1bOP");
        EXPECT_TRUE(k.s().wait_for("BACK", 15000)) << k.s().screen_text() << e2e::read_file(dir_ + "/lines");
        k.s().settle(300, 3000);
        return e2e::read_file(dir_ + "/spooled");
    };
    std::string text = printed("LIST NAME (AMOUNT*2) FROM CUSTOMERS WHERE CITY = ?", "LEEDS");
    // The date at column 69 of the first line.
    EXPECT_EQ(text.find("01-Jan-70"), 68u) << text;
    for (const char* part : {"\n          SELECT CUSTOMERS.NAME (AMOUNT*2)\r\n", "\n          FROM CUSTOMERS\r\n",
                             "\n          WHERE CUSTOMERS.CITY = \"LEEDS", "\n  O'BRIEN "})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    // A literal with an apostrophe is restated whole and the report completes.
    text = printed("LIST NAME FROM CUSTOMERS WHERE NAME = \"O'BRIEN\"", nullptr);
    EXPECT_NE(text.find("WHERE CUSTOMERS.NAME = \"O'BRIEN\""), std::string::npos) << text;
    EXPECT_NE(text.find("\n  O'BRIEN"), std::string::npos) << text;
    EXPECT_NE(text.find("Records listed:     1"), std::string::npos) << text;
}

TEST_F(QuerySql, NoDataSourceIsError949) {
    run("LIST NAME CITY FROM CUSTOMERS", {}, {{"RPQRELA", std::nullopt}}, "Press Any Key To Continue");
    EXPECT_NE(screen_.find("Data source could not be opened"), std::string::npos) << screen_;
}

}  // namespace
