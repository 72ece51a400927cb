// Generated queries that read a keyed file and write their report, run by kelm
// on a pseudo-terminal: the report file line for line (headings, detail lines,
// group headings and totals, the record count), the work file of a sorted
// query, the selection's conditions, and an existing output file that stops
// the run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "gui_peer.h"
#include "kelm_session.h"
#include "rpqfixture.h"
#include "test_files.h"

namespace {

using e2e::Kelm;

struct Customer {
    std::string number, name, city;
    int32_t amount;   // in hundredths, as the runtime holds numbers of two decimals
};

const std::vector<Customer> kCustomers = {
    {"000001", "SMITH", "HULL", 25000},  {"000002", "JONES", "YORK", 120000}, {"000003", "BROWN", "HULL", 75},
    {"000004", "ADAMS", "LEEDS", 15050}, {"000005", "WHITE", "YORK", 99},
};

std::string padded(const std::string& s, size_t n) {
    std::string r = s.substr(0, n);
    r.resize(n, ' ');
    return r;
}

// CUSTOMER records of 60 bytes: CUSTNO 6, NAME 20, CITY 15, AMOUNT 4 bytes.
std::string customer_record(const Customer& c) {
    std::string r = padded(c.number, 6) + padded(c.name, 20) + padded(c.city, 15);
    uint8_t b[4];
    store_be32(b, static_cast<uint32_t>(c.amount));
    r.append(reinterpret_cast<char*>(b), 4);
    // Three telephone numbers of 5 characters.
    r += padded(c.number.substr(5) + "1111", 5) + padded(c.number.substr(5) + "2222", 5) + padded(c.number.substr(5) + "3333", 5);
    r.resize(60, '\0');
    return r;
}

struct Order {
    std::string number, customer;
    int32_t value;
    int64_t date = 0;   // yyyymmdd
    int32_t pick = 0;   // which of the customer's telephones
};

// Customer 000003 has no orders; order O4 names a customer that does not exist.
const std::vector<Order> kOrders = {
    {"O1", "000001", 1000, 20240115, 3}, {"O2", "000002", 500, 19991231, 1}, {"O3", "000001", 2000, 20000101, 2},
    {"O4", "000009", 700, 19500601, 1},
};

// ORDERS records of 40 bytes: ORDNO 6, CUSTNO 6, ORDDATE 8, VALUE 4, PICK 4 bytes.
std::string order_record(const Order& o) {
    std::string r = padded(o.number, 6) + padded(o.customer, 6);
    uint8_t d[8];
    store_be64(d, static_cast<uint64_t>(o.date));
    r.append(reinterpret_cast<char*>(d), 8);
    uint8_t b[4];
    store_be32(b, static_cast<uint32_t>(o.value));
    r.append(reinterpret_cast<char*>(b), 4);
    store_be32(b, static_cast<uint32_t>(o.pick));
    r.append(reinterpret_cast<char*>(b), 4);
    r.resize(40, '\0');
    return r;
}

struct Fixture {
    std::string dir = e2e::make_temp_dir("kelm-queryrep");
    explicit Fixture(const std::vector<Customer>& customers = kCustomers) {
        rpqfix::Dictionary d = rpqfix::standard_dictionary();
        d.files[0].path = "CUSTF";
        d.files[1].path = "ORDF";
        d.records[0].fields[3].storage = 4;
        d.records[1].fields[3].storage = 4;
        // The order value prints through its edit mask.
        d.records[1].fields[3].mask = "~$#####.##~#~.~";
        rpqfix::Field phone;
        phone.name = "PHONE";
        phone.type = 'A';
        phone.length = 5;
        phone.occurrences = 3;
        phone.group = "PHONES";
        phone.description = "Telephone";
        phone.position_word = 500;
        d.records[0].fields.push_back(phone);
        // The order's choice of telephone, an occurrence number.
        rpqfix::Field pick;
        pick.name = "PICK";
        pick.type = '4';
        pick.length = 2;
        pick.storage = 4;
        pick.description = "Telephone to ring";
        d.records[1].fields.push_back(pick);
        rpqfix::Variable before;
        before.name = "PICKBEFORE";
        before.length = 2;
        before.definition = "PICK - 1";
        before.description = "The telephone before";
        d.variables.push_back(before);
        for (rpqfix::Index& x : d.indexes) {
            if (x.file == "CUSTF") x.path = x.number == 1 ? "CUSTX" : "CUSTY";
            if (x.file == "ORDF") x.path = x.number == 1 ? "ORDX" : "ORDY";
            // Orders by customer: the customer, then the order number.
            if (x.file == "ORDF" && x.number == 2) x.fields = {"CUSTNO", "ORDNO"};
        }
        // Products with a packed price and a zoned quantity.
        d.files[2].path = "PRODF";
        rpqfix::Field price;
        price.name = "PRICE";
        price.type = 'O';
        price.length = 7;
        price.decimals = 2;
        price.storage = 4;
        price.description = "Price";
        rpqfix::Field qty = price;
        qty.name = "QTY";
        qty.type = 'I';
        qty.length = 5;
        qty.decimals = 0;
        qty.storage = 5;
        qty.description = "Quantity";
        d.records[2].fields.push_back(price);
        d.records[2].fields.push_back(qty);
        for (rpqfix::Index& x : d.indexes)
            if (x.file == "PRODF") x.path = "PRODX";
        // An order's customer, Many to One by the customer number.
        rpqfix::Connect m;
        m.from = "ORDERS";
        m.to = "CUSTOMER";
        m.name = "ORDCUST";
        m.type = 1;
        m.key = 1;
        m.pairs = {{"CUSTNO", "CUSTNO"}};
        d.connects.push_back(m);
        EXPECT_TRUE(rpqfix::write_dictionary(dir, d));
        std::vector<std::string> records;
        for (const Customer& c : customers) records.push_back(customer_record(c));
        EXPECT_TRUE(rpqfix::write_keyed_file(dir + "/CUSTF", dir + "/CUSTX", records, {{0, 6}}));
        EXPECT_TRUE(rpqfix::write_keyed_file(dir + "/CUSTF2", dir + "/CUSTY", records, {{6, 20}}));
        std::vector<std::string> orders;
        for (const Order& o : kOrders) orders.push_back(order_record(o));
        EXPECT_TRUE(rpqfix::write_keyed_file(dir + "/ORDF", dir + "/ORDX", orders, {{0, 6}}));
        EXPECT_TRUE(rpqfix::write_keyed_file(dir + "/ORDF2", dir + "/ORDY", orders, {{6, 6}, {0, 6}}));
        // PRODNO 6, PRICE packed in 4 bytes (sign C plus, D minus), QTY zoned in 5.
        const std::vector<std::string> products = {
            std::string("P1    ") + std::string("\x01\x23\x45\x6C", 4) + "00042",
            std::string("P2    ") + std::string("\x00\x00\x99\x9D", 4) + "00007",
        };
        std::vector<std::string> padded_products;
        for (std::string p : products) padded_products.push_back(p.append(20 - p.size(), '\0'));
        EXPECT_TRUE(rpqfix::write_keyed_file(dir + "/PRODF", dir + "/PRODX", padded_products, {{0, 6}}));
    }
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string lines() const { return e2e::read_file(dir + "/lines"); }
};

// The settings block of a report to a file: destination, page length, width, count lines.
std::string block(const std::string& destination, int page_length = 60, const std::string& rest = "FILL$(0)") {
    return "B$=\"" + destination + "\",FILL$(32," + std::to_string(20 - destination.size()) + "),FILL$(0,40),CHR$(" +
           std::to_string(page_length) + ",2),CHR$(80,2),FILL$(0,4),CHR$(1,1)," + rest;
}

e2e::Env env_of(const Fixture& f) {
    return {{"RPQQA", "Y"}, {"BBUSER", "TEST"}, {"RPQMSG", "N"}, {"KELMRPQLINES", f.dir + "/lines"}};
}

// Runs a query with the block from B$ and returns what the screen showed.
std::string run_query(Kelm& k, const std::string& query, const std::string& block_line) {
    k.lines({"10 DIM B$(256)", "20 " + block_line, "30 RPQ (\"" + query + "\",B$,S)", "40 PRINT \"S=\";S"});
    return k.line("RUN");
}

std::string crlf(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    return s;
}

const std::string kRule(79, '-');

TEST(QueryReport, SortedDetailReportToAFile) {
    Fixture f;
    Kelm k(env_of(f), {}, f.dir);
    ASSERT_TRUE(k.ready());
    const std::string slot = k.line("PRINT \"<\";SYS(9);\">\"");
    std::string digits;
    for (char c : slot.substr(slot.find('<'))) if (c >= '0' && c <= '9') digits += c; else if (c == '>') break;
    // A planted work file changes nothing.
    e2e::write_file(f.dir + "/QJLSWF." + digits, std::string(10240, 'Z'));
    const std::string out = run_query(k, "LIST CUSTNO NAME CITY AMOUNT FROM CUSTOMER WHERE AMOUNT > 100 SORT BY NAME",
                                      block("OUT.TXT"));
    EXPECT_NE(out.find("S= 0"), std::string::npos) << out << f.lines();
    EXPECT_EQ(e2e::read_file(f.dir + "/OUT.TXT"),
              crlf({"Owner: TEST       Report of Customer master                  Today: 01-Jan-70",
                    "                                                             Sheet:    1",
                    "  Customer number Name                 City            Amount",
                    kRule,
                    "  000004          ADAMS                LEEDS               150.50",
                    "  000002          JONES                YORK               1200.00",
                    "  000001          SMITH                HULL                250.00",
                    " Records listed:     3"}))
        << f.lines();
    EXPECT_FALSE(std::filesystem::exists(f.dir + "/QJLSWF." + digits));
}

}  // namespace

namespace {

const std::vector<std::string> kGroupHeading = {
    "Owner: TEST       Report of Customer master                  Today: 01-Jan-70",
    "                                                             Sheet:    1",
    "  City            Name                 SUM(Amount)",
    kRule,
};
const std::string kSumRule = "                                       ------------";

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Group headings, a total under the SUM column per city with its record count,
// the grand total; RPQSUPPTOT=Y drops the total of a single record's group,
// byte 68 = 0 every count line. The order by city comes from the work file.
TEST(QueryReport, GroupTotalsThroughTheWorkFile) {
    struct Case {
        const char* what;
        bool suppress;
        int count_lines;
        std::vector<std::string> body;
    };
    const std::vector<Case> cases = {
        {"plain", false, 1,
         {"", " City : HULL", "  HULL            SMITH                      250.00",
          "  HULL            BROWN                        0.75", kSumRule,
          "                                             250.75", kSumRule, " Group records:     2", "",
          " City : LEEDS", "  LEEDS           ADAMS                      150.50", kSumRule,
          "                                             150.50", kSumRule, " Group records:     1", "",
          " City : YORK", "  YORK            JONES                     1200.00",
          "  YORK            WHITE                        0.99", kSumRule,
          "                                            1200.99", kSumRule, " Group records:     2", kSumRule,
          "                                            1602.24", kSumRule, " Records listed:     5"}},
        {"single totals dropped", true, 1,
         {"", " City : HULL", "  HULL            SMITH                      250.00",
          "  HULL            BROWN                        0.75", kSumRule,
          "                                             250.75", kSumRule, " Group records:     2", "",
          " City : LEEDS", "  LEEDS           ADAMS                      150.50", "",
          " City : YORK", "  YORK            JONES                     1200.00",
          "  YORK            WHITE                        0.99", kSumRule,
          "                                            1200.99", kSumRule, " Group records:     2", kSumRule,
          "                                            1602.24", kSumRule, " Records listed:     5"}},
        {"no count lines", false, 0,
         {"", " City : HULL", "  HULL            SMITH                      250.00",
          "  HULL            BROWN                        0.75", kSumRule,
          "                                             250.75", kSumRule, "",
          " City : LEEDS", "  LEEDS           ADAMS                      150.50", kSumRule,
          "                                             150.50", kSumRule, "",
          " City : YORK", "  YORK            JONES                     1200.00",
          "  YORK            WHITE                        0.99", kSumRule,
          "                                            1200.99", kSumRule, kSumRule,
          "                                            1602.24", kSumRule}},
    };
    for (const Case& c : cases) {
        Fixture f;
        e2e::Env env = env_of(f);
        if (c.suppress) env["RPQSUPPTOT"] = "Y";
        Kelm k(env, {}, f.dir);
        ASSERT_TRUE(k.ready());
        std::string b = block("GRP.TXT");
        b.replace(b.find("CHR$(1,1),"), 10, "CHR$(" + std::to_string(c.count_lines) + ",1),");
        const std::string out = run_query(k, "LIST CITY NAME SUM AMOUNT FROM CUSTOMER GROUP BY CITY", b);
        EXPECT_NE(out.find("S= 0"), std::string::npos) << c.what << out << f.lines();
        EXPECT_EQ(e2e::read_file(f.dir + "/GRP.TXT"), crlf(joined(kGroupHeading, c.body))) << c.what;
    }
}

}  // namespace

namespace {

// The detail lines of a report file: those between the rule under the
// headings and the record count, trailing blanks gone.
std::vector<std::string> detail_lines(const std::string& text) {
    std::vector<std::string> out;
    bool in = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 2;
        if (line == kRule) {
            in = true;
            continue;
        }
        if (line.rfind(" Records listed:", 0) == 0) break;
        if (in) out.push_back(line);
    }
    return out;
}

// Which customers a selection lets through, and in which order.
TEST(QueryReport, Selections) {
    struct Case {
        std::string query;
        std::string rest;   // the block after byte 68
        std::vector<std::string> lines;
    };
    const std::string upper = "FILL$(0,59),\"N\",FILL$(0)";
    const std::vector<Case> cases = {
        {"LIST NAME FROM CUSTOMER WHERE (CITY = <34>HULL<34> OR CITY = <34>YORK<34>) AND AMOUNT > 100", "FILL$(0)",
         {"  SMITH", "  JONES"}},
        {"LIST NAME FROM CUSTOMER WHERE CITY = <34>HULL<34> OR (CITY = <34>YORK<34> AND AMOUNT < 100)", "FILL$(0)",
         {"  SMITH", "  BROWN", "  WHITE"}},
        {"LIST NAME FROM CUSTOMER WHERE NAME LIKE <34>J_N%<34>", "FILL$(0)", {"  JONES"}},
        {"LIST NAME FROM CUSTOMER WHERE NAME LIKE <34>%H%<34> SORT BY NAME DES", "FILL$(0)", {"  WHITE", "  SMITH"}},
        {"LIST NAME FROM CUSTOMER WHERE NAME LIKE <34>j%<34>", "FILL$(0)", {}},
        {"LIST NAME FROM CUSTOMER WHERE NAME LIKE <34>j%<34>", upper, {"  JONES"}},
        {"LIST NAME FROM CUSTOMER WHERE CITY = <34>york<34>", upper, {"  JONES", "  WHITE"}},
        {"LIST NAME AMOUNT FROM CUSTOMER WHERE CUSTNO >= <34>000002<34> AND CUSTNO < <34>000004<34>", "FILL$(0)",
         {"  JONES                   1200.00", "  BROWN                      0.75"}},
        {"LIST NAME FROM CUSTOMER SORT BY CITY DES, NAME", "FILL$(0)",
         {"  JONES", "  WHITE", "  ADAMS", "  BROWN", "  SMITH"}},
    };
    for (const Case& c : cases) {
        Fixture f;
        Kelm k(env_of(f), {}, f.dir);
        ASSERT_TRUE(k.ready());
        const std::string out = run_query(k, c.query, block("SEL.TXT", 60, c.rest));
        EXPECT_NE(out.find("S= 0"), std::string::npos) << c.query << out << f.lines();
        EXPECT_EQ(detail_lines(e2e::read_file(f.dir + "/SEL.TXT")), c.lines) << c.query << "\n" << f.lines();
    }
}

}  // namespace

namespace {

// Page length 8: a form feed and the heading again with "Sheet:    2"; byte
// 131 "N" keeps everything on one page; a record limit of 2 stops after two.
TEST(QueryReport, PagesAndLimits) {
    const std::string query = "LIST NAME FROM CUSTOMER";
    {
        Fixture f;
        Kelm k(env_of(f), {}, f.dir);
        ASSERT_TRUE(k.ready());
        run_query(k, query, block("PAGE.TXT", 8));
        const std::string text = e2e::read_file(f.dir + "/PAGE.TXT");
        EXPECT_NE(text.find("\r\n\fOwner: TEST"), std::string::npos) << text;
        EXPECT_NE(text.find("Sheet:    2\r\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("Sheet:    3"), std::string::npos) << text;
    }
    {
        Fixture f;
        Kelm k(env_of(f), {}, f.dir);
        ASSERT_TRUE(k.ready());
        run_query(k, query, block("PAGE.TXT", 8, "FILL$(0,62),\"N\",FILL$(0)"));
        const std::string text = e2e::read_file(f.dir + "/PAGE.TXT");
        EXPECT_EQ(text.find('\f'), std::string::npos) << text;
        EXPECT_EQ(detail_lines(text).size(), 5u) << text;
    }
    {
        Fixture f;
        Kelm k(env_of(f), {}, f.dir);
        ASSERT_TRUE(k.ready());
        std::string b = block("LIM.TXT");
        b.replace(b.find("FILL$(0,4)"), 10, "CHR$(0,2),CHR$(2,2)");
        run_query(k, query, b);
        EXPECT_EQ(detail_lines(e2e::read_file(f.dir + "/LIM.TXT")),
                  (std::vector<std::string>{"  SMITH", "  JONES"}));
    }
}

// An existing output file stops the run with the message and stays as it was.
TEST(QueryReport, AnExistingOutputFileIsKept) {
    Fixture f;
    e2e::write_file(f.dir + "/OLD.TXT", "keep me\n");
    Kelm k(env_of(f), {}, f.dir);
    ASSERT_TRUE(k.ready());
    const std::string out = run_query(k, "LIST NAME FROM CUSTOMER", block("OLD.TXT"));
    EXPECT_NE(out.find("Output file already exists"), std::string::npos) << out;
    EXPECT_EQ(e2e::read_file(f.dir + "/OLD.TXT"), "keep me\n");
}

// To the terminal: the banner, the lines, and with nothing selected the message.
TEST(QueryReport, ToTheTerminal) {
    Fixture f;
    e2e::Env env = env_of(f);
    env.erase("RPQMSG");
    Kelm k(env, {}, f.dir);
    ASSERT_TRUE(k.ready());
    k.lines({"10 RPQ (\"LIST NAME CITY FROM CUSTOMER WHERE CITY = <34>YORK<34>\",\"\",S)", "20 PRINT \"S=\";S"});
    k.s().type_line("RUN");
    EXPECT_TRUE(k.s().wait_for("F10 to Exit", 15000)) << k.s().screen_text();
    const std::string shown = k.s().screen_text();
    EXPECT_NE(shown.find("****** Query running ******"), std::string::npos) << shown;
    EXPECT_NE(shown.find("JONES"), std::string::npos) << shown;
    EXPECT_NE(shown.find("WHITE"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("SMITH"), std::string::npos) << shown;
    k.s().settle(300, 3000);
    k.s().write("\x1bOP");
    EXPECT_TRUE(k.s().wait_for("S= 0", 15000)) << k.s().screen_text();
    k.s().settle(300, 3000);
    k.s().write("\x15");
    k.s().settle(300, 3000);
    k.s().take_text();
    k.lines({"10 RPQ (\"LIST NAME FROM CUSTOMER WHERE CITY = <34>NOWHERE<34>\",\"\",S)"});
    k.s().type_line("RUN");
    EXPECT_TRUE(k.s().wait_for("F10 to Exit", 15000)) << k.s().screen_text();
    EXPECT_NE(k.s().screen_text().find("No records selected"), std::string::npos) << k.s().screen_text();
}

}  // namespace

namespace {

// One to Many: each customer's orders under it (a customer without orders
// prints once with blank order fields; the value prints through its edit
// mask); Many to One: each order's customer, a missing one blank.
TEST(QueryReport, Connects) {
    struct Case {
        std::string query;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"LIST NAME ORDNO VALUE FROM CUSTOMER ORDERS WHERE CITY = <34>HULL<34>",
         {"  SMITH                O1           $   10.00", "  SMITH                O3           $   20.00",
          "  BROWN                             $    0.00"}},
        {"LIST ORDNO NAME FROM ORDERS CUSTOMER",
         {"  O1           SMITH", "  O2           JONES", "  O3           SMITH", "  O4"}},
    };
    for (const Case& c : cases) {
        Fixture f;
        Kelm k(env_of(f), {}, f.dir);
        ASSERT_TRUE(k.ready());
        const std::string out = run_query(k, c.query, block("LINKS.TXT"));
        EXPECT_NE(out.find("S= 0"), std::string::npos) << c.query << out << f.lines();
        EXPECT_EQ(detail_lines(e2e::read_file(f.dir + "/LINKS.TXT")), c.lines) << c.query << "\n" << out << e2e::read_file(f.dir + "/LINKS.TXT") << f.lines();
    }
}

}  // namespace

namespace {

// Data interchange: quoted trimmed texts, zero-filled numbers, the separator
// and line end of the block, no heading and no totals; the descending sort on
// a signed number goes through the work file.
TEST(QueryReport, DataInterchangeFile) {
    Fixture f;
    Kelm k(env_of(f), {}, f.dir);
    ASSERT_TRUE(k.ready());
    const std::string rest = "CHR$(0,2),CHR$(1,1),CHR$(44,1),FILL$(0,9),CHR$(13,1),CHR$(10,1),FILL$(0,8),CHR$(34,1),"
                             "FILL$(0,22),\"Y\",FILL$(0)";
    const std::string out =
        run_query(k, "LIST NAME AMOUNT FROM CUSTOMER WHERE NAME LIKE <34>J%<34> OR AMOUNT < 100 SORT BY AMOUNT DES",
                  block("OUT2.CSV", 60, rest));
    EXPECT_NE(out.find("S= 0"), std::string::npos) << out << f.lines();
    EXPECT_EQ(e2e::read_file(f.dir + "/OUT2.CSV"),
              "\"JONES\",0001200.00\r\n\"WHITE\",0000000.99\r\n\"BROWN\",0000000.75\r\n")
        << f.lines();
}

}  // namespace

namespace {

std::string slot_of(Kelm& k) {
    const std::string out = k.line("PRINT \"<\";SYS(9);\">\"");
    std::string digits;
    for (size_t i = out.find('<'); i != std::string::npos && i < out.size() && out[i] != '>'; ++i)
        if (out[i] >= '0' && out[i] <= '9') digits += out[i];
    return digits;
}

// A work file left behind (or a link planted at its name) changes nothing:
// the report holds only this run's records, the link's target is untouched,
// and no work file is left.
TEST(QueryReport, TheWorkFileIsFresh) {
    for (const bool link : {false, true}) {
        Fixture f;
        Kelm k(env_of(f), {}, f.dir);
        ASSERT_TRUE(k.ready());
        const std::string work = f.dir + "/QJLSWF." + slot_of(k);
        if (link) {
            e2e::write_file(f.dir + "/victim", "untouched");
            ASSERT_EQ(::symlink((f.dir + "/victim").c_str(), work.c_str()), 0);
        } else {
            e2e::write_file(work, std::string(10240, 'Z'));
        }
        const std::string out = run_query(k, "LIST NAME FROM CUSTOMER WHERE AMOUNT > 100 SORT BY CITY", block("W.TXT"));
        EXPECT_NE(out.find("S= 0"), std::string::npos) << out << f.lines();
        EXPECT_EQ(detail_lines(e2e::read_file(f.dir + "/W.TXT")),
                  (std::vector<std::string>{"  SMITH", "  ADAMS", "  JONES"}));
        std::error_code ec;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(work, ec)));
        if (link) {
            EXPECT_EQ(e2e::read_file(f.dir + "/victim"), "untouched");
        }
    }
}

}  // namespace

namespace {

// A mail merge: the template once per record, its markers the columns in
// order, keywords for the date and the user, an empty template line a blank
// line, an apostrophe an apostrophe; the date takes its 11 places.
TEST(QueryReport, MailMerge) {
    Fixture f;
    e2e::write_file(f.dir + "/LETTER", "Dear <NAME>,\n\nYou live in <CITY>; it's <!DATE>.\n<!USER>\n");
    Kelm k(env_of(f), {}, f.dir);
    ASSERT_TRUE(k.ready());
    const std::string out = run_query(k, "LIST FROM CUSTOMER WHERE CITY = <34>YORK<34>",
                                      block("MAIL.TXT", 60, "FILL$(0,24),\"LETTER\",FILL$(0)"));
    EXPECT_NE(out.find("S= 0"), std::string::npos) << out << f.lines();
    EXPECT_EQ(e2e::read_file(f.dir + "/MAIL.TXT"),
              "\fDear JONES,\r\n\r\nYou live in YORK; it's 01-Jan-70  .\r\nTEST\r\n"
              "\fDear WHITE,\r\n\r\nYou live in YORK; it's 01-Jan-70  .\r\nTEST\r\n")
        << f.lines();
}

}  // namespace

namespace {

// A layout stored by RPQCHK and printed by REPORT: the stored heading lines
// (user, title, date, sheet), the column headings, the detail lines, the
// grand total lines with the record count, and the page filled to its end.
TEST(QueryReport, AStoredLayout) {
    Fixture f;
    Kelm k(env_of(f), {}, f.dir);
    ASSERT_TRUE(k.ready());
    k.lines({"DIM R$(14)", "R$=\"MYREP\",FILL$(0,5),CHR$(0),CHR$(0),CHR$(0),CHR$(80)", "S=2"});
    EXPECT_NE(k.line("RPQCHK (\"LIST NAME CITY FROM CUSTOMER\",\"\",S,R$) \\ PRINT \"<\";S;\">\"").find("< 0 >"),
              std::string::npos);
    const std::string out =
        run_query(k, "LIST REPORT MYREP FROM CUSTOMER WHERE CITY = <34>YORK<34>", block("REP.TXT"));
    EXPECT_NE(out.find("S= 0"), std::string::npos) << out << f.lines();
    const std::string rule80(80, '-');
    std::vector<std::string> expected = {rule80,
                                         "Owner: TEST       Report of Customer master                  Today: 01-Jan-70",
                                         "                                                             Sheet:    1",
                                         "  Name                 City",
                                         rule80,
                                         "  JONES                YORK",
                                         "  WHITE                YORK",
                                         rule80,
                                         "",
                                         rule80,
                                         " Records listed:      2"};
    // The page footer fills the page (60 lines) with blank lines.
    expected.resize(60, "");
    EXPECT_EQ(e2e::read_file(f.dir + "/REP.TXT"), crlf(expected)) << f.lines();
}

// A stored layout's item attributes on the terminal: the name shown with the
// codes of bit 1 around it, the amount with those of bit 4.
TEST(QueryReport, StoredLayoutAttributes) {
    Fixture f;
    e2e::Env env = env_of(f);
    env.erase("RPQMSG");
    Kelm k(env, {}, f.dir);
    ASSERT_TRUE(k.ready());
    k.lines({"DIM R$(14)", "R$=\"MYREP\",FILL$(0,5),CHR$(0),CHR$(0),CHR$(0),CHR$(80)", "S=2"});
    EXPECT_NE(k.line("RPQCHK (\"LIST NAME AMOUNT FROM CUSTOMER\",\"\",S,R$) \\ PRINT \"<\";S;\">\"").find("< 0 >"),
              std::string::npos);
    // The layout's items in the dictionary: bytes 71 (attributes) and 75 (when negative).
    int patched = 0;
    for (const auto& entry : std::filesystem::directory_iterator(f.dir)) {
        std::string data = e2e::read_file(entry.path().string());
        const std::string head = "REPIMYREP";
        for (size_t at = data.find(head); at != std::string::npos; at = data.find(head, at + 1)) {
            const size_t r = at - 4;
            if (r + 92 > data.size()) continue;
            std::string field = data.substr(r + 26, 18);
            field.resize(field.find_first_of(std::string(" \0", 2)) == std::string::npos ? field.size()
                                                                                       : field.find_first_of(std::string(" \0", 2)));
            uint8_t b[4];
            if (field == "NAME") {
                store_be32(b, 1);
                data.replace(r + 71, 4, reinterpret_cast<char*>(b), 4);
                data.replace(r + 75, 4, reinterpret_cast<char*>(b), 4);
            } else if (field == "AMOUNT") {
                store_be32(b, 4);
                data.replace(r + 71, 4, reinterpret_cast<char*>(b), 4);
                data.replace(r + 75, 4, reinterpret_cast<char*>(b), 4);
            } else {
                continue;
            }
            ++patched;
        }
        if (patched) {
            e2e::write_file(entry.path().string(), data);
            break;
        }
    }
    ASSERT_EQ(patched, 2) << [&] {
        std::string names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(f.dir)) {
            const std::string data = e2e::read_file(entry.path().string());
            names += entry.path().string() + " " + std::to_string(data.find("REPI")) + "\n";
        }
        return names;
    }();
    k.lines({"10 RPQ (\"LIST REPORT MYREP FROM CUSTOMER WHERE CITY = <34>YORK<34>\",\"\",S)", "20 PRINT \"S=\";S"});
    k.s().type_line("RUN");
    EXPECT_TRUE(k.s().wait_for("F10 to Exit", 15000)) << k.s().screen_text() << f.lines();
    const std::string shown = k.s().screen_text();
    EXPECT_NE(shown.find("JONES"), std::string::npos) << shown;
    const std::string lines = f.lines();
    EXPECT_NE(lines.find("PRINT USING QJL2$,\"<22>\",QJ_A001$,\"<2>\",\"<14>\",QJ_A0022,\"<15>\"\n"), std::string::npos)
        << lines;
    k.s().settle(300, 3000);
    k.s().write("\x1bOP");
}

}  // namespace

namespace {

// Minimum and maximum start from each group's first value, AVE divides by the
// group's records, a query variable is computed per record, and a thirteenth
// group key is refused (the break mask holds twelve).
TEST(QueryReport, TotalsAndVariables) {
    {
        Fixture f;
        Kelm k(env_of(f), {}, f.dir);
        ASSERT_TRUE(k.ready());
        const std::string out = run_query(k, "LIST CITY MIN AMOUNT MAX AMOUNT AVE AMOUNT FROM CUSTOMER GROUP BY CITY",
                                          block("MM.TXT", 60, "FILL$(0)"));
        EXPECT_NE(out.find("S= 0"), std::string::npos) << out << f.lines();
        // The text with each run of blanks as one.
        std::string text;
        for (char c : e2e::read_file(f.dir + "/MM.TXT"))
            if (c != ' ' || text.empty() || text.back() != ' ') text += c;
        // HULL: 250.00 and 0.75; LEEDS one record; YORK: 1200.00 and 0.99; all: 0.75 and 1200.00.
        EXPECT_NE(text.find("\r\n 0.75 250.00 125.37\r\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\r\n 150.50 150.50 150.50\r\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\r\n 0.99 1200.00 600.49\r\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\r\n 0.75 1200.00 320.44\r\n"), std::string::npos) << text;
        EXPECT_NE(text.find(" City MIN(Amount) MAX(Amount) AVE(Amount)\r\n"), std::string::npos) << text;
    }
    {
        Fixture f;
        Kelm k(env_of(f), {}, f.dir);
        ASSERT_TRUE(k.ready());
        const std::string out = run_query(k, "LIST NAME DOUBLE FROM CUSTOMER WHERE CITY = <34>LEEDS<34>", block("V.TXT"));
        EXPECT_NE(out.find("S= 0"), std::string::npos) << out << f.lines();
        EXPECT_EQ(detail_lines(e2e::read_file(f.dir + "/V.TXT")),
                  (std::vector<std::string>{"  ADAMS                          301.00"}))
            << f.lines();
    }
    {
        Fixture f;
        Kelm k(env_of(f), {}, f.dir);
        ASSERT_TRUE(k.ready());
        std::string keys = "CUSTNO";
        for (int i = 0; i < 12; ++i) keys += i % 2 ? ", NAME" : ", CITY";
        const std::string out = run_query(k, "LIST AMOUNT FROM CUSTOMER GROUP BY " + keys, block("G.TXT"));
        EXPECT_NE(out.find("S= 383"), std::string::npos) << out;
    }
}

}  // namespace

namespace {

// With a graphical client a download name holding a quote, a bracket or a
// semicolon is refused before anything runs (it would change the client's
// command): status 388 and no output file.
TEST(QueryReport, DownloadNamesAreChecked) {
    Fixture f;
    e2e::Options o = e2e::kelm_options(env_of(f), f.dir);
    peers::GuiPeer::Options go;
    go.argv = {o.argv[0], "-G"};
    go.env = o.env;
    go.env["KELMGUIWAIT"] = "2";
    if (!go.env.count("PATH")) go.env["PATH"] = "/usr/bin:/bin";
    if (!go.env.count("HOME")) go.env["HOME"] = f.dir;
    go.cwd = f.dir;
    peers::GuiPeer p(go);
    ASSERT_TRUE(p.wait_text("* "));
    // Download byte 114 "Y".
    p.type("10 DIM B$(256)\r");
    ASSERT_TRUE(p.wait_text("* "));
    p.type("20 " + block("A;B.TXT", 60, "FILL$(0,45),\"Y\",FILL$(0)") + "\r");
    ASSERT_TRUE(p.wait_text("* "));
    p.type("30 RPQ (\"LIST NAME FROM CUSTOMER\",B$,S) \\ PRINT \"S=\";S\r");
    ASSERT_TRUE(p.wait_text("* "));
    p.type("RUN\r");
    EXPECT_TRUE(p.wait_text("S= 388")) << f.lines();
    EXPECT_FALSE(std::filesystem::exists(f.dir + "/A;B.TXT"));
}

}  // namespace

namespace {

// A total with OF summarises: one line per city with the city (its break copy)
// and its sum, then the grand total; a part of a field (its first letter) is a
// column of its own.
TEST(QueryReport, SummaryAndPartFields) {
    {
        Fixture f;
        Kelm k(env_of(f), {}, f.dir);
        ASSERT_TRUE(k.ready());
        const std::string out = run_query(k, "LIST CITY SUM OF AMOUNT FROM CUSTOMER GROUP BY CITY", block("SUM.TXT"));
        EXPECT_NE(out.find("S= 0"), std::string::npos) << out << f.lines();
        EXPECT_EQ(detail_lines(e2e::read_file(f.dir + "/SUM.TXT")),
                  (std::vector<std::string>{"  HULL                  250.75", "  LEEDS                 150.50",
                                            "  YORK                 1200.99", "                       1602.24"}))
            << e2e::read_file(f.dir + "/SUM.TXT") << f.lines();
    }
    {
        // A condition on the group's sum keeps only the groups that pass it,
        // and the grand total counts only theirs.
        Fixture f;
        Kelm k(env_of(f), {}, f.dir);
        ASSERT_TRUE(k.ready());
        const std::string out = run_query(
            k, "LIST CITY SUM OF AMOUNT FROM CUSTOMER WHERE SUM OF AMOUNT > 20000 GROUP BY CITY", block("Z.TXT"));
        EXPECT_NE(out.find("S= 0"), std::string::npos) << out << f.lines();
        const std::string text = e2e::read_file(f.dir + "/Z.TXT");
        EXPECT_EQ(detail_lines(text), (std::vector<std::string>{"  HULL                  250.75",
                                                                "  YORK                 1200.99",
                                                                "                       1451.74"}))
            << text << f.lines();
        EXPECT_NE(text.find(" Records listed:     4\r\n"), std::string::npos) << text;
    }
    {
        Fixture f;
        Kelm k(env_of(f), {}, f.dir);
        ASSERT_TRUE(k.ready());
        const std::string out = run_query(k, "LIST CITYINIT NAME FROM CUSTOMER WHERE CITYINIT = <34>Y<34>", block("P.TXT"));
        EXPECT_NE(out.find("S= 0"), std::string::npos) << out << f.lines();
        EXPECT_EQ(detail_lines(e2e::read_file(f.dir + "/P.TXT")),
                  (std::vector<std::string>{"  Y                        JONES", "  Y                        WHITE"}))
            << e2e::read_file(f.dir + "/P.TXT") << f.lines();
    }
}

}  // namespace

namespace {

// Keyed-record output without key columns: each record's columns in their
// stored widths, one after the other, nothing else.
TEST(QueryReport, KeyedRecordOutput) {
    Fixture f;
    Kelm k(env_of(f), {}, f.dir);
    ASSERT_TRUE(k.ready());
    const std::string out = run_query(k, "LIST CUSTNO AMOUNT FROM CUSTOMER WHERE CITY = <34>YORK<34>",
                                      block("REC.DAT", 60, "CHR$(0,2),CHR$(2,1),FILL$(0)"));
    EXPECT_NE(out.find("S= 0"), std::string::npos) << out << f.lines();
    auto be32 = [](uint32_t v) {
        uint8_t b[4];
        store_be32(b, v);
        return std::string(reinterpret_cast<char*>(b), 4);
    };
    EXPECT_EQ(e2e::read_file(f.dir + "/REC.DAT"), "000002" + be32(120000) + "000005" + be32(99)) << f.lines();
}

// Keyed-record output keyed by its first column: the data file holds a header
// record (the record count at byte 6) and each record after a two-byte mark at
// its number; the index file beside it finds each record by its key.
TEST(QueryReport, KeyedRecordOutputWithKeys) {
    Fixture f;
    Kelm k(env_of(f), {}, f.dir);
    ASSERT_TRUE(k.ready());
    const std::string out =
        run_query(k, "LIST CUSTNO AMOUNT FROM CUSTOMER WHERE CITY = <34>YORK<34>",
                  block("REC.DAT", 60, "CHR$(0,2),CHR$(2,1),FILL$(0,44),CHR$(1,1),FILL$(0)"));
    EXPECT_NE(out.find("S= 0"), std::string::npos) << out << f.lines();
    auto be32 = [](uint32_t v) {
        uint8_t b[4];
        store_be32(b, v);
        return std::string(reinterpret_cast<char*>(b), 4);
    };
    const std::string head = std::string("\xff\xfe\xff\xff\xff\xff", 6) + be32(2) + std::string(2, '\0');
    const std::string mark("\0\1", 2);
    EXPECT_EQ(e2e::read_file(f.dir + "/REC.DAT"),
              head + mark + "000002" + be32(120000) + mark + "000005" + be32(99))
        << f.lines();
    // Each key leads to its record's number.
    k.line("NEW");
    k.lines({"10 DIM K$(6),C$(544),S$(18)", "20 OPEN FILE(5,5)\"REC.DATX\"",
             "30 S$=CHR$(0),CHR$(5),CHR$(0),CHR$(0),CHR$(0),CHR$(0),CHR$(0),CHR$(0),\"REC.DATX  \"",
             "40 FOR I=1 TO 3", "50 READ K$", "60 KFIND K$,C$,S$,V", "70 PRINT \"K\";I;V", "80 NEXT I",
             "90 DATA \"000005\",\"000002\",\"000003\""});
    const std::string found = k.line("RUN");
    EXPECT_NE(found.find("K 1  2"), std::string::npos) << found;
    EXPECT_NE(found.find("K 2  1"), std::string::npos) << found;
    EXPECT_EQ(found.find("K 3  3"), std::string::npos) << found;
}

}  // namespace

namespace {

// A date column shown day first, and a date constant in the selection read
// under BBDATEWINDOW=1950 ("00" is 2000).
TEST(QueryReport, DatesUnderTheWindow) {
    Fixture f;
    e2e::Env env = env_of(f);
    env["BBDATEWINDOW"] = "1950";
    Kelm k(env, {}, f.dir);
    ASSERT_TRUE(k.ready());
    const std::string out = run_query(k, "LIST ORDNO ORDDATE FROM ORDERS WHERE ORDDATE >= 01/01/00", block("D.TXT"));
    EXPECT_NE(out.find("S= 0"), std::string::npos) << out << f.lines();
    EXPECT_EQ(detail_lines(e2e::read_file(f.dir + "/D.TXT")),
              (std::vector<std::string>{"  O1           15/01/2024", "  O3           01/01/2000"}))
        << e2e::read_file(f.dir + "/D.TXT") << f.lines();
}

}  // namespace

namespace {

// Byte 69 = 255 reads the file without its index, so SORT BY NAME goes through
// the work file: names that share their first eight characters still sort, as
// the key compares bytes.
TEST(QueryReport, SortedTextKeysCompareEveryByte) {
    const std::vector<Customer> customers = {
        {"000001", "ABCDEFGHZ", "HULL", 1}, {"000002", "ABCDEFGHA", "HULL", 2}, {"000003", "ABCDEFGHM", "HULL", 3},
        {"000004", "ABC", "HULL", 4},
    };
    Fixture f(customers);
    Kelm k(env_of(f), {}, f.dir);
    ASSERT_TRUE(k.ready());
    const std::string out = run_query(k, "LIST NAME FROM CUSTOMER SORT BY NAME", block("S.TXT", 60, "CHR$(255,1),FILL$(0)"));
    EXPECT_NE(out.find("S= 0"), std::string::npos) << out << f.lines();
    EXPECT_EQ(detail_lines(e2e::read_file(f.dir + "/S.TXT")),
              (std::vector<std::string>{"  ABC", "  ABCDEFGHA", "  ABCDEFGHM", "  ABCDEFGHZ"}))
        << out << e2e::read_file(f.dir + "/S.TXT") << f.lines();
}

}  // namespace

namespace {

// A packed price and a zoned quantity read through their conversions.
TEST(QueryReport, PackedAndZonedFields) {
    Fixture f;
    Kelm k(env_of(f), {}, f.dir);
    ASSERT_TRUE(k.ready());
    const std::string out = run_query(k, "LIST PRODNO PRICE QTY FROM PRODUCT", block("PZ.TXT"));
    EXPECT_NE(out.find("S= 0"), std::string::npos) << out << f.lines();
    EXPECT_EQ(detail_lines(e2e::read_file(f.dir + "/PZ.TXT")),
              (std::vector<std::string>{"  P1      1234.56       42", "  P2        -9.99        7"}))
        << e2e::read_file(f.dir + "/PZ.TXT") << f.lines();
}

}  // namespace

namespace {

// A fixed occurrence of a repeating field: the second and third telephone
// numbers of each customer in HULL.
TEST(QueryReport, RepeatingFieldOccurrences) {
    Fixture f;
    Kelm k(env_of(f), {}, f.dir);
    ASSERT_TRUE(k.ready());
    const std::string out =
        run_query(k, "LIST NAME PHONE:2 PHONE:3 FROM CUSTOMER WHERE CITY = <34>HULL<34>", block("PH.TXT"));
    EXPECT_NE(out.find("S= 0"), std::string::npos) << out << f.lines();
    EXPECT_EQ(detail_lines(e2e::read_file(f.dir + "/PH.TXT")),
              (std::vector<std::string>{"  SMITH                12222     13333", "  BROWN                32222     33333"}))
        << e2e::read_file(f.dir + "/PH.TXT") << f.lines();
}

// A repeating field named without an occurrence: one line for each of its
// occurrences.
TEST(QueryReport, OneLinePerOccurrence) {
    struct Case {
        std::string query;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"LIST NAME PHONE FROM CUSTOMER WHERE CITY = <34>HULL<34>",
         {"  SMITH                11111", "  SMITH                12222", "  SMITH                13333",
          "  BROWN                31111", "  BROWN                32222", "  BROWN                33333"}},
        // Sorted through the work file, each occurrence a record of its own.
        {"LIST NAME PHONE FROM CUSTOMER WHERE CITY = <34>HULL<34> SORT BY PHONE DES",
         {"  BROWN                33333", "  BROWN                32222", "  BROWN                31111",
          "  SMITH                13333", "  SMITH                12222", "  SMITH                11111"}},
    };
    for (const Case& c : cases) {
        Fixture f;
        Kelm k(env_of(f), {}, f.dir);
        ASSERT_TRUE(k.ready());
        const std::string out = run_query(k, c.query, block("SET.TXT"));
        EXPECT_NE(out.find("S= 0"), std::string::npos) << c.query << out << f.lines();
        EXPECT_EQ(detail_lines(e2e::read_file(f.dir + "/SET.TXT")), c.lines)
            << c.query << "\n" << e2e::read_file(f.dir + "/SET.TXT") << f.lines();
    }
}

// An occurrence held in a field of the file connected below: each order
// picks its own customer's telephone.
// The same held in a query variable, computed from the order after its read.
TEST(QueryReport, OccurrenceHeldInAField) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"PICK", {"  SMITH                O1           13333", "  SMITH                O3           12222"}},
        {"PICKBEFORE", {"  SMITH                O1           12222", "  SMITH                O3           11111"}},
    };
    for (const auto& [by, lines] : cases) {
        Fixture f;
        Kelm k(env_of(f), {}, f.dir);
        ASSERT_TRUE(k.ready());
        const std::string out = run_query(
            k, "LIST NAME ORDNO PHONE:" + by + " FROM CUSTOMER ORDERS WHERE NAME = <34>SMITH<34>", block("PICK.TXT"));
        EXPECT_NE(out.find("S= 0"), std::string::npos) << by << out << f.lines();
        EXPECT_EQ(detail_lines(e2e::read_file(f.dir + "/PICK.TXT")), lines)
            << by << "\n" << e2e::read_file(f.dir + "/PICK.TXT") << f.lines();
    }
}

}  // namespace

namespace {

// A DISTINCT column prints only when it differs from the previous record's
// value.
TEST(QueryReport, DistinctColumn) {
    Fixture f;
    Kelm k(env_of(f), {}, f.dir);
    ASSERT_TRUE(k.ready());
    const std::string out = run_query(k, "LIST CITY DISTINCT NAME FROM CUSTOMER SORT BY CITY", block("DI.TXT"));
    EXPECT_NE(out.find("S= 0"), std::string::npos) << out << f.lines();
    EXPECT_EQ(detail_lines(e2e::read_file(f.dir + "/DI.TXT")),
              (std::vector<std::string>{"  HULL            SMITH", "                  BROWN", "  LEEDS           ADAMS",
                                        "  YORK            JONES", "                  WHITE"}))
        << e2e::read_file(f.dir + "/DI.TXT") << f.lines();
}

}  // namespace

namespace {

// A PRINTER destination opens "@LPT<digit><width>" through the channel layer's
// printer mapping.
TEST(QueryReport, PrinterDestination) {
    Fixture f;
    Kelm k(env_of(f), {}, f.dir);
    ASSERT_TRUE(k.ready());
    std::string b = block("PRINTER2", 60);
    b.replace(b.find("CHR$(80,2)"), 10, "CHR$(132,2)");
    k.lines({"10 DIM B$(256)", "20 " + b, "30 RPQ (\"LIST NAME FROM CUSTOMER\",B$,S)", "40 PRINT \"S=\";S"});
    k.s().type_line("RUN");
    k.s().settle(500, 5000);
    k.s().write("\r");
    k.s().settle(300, 3000);
    EXPECT_NE(f.lines().find("54900 LET QJL1$=\"@LPT2132\"\n"), std::string::npos) << f.lines();
}

}  // namespace

namespace {

// On the terminal a full page waits for a key before the next one.
TEST(QueryReport, TerminalPagesPause) {
    Fixture f;
    e2e::Env env = env_of(f);
    env.erase("RPQMSG");
    Kelm k(env, {}, f.dir);
    ASSERT_TRUE(k.ready());
    k.lines({"10 DIM B$(256)", "20 " + block("TERMINAL", 8), "30 RPQ (\"LIST NAME FROM CUSTOMER\",B$,S)"});
    k.s().type_line("RUN");
    EXPECT_TRUE(k.s().wait_for("F10 to Exit", 15000)) << k.s().screen_text();
    k.s().settle(300, 3000);
    EXPECT_NE(k.s().screen_text().find("SMITH"), std::string::npos) << k.s().screen_text();
    EXPECT_EQ(k.s().screen_text().find("JONES"), std::string::npos) << k.s().screen_text();
    k.s().write("\x1bOP");
    EXPECT_TRUE(k.s().wait_for("JONES", 15000)) << k.s().screen_text();
    EXPECT_NE(k.s().screen_text().find("Sheet:    2"), std::string::npos) << k.s().screen_text();
}

}  // namespace

namespace {

// A percentage column: the group's and the report's share of the base (here
// an amount over its double, 50 per cent).
TEST(QueryReport, PercentageColumn) {
    Fixture f;
    Kelm k(env_of(f), {}, f.dir);
    ASSERT_TRUE(k.ready());
    const std::string out = run_query(k, "LIST CITY PCT AMOUNT % DOUBLE FROM CUSTOMER GROUP BY CITY", block("PC.TXT"));
    EXPECT_NE(out.find("S= 0"), std::string::npos) << out << f.lines();
    std::string text;
    for (char c : e2e::read_file(f.dir + "/PC.TXT"))
        if (c != ' ' || text.empty() || text.back() != ' ') text += c;
    size_t count = 0;
    for (size_t at = text.find("\r\n 50.00\r\n"); at != std::string::npos; at = text.find("\r\n 50.00\r\n", at + 1)) ++count;
    // Three groups and the grand total.
    EXPECT_EQ(count, 4u) << text << f.lines();
}

}  // namespace
