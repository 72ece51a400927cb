// The line emitter: lines entered into the program at the counters, the number
// and text of a rejected line, region bounds, the declaration batches and the
// KELMRPQLINES record of every entered line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>

#include "bytes.h"
#include "rpqfile.h"
#include "rpqfixture.h"
#include "rpqfunc_conv.h"
#include "rpqfunc_emit.h"
#include "rpqmain.h"
#include "rpqrepi.h"
#include "rpqhost.h"
#include "typed_line_fixture.h"
#include "ucallnew.h"
#include "ulsimple.h"

namespace {

using namespace rpq;

class QueryEmit : public TypedLineTest {
protected:
    void SetUp() override {
        TypedLineTest::SetUp();
        char tmpl[] = "/tmp/rpqemitXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        lines_ = dir_ + "/lines";
        ::setenv("KELMRPQLINES", lines_.c_str(), 1);
        ::unsetenv("BBUNIDEV");
        emit_reset();
    }
    void TearDown() override {
        gen().reset();
        if (in_dir_) {
            EXPECT_EQ(::chdir(old_), 0);
        }
        query_host().delete_lines(50000, 59999);
        ::unsetenv("KELMRPQLINES");
        std::filesystem::remove_all(dir_);
        TypedLineTest::TearDown();
    }
    std::string recorded() {
        std::ifstream in(lines_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Writes the dictionary into the test's directory, works there, and runs the
    // front end on the query: false (with a failure) when it raised.
    bool analyse(const std::string& query, const rpqfix::Dictionary& d = rpqfix::standard_dictionary()) {
        EXPECT_TRUE(rpqfix::write_dictionary(dir_, d));
        if (!in_dir_) {
            EXPECT_NE(::getcwd(old_, sizeof old_), nullptr);
            EXPECT_EQ(::chdir(dir_.c_str()), 0);
            in_dir_ = true;
        }
        ::setenv("BBSQLERM", rpqfix::shipped_messages().c_str(), 1);
        gen().reset();
        set_block(nullptr, 0);
        const RpqRaise e = failure([&] { front_end(query); });
        EXPECT_EQ(e.number, 0) << e.category << "/" << e.place << " " << e.text;
        return e.number == 0;
    }
    // The CALL names of the generated lines: the packages registered at start-up.
    static void register_packages() {
        int id = 0;
        char first = 0;
        if (uCALLnew_find_function("WHIDE", &id, 0, &first) == 0) uCALLnew_run_package_inits();
        if (uCALLnew_find_function("RPQIC", &id, 0, &first) == 0) RPQmain_register_package();
        uCALLnew_install_hooks();
    }
    RpqRaise failure(const std::function<void()>& f) {
        try {
            f();
        } catch (const RpqRaise& e) {
            return e;
        }
        return RpqRaise{0, 0, 0, {}};
    }
    std::string dir_, lines_;
    char old_[4096] = {};
    bool in_dir_ = false;
};

TEST_F(QueryEmit, LinesGoIntoTheProgramAtTheirCounters) {
    ASSERT_NE(query_host().enter_line, nullptr);
    emit_region(51000, 52500);
    emit_gosub(58100);
    emit_goto(59000);
    emit_at(58003, "LET QJL2$=\"x\"");
    emit_close("QJC10", true);
    EXPECT_EQ(emitter().current, 51002);
    EXPECT_EQ(emitter().end_counter, 59021);
    for (int n : {51000, 51001, 58003, 59020}) EXPECT_GE(uLSIMPLE_find_line(n), 0) << n;
    EXPECT_EQ(recorded(),
              "51000 GOSUB 58100\n51001 GOTO 59000\n58003 LET QJL2$=\"x\"\n"
              "59020 IF QJC10>=0 THEN IF GPOS(QJC10)<>-1 THEN CLOSE FILE(QJC10)\n");
}

TEST_F(QueryEmit, ARejectedLineGivesTheNumberAfterIt) {
    emit_region(51000, 52500);
    emitter().current = 51005;
    const RpqRaise e = failure([] { emit("LET QJX=+*"); });
    EXPECT_EQ(e.number, 51006);
    EXPECT_EQ(e.category, 2);
    EXPECT_EQ(e.place, 29);
    EXPECT_EQ(e.text, " QJX=+*");
    // A region that reaches the next one's first line is refused.
    emit_region(52598, 52600);
    emit_rem();
    emit_rem();
    const RpqRaise full = failure([] { emit_rem(); });
    EXPECT_EQ(full.number, 52600);
    EXPECT_EQ(full.place, 28);
}

TEST_F(QueryEmit, BatchesAreEnteredPastAHundredCharacters) {
    emit_region(50000, 51000);
    // The item that passes 100 characters closes the line; the next starts a new one.
    for (int i = 0; i < 9; ++i) batch_dim("", "QJ_A00" + std::to_string(i), "", 20);
    flush_batches();
    const std::string text = recorded();
    EXPECT_EQ(text,
              "50000 DIM  QJ_A000$(20),QJ_A001$(20),QJ_A002$(20),QJ_A003$(20),QJ_A004$(20),QJ_A005$(20),QJ_A006$(20),"
              "QJ_A007$(20)\n"
              "59020 DIM  QJ_A000$(0),QJ_A001$(0),QJ_A002$(0),QJ_A003$(0),QJ_A004$(0),QJ_A005$(0),QJ_A006$(0),"
              "QJ_A007$(0)\n"
              "50001 DIM  QJ_A008$(20)\n59021 DIM  QJ_A008$(0)\n");
    FieldInfo f;
    f.type = 4;
    f.decimals = 2;
    declare_field("", f, "QJ_A0042");
    f.type = 29;
    f.decimals = 0;
    declare_field("B", f, "QJ_A005");
    flush_batches();
    EXPECT_NE(recorded().find("50002 LET  QJ_A0042 ,BQJ_A005 ,BQJ_A005R =0\n50003 $NUMERIC  QJ_A0042(4.2)\n"),
              std::string::npos)
        << recorded();
    EXPECT_EQ(literal_text("a\"b\tc"), "a<34>b<9>c");
}

}  // namespace


namespace {

// Every line of the stock as the translator sees it: the lines it refuses.
TEST_F(QueryEmit, EveryStockLineIsAccepted) {
    register_packages();
    std::vector<std::string> refused;
    for (uint16_t n : stock_numbers()) {
        // The relational logon's names come with the relational package.
        if (std::string(stock_text(n)).find("_LOGON") != std::string::npos) continue;
        try {
            emit_at(n, stock_text(n));
        } catch (const RpqRaise& e) {
            refused.push_back(std::to_string(n) + " " + stock_text(n));
        }
    }
    std::string all;
    for (const std::string& r : refused) all += r + "\n";
    EXPECT_TRUE(refused.empty()) << refused.size() << " refused:\n" << all;
}

}  // namespace


namespace {

struct ConversionCase {
    int type;
    int32_t decimals;
    char sign;
    int32_t window;
    bool read;
    std::string expected;   // the lines after 51000, one per line
    const char* why;
};

TEST_F(QueryEmit, ConversionLinesOfTheFieldTypes) {
    register_packages();
    const std::string n = "QJ_A001";
    const std::vector<ConversionCase> cases = {
        {12, 2, 0, 0, true,
         "LET QJL2$=FILL$(0)\n_RPQIC (QJ_A001$, \"O 1\", QJL2$)\nUNPACK \"P\",QJL2$[1,8],QJ_A001\n",
         "packed, unpacked straight"},
        {15, 2, 'T', 0, true,
         "LET QJL2$=FILL$(0)\n_RPQIC (QJ_A001$, \"DT1\", QJL2$)\n$NUMERIC QJ0 (0.0)\nUNPACK \"P\",QJL2$[1,8],QJ0\n"
         "LET QJ_A001=QJ0/10^2\n",
         "zoned with decimals goes through QJ0"},
        {21, 0, 0, 1950, true,
         "IF QJ_A001>0 THEN IF QJ_A001/10000 < 50 THEN QJ_A001=QJ_A001+20000000 ELSE QJ_A001=QJ_A001+19000000\n",
         "year first under a window"},
        {21, 0, 0, 0, true, "", "no window, no century line"},
        {30, 0, ' ', 0, true,
         "LET QJL2$=FILL$(0)\n_RPQIC (QJ_A001$, \"D 1\", QJL2$)\nUNPACK \"P\",QJL2$[1,8],QJ_A001\n"
         "LET QJ_A001R=MOD(QJ_A001,100)*10000+MOD(QJ_A001/100,100)*100+QJ_A001/10000\n",
         "day-first zoned date and its sortable form"},
        {32, 0, ' ', 0, false, "LET QJ_A001=MOD(QJ_A001R/100,100)*10000+MOD(QJ_A001R,100)*100+QJ_A001R/10000\n",
         "month-first date back from its sortable form"},
        {16, 0, 0, 0, true, "LET QJL2$=UCM$(QJ_A001$) \\ QJ_A001$=TRUN$(QJL2$)\n", "text to convert"},
        {9, 0, 0, 0, true,
         "LET QJ_A001=(ABS(QJ_A001%)<100000)*QJ_A001%*1000000+(ABS(QJ_A001)<10000000000)*QJ_A001\n",
         "two integers combined"},
    };
    for (const ConversionCase& c : cases) {
        ::unlink(lines_.c_str());
        emit_region(51000, 52500);
        tables().date_window = c.window;
        FieldInfo f;
        f.type = c.type;
        f.decimals = c.decimals;
        try {
            emit_read_conversion(f, n, c.sign, c.read, KIND_IS);
        } catch (const RpqRaise& e) {
            ADD_FAILURE() << c.why << ": line refused, status " << e.number << " " << e.text;
        }
        std::string got, all = recorded();
        for (size_t a = 0; a < all.size();) {
            const size_t e = all.find('\n', a);
            const std::string l = all.substr(a, e - a);
            got += l.substr(l.find(' ') + 1) + "\n";
            a = e + 1;
        }
        EXPECT_EQ(got, c.expected) << c.why;
    }
    tables().date_window = 0;
    // Write conversions.
    ::unlink(lines_.c_str());
    emit_region(51000, 52500);
    FieldInfo packed;
    packed.type = 33;
    emit_write_conversion(packed, n, 'N');
    EXPECT_EQ(recorded(), "51000 LET QJL$=CHR$(QJ_A001,8) \\ QJ_A001$=FILL$(0)\n51001 _RPQIC (QJ_A001$, \"ON0\", QJL$)\n");
}

TEST_F(QueryEmit, RformLettersItemsAndBlocks) {
    const std::vector<std::tuple<int, int32_t, char, std::string>> letters = {
        {1, 1, 0, "I"},  {4, 4, 0, "L"},   {4, 4, 'N', "E"}, {4, 8, 0, "P"},  {23, 3, 0, "D"},
        {9, 6, 0, "JL"}, {20, 5, 0, "+5"}, {20, 1, 0, "+"},  {17, 20, 0, "S20"}, {17, 1, 0, "S"},
        {4, 6, 'N', "N"}, {4, 14, 0, "N"},
    };
    for (const auto& [type, size, sign, expected] : letters)
        EXPECT_EQ(rform_letters(type, size, sign), expected) << type << "/" << size << sign;
    EXPECT_EQ(item_list_entry(9, "QJ_A001", " "), ",QJ_A001%,QJ_A001");
    EXPECT_EQ(item_list_entry(12, "QJ_A001", " "), ",QJ_A001$");
    EXPECT_EQ(item_list_entry(20, "QJ_A001", " "), "");
    EXPECT_EQ(item_list_entry(4, "QJ_A0012", " "), ",QJ_A0012 ");
    ::unsetenv("RPQBLOCK");
    EXPECT_EQ(block_size(), 8192);
    ::setenv("RPQBLOCK", "4096K", 1);
    EXPECT_EQ(block_size(), 4096);
    ::unsetenv("RPQBLOCK");
    emit_region(55000, 58000);
    emit_rform_pair(",QJ_A001$,QJ_A002", "S6L", 0, 10, false, "QJL");
    EXPECT_EQ(recorded(), "55000 RFORM Z0S6L\n55001 UNPACK 55000,QJL$(11),QJ_A001$,QJ_A002\n");
}

}  // namespace


namespace {

TEST_F(QueryEmit, SelectionTestOfARecordWithItsExpression) {
    rpqfix::Dictionary d = rpqfix::standard_dictionary();
    d.files[0].selection = true;
    d.records[0].selection = "city=\"Hull\"";
    ASSERT_TRUE(analyse("LIST NAME FROM CUSTOMER", d));
    try {
        emit_region(55000, 58000);
        emit_selection_test(1, 0, 0, true);
        emit_selection_test(1, 55010, 55020, true);
        emit_selection_test(1, 0, 0, false);
    } catch (const RpqRaise& e) {
        ADD_FAILURE() << e.number << " " << e.category << "/" << e.place << " " << e.text;
    }
    EXPECT_EQ(recorded(), "55000 IF NOT ( QJ_A003$=\"Hull\") THEN LET QJERR=2\n"
                          "55010 IF NOT( QJ_A003$=\"Hull\") OR NOT(1) THEN GOTO 55020\n");
}

}  // namespace

namespace {

// The block reader of each kind translates, and its REM lines call the refill.
// (The text-line reader's DO WHILE ... END LOOP is not translated by this
// runtime yet, so that kind is left out here.)
TEST_F(QueryEmit, BlockReadersOfTheUnkeyedKinds) {
    const std::vector<std::tuple<int32_t, int, bool>> readers = {
        {1, KIND_UN, false}, {2, KIND_UV, false}, {3, KIND_UV, true}, {0, KIND_NONE, false}};
    uint16_t at = 54960;
    for (const auto& [file, kind, long_prefix] : readers) {
        ::unlink(lines_.c_str());
        emit_region(at, 58000);
        try {
            emit_block_reader(file, kind, long_prefix);
        } catch (const RpqRaise& e) {
            ADD_FAILURE() << "reader " << file << ": " << e.number << " " << e.text;
        }
        const std::string text = recorded();
        // A later line of the same number replaces the earlier one.
        std::map<int, std::string> program;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) program[std::stoi(l)] = l.substr(l.find(' ') + 1);
        for (const auto& [number, statement] : program) EXPECT_NE(statement, "REM") << number << " in\n" << text;
        EXPECT_NE(text.find(" GOSUB "), std::string::npos) << text;
        EXPECT_NE(text.find(file ? "READ FILE(QJC" + std::to_string(10 * file) + ",QJPOSC" : "READ FILE(QJSC),"),
                  std::string::npos)
            << text;
        at = emitter().current;
    }
}

}  // namespace


namespace {

// The layout subroutines of the customer record for a query naming some of
// its fields: declarations, field reset, unpack with skipped bytes and the
// split of a part field; every line is accepted by the translator.
TEST_F(QueryEmit, RecordLayoutSubroutines) {
    ASSERT_TRUE(analyse("LIST CITYINIT AMOUNT FROM CUSTOMER"));
    try {
        emit_region(55000, 58000);
        EXPECT_EQ(emit_declaration_subroutine(1), 55000);
        emit_field_reset_subroutine(1);
        emit_unpack_subroutine(1);
    } catch (const RpqRaise& e) {
        ADD_FAILURE() << e.number << " " << e.category << "/" << e.place << " " << e.text;
    }
    // Rows: CITYINIT 1, AMOUNT 2, CUSTNO 3 (the index key), CITY 4 (the part's whole field).
    EXPECT_EQ(recorded(),
              "55000 DIM  QJB1$(544),QJIN1$(18),QJ_A003$(6),QJ_A004$(15),QJ_A001$(1)\n"
              "59020 DIM  QJB1$(0),QJIN1$(0),QJ_A003$(0),QJ_A004$(0),QJ_A001$(0)\n"
              "55001 LET  QJR11 ,QJERNX1 ,QJ_A0022 =0\n"
              "55002 $NUMERIC  QJ_A0022(4.2)\n"
              "55003 RETURN\n"
              "55004 LET  QJ_A003$ ,QJ_A004$ ,QJ_A001$ =FILL$(32)\n"
              "55005 LET  QJ_A0022 =0\n"
              "55006 RETURN\n"
              "55007 RFORM Z51S6+20S15C\n"   // NAME is not named: its 20 bytes are skipped
              "55008 UNPACK 55007,QJL$(1),QJ_A003$,QJ_A004$,QJ_A0022\n"
              "55009 LET  QJ_A001$=QJ_A004$(1,1)\n"   // the part of CITY
              "55010 RETURN\n")
        << recorded();
    // The key of index 1 (CUSTNO) packed into QJL1$ and split back.
    ::unlink(lines_.c_str());
    emit_region(55100, 58000);
    const KeySubroutines keys = emit_key_subroutines(1);
    EXPECT_EQ(keys.build, 55100);
    EXPECT_EQ(keys.unpack, 55103);
    EXPECT_EQ(recorded(), "55100 RFORM Z6S6\n55101 PACK 55100,QJL1$(1),QJ_A003$\n55102 RETURN\n"
                          "55103 UNPACK 55100,QJL1$,QJ_A003$\n55104 RETURN\n");
}

}  // namespace

namespace {

// The read subroutines of a customer and its orders (One to Many by CUSTNO,
// index 2): keyed find or next, the record read, the unpack, and the connect
// test that compares the connect fields; every line translates.
TEST_F(QueryEmit, ReadSubroutinesOfConnectedRecords) {
    ASSERT_TRUE(analyse("LIST NAME ORDNO FROM CUSTOMER"));
    std::string text;
    try {
        emit_region(56000, 58000);
        ReadTargets t;
        t.key_build = 55100;
        t.key_unpack = 55103;
        t.unpack = 55007;
        t.field_reset = 55004;
        emit_read_subroutine(1, t);
        ::unlink(lines_.c_str());
        const ReadLines orders = emit_read_subroutine(2, t);
        EXPECT_GT(orders.connect_test, orders.first);
    } catch (const RpqRaise& e) {
        ADD_FAILURE() << e.number << " " << e.category << "/" << e.place << " " << e.text;
    }
    text = recorded();
    for (const char* line : {" IF QJL0=1 LET QJERR=0 ELSE QJERR=QJERNX2\n", " GOSUB 55100\n",
                             " ON ERR THEN GOTO ", " IF QJL0=1 THEN KFIND QJL1$,QJB2$,QJIN2$,QJR12 ELSE KNEXT QJL1$,QJB2$,QJIN2$,QJR12\n",
                             " ON ERR THEN GOTO 58120\n", " LET QJR12=ABS(QJR12)\n", " READ FILE(QJC20,0+(QJR12-1)*40),QJL$\n",
                             " IF QJERR=2 OR QJ_A003$<>QJ_B004$ THEN\n", " QJERNX2=QJERR\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

}  // namespace

namespace {

// The whole file-access phase for a keyed customer with its orders, and for
// an unindexed file: every line translates, the slots point at their
// subroutines, the files are opened and closed again in the close area.
TEST_F(QueryEmit, FileAccessPhase) {
    ASSERT_TRUE(analyse("LIST NAME ORDNO FROM CUSTOMER"));
    const FileAccess* access = nullptr;
    try {
        access = &RPQfile_emit_file_access();
    } catch (const RpqRaise& e) {
        ADD_FAILURE() << e.number << " " << e.category << "/" << e.place << " " << e.text;
    }
    ASSERT_NE(access, nullptr);
    ASSERT_EQ(access->slots.size(), 2u);
    const std::string text = "\n" + recorded();
    for (const auto& slot : access->slots)
        for (uint16_t line : {slot[SLOT_DECLARATION], slot[SLOT_OPEN], slot[SLOT_READ], slot[SLOT_FIELD_RESET],
                              slot[SLOT_CONNECT_TEST]})
            EXPECT_NE(text.find("\n" + std::to_string(line) + " "), std::string::npos) << line;
    for (const char* line : {" LET QJL1$=\"custf\"\n", " LET QJC10=SYS(34)\n", " OPEN FILE(QJC10,4),QJL1$\n",
                             " LET QJIN1$=CHR$(QJC11,2),CHR$(0,4),CHR$(0,2),QJL1$,FILL$(0)\n",
                             " IF QJC10>=0 THEN IF GPOS(QJC10)<>-1 THEN CLOSE FILE(QJC10)\n",
                             " OPEN FILE(QJC20,4),QJL1$\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;

    rpqfix::Dictionary d = rpqfix::standard_dictionary();
    d.files[2].type = "UN";
    ASSERT_TRUE(analyse("LIST PRODNO FROM PRODUCT", d));
    ::unlink(lines_.c_str());
    emit_reset();
    try {
        RPQfile_emit_file_access();
    } catch (const RpqRaise& e) {
        ADD_FAILURE() << e.number << " " << e.category << "/" << e.place << " " << e.text;
    }
    const std::string unindexed = recorded();
    for (const char* line : {" LET QJRLEN=20\n", " DIM QJR1$(8192)\n", " READ FILE(QJC10,QJPOSC10),QJR1$(LEN(QJR1$)+1)\n"})
        EXPECT_NE(unindexed.find(line), std::string::npos) << line << " in\n" << unindexed;
}

}  // namespace

namespace {

// The driver of a one-record query: start-up, report set-up, the record's
// declaration and open, the declarations, the page heading, the screen and
// code lines; every line translates.
TEST_F(QueryEmit, DriverOfAQueryWithoutParameters) {
    register_packages();
    ASSERT_TRUE(analyse("LIST NAME CITY FROM CUSTOMER"));
    try {
        const FileAccess& access = RPQfile_emit_file_access();
        ::unlink(lines_.c_str());
        RPQrepi_emit_input_screen(access);
    } catch (const RpqRaise& e) {
        ADD_FAILURE() << e.number << " " << e.category << "/" << e.place << " " << e.text;
    }
    const std::string text = recorded();
    const size_t at = text.find("50000 ");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.substr(at, text.find("52600 ") - at),
              "50000 GOSUB 58100\n50001 PRINT @(-30);\n50002 GOSUB 54900\n50003 GOSUB 55000\n50004 GOSUB 52600\n"
              "50005 GOSUB 52750\n50006 GOSUB 55005\n50007 GOSUB 53000\n50008 STMA 8,5\n"
              "50009 LET QJL$=\" ,-.\"\n50010 STMA 10,0,QJL$\n")
        << text;
    EXPECT_NE(text.find("52600 LET QJCC,QJCB=0\n52601 RETURN\n52750 RETURN\n"), std::string::npos) << text;
    EXPECT_NE(text.find("58100 LET QJL=4096 \\ QJL1=2200\n"), std::string::npos);
}

// A prompted parameter: the window titled with message 330 and the record's
// description, the label and operator prompt, the input loop that ends the run
// with the exit key, and for a number with 2 decimals the test QJERR>2.
TEST_F(QueryEmit, ParameterWindowAndInputLoop) {
    register_packages();
    ASSERT_TRUE(analyse("LIST NAME FROM CUSTOMER WHERE CITY = ? AND AMOUNT > ?"));
    const RpqRaise e = failure([] { RPQrepi_emit_input_screen(RPQfile_emit_file_access()); });
    EXPECT_EQ(e.number, 0) << e.category << "/" << e.place << " " << e.text;
    const std::string text = recorded();
    for (const char* line : {" LET QJL$=CHR$(9),CHR$(23),CHR$(6),CHR$(32),CHR$(3),CHR$(0),CHR$(0),FILL$(0)\n",
                             " _WTITLE (QJL1$,\"Report of Customer master\",1,QJVSTAT)\n",
                             " PRINT @(2,2);\"City\";@(8,2);\"   =  : \"\n", " PRINT @(2,3);\"Amount\";@(8,3);\"   >  : \"\n",
                             " DIM QJP198$ [15], QJP197$ [15],QJP199$[15]\n", " $NUMERIC QJP299(10.2)\n",
                             " LET QJP198$=QJLSS$\\QJP199$ = QJLSS$,FILL$(32)\n", " IF QJERR<0 OR QJERR>2 THEN\n",
                             " GOTO 59000\n", "58150 ", "58190 ", "58270 "})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

}  // namespace

#include <sys/stat.h>

namespace {

std::string parameter_file(const std::vector<std::tuple<std::string, std::string, uint32_t, uint16_t, uint32_t>>& entries,
                           uint32_t count, size_t base = 0) {
    std::string data(base + 42, '\0');
    uint8_t* h = reinterpret_cast<uint8_t*>(data.data()) + base;
    store_be32(h + 32, count);
    for (const auto& [name, physical, start, length, records] : entries) {
        std::string e(42, '\0');
        std::string n = name, p = physical;
        n.resize(10, ' ');
        p.resize(10, ' ');
        e.replace(2, 10, n);
        e.replace(12, 10, p);
        store_be32(reinterpret_cast<uint8_t*>(e.data()) + 22, start);
        store_be16(reinterpret_cast<uint8_t*>(e.data()) + 26, length);
        store_be32(reinterpret_cast<uint8_t*>(e.data()) + 28, records);
        data += e;
    }
    return data;
}

void write(const std::string& path, const std::string& bytes, mode_t mode = 0600) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(path.c_str(), mode);
}

// Files named through the parameter file, the user lines of RPQUSER.BB and
// file-name patterns: the lines they give and the statuses of category 5.
TEST_F(QueryEmit, ParameterFileUserLinesAndPatterns) {
    register_packages();
    rpqfix::Dictionary d = rpqfix::standard_dictionary();
    d.files[2].type = "UN";
    d.files[2].start_offset = -1;
    d.files[2].parameter_name = "PRODS";
    auto generate = [&](const rpqfix::Dictionary& dict) {
        if (!analyse("LIST PRODNO FROM PRODUCT", dict)) return RpqRaise{-1, 0, 0, {}};
        ::unlink(lines_.c_str());
        emit_reset();
        return failure([] { RPQfile_emit_file_access(); });
    };
    ::unsetenv("BBSQLPARAM");
    RpqRaise e = generate(d);
    EXPECT_EQ(e.number, 168);
    EXPECT_EQ(e.place, 16);
    EXPECT_EQ(e.text, "BBSQLPARAM");
    ::setenv("BBSQLPARAM", (dir_ + "/params").c_str(), 1);
    e = generate(d);
    EXPECT_EQ(e.number, 168);
    EXPECT_EQ(e.place, 6);
    write(dir_ + "/params", parameter_file({{"OTHER", "X", 0, 10, 0}}, 1));
    e = generate(d);
    EXPECT_EQ(e.number, 169);
    EXPECT_EQ(e.place, 10);
    EXPECT_EQ(e.text, "PRODS");
    write(dir_ + "/params", parameter_file({{"OTHER", "X", 0, 10, 0}, {"PRODS", "PHYS", 100, 20, 7}}, 0));
    e = generate(d);
    EXPECT_EQ(e.number, 0) << e.text;
    EXPECT_NE(recorded().find(" LET QJBOFF=100+20+0\n"), std::string::npos) << recorded();
    EXPECT_NE(recorded().find(" LET QJRLEN1=20\n"), std::string::npos);
    EXPECT_NE(recorded().find(" LET QJL1$=\"PHYS\"\n"), std::string::npos);
    EXPECT_NE(recorded().find(" LET QJBOFF1=QJBOFF\n"), std::string::npos);
    EXPECT_NE(recorded().find(" IF QJR11>7 THEN LET QJERR=2\n"), std::string::npos) << "the count limit";
    // Only RPQSVX "Y" moves the base to 512.
    ::setenv("RPQSVX", "y", 1);
    write(dir_ + "/params", parameter_file({{"PRODS", "PHYS", 100, 20, 7}}, 1, 512));
    EXPECT_EQ(generate(d).number, 169);
    ::setenv("RPQSVX", "Y", 1);
    EXPECT_EQ(generate(d).number, 0);
    EXPECT_NE(recorded().find(" LET QJBOFF=100+20+512\n"), std::string::npos);
    ::unsetenv("RPQSVX");

    // User lines: RPQUSER.BB, the user's own file that nobody else may write.
    d.files[2].start_offset = -2;
    e = generate(d);
    EXPECT_EQ(e.number, 167);
    EXPECT_EQ(e.place, 5);
    write(dir_ + "/RPQUSER.BB", "LET QJBOFF=512\nLET QJRL=20\n", 0666);
    ::chmod((dir_ + "/RPQUSER.BB").c_str(), 0666);
    EXPECT_EQ(generate(d).number, 167) << "others may write it";
    ::chmod((dir_ + "/RPQUSER.BB").c_str(), 0644);
    e = generate(d);
    EXPECT_EQ(e.number, 0) << e.text;
    EXPECT_NE(recorded().find(" LET QJBOFF=512\n"), std::string::npos) << recorded();
    EXPECT_NE(recorded().find(" LET QJBOFF1=QJBOFF\n"), std::string::npos);
    ::rename((dir_ + "/RPQUSER.BB").c_str(), (dir_ + "/user.bb").c_str());
    ASSERT_EQ(::symlink("user.bb", (dir_ + "/RPQUSER.BB").c_str()), 0);
    EXPECT_EQ(generate(d).number, 167) << "a link";
    ::unlink((dir_ + "/RPQUSER.BB").c_str());
    write(dir_ + "/RPQUSER.BB", "LET QJBOFF=512\nLET QJRL=+*\n", 0600);
    e = generate(d);
    EXPECT_EQ(e.category, 2) << "a user line the translator refuses";
    EXPECT_EQ(e.place, 29);
    EXPECT_GT(e.number, 55000);

    // Patterns: the k-th "*" takes the k-th character of the substitution text.
    d.files[2].start_offset = 0;
    d.files[2].path = "ABC**X";
    std::string block(256, '\0');
    block.replace(0, 8, "TERMINAL");
    block.replace(BLK_SUBSTITUTION, 2, "12");
    ASSERT_TRUE(analyse("LIST PRODNO FROM PRODUCT", d));
    set_block(block.data(), block.size());
    ::unlink(lines_.c_str());
    emit_reset();
    EXPECT_EQ(failure([] { RPQfile_emit_file_access(); }).number, 0);
    EXPECT_NE(recorded().find(" LET QJL1$=\"ABC12X\"\n"), std::string::npos) << recorded();
    block[BLK_SUBSTITUTION + 1] = ' ';
    ASSERT_TRUE(analyse("LIST PRODNO FROM PRODUCT", d));
    set_block(block.data(), block.size());
    ::unlink(lines_.c_str());
    emit_reset();
    EXPECT_EQ(failure([] { RPQfile_emit_file_access(); }).number, 0);
    EXPECT_NE(recorded().find(" LET QJL1$=\"ABC1X\"\n"), std::string::npos) << recorded();
    block[BLK_SUBSTITUTION + 1] = '\0';
    ASSERT_TRUE(analyse("LIST PRODNO FROM PRODUCT", d));
    set_block(block.data(), block.size());
    emit_reset();
    const RpqRaise p = failure([] { RPQfile_emit_file_access(); });
    EXPECT_EQ(p.number, 166);
    EXPECT_EQ(p.place, 11);
    EXPECT_EQ(p.text, "ABC**X");
}

}  // namespace
