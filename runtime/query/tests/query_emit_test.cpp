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
#include "dmq.h"
#include "drask_ic.h"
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
        if (uCALLnew_find_function("TBOPEN", &id, 0, &first) == 0) drask_ic_register_package(nullptr);
        if (uCALLnew_find_function("LOGON", &id, 0, &first) == 0) DMQ_init();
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
                             " GOTO 59000\n", "58150 ", "58190 ", "58270 ",
                             " STMA 3,5,QJL\n", " IF QJL=13 THEN STMA 4,4,13\n", " STMA 4,5,30\n"})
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

namespace {

// The file access of one query over a changed dictionary: the lines it
// recorded, or the status it stopped with.
struct Generated {
    RpqRaise status;
    std::string lines;
};

class QueryOpens : public QueryEmit {
protected:
    Generated generate(const std::string& query, const rpqfix::Dictionary& d, const std::string& substitution = "",
                       bool with_prompt_phase = false) {
        register_packages();
        Generated g;
        if (!analyse(query, d)) return {{-1, 0, 0, {}}, {}};
        if (!substitution.empty()) {
            std::string block(256, '\0');
            block.replace(0, 8, "TERMINAL");
            block.replace(BLK_SUBSTITUTION, substitution.size(), substitution);
            set_block(block.data(), block.size());
        }
        ::unlink(lines_.c_str());
        emit_reset();
        query_host().delete_lines(50000, 59999);
        g.status = failure([&] {
            const FileAccess& access = RPQfile_emit_file_access();
            if (with_prompt_phase) RPQrepi_emit_input_screen(access);
        });
        g.lines = "\n" + recorded();
        return g;
    }
    static void expect_lines(const Generated& g, std::initializer_list<const char*> lines) {
        EXPECT_EQ(g.status.number, 0) << g.status.category << "/" << g.status.place << " " << g.status.text;
        for (const char* line : lines) EXPECT_NE(g.lines.find(line), std::string::npos) << line << " in" << g.lines;
    }
};

// Files reached through LFTABL$: the program's own table is kept aside, the
// query's logical opens numbered from 1 into a table dimensioned for them,
// and in the close area the query's files closed and the program's table and
// files put back.
TEST_F(QueryOpens, LogicalFilesSaveAndRestoreTheProgramsTable) {
    rpqfix::Dictionary d = rpqfix::standard_dictionary();
    d.files[0].logical = true;
    Generated g = generate("LIST NAME FROM CUSTOMER", d);
    expect_lines(g, {" LET LFTABL$=FILL$(0)\n", " LET QJC10=1\n", " LOPEN FILE(QJC10,QJL$),QJL1$\n", " LET QJC11=2\n",
                     " LOPEN FILE(QJC11,QJL$),QJL1$\n", " DIM LFTABL$(52)\n", " STME 10, QJERR, QJL1$, QJL1\n",
                     " OPEN FILE(QJL1,4),QJL1$\n", " POSITION FILE(QJL1,QJL2)\n", " DIM LFTABL$(0)\n",
                     " IF QJL1>=0 THEN IF GPOS(QJL1)<>-1 THEN CLOSE FILE(QJL1)\n"});
    EXPECT_EQ(g.lines.find("QJLFTABL$"), std::string::npos) << "the program has no LFTABL$";
    EXPECT_EQ(g.lines.find("QJIN1$=CHR$"), std::string::npos) << "a logical index needs no descriptor";
    // With a table of its own: saved before the first logical open, restored at the end.
    type("DIM LFTABL$(78)");
    g = generate("LIST NAME ORDNO FROM CUSTOMER", [&] {
        rpqfix::Dictionary two = d;
        two.files[1].logical = true;
        return two;
    }());
    expect_lines(g, {" DIM QJLFTABL$(78)\n", " LET QJLFTABL$=LFTABL$\n", " DIM LFTABL$(104)\n", " LET QJC21=4\n",
                     " FOR QJL0=1 TO LEN(QJLFTABL$)/26\n", " LET LFTABL$=QJLFTABL$\n", " DIM QJLFTABL$(0)\n",
                     " IF GPOS(QJL1)=-1 THEN OPEN FILE(QJL1,5),QJL1$\n"});
    EXPECT_EQ(g.lines.find(" LET LFTABL$=FILL$(0)\n"), g.lines.rfind(" LET LFTABL$=FILL$(0)\n")) << "one placeholder";
    // The GOTO that passes over a file of the program's own goes past the close line.
    const size_t at = g.lines.find("THEN GOTO ", g.lines.find(" IF QJL1=ASC(QJLFTABL$"));
    ASSERT_NE(at, std::string::npos);
    const std::string target = g.lines.substr(at + 10, 5);
    EXPECT_NE(g.lines.find("\n" + target + " NEXT QJL\n"), std::string::npos) << target << g.lines;
    type("DIM LFTABL$(0)");
}

// The template a Thoroughbred, BBx, CHEETAH or ACUCOBOL reader opens with,
// and the DBVISTA record's database lines.
TEST_F(QueryOpens, ForeignTemplatesAndDatabaseLines) {
    rpqfix::Dictionary d = rpqfix::standard_dictionary();
    d.files[0].type = "TB";
    expect_lines(generate("LIST NAME FROM CUSTOMER", d),
                 {" LET QJL$=\"\"\n", " LET QJL$(0)=\"A6A20A15N10.2\"\n", " _TBOPEN (QJL1$, 0, QJL$, QJC10)\n",
                  " IF QJC10<0 THEN STMA 19,943\n", " IF QJC10>=0 THEN _TBCLOSE (QJC10)\n"});
    d.files[0].type = "CH";
    d.files[0].parameter_name = "CUSTSET";
    // CHEETAH: the set name first, then only the fields named, each after its number.
    expect_lines(generate("LIST NAME FROM CUSTOMER", d),
                 {" LET QJL$(0)=\"CUSTSET\"\n", " LET QJL$(0)=\",1A6,2A20\"\n", " _CHOPEN (QJL1$, 0, QJL$, QJC10)\n"});
    for (const char* type : {"BX", "AC"}) {
        d.files[0].type = type;
        const Generated g = generate("LIST NAME FROM CUSTOMER", d);
        expect_lines(g, {" LET QJL$(0)=\"A6A20A15N10.2\"\n"});
        EXPECT_NE(g.lines.find(std::string(" _") + (type[0] == 'B' ? "BBX" : "ACU") + "OPEN (QJL1$, 0, QJL$, QJC10)\n"),
                  std::string::npos) << g.lines;
    }
    d.files[0].type = "DB";
    d.files[0].file_number = 3;
    d.files[0].parameter_name = "CUSTREC";
    expect_lines(generate("LIST NAME FROM CUSTOMER", d),
                 {" LET QJVDBN=1\n", " LET QJL1$=\"CUSTREC\"\\QJVREC=60\\QJVFN=3\n", " GOSUB 58030\n",
                  " LET QJVKD$(0)= CHR$(0,2),CHR$(6,2)\n", " GOSUB 58040\n", " LET QJL1$=\"custf\"\n",
                  " LOPEN FILE(QJC10,QJL$),QJL1$\n"});
}

// A file-name list: the substitution text "*" and a query variable's name;
// the list's file opens each name in turn (58400), a second list file with
// another number of "*" is 166.
TEST_F(QueryOpens, FileNameLists) {
    rpqfix::Dictionary d = rpqfix::standard_dictionary();
    d.files[2].type = "UN";
    d.files[2].path = "PR**F";
    rpqfix::Variable list;
    list.name = "NAMES";
    list.type = 'A';
    list.length = 20;
    list.definition = "\";PROD1;PROD2\"";
    list.description = "The files";
    d.variables.push_back(list);
    const Generated g = generate("LIST PRODNO NAMES FROM PRODUCT", d, "*NAMES", true);
    expect_lines(g, {" LET QJL1$=\"PR**F\"\n", " IF QJERR1=0 THEN LET QJDNREP=1\n", " GOSUB 58400\n",
                     " IF QJERR1=0 THEN LET QJC10=SYS(34) ELSE IF GPOS(QJC10)<>-1 THEN CLOSE FILE(QJC10)\n",
                     " IF QJERR1=2 THEN IF QJCC THEN RETURN ELSE STMA 19,950\n", " OPEN QJERR1, FILE(QJC10,4),QJL1$\n",
                     "\n58400 IF QJDNREP=LEN(TRUN$(QJ_V", "\n58402   LET QJERR1=2\n", "\n58426 RETURN \n"});
    const size_t at = g.lines.find(" IF QJERR1 THEN GOTO ");
    ASSERT_NE(at, std::string::npos);
    const std::string open = g.lines.substr(at + 21, 5);
    EXPECT_NE(g.lines.find(" GOSUB " + open + "\n", g.lines.find("\n50000 ")), std::string::npos)
        << "another name is tried from the open subroutine " << open;
    // No list variable of that name in the query.
    EXPECT_EQ(generate("LIST PRODNO FROM PRODUCT", d, "*NAMES").status.number, 362);
    d.files[0].path = "CU**";
    d.files[1].path = "OR*";
    const Generated two = generate("LIST NAME ORDNO NAMES FROM CUSTOMER", d, "*NAMES");
    EXPECT_EQ(two.status.number, 166);
    EXPECT_EQ(two.status.place, 15);
    EXPECT_EQ(two.status.text, "OR*");
}

// An unindexed read starts at the file's start offset (or after its header).
TEST_F(QueryOpens, UnindexedReadsStartAtTheirOffset) {
    rpqfix::Dictionary d = rpqfix::standard_dictionary();
    d.files[2].type = "UN";
    d.files[2].start_offset = 100;
    expect_lines(generate("LIST PRODNO FROM PRODUCT", d),
                 {" POSITION FILE(QJC10,100)\n", " LET QJPOSC10=GPOS(QJC10)\n", " DIM QJR1$(8192)\n"});
    d.files[2].type = "UV";
    d.files[2].start_offset = -3;
    expect_lines(generate("LIST PRODNO FROM PRODUCT", d),
                 {" LET QJBPOS=128\n", " READ FILE(QJC10,0),QJL$\n",
                  " IF ASC(QJL$[2,2])=126 THEN LET QJRLLEN=2 ELSE LET QJRLLEN=4\n", " POSITION FILE(QJC10,128)\n",
                  "QJRLEN=AND(QJRLEN,2^28-1)"});
}

}  // namespace

namespace {

// Two record types of one file (Equivalent Record): the first record's read
// subroutine finds the type by each record's test and unpacks only that one;
// the lines it keeps for the second type call its subroutines once written.
TEST_F(QueryOpens, RecordTypeGroups) {
    rpqfix::Dictionary d = rpqfix::standard_dictionary();
    rpqfix::File tran;
    tran.name = "TRANF";
    tran.path = "tranf";
    tran.length = 20;
    tran.selection = true;
    d.files.push_back(tran);
    rpqfix::Field type;
    type.name = "HTYPE";
    type.length = 1;
    type.description = "Type";
    rpqfix::Field hno = type;
    hno.name = "HNO";
    hno.length = 6;
    rpqfix::Field ltype = type;
    ltype.name = "LTYPE";
    rpqfix::Field qty = type;
    qty.name = "QTY";
    qty.type = '4';
    qty.length = 8;
    rpqfix::Record header{"HEADER", "TRANF", "Headers", {hno, type}, "HTYPE=\"H\""};
    rpqfix::Record line{"LINE", "TRANF", "Lines", {hno, ltype, qty}, "LTYPE=\"L\""};
    d.records.push_back(header);
    d.records.push_back(line);
    d.indexes.push_back({"TRANF", 1, "BYNO", {"HNO"}, "", 0});
    rpqfix::Connect c;
    c.from = "HEADER";
    c.to = "LINE";
    c.name = "HDRLINE";
    c.type = 3;
    c.key = 1;
    d.connects.push_back(c);
    const Generated g = generate("LIST HNO QTY FROM HEADER LINE", d, "", true);
    expect_lines(g, {" LET QJRECTYP=0\n", " IF QJRECTYP=0 THEN\n", " LET QJRECTYP=1\n", " LET QJRECTYP=2\n"});
    ASSERT_EQ(tables().file(2).connect_type, CONNECT_EQUIVALENT_RECORD);
    // Every line kept for the second type is filled in later.
    for (size_t at = g.lines.find(" REM\n"); at != std::string::npos; at = g.lines.find(" REM\n", at + 1)) {
        const std::string number = g.lines.substr(g.lines.rfind('\n', at) + 1, at - g.lines.rfind('\n', at) - 1);
        EXPECT_NE(g.lines.find("\n" + number + " GOSUB ", at), std::string::npos) << number << g.lines;
    }
    // The type tests use fields the records unpack.
    for (const char* test : {"=\"H\" THEN \n", "=\"L\" THEN \n"}) {
        const size_t at = g.lines.find(test);
        ASSERT_NE(at, std::string::npos) << test << g.lines;
        const size_t name = g.lines.rfind("QJ_", at);
        const std::string variable = g.lines.substr(name, at - name);
        EXPECT_NE(g.lines.find("UNPACK ", 0), std::string::npos);
        EXPECT_NE(g.lines.find("," + variable), std::string::npos) << variable << " is unpacked";
    }
}

}  // namespace

namespace {

// 52600 of a summary query: the totals per level of each summed column with
// their start values and precisions, the break copies of the group key and
// of the plain columns at the last key, and the break counters.
TEST_F(QueryOpens, TotalsAndBreakCopiesOf52600) {
    const Generated g = generate("LIST CITY SUM AMOUNT MIN AMOUNT FROM CUSTOMER GROUP BY CITY", rpqfix::standard_dictionary(), "",
                                 true);
    const size_t at = g.lines.find("\n52600 "), end = g.lines.find("\n52750 ");
    ASSERT_NE(at, std::string::npos) << g.status.number << g.lines;
    const std::string block = g.lines.substr(at, end - at);
    for (const char* line : {" LET  QJ_A0022S1 ,QJ_A0022S2 ,QJ_A0022S =0\n", " LET  QJ_A0022L0 ,QJ_A0022L1 ,QJ_A0022L =99999999\n",
                             "QJ_A0022S1(4.2)", "QJ_A0022X(4.2)", "BQJ_A001$(15)", " LET QJCC,QJCB,QJCC1=0\n"})
        EXPECT_NE(block.find(line), std::string::npos) << line << " in" << block;
    EXPECT_EQ(g.status.number, 0) << g.status.text;
}

}  // namespace

namespace {

// A key part that is a sub-field: the key holds its whole field, composed
// from the sub-fields before the read (a sub-field the query does not name
// keeps the whole field's own piece) and split again after it.
TEST_F(QueryOpens, SubFieldKeyParts) {
    rpqfix::Dictionary d = rpqfix::standard_dictionary();
    rpqfix::Field partno;
    partno.name = "PARTNO";
    partno.type = '4';
    partno.length = 6;
    partno.description = "Part";
    rpqfix::Field parta = partno, partb = partno;
    parta.name = "PARTA";
    parta.length = 2;
    parta.position_word = 201;
    partb.name = "PARTB";
    partb.length = 4;
    partb.position_word = 202;
    d.records[2].fields = {d.records[2].fields[0], partno, parta, partb};
    d.indexes.push_back({"PRODF", 2, "BYPART", {"PARTB"}, "", 0});
    d.indexes.push_back({"CUSTF", 3, "BYINIT", {"CITYINIT"}, "", 0});
    ASSERT_TRUE(analyse("LIST PRODNO PARTB FROM PRODUCT", d));
    tables().file(1).access = 2;
    emit_region(55100, 58000);
    const RpqRaise e = failure([] { emit_key_subroutines(1); });
    EXPECT_EQ(e.number, 0) << e.text;
    const std::string text = recorded();
    // PARTB is row 2, PARTNO (its whole field, pulled in) row 3.
    for (const char* line : {"55100 LET QJ_A003= INT(QJ_A003/10^4)*10^4+QJ_A002*10^0\n", ",QJL1$(1),QJ_A003\n",
                             "UNPACK 55101,QJL1$,QJ_A003\n", " LET  QJ_A002=MOD (QJ_A003,10^4)\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    ::unlink(lines_.c_str());
    ASSERT_TRUE(analyse("LIST CITYINIT FROM CUSTOMER", d));
    tables().file(1).access = 3;
    emit_reset();
    emit_region(55100, 58000);
    EXPECT_EQ(failure([] { emit_key_subroutines(1); }).number, 0);
    EXPECT_NE(recorded().find("55100 LET QJ_A003$= QJ_A001$,QJ_A003$(2,15)\n"), std::string::npos) << recorded();
    EXPECT_NE(recorded().find(" LET  QJ_A001$=QJ_A003$(1,1)\n"), std::string::npos) << recorded();
}

}  // namespace

#include "rpqfile_select.h"

namespace {

// The support subroutine that makes a value an SQL literal, run on its own:
// text quoted with its quotes doubled and control characters refused,
// numbers only as a sign, digits and one point, dates as 'YYYY-MM-DD'.
TEST_F(QueryEmit, SqlLiteralSubroutine) {
    emit_sql_literal_subroutine();
    std::vector<std::string> lines;
    {
        std::istringstream in(recorded());
        for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
    struct Case {
        std::string value;   // BASIC expression of QJLSS$, or the date number
        int kind;
        std::string literal;
        int refused;
    };
    const Case cases[] = {
        {"\"O'BRIEN\"", 1, "'O''BRIEN'", 0},
        {"\"LEEDS     \"", 1, "'LEEDS'", 0},
        {"\"''\"", 1, "''''''", 0},
        {"\"\"", 1, "''", 0},
        {"\"A\",CHR$(7),\"B\"", 1, "NULL", 1},
        {"\"AB%\"", 1, "'AB%'", 0},
        {"\"-12.5\"", 2, "-12.5", 0},
        {"\"42\"", 2, "42", 0},
        {"\"1 OR 1=1\"", 2, "NULL", 1},
        {"\"1.2.3\"", 2, "NULL", 1},
        {"\"+\"", 2, "NULL", 1},
        {"\"\"", 2, "NULL", 1},
        {"\"1-2\"", 2, "NULL", 1},
        {"20240131", 3, "'2024-01-31'", 0},
        {"19700101", 3, "'1970-01-01'", 0},
        {"20241301", 3, "NULL", 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> program = lines;
        program.push_back("10 DIM QJLSS$[80],QJL2$[255]");
        program.push_back(c.kind == 3 ? "20 LET QJSQV=" + c.value + " \\ QJL5=3" : "20 LET QJLSS$=" + c.value + " \\ QJL5=" +
                                                                                     std::to_string(c.kind));
        program.push_back("30 GOSUB 58900");
        program.push_back("40 IF QJL2$<>\"" + c.literal + "\" THEN LET X=1/0");
        program.push_back("50 IF QJERR<>" + std::to_string(c.refused) + " THEN LET X=1/0");
        program.push_back("60 END");
        EXPECT_EQ(run(program), 0) << c.value << " kind " << c.kind;
    }
}

}  // namespace

namespace {

// A dictionary with relational records over the tables customers and orders.
rpqfix::Dictionary relational_dictionary() {
    rpqfix::Dictionary d = rpqfix::standard_dictionary();
    rpqfix::File custs;
    custs.name = "CUSTS";
    custs.type = "RE";
    custs.path = "customers";
    custs.length = 45;
    rpqfix::File ords = custs;
    ords.name = "ORDS";
    ords.path = "orders";
    ords.length = 16;
    rpqfix::File regs = custs;
    regs.name = "REGS";
    regs.path = "regions";
    regs.length = 25;
    d.files.insert(d.files.end(), {custs, ords, regs});
    auto text = [](const std::string& name, int32_t length) {
        rpqfix::Field f;
        f.name = name;
        f.length = length;
        f.description = name;
        return f;
    };
    rpqfix::Field amount = text("AMOUNT", 8);
    amount.type = '4';
    amount.decimals = 2;
    d.records.push_back({"CUSTOMERS", "CUSTS", "Customers", {text("CUSTID", 6), text("NAME", 20), text("CITY", 15)}, ""});
    d.records.push_back({"SALES", "ORDS", "Sales", {text("SCUST", 6), amount, text("REGION", 4)}, ""});
    d.records.push_back({"REGIONS", "REGS", "Regions", {text("REGID", 4), text("RNAME", 21)}, ""});
    rpqfix::Connect c;
    c.from = "CUSTOMERS";
    c.to = "SALES";
    c.name = "CUSTSALE";
    c.type = 5;
    c.key = 0;
    c.pairs = {{"CUSTID", "SCUST"}};
    rpqfix::Connect o = c;
    o.from = "SALES";
    o.to = "REGIONS";
    o.name = "SALEREG";
    o.type = 6;
    o.pairs = {{"REGION", "REGID"}};
    d.connects.push_back(c);
    d.connects.push_back(o);
    return d;
}

// The statement as the generated lines assemble it in QJL$: the text of the
// first "LET QJL$=" line and of every "LET QJL$(0)=" line after it, up to _SQL.
std::string statement_of(const std::string& lines, std::string* sql_line = nullptr) {
    const size_t begin = lines.find(" LET QJL$=\"SELECT\"");
    if (begin == std::string::npos) return {};
    const size_t end = lines.find(" _SQL (", begin);
    std::string out = "SELECT";
    std::istringstream in(lines.substr(begin, end - begin));
    for (std::string l; std::getline(in, l);) {
        const size_t at = l.find("LET QJL$(0)=");
        if (at == std::string::npos) continue;
        std::string piece = l.substr(at + 12);
        if (piece.size() >= 2 && piece.front() == '"') piece = piece.substr(1, piece.size() - 2);
        else piece = "{" + piece + "}";   // appended at run time
        out += piece;
    }
    if (sql_line && end != std::string::npos) *sql_line = lines.substr(end + 1, lines.find('\n', end) - end - 1);
    return out;
}

// The statements of relational records: the select list and table, the join
// of records served wholly by the source with the outer join escape, the
// ORDER BY with DESC, a GROUP BY with SUM, and the values that reach it only
// through the literal subroutine.
TEST_F(QueryOpens, SelectStatements) {
    const rpqfix::Dictionary d = relational_dictionary();
    Generated g = generate("LIST NAME CITY FROM CUSTOMERS", d, "", true);
    std::string sql;
    EXPECT_EQ(g.status.number, 0) << g.status.text << g.lines;
    EXPECT_EQ(statement_of(g.lines, &sql), "SELECT NAME,CITY FROM customers");
    EXPECT_EQ(sql, "_SQL (\"1\",QJL$,QJL1$,\"\",QJVSTAT)");
    EXPECT_NE(g.lines.find(" LET QJL1$(0)=\"A20,A15\"\n"), std::string::npos) << g.lines;
    EXPECT_NE(g.lines.find(" _DELCUR (\"1\",QJVSTAT)\n"), std::string::npos);
    EXPECT_NE(g.lines.find("\n58900 REM SQL LITERAL\n"), std::string::npos);

    g = generate("LIST NAME AMOUNT RNAME FROM CUSTOMERS SALES REGIONS SORT BY AMOUNT DES", d, "", true);
    EXPECT_EQ(g.status.number, 0) << g.status.text;
    EXPECT_EQ(statement_of(g.lines),
              "SELECT CUSTID,NAME,SCUST,AMOUNT,REGION,REGID,RNAME FROM customers, {oj orders LEFT OUTER JOIN regions  ON REGID = REGION}"
              " WHERE SCUST = CUSTID ORDER BY AMOUNT DESC")
        << g.lines;

    // A summary done by the source selects only what it reports, so that the
    // connection's columns do not split the groups.
    g = generate("LIST CITY SUM AMOUNT FROM CUSTOMERS SALES GROUP BY CITY", d, "", true);
    EXPECT_EQ(g.status.number, 0) << g.status.text;
    EXPECT_EQ(statement_of(g.lines), "SELECT CITY,SUM(AMOUNT) FROM customers,orders WHERE SCUST = CUSTID GROUP BY CITY ORDER BY CITY")
        << g.lines;

    EXPECT_NE(g.lines.find(",QJ_B0022SX\n"), std::string::npos) << "the sum is unpacked into its work value" << g.lines;

    // A comparison on a sum is tested per group by the generated code: the
    // source brings the summed field as a SUM, and a field compared with a
    // sum as a grouped column.
    g = generate("LIST CITY MAX AMOUNT FROM CUSTOMERS SALES WHERE SUM OF AMOUNT > 100 GROUP BY CITY", d, "", true);
    EXPECT_EQ(g.status.number, 0) << g.status.text;
    EXPECT_EQ(statement_of(g.lines),
              "SELECT CITY,MAX(AMOUNT),SUM(AMOUNT) FROM customers,orders WHERE SCUST = CUSTID GROUP BY CITY ORDER BY CITY")
        << g.lines;
    EXPECT_NE(g.lines.find(",QJ_B0022HX,QJ_B0022SX\n"), std::string::npos) << g.lines;
    g = generate("LIST CITY SUM AMOUNT FROM CUSTOMERS SALES WHERE SUM OF AMOUNT > NAME GROUP BY CITY", d, "", true);
    EXPECT_EQ(g.status.number, 0) << g.status.text;
    EXPECT_EQ(statement_of(g.lines),
              "SELECT CITY,SUM(AMOUNT),NAME FROM customers,orders WHERE SCUST = CUSTID GROUP BY CITY,NAME ORDER BY CITY")
        << g.lines;

    // A keyed record connected to a relational one: a marker per connection
    // pair, its value packed from the keyed record's field.
    rpqfix::Dictionary mixed = d;
    rpqfix::Field custno;
    custno.name = "CUSTNO";
    custno.length = 6;
    custno.description = "Customer";
    rpqfix::Field value = custno;
    value.name = "TOTAL";
    value.length = 10;
    mixed.records.push_back({"RORDERS", "ORDS", "Orders", {custno, value}, ""});
    rpqfix::Connect k;
    k.from = "CUSTOMER";
    k.to = "RORDERS";
    k.name = "CUSTRORD";
    k.type = 1;
    k.key = 1;
    k.pairs = {{"CUSTNO", "CUSTNO"}};
    mixed.connects.push_back(k);
    g = generate("LIST NAME TOTAL FROM CUSTOMER RORDERS", mixed, "", true);
    EXPECT_EQ(g.status.number, 0) << g.status.text;
    std::string prepared;
    EXPECT_EQ(statement_of(g.lines, &prepared), "SELECT orders.CUSTNO,TOTAL FROM orders WHERE orders.CUSTNO = ?") << g.lines;
    EXPECT_EQ(prepared, "_SQL (\"2\",QJL$,QJL1$,\"A6\",QJVSTAT)");
    EXPECT_NE(g.lines.find(",QJL1$(1),QJ_A003$\n"), std::string::npos) << "the marker's value from CUSTOMER" << g.lines;
    // Typed and literal values: only through the subroutine.
    g = generate("LIST NAME FROM CUSTOMERS WHERE NAME = ? AND CITY = \"O'BRIEN\"", d, "", true);
    EXPECT_EQ(g.status.number, 0) << g.status.text;
    EXPECT_EQ(statement_of(g.lines), "SELECT NAME,CITY FROM customers WHERE ( (NAME = {QJP195$} AND CITY = {QJL2$}) )") << g.lines;
    for (const char* line : {" LET QJLSS$=\"O'BRIEN\" \\ QJL5=1\n", " LET QJLSS$=QJP198$ \\ QJL5=1\n", " LET QJP195$=QJL2$\n"})
        EXPECT_NE(g.lines.find(line), std::string::npos) << line << g.lines;
}

}  // namespace

#include "rpqhead.h"

namespace {

// The heading at 52500 that restates the query: the run date fixed by RPQQA
// at the page's date column, the SELECT, FROM and WHERE lines indented ten
// blanks (a typed value in its own mask field), long lines wrapped, and
// query text with an apostrophe printed as a string item, outside the mask.
TEST_F(QueryOpens, HeadingThatRestatesTheQuery) {
    ::setenv("RPQQA", "yes", 1);
    auto heading = [&](const std::string& query, int width) {
        register_packages();
        Generated g;
        if (!analyse(query)) return g;
        std::string block(256, '\0');
        block.replace(0, 8, "PRINTER1");
        store_be16(reinterpret_cast<uint8_t*>(block.data()) + BLK_WIDTH, static_cast<uint16_t>(width));
        store_be16(reinterpret_cast<uint8_t*>(block.data()) + BLK_PAGE_LENGTH, 60);
        block[BLK_SUMMARY_PAGE] = 'Y';
        set_block(block.data(), block.size());
        ::unlink(lines_.c_str());
        emit_reset();
        g.status = failure([] { RPQrepl_emit_query_heading(); });
        g.lines = "\n" + recorded();
        return g;
    };
    Generated g = heading("LIST NAME (AMOUNT*2) FROM CUSTOMER WHERE CITY = ?", 80);
    expect_lines(g, {"\n52500 LET QJL11=1 \\ QJL12=1 \\ QJL13=70\n",
                     "\n52501 QJLD1$=FILL$(48,QJL11<10),QJL11,\"-\",QJLDAT$(3*QJL12-2,3*QJL12),\"-\",FILL$(48,QJL13<10),QJL13\n",
                     "T19A40T62'", ": 'T69A11L10T1Z\"\n", " PRINT USING QJL2$,QJLUS$,\"Report of Customer master\",QJLD1$,QJLOL$\n",
                     " GOSUB 54940\n", " GOSUB 54935\n", " LET QJL2$=\"'          SELECT CUSTOMER.NAME (AMOUNT*2) 'L10T1Z\"\n",
                     " LET QJL2$=\"'          FROM CUSTOMER 'L10T1Z\"\n",
                     " LET QJL2$=\"'          WHERE CUSTOMER.CITY = <34>'S15'<34> 'L10T1Z\"\n", " PRINT USING QJL2$,QJP199$,QJLOL$\n",
                     " LET QJLOS$(0)=\"<12>\"\n"});
    // 132 wide: the date at column 121.
    expect_lines(heading("LIST NAME FROM CUSTOMER", 132), {": 'T121A11L10T1Z\"\n"});
    // An apostrophe in the query's text: a string item of its own.
    g = heading("LIST NAME FROM CUSTOMER WHERE NAME = \"O'BRIEN\"", 80);
    expect_lines(g, {" LET QJL2$=\"'          WHERE CUSTOMER.NAME = 'A10''L10T1Z\"\n",
                     " PRINT USING QJL2$,\"<34>O'BRIEN<34> \",QJLOL$\n"});
    // A long select list goes on in lines of its own, ten blanks in.
    g = heading("LIST NAME CITY AMOUNT CUSTNO NAME CITY AMOUNT CUSTNO NAME CITY FROM CUSTOMER", 80);
    EXPECT_NE(g.lines.find(" LET QJL2$=\"'          SELECT CUSTOMER.NAME CUSTOMER.CITY "), std::string::npos) << g.lines;
    EXPECT_NE(g.lines.find(" LET QJL2$=\"'          CUSTOMER."), std::string::npos) << g.lines;
    ::unsetenv("RPQQA");
}

// The two line builders of the report phase: runs of five or more equal
// characters in a mask, and the DISTINCT copies.
TEST_F(QueryOpens, RepeatCompressionAndDistinctCopies) {
    EXPECT_EQ(compress_repeats("AB-----C----"), "AB'5('-')'C----");
    EXPECT_EQ(compress_repeats("============"), "'12('=')'");
    ASSERT_TRUE(analyse("LIST NAME DISTINCT AMOUNT DISTINCT FROM CUSTOMER"));
    emit_region(53000, 53100);
    EXPECT_EQ(failure([] { emit_distinct_copy_line(); }).number, 0);
    EXPECT_EQ(recorded(), "53000 LET QJDISTINCT=0\\QJ_AP001$= QJ_A001$\\QJ_AP0022 = QJ_A0022 \n") << recorded();
}

}  // namespace

namespace {

// A terminal report wider than 80: the driver opens the 132-column window;
// 80 wide it does not. With a Thoroughbred and a BBx file the readers'
// initialisation overlaps at 58224 as the stock has it.
TEST_F(QueryOpens, DriverOfAWideReportAndForeignReaders) {
    register_packages();
    auto driver = [&](int width, const rpqfix::Dictionary& d, const std::string& query) {
        Generated g;
        if (!analyse(query, d)) return g;
        std::string block(256, '\0');
        block.replace(0, 8, "TERMINAL");
        store_be16(reinterpret_cast<uint8_t*>(block.data()) + BLK_WIDTH, static_cast<uint16_t>(width));
        store_be16(reinterpret_cast<uint8_t*>(block.data()) + BLK_PAGE_LENGTH, 24);
        set_block(block.data(), block.size());
        ::unlink(lines_.c_str());
        emit_reset();
        query_host().delete_lines(50000, 59999);
        g.status = failure([] { RPQrepi_emit_input_screen(RPQfile_emit_file_access()); });
        g.lines = "\n" + recorded();
        return g;
    };
    const rpqfix::Dictionary d = rpqfix::standard_dictionary();
    expect_lines(driver(132, d, "LIST NAME FROM CUSTOMER"),
                 {"\n50002 PRINT @(-132)\n", "\n50003 LET QJCOMP=1\n", "\n50004 _WMAKE(\"QJRPQ132\",0,0,24,132,0)\n",
                  "\n50005 _WSHOW(\"QJRPQ132\")\n"});
    EXPECT_EQ(driver(80, d, "LIST NAME FROM CUSTOMER").lines.find("_WMAKE"), std::string::npos);
    rpqfix::Dictionary foreign = d;
    foreign.files[0].type = "TB";
    foreign.files[1].type = "BX";
    expect_lines(driver(80, foreign, "LIST NAME ORDNO FROM CUSTOMER"),
                 {"\n58222 _TBINIT\n", "\n58224 _BBXINIT\n", "\n58225 RETURN\n", " GOSUB 58222\n", " GOSUB 58224\n"});
}

}  // namespace
