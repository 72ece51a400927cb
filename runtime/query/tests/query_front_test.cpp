// The query generator's front end against the test dictionary: the check
// listing, the errors of the splitter and the analysis with their category and
// place, the code tables, the stage conditions, date constants, and the stored
// default layouts (also two processes storing at once).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "bytes.h"
#include "rpqchck.h"
#include "rpqfunc_conv.h"
#include "rpqfixture.h"
#include "rpqfunc.h"
#include "rpqmain.h"
#include "rpqpars.h"

namespace {

using namespace rpq;

struct Outcome {
    int number = 0, category = 0, place = 0;
    std::string text;
};

class QueryFront : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/rpqfrontXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_NE(::getcwd(old_, sizeof old_), nullptr);
        ASSERT_TRUE(rpqfix::write_dictionary(dir_, dictionary()));
        ASSERT_EQ(::chdir(dir_.c_str()), 0);
        ::setenv("BBSQLERM", rpqfix::shipped_messages().c_str(), 1);
        for (const char* v : {"BBDICT", "RPQREV", "BBDATEWINDOW", "BBROOT", "BBSQLDIR"}) ::unsetenv(v);
    }
    void TearDown() override {
        gen().reset();
        ASSERT_EQ(::chdir(old_), 0);
        std::filesystem::remove_all(dir_);
    }
    virtual rpqfix::Dictionary dictionary() { return rpqfix::standard_dictionary(); }

    Outcome run(const std::string& query, const std::string& block = {}) {
        gen().reset();
        set_block(block.data(), block.size());
        try {
            front_end(query);
        } catch (const RpqRaise& e) {
            return Outcome{e.number, e.category, e.place, e.text};
        }
        return {};
    }
    std::string listing(const std::string& query, const std::string& block = {}) {
        const Outcome o = run(query, block);
        EXPECT_EQ(o.number, 0) << query << " " << o.category << "/" << o.place << " " << o.text;
        return o.number ? std::string() : check_listing_text();
    }
    int store(const std::string& query, const std::string& name, int32_t width) {
        const Outcome o = run(query);
        EXPECT_EQ(o.number, 0) << query;
        return store_layout(name, width);
    }

    std::string dir_;
    char old_[4096] = {};
};

TEST_F(QueryFront, ListingOfAOneRecordQueryLineForLine) {
    const std::string expected =
        "\tQuery Structure\n"
        "Report Format is Standard Query.\n"
        "Detail line query, records will not be summarised before reporting.\n"
        "\tQuery Output\n"
        "Output Destination is TERMINAL.\n"
        "\tFile Access\n"
        "1 record is accessed.\n"
        "\n"
        "Record CUSTOMER, Customer master, in file CUSTF.\n"
        "File type is DRASK ISAM.\n"
        "CUSTOMER is accessed by index CUSTNO.\n"
        "\tFields used in query but not output.\n"
        "Field CUSTNO in record CUSTOMER.\n";
    EXPECT_EQ(listing("LIST NAME CITY FROM CUSTOMER"), expected);
    // Commas, semicolons and lower case read the same.
    EXPECT_EQ(listing("list name,city;from customer"), expected);
    // FROM inside a quoted heading is no clause keyword.
    EXPECT_EQ(listing("LIST NAME PRINT \"FROM X\" CITY FROM CUSTOMER"), expected);
}

TEST_F(QueryFront, ListingOfConnectedRecordsAndVariables) {
    const std::string text = listing("LIST NAME ORDNO DOUBLE FROM CUSTOMER");
    EXPECT_NE(text.find("2 records are accessed.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tFile Connections\nConnect from CUSTOMER to ORDERS, connect name is CUSTORD.\n"
                        "Connect type is One to Many.\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("ORDERS is accessed by index ORDCUST.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tVariables\n1 variable is used.\n\nDOUBLE, Twice the amount\nValue is AMOUNT * 2\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Field AMOUNT in record CUSTOMER.\n"), std::string::npos) << text;
}

TEST_F(QueryFront, ListingOfOutputToAFile) {
    std::string block(256, '\0');
    block.replace(0, 4, "OUT1");
    block[BLK_OPEN_MODE] = 'A';
    ::setenv("BBROOT", "/srv/app", 1);
    ::setenv("BBSQLDIR", "rep", 1);
    const std::string text = listing("LIST NAME FROM CUSTOMER", block);
    EXPECT_NE(text.find("Output Destination is a file named OUT1.\n"
                        "The output file will be placed in directory /srv/app/rep.\n"
                        "The output file will be appended to any existing file of the same name.\n"),
              std::string::npos)
        << text;
}

TEST_F(QueryFront, SummaryLines) {
    EXPECT_NE(listing("LIST SUM AMOUNT FROM CUSTOMER")
                  .find("Summary query, summary items will be accumulated to give one set of values.\n"),
              std::string::npos);
    EXPECT_NE(listing("LIST CITY SUM AMOUNT FROM CUSTOMER GROUP BY CITY")
                  .find("Summary query, records will be grouped by field CITY, summary items will be\n"
                        "accumulated and output each time field CITY changes.\n"),
              std::string::npos);
}

struct ErrorCase {
    std::string query;
    int number, category, place;
    std::string text;
    const char* why;
};

TEST_F(QueryFront, ErrorsComeWithCategoryPlaceAndText) {
    std::string keys21 = "LIST NAME FROM CUSTOMER GROUP BY";
    std::string sorts21 = "LIST NAME FROM CUSTOMER SORT BY";
    std::string where26 = "LIST NAME FROM CUSTOMER WHERE AMOUNT > 1";
    for (int i = 0; i < 21; ++i) keys21 += " NAME", sorts21 += " NAME";
    for (int i = 1; i < 26; ++i) where26 += " AND AMOUNT > 1";
    const std::vector<ErrorCase> cases = {
        {"LIST NOSUCH FROM CUSTOMER", 362, 3, 15, "NOSUCH", "unknown select field"},
        {"LIST NAM FROM CUSTOMER", 362, 3, 15, "NAM", "a prefix of a name is no name"},
        {"LIST NAME FROM NOSUCHREC", 360, 2, 17, "NOSUCHREC", "unknown record"},
        {"LIST NAME FROM CUSTOMERXYZW", 360, 3, 12, "CUSTOMERXYZW", "record name of 12 characters"},
        {"LIST NAME FROM CUSTOMER PRODUCT", 365, 4, 23, "PRODUCT", "no connect"},
        {"LIST NAME FROM", 372, 3, 1, "", "empty clause"},
        {"LIST BREAK NAME BREAK NAME BREAK NAME BREAK NAME BREAK NAME BREAK NAME FROM CUSTOMER", 372, 3, 4, "",
         "six breaks"},
        {"LIST NAME REPORT X FROM CUSTOMER", 372, 3, 11, "", "REPORT after items"},
        {"LIST", 373, 4, 1, "", "nothing to output"},
        {"LIST PCT AMOUNT FROM CUSTOMER", 375, 3, 8, "", "PCT without %"},
        {"LIST SUM FROM CUSTOMER", 375, 3, 5, "", "nothing after SUM"},
        {"LIST SUM NAME FROM CUSTOMER", 377, 3, 19, "", "sum of a text"},
        {keys21, 383, 3, 13, "", "21 group keys"},
        {sorts21, 385, 3, 14, "", "21 sort keys"},
        {where26, 386, 2, 22, "", "26 comparisons"},
        {"LIST NAME FROM CUSTOMER WHERE NAME LIKE SMITH", 386, 4, 61, "", "LIKE needs a literal"},
        {"LIST NAME FROM CUSTOMER WHERE AMOUNT LIKE \"1%\"", 386, 4, 17, "", "LIKE on a number"},
        {"LIST NAME FROM CUSTOMER WHERE AMOUNT ! 3", 386, 4, 14, "", "no operator"},
        {"LIST NAME FROM CUSTOMER WHERE NAME = \"A\" XOR CITY = \"B\"", 386, 4, 6, "", "no AND or OR"},
        {"LIST NAME FROM CUSTOMER WHERE AMOUNT = \"5\"", 386, 4, 20, "", "literal against a number"},
        {"LIST NAME FROM CUSTOMER FOR AMOUNT = \"5\"", 404, 4, '0', "AMOUNT", "FOR on a number"},
        {"LIST NAME FROM CUSTOMER FOR NAME \"5\"", 404, 4, '/', "", "FOR without ="},
        {"LIST NAME FROM CUSTOMER FOR CITY = \"5\"", 404, 4, '1', "CITY", "FOR not on the first key"},
        {"LIST NAME:2 FROM CUSTOMER", 483, 2, 24, "NAME", "occurrence beyond the count"},
        {"LIST REPORT ABCDEFGHIJK FROM CUSTOMER", 584, 3, 3, "ABCDEFGHIJK", "report name of 11"},
        {"LIST SUM AMOUNT DISTINCT FROM CUSTOMER", 832, 3, 20, "", "distinct summary"},
        {"LIST REPORT NOSUCH FROM CUSTOMER", 652, 4, 43, "NOSUCH", "no such layout"},
        {"LIST (AMOUNT \\ 2) FROM CUSTOMER", 388, 3, 7, "AMOUNT \\ 2", "statement separator in an expression"},
        {"LIST (AMOUNT+RUN) FROM CUSTOMER", 388, 3, 7, "AMOUNT+RUN", "statement keyword in an expression"},
        {"LIST (\"A) FROM CUSTOMER", 388, 3, 7, "", "open quote in an expression"},
        {"LIST NAME FROM CUSTOMER WHERE AMOUNT = 1 \\ RUN", 388, 4, 7, "1 \\ RUN", "separator in a WHERE side"},
        {"LIST TWICE FROM CUSTOMER", 800, 2, ' ', "TWICE", "a variable without its arguments"},
        {"LIST TWICE(NOSUCH) FROM CUSTOMER", 800, 2, '#', "NOSUCH", "an argument that is no field"},
        {"LIST TWICE() FROM CUSTOMER", 800, 2, '$', "TWICE", "too few arguments"},
        {"LIST TWICE(AMOUNT AMOUNT) FROM CUSTOMER", 800, 2, '%', "TWICE", "no closing bracket"},
    };
    for (const ErrorCase& c : cases) {
        const Outcome o = run(c.query);
        EXPECT_EQ(o.number, c.number) << c.why << ": " << c.query;
        EXPECT_EQ(o.category, c.category) << c.why;
        EXPECT_EQ(o.place, c.place) << c.why;
        EXPECT_EQ(o.text, c.text) << c.why;
    }
}

TEST_F(QueryFront, VariableArgumentsGiveOneEntryPerUse) {
    ASSERT_EQ(run("LIST TWICE(AMOUNT) TWICE(AMOUNT) TWICE(CUSTNO) FROM CUSTOMER").number, 0);
    const QueryTables& q = tables();
    ASSERT_EQ(q.columns.size(), 3u);
    EXPECT_EQ(q.columns[0].row, q.columns[1].row);
    EXPECT_NE(q.columns[0].row, q.columns[2].row);
    EXPECT_EQ(q.variables.size(), 2u);
}

TEST_F(QueryFront, APartFieldPullsInItsWholeField) {
    const std::string text = listing("LIST CITYINIT FROM CUSTOMER");
    EXPECT_NE(text.find("Field CITY in record CUSTOMER.\n"), std::string::npos) << text;
}

TEST_F(QueryFront, FieldNamesInExpressionsBecomeTheirVariables) {
    ASSERT_EQ(run("LIST NAME CITY AMOUNT FROM CUSTOMER").number, 0);
    EXPECT_EQ(substitute_fields("CITY=\"HULL CITY\" AND AMOUNT>NOSUCH*2", 2, 1, 0),
              " QJ_A002$=\"HULL CITY\" AND  QJ_A0032 >NOSUCH*2");
    try {
        substitute_fields("ORDERS.ORDNO=\"1\"", 1, 1, 0);
        ADD_FAILURE() << "a field of another file in a selection test";
    } catch (const RpqRaise& e) {
        EXPECT_EQ(e.number, 817);
        EXPECT_EQ(e.place, 33);
    }
}

TEST_F(QueryFront, DriverSettings) {
    const std::vector<std::tuple<const char*, const char*, int, int, int>> cases = {
        {"BBDATEWINDOW", "195", 878, 1, 25},  {"BBDATEWINDOW", "19x0", 878, 1, 26},
        {"BBDICT", "ABCDE", 883, 1, 20},      {"BBDICT", "AB", 400, 1, 21},
        {"RPQREV", "450", 622, 1, 3},         {"RPQREV", "X1", 622, 1, 3},
        {"RPQREV", "447A", 0, 0, 0},          {"BBDATEWINDOW", "1950", 0, 0, 0},
    };
    for (const auto& [name, value, number, category, place] : cases) {
        ::setenv(name, value, 1);
        const Outcome o = run("LIST NAME FROM CUSTOMER");
        EXPECT_EQ(o.number, number) << name << "=" << value;
        EXPECT_EQ(o.category, category) << name << "=" << value;
        EXPECT_EQ(o.place, place) << name << "=" << value;
        ::unsetenv(name);
    }
    ::unsetenv("BBSQLERM");
    const Outcome o = run("LIST NAME FROM CUSTOMER");
    EXPECT_EQ(o.number, 371);
    EXPECT_EQ(o.text, "BBSQLERM");
}

TEST_F(QueryFront, BlockDefaults) {
    set_block(nullptr, 0);
    QueryTables& q = tables();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(q.block.data()), 8), "TERMINAL");
    EXPECT_EQ(q.block_number(BLK_PAGE_LENGTH, 2), 24u);
    EXPECT_EQ(q.block_number(BLK_WIDTH, 2), 80u);
    EXPECT_EQ(q.block[BLK_COUNT_LINES], 1);
    // A first byte of zero with other bytes set keeps them beyond the defaults.
    std::string b(100, '\0');
    b[20] = 'T';
    b[70] = 7;
    b[69] = 9;
    set_block(b.data(), b.size());
    EXPECT_EQ(q.block[20], 'T');
    EXPECT_EQ(q.block[70], 7);
    EXPECT_EQ(q.block[69], 0);
    EXPECT_TRUE(q.terminal);
}

TEST_F(QueryFront, SplitterRewritesAndKeys) {
    ASSERT_EQ(run("LIST NAME CITY FROM CUSTOMER SORT BY CITY DES NAME GROUP BY CITY NEWPAGE").number, 0);
    QueryTables& q = tables();
    EXPECT_NE(q.text.find("SORT_BY"), std::string::npos);
    EXPECT_NE(q.text.find("GROUP_BY"), std::string::npos);
    ASSERT_EQ(q.sort_keys.size(), 2u);
    EXPECT_EQ(q.sort_keys[0].order, 'D');
    EXPECT_EQ(q.sort_keys[1].order, 'A');
    ASSERT_EQ(q.group_keys.size(), 1u);
    EXPECT_EQ(q.group_keys[0].flag, 1);
    // PCT with its base, a heading, a width.
    ASSERT_EQ(run("LIST PCT OF AMOUNT % AMOUNT PRINT \"Share\" WIDTH 12 FROM CUSTOMER").number, 0);
    ASSERT_EQ(q.columns.size(), 1u);
    EXPECT_EQ(q.columns[0].total, 10);
    EXPECT_EQ(q.columns[0].width, 12);
    EXPECT_EQ(column_heading(q.columns[0]), "Share");
    EXPECT_EQ(q.percent_bases.size(), 1u);
    EXPECT_TRUE(q.summary_of);
    // A field named twice in FROM, the same record once; a field used twice keeps its smallest use.
    ASSERT_EQ(run("LIST NAME FROM CUSTOMER CUSTOMER SORT BY CITY WHERE CITY = \"HULL\"").number, 0);
    EXPECT_EQ(q.file_count(), 1);
    // The default items are the "Y" fields in sequence.
    ASSERT_EQ(run("LIST FROM CUSTOMER").number, 0);
    ASSERT_EQ(q.columns.size(), 2u);
    EXPECT_EQ(name_text(q.field(q.columns[0].row).name), "NAME");
    EXPECT_EQ(name_text(q.field(q.columns[1].row).name), "CITY");
}

TEST_F(QueryFront, WhereStagesAndConditions) {
    ASSERT_EQ(run("LIST NAME FROM CUSTOMER ORDERS WHERE CITY = \"LEEDS\" AND (VALUE > 100 OR ORDNO = ?)").number, 0);
    QueryTables& q = tables();
    EXPECT_EQ(q.formula, "A&(B|C)");
    EXPECT_EQ(q.stages, "ABB");
    ASSERT_EQ(q.stage_texts.size(), 2u);
    EXPECT_EQ(q.stage_texts[0], (std::pair<char, std::string>{'A', "A"}));
    EXPECT_EQ(q.stage_texts[1], (std::pair<char, std::string>{'B', "(A&(B|C))"}));
    EXPECT_EQ(q.conditions[0].right_kind, RIGHT_CONSTANT);
    EXPECT_EQ(q.conditions[2].right_kind, RIGHT_PARAMETER);
    EXPECT_EQ(q.parameters.size(), 1u);
    ASSERT_EQ(run("LIST NAME FROM CUSTOMER WHERE NAME(2,4) = \"BC\"").number, 0);
    EXPECT_EQ(q.conditions[0].substring, 204);
    EXPECT_EQ(q.conditions[0].simple, 0);

    const std::vector<std::tuple<std::string, std::string, std::vector<std::pair<char, std::string>>>> cases = {
        {"A|B", "AB", {{'B', "(A|B)"}}},
        {"A&B&C", "BAC", {{'A', "B"}, {'B', "(A&B)"}, {'C', "((A&B)&C)"}}},
        {"(A|B)&C", "AAZ", {{'A', "(A|B)"}, {'Z', "((A|B)&C)"}}},
    };
    for (const auto& [skeleton, stages, expected] : cases) EXPECT_EQ(stage_conditions(skeleton, stages), expected) << skeleton;
}

TEST_F(QueryFront, CodeTablesAndNormalising) {
    const std::vector<std::pair<char, int>> types = {{'1', 1}, {'7', 13}, {'8', 14}, {'A', 17}, {'C', 16}, {'D', 21},
                                                     {'I', 15}, {'O', 12}, {'X', 19}, {'9', 8},  {'H', 23}, {'V', 37}};
    for (const auto& [letter, code] : types) EXPECT_EQ(type_code(letter), code) << letter;
    const std::vector<std::pair<std::string, int>> ops = {
        {"AND ", 14}, {"ANDX", 0},  {"OR ", 23}, {"<>", 32}, {"<=", 42},    {">=", 52},  {"LIKE ", 65},
        {"LIKEX", 0}, {"<", 81},    {"=", 91},   {"+", 141}, {"MAYBE", 353}, {"DEC", 423}, {",", 231}};
    for (const auto& [text, code] : ops) EXPECT_EQ(operator_code(text, 0), code) << text;
    EXPECT_EQ(normalise_query("a,b;[c]", true), "A B (C)");
    EXPECT_EQ(normalise_query("f(a,b) \"x,y\"", true), "F(A,B) \"x,y\"");
    EXPECT_EQ(variable_name(1, 0, 12, "", 2), "QJ_A0122");
    EXPECT_EQ(variable_name(99, -2, 3, "", 0), "QJ_V003_2");
    EXPECT_EQ(variable_name(2, 3, 5, "P", 0), "QJ_BP0053");
    EXPECT_EQ(variable_name(1, 0, 1234, "", 0), "QJ_A1234");
}

TEST_F(QueryFront, DateConstants) {
    const std::vector<std::tuple<std::string, int, int32_t, bool, int32_t>> cases = {
        {"01/02/49", 27, 1950, false, 20490201}, {"01/02/50", 27, 1950, false, 19500201},
        {"01-FEB-2001", 27, 0, false, 20010201}, {"02/01/2001", 27, 0, true, 20010201},
        {"12:30:15", 22, 0, false, 123015},      {"31/12/99", 21, 0, false, 991231},
    };
    for (const auto& [text, type, window, month_first, value] : cases) {
        int32_t v = 0;
        EXPECT_TRUE(date_constant(text, type, window, month_first, &v)) << text;
        EXPECT_EQ(v, value) << text;
    }
    int32_t v = 0;
    EXPECT_FALSE(date_constant("32/1/49", 27, 0, false, &v));
    EXPECT_FALSE(date_constant("25:00:00", 22, 0, false, &v));
}

std::string layout_line(int32_t line) {
    Dictionary& d = gen().dict;
    std::string key = std::string("MYREP\0\0\0\0\0", 10);
    key += be32_bytes(static_cast<uint32_t>(line));
    if (d.find("REPL", key, true, SIZE_REPL) <= 0) return {};
    return std::string(reinterpret_cast<const char*>(d.rec()) + 28, static_cast<size_t>(d.rec_s32(24)));
}

TEST_F(QueryFront, StoredLayoutIsFoundAndNotStoredTwice) {
    EXPECT_EQ(store("LIST NAME CITY FROM CUSTOMER", "MYREP", 132), 0);
    const std::string text = listing("LIST REPORT MYREP FROM CUSTOMER");
    EXPECT_NE(text.find("Report Format is Report Writer. Report Name is MYREP.\n"), std::string::npos) << text;
    EXPECT_EQ(tables().report_width, 132);
    ASSERT_EQ(tables().columns.size(), 2u);
    // The second heading line: the title at column 45, the date label at 114.
    const std::string line2 = layout_line(2);
    ASSERT_EQ(line2.size(), 132u);
    EXPECT_EQ(line2.substr(44, 26), "Report of Customer master ");
    EXPECT_EQ(line2.substr(113, 6), "Today:");
    EXPECT_EQ(line2.substr(0, 13), "Owner: XXXXX ");
    EXPECT_EQ(layout_line(1), std::string(132, '-'));
    // Stored again: 795, nothing more written.
    struct stat before {};
    ASSERT_EQ(::stat("RPQDICT", &before), 0);
    EXPECT_EQ(store("LIST NAME CITY FROM CUSTOMER", "MYREP", 132), 795);
    struct stat after {};
    ASSERT_EQ(::stat("RPQDICT", &after), 0);
    EXPECT_EQ(before.st_size, after.st_size);
}

TEST_F(QueryFront, TwoProcessesStoreLayoutsAtOnce) {
    pid_t children[2];
    const char* names[2] = {"LAYA", "LAYB"};
    for (int i = 0; i < 2; ++i) {
        children[i] = ::fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0) {
            int status = 1;
            for (int round = 0; round < 5; ++round) {
                gen().reset();
                set_block(nullptr, 0);
                try {
                    front_end("LIST NAME CITY AMOUNT FROM CUSTOMER");
                    status = store_layout(std::string(names[i]) + std::to_string(round), 80);
                } catch (...) {
                    status = 2;
                }
                if (status) break;
            }
            ::_exit(status);
        }
    }
    for (pid_t c : children) {
        int status = -1;
        ASSERT_EQ(::waitpid(c, &status, 0), c);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (const char* n : names)
        for (int round = 0; round < 5; ++round) {
            const std::string name = std::string(n) + std::to_string(round);
            EXPECT_NE(listing("LIST REPORT " + name + " FROM CUSTOMER").find("Report Name is " + name + "."),
                      std::string::npos)
                << name;
        }
}

TEST_F(QueryFront, ListingFileIsNeverWrittenThroughALink) {
    ASSERT_EQ(run("LIST NAME FROM CUSTOMER").number, 0);
    {
        std::ofstream target("target");
        target << "keep";
    }
    ASSERT_EQ(::symlink("target", "RPQCHCK.0"), 0);
    EXPECT_EQ(write_check_listing("RPQCHCK.0"), -1);
    std::ifstream in("target");
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "keep");
    // An own regular file is replaced.
    ASSERT_EQ(::unlink("RPQCHCK.0"), 0);
    {
        std::ofstream old("RPQCHCK.0");
        old << std::string(5000, 'x');
    }
    EXPECT_EQ(write_check_listing("RPQCHCK.0"), 0);
    std::ifstream again("RPQCHCK.0");
    std::string text((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, check_listing_text());
}

}  // namespace

namespace {

// The shipped message file is what scripts/make_rpqerm makes of its text list,
// and holds a text for every number the front end reports.
TEST(QueryMessages, ShippedFileMatchesItsTextList) {
    std::ifstream list(std::string(KELM_SOURCE_DIR_DEFAULT) + "/share/rpqerm.txt");
    std::map<int, std::string> texts;
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t blank = line.find(' ');
        texts[std::stoi(line.substr(0, blank))] = blank == std::string::npos ? "" : line.substr(blank + 1);
    }
    std::ifstream file(rpqfix::shipped_messages(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(texts.empty());
    ASSERT_EQ(bytes.size(), static_cast<size_t>(64 * (texts.rbegin()->first + 1)));
    for (const auto& [n, t] : texts) {
        std::string want = t;
        want.resize(64, ' ');
        EXPECT_EQ(bytes.substr(static_cast<size_t>(64 * n), 64), want) << n;
    }
    for (int n : {359, 360, 361, 362, 364, 365, 368, 369, 370, 371, 372, 373, 374, 375, 376, 377, 379, 380, 381, 383,
                  385, 386, 387, 388, 400, 404, 483, 484, 485, 514, 515, 584, 622, 652, 716, 795, 796, 800, 832, 835,
                  839, 857, 858, 859, 860, 872, 878, 883})
        EXPECT_FALSE(texts[n].empty()) << n;
}

}  // namespace


#include "rpqfunc_conv.h"

namespace {

std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int x : b) s += static_cast<char>(x);
    return s;
}

TEST(QueryConversions, PackedAndZoned) {
    EXPECT_EQ(rpq::packed_to_number(bytes({0x12, 0x34, 0x5D})), -12345);
    EXPECT_EQ(rpq::packed_to_number(bytes({0x12, 0x34, 0x5F})), 12345);
    EXPECT_EQ(rpq::number_to_packed(0, 2, ' '), bytes({0x00, 0x0C}));
    EXPECT_EQ(rpq::number_to_packed(-12345, 3, ' '), bytes({0x12, 0x34, 0x5D}));
    EXPECT_EQ(rpq::number_to_packed(-12345, 3, 'N'), bytes({0x12, 0x34, 0x5C}));
    EXPECT_EQ(rpq::number_to_packed(1234567, 2, ' '), bytes({0x56, 0x7C}));   // digits that do not fit go
    EXPECT_EQ(rpq::number_to_zoned(123, 5, 'T'), "0012C");
    EXPECT_EQ(rpq::number_to_zoned(-123, 5, 'T'), "0012L");
    EXPECT_EQ(rpq::number_to_zoned(-5, 4, 'S'), "005-");
    EXPECT_EQ(rpq::number_to_zoned(-5, 4, 'K'), "-005");
    EXPECT_EQ(rpq::number_to_zoned(1234, 4, 'K'), "+234");   // the sign takes the first digit's place
    EXPECT_EQ(rpq::number_to_zoned(-40, 3, 'L'), "}40");
    EXPECT_EQ(rpq::zoned_to_number("0012}", 'T'), -120);
    EXPECT_EQ(rpq::zoned_to_number("0012C", 'T'), 123);
    EXPECT_EQ(rpq::zoned_to_number("0012y", 'T'), -129);
    EXPECT_EQ(rpq::zoned_to_number("005-", 'S'), -5);
    EXPECT_EQ(rpq::zoned_to_number("-005", 'K'), -5);
    EXPECT_EQ(rpq::zoned_to_number("J23", 'L'), -123);
    EXPECT_EQ(rpq::zoned_to_number("1 2x3", ' '), 123);
    EXPECT_EQ(rpq::number_to_packed(INT64_MIN, 10, ' ').back() & 0x0F, 0x0D);
}

}  // namespace
