// The CALL interface run on typed programs: the registry's rules, the argument
// table and its reads and writes, the signature check and argument errors with
// their trace messages, call frames of nested CALLs, the FLOAT and UCALL
// packages, the ISAM layer's answers through the built-in functions and the Sorvex
// calls. A test package TEST exercises the argument interface directly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "channel.h"
#include "engine.h"
#include "fp_pkg.h"
#include "kelm_control.h"
#include "listing_support.h"
#include "pool_fixture.h"
#include "variable_support.h"
#include "ucallnew.h"
#include "uconfig.h"
#include "uengine.h"
#include "uexcep.h"
#include "uexcep2.h"
#include "uio.h"
#include "ulsimple.h"
#include "unitran.h"
#include "unst.h"
#include "usst.h"
#include "ustr.h"
#include "usvx.h"

namespace {

std::string source_dir() {
    const char* d = std::getenv("KELM_SOURCE_DIR");
    return d ? d : KELM_SOURCE_DIR_DEFAULT;
}

// ---- The test package ----------------------------------------------------------------

enum TestFunction { T_SIG, T_ADD, T_COPY, T_SUB, T_PUT, T_LINE, T_TYPES, T_RUN, T_VALUE };
const char* const kTestNames[] = {"TSIG", "TADD", "TCOPY", "TSUB", "TPUT", "TLINE", "TTYPES", "TRUN", "TVALUE"};

// Runs a typed line inside the handler, as a package that evaluates BASIC does.
void run_nested(const std::string& line) {
    const EngineRegisters saved = uENGINE_registers();
    const bool immediate = uENGINE_immediate();
    const int mode = UNITRAN_get_mode_flags();
    std::snprintf(UNITRAN_line_buffer(), UNITRAN_LINE_MAX + 1, "%s", line.c_str());
    UNITRAN_translate_typed_line();
    uENGINE_registers() = saved;
    uENGINE_set_immediate(immediate);
    UNITRAN_set_mode_flags(mode);
}

void test_dispatch() {
    char buf[64] = {};
    switch (uCALLnew_function_code()) {
    case T_SIG: uCALLnew_check_args(uCALLnew_arg_text(1).c_str()); break;
    case T_ADD: // wraps, as the 64-bit case below expects; through unsigned, so without overflow
        uCALLnew_set_number64(3, static_cast<int64_t>(static_cast<uint64_t>(uCALLnew_arg_number64(1)) +
                                                      static_cast<uint64_t>(uCALLnew_arg_number64(2))));
        break;
    case T_COPY:
        uCALLnew_arg_string_copy(1, buf, uCALLnew_arg_number(2));
        uCALLnew_write_string(3, buf, static_cast<int32_t>(std::strlen(buf)));
        break;
    case T_SUB:
        uCALLnew_set_number(4, uCALLnew_arg_substring_at(2, buf, uCALLnew_arg_number(2), uCALLnew_arg_number(3)));
        break;
    case T_PUT: {
        const int32_t capacity = uCALLnew_arg_string_var(1);
        const std::string text = uCALLnew_arg_text(2);
        const int32_t n = uCALLnew_arg_number(3);
        std::memcpy(uCALLnew_arg_string(1), text.data(), static_cast<size_t>(std::min<int32_t>(capacity, n)));
        uCALLnew_set_string_length(1, n);
        break;
    }
    case T_LINE: uCALLnew_set_number(2, uCALLnew_arg_line(1)); break;
    case T_TYPES: {
        std::string t;
        for (int i = 2; i <= uCALLnew_arg_count(); ++i) t += std::to_string(uCALLnew_arg_type(i));
        uCALLnew_write_string(1, t.data(), static_cast<int32_t>(t.size()));
        break;
    }
    case T_RUN: {
        // The handler's own arguments are read after the nested run.
        run_nested(uCALLnew_arg_text(1));
        uCALLnew_set_number(2, uCALLnew_arg_count());
        break;
    }
    case T_VALUE: uCALLnew_set_status(uCALLnew_arg_number(1)); uCALLnew_return();
    default: uCALLnew_bad_function();
    }
    uCALLnew_return();
}

class CallTest : public PoolTest {
protected:
    void SetUp() override {
        PoolTest::SetUp();
        set_env("BBDEBUG", "Y");
        set_env("BBKELMERM", source_dir() + "/share/kelmerm");
        set_env("KELMNTUSERDLL", dir_ + "/none*.so");
        unset_env("BBUCALL");
        make_translating_pool();
        uEXCEP_state() = ErrorHandlerState{};
        uexcep2_close_message_file();
        uCALLnew_register_handlers();
        uCALLnew_clear_packages();
        uCALLnew_install_hooks();
        uCALLnew_run_package_inits();
        ASSERT_EQ(uCALLnew_register_package("TEST", test_dispatch, 9, kTestNames), 0);
    }
    void TearDown() override {
        uCONFIG_settings().trace = 0;
        UNITRAN_set_mode_flags(0);
        uexcep2_close_message_file();
        PoolTest::TearDown();
    }
    // Types a line; the BASIC error it raised (0 none), its terminal output in out.
    int type(const std::string& line, std::string* out = nullptr) {
        std::snprintf(UNITRAN_line_buffer(), UNITRAN_LINE_MAX + 1, "%s", line.c_str());
        UNITRAN_set_mode_flags(0);
        uEXCEP_state().err_value = 0;
        ::testing::internal::CaptureStdout();
        try {
            UNITRAN_translate_typed_line();
        } catch (const ResumeExecution&) {
        } catch (const TranslationError& t) {
            uEXCEP_state().err_value = -t.number;   // a translation error as its negative
        }
        std::string text = ::testing::internal::GetCapturedStdout();
        if (out) *out = text;
        UNITRAN_set_mode_flags(0);
        // A translation error is reported as "ERROR n - ..." and the line dropped.
        const size_t e = text.find("ERROR ");
        if (uEXCEP_state().err_value == 0 && e != std::string::npos) return -std::atoi(text.c_str() + e + 6);
        return uEXCEP_state().err_value;
    }
    int run(const std::vector<std::string>& lines, std::string* out = nullptr) {
        type("NEW");
        for (const auto& l : lines) EXPECT_EQ(type(l), 0) << l;
        return type("RUN", out);
    }
    struct ProgramCase {
        std::vector<std::string> lines;
        int error;              // BASIC error of the run (0 none)
        const char* variable;   // checked afterwards: numeric, or string when it ends in "$"
        const char* expected;
        const char* why;
    };
    void check(const std::vector<ProgramCase>& cases) {
        for (const ProgramCase& c : cases) {
            EXPECT_EQ(run(c.lines), c.error) << c.why;
            if (!c.variable) continue;
            const std::string v = c.variable;
            const std::string got = v.back() == '$' ? str(c.variable) : std::to_string(num(c.variable));
            EXPECT_EQ(got, c.expected) << c.why;
        }
    }
    static NumericValue num(const char* name) { return numeric_variable(name); }
    static std::string str(const char* name) { return string_variable(name); }
};

}  // namespace

// Registration: names compare without regard to case, function names exactly,
// the first registration of a name wins, the registry holds 32 rows and keeps
// three for the packages after the user libraries.
TEST_F(CallTest, RegistryRules) {
    const char* a[] = {"ONE", "_TWO"};
    const char* b[] = {"THREE", "ONE"};
    const char* c[] = {"one"};
    EXPECT_EQ(uCALLnew_register_package("PKGA", nullptr, 2, a), 0);
    EXPECT_EQ(uCALLnew_register_package("pkga", nullptr, 0, nullptr), -1) << "a package name in another case";
    const size_t rows = uCALLnew_packages().size();
    EXPECT_EQ(uCALLnew_register_package("PKGB", nullptr, 2, b), -1) << "a function name taken";
    EXPECT_EQ(uCALLnew_packages().size(), rows) << "a refused package takes no row";
    EXPECT_EQ(uCALLnew_register_package("PKGC", nullptr, 1, c), 0) << "function names compare exactly";
    EXPECT_EQ(uCALLnew_register_package("A_NAME_OF_MORE_THAN_15", nullptr, 0, nullptr), 0);
    EXPECT_EQ(uCALLnew_packages().back().name, "A_NAME_OF_MORE_") << "cut to 15 characters";
    EXPECT_EQ(uCALLnew_register_package("a_name_of_more_ than", nullptr, 0, nullptr), -1) << "the cut name is taken";
    EXPECT_EQ(uCALLnew_register_package("", nullptr, 0, nullptr), -1);

    int id = -1;
    char first = 0;
    ASSERT_EQ(uCALLnew_find_function("_TWO", &id, 0, &first), 1);
    EXPECT_EQ(id % 128, 1);
    EXPECT_EQ(first, '_');
    EXPECT_EQ(uCALLnew_find_function("_TWO", &id, 1, &first), 0) << "the skip flag passes over underscore names";
    EXPECT_EQ(uCALLnew_find_function("FLOAD", &id, 0, &first), 1);
    char package[CALL_PACKAGE_NAME_BYTES];
    int opcode = -1;
    EXPECT_EQ(uCALLnew_function_package(id, package, &opcode), 0);
    EXPECT_STREQ(package, "FLOAT");
    EXPECT_EQ(opcode, 0);
    ASSERT_EQ(uCALLnew_find_function("COMMREAD", &id, 0, &first), 1);
    EXPECT_EQ(id, 19) << "the built-in package is row 0";
    EXPECT_EQ(uCALLnew_function_package(id, package, &opcode), 19);
    EXPECT_EQ(opcode, CALL_OPCODE_BUILTIN);
    EXPECT_EQ(uCALLnew_find_package("float"), 1);
    EXPECT_EQ(uCALLnew_find_package("NOSUCH"), 0);

    // User libraries register only while their UserDllInit runs, and never into
    // the last three rows.
    const char* u[] = {"UFN0"};
    EXPECT_EQ(uCALLnew_register_outside_package("U0", test_dispatch, 1, u), -1) << "registration is closed";
    uCALLnew_set_outside_registration(true);
    int accepted = 0;
    for (int i = 0; i < CALL_REGISTRY_ROWS; ++i) {
        std::string name = "U" + std::to_string(i), fn = "UFN" + std::to_string(i);
        const char* names[] = {fn.c_str()};
        if (uCALLnew_register_outside_package(name.c_str(), test_dispatch, 1, names) == 0) ++accepted;
    }
    uCALLnew_set_outside_registration(false);
    EXPECT_EQ(uCALLnew_packages().size(), size_t{CALL_REGISTRY_ROWS - CALL_ROWS_AFTER_USER_LIBRARIES});
    EXPECT_GT(accepted, 0);
    EXPECT_EQ(uCALLnew_register_package("LATER1", nullptr, 0, nullptr), 0) << "a row kept for a later package";
    EXPECT_EQ(uCALLnew_register_package("LATER2", nullptr, 0, nullptr), 0);
    EXPECT_EQ(uCALLnew_register_package("LATER3", nullptr, 0, nullptr), 0);
    EXPECT_EQ(uCALLnew_register_package("LATER4", nullptr, 0, nullptr), -1) << "no 33rd row";
    EXPECT_EQ(uCALLnew_packages().size(), size_t{CALL_REGISTRY_ROWS});

    EXPECT_EQ(uCALLnew_extension_enabled("drask,svx", "SVX"), -1);
    EXPECT_EQ(uCALLnew_extension_enabled("B32", "SVX"), 0);
    EXPECT_EQ(uCALLnew_extension_enabled(nullptr, "SVX"), 0) << "BBEXTENSION unset";
}

// The statement forms and $CALL: status 1 for an unknown package, the function
// code in slot 1, the 20-slot limit, argument errors as status or error 37.
TEST_F(CallTest, StatementsAndStatuses) {
    std::string nineteen;
    for (int i = 0; i < 17; ++i) nineteen += ",1";
    check({
              {{"10 $CALL S,\"NOSUCH\",1"}, 0, "S", "1", "an unknown package stores 1"},
              {{"10 DIM F$(8)", "20 $CALL S,\"float\",0,3,F$", "30 L=LEN(F$)"}, 0, "L", "8",
               "lower case reaches FLOAT; the first value is the function code"},
              {{"10 DIM F$(8)", "20 $CALL S,\"FLOAT\",0,3,F$" + nineteen}, 0, "S", "0", "20 slots run"},
              {{"10 DIM F$(8)", "20 $CALL S,\"FLOAT\",0,3,F$" + nineteen + ",1"}, 37, nullptr, nullptr,
               "a 21st slot is BASIC error 37, not a status"},
              {{"10 $CALL S,\"FLOAT\",16"}, 0, "S", "37", "an unknown function number"},
              {{"10 TVALUE 0", "20 X=1"}, 0, "X", "1", "status 0 ends the statement"},
              {{"10 TVALUE 45", "20 X=1"}, 45, nullptr, nullptr, "another status is raised as its error"},
              {{"10 $CALL S,\"TEST\",8,-5"}, 0, "S", "-5", "$CALL stores any status"},
              {{"10 TADD 2,3,X"}, 0, "X", "5", "a result into a variable"},
              {{"10 DIM A(5)", "20 TADD 2,3,A(2)", "30 X=A(2)"}, 0, "X", "5", "into an array element"},
              {{"10 DIM B(3,3)", "20 TADD 4,3,B(2,3)", "30 X=B(2,3)"}, 0, "X", "7", "into a two-subscript element"},
              {{"10 TADD 2,3,5"}, 37, nullptr, nullptr, "a value cannot receive a result (kind 4)"},
              {{"10 TADD 9223372036854775807,1,X"}, 0, "X", "-9223372036854775808",
               "64-bit arguments and results"},
              {{"10 TADD (2 3 X)"}, 0, "X", "5", "commas may be left out inside parentheses"},
              {{"10 DIM A(5)", "20 TADD 1,2,A(11)"}, 31, nullptr, nullptr, "an element outside the bounds"},
              {{"10 SECURE"}, 37, nullptr, nullptr, "a built-in function without its argument"},
              {{"10 HELP_SET \"ITEM\",\"TOPIC\"", "20 X=1"}, 0, "X", "1", "HELP_SET takes an item and a topic"},
              {{"10 HELP_SET 5"}, 37, nullptr, nullptr, "the help names are texts"},
              {{"10 HELP \"A\",\"B\",\"C\""}, 63, nullptr, nullptr, "HELP takes at most two names"},
              {{"10 REMOTE"}, 37, nullptr, nullptr, "REMOTE is not provided"},
              {{"10 MOUSE", "20 X=2"}, 0, "X", "2", "MOUSE has no effect"},
    });
    EXPECT_EQ(type("TADD (2,3,X"), -11) << "an open parenthesis must be closed";
    EXPECT_EQ(type("$CALL \"FLOAT\",0"), -2) << "$CALL needs its status variable";
}

// Reads and writes of the argument interface at its edges.
TEST_F(CallTest, ArgumentReadsAndWrites) {
    check({
              {{"10 DIM R$(10)", "20 TCOPY \"ABCDEFG\",5,R$"}, 0, "R$", "ABCD", "a copy into 5 bytes keeps 4 and a NUL"},
              {{"10 DIM R$(10)", "20 TCOPY \"ABCDEFG\",0,R$"}, 0, "R$", "", "a buffer of size 0 gets nothing"},
              {{"10 TSUB \"ABCDE\",3,10,N"}, 0, "N", "3", "a substring stops at the string's end"},
              {{"10 TSUB \"ABCDE\",-4,2,N"}, 0, "N", "2", "a position below 1 counts from 1"},
              {{"10 TSUB \"ABCDE\",2,-3,N"}, 0, "N", "0", "a negative count copies nothing"},
              {{"10 DIM A$(10)", "20 A$=\"ABCDEFGHIJ\"", "30 TPUT A$(3,5),\"12\",2"}, 0, "A$", "AB12",
               "writing less than a part's room ends the variable behind it"},
              {{"10 DIM A$(10)", "20 A$=\"ABCDEFGHIJ\"", "30 TPUT A$(3,5),\"123\",3"}, 0, "A$", "AB123FGHIJ",
               "filling the part keeps the length"},
              {{"10 DIM A$(10)", "20 A$=\"AB\"", "30 TPUT A$(3,5),\"123\",3"}, 0, "A$", "AB123",
               "filling a part behind the end extends the variable"},
              {{"10 DIM A$(10)", "20 A$=\"ABC\"", "30 TPUT A$(2),\"XYZW\",4"}, 0, "A$", "AXYZW",
               "a part from a position to the end"},
              {{"10 DIM A$(6)", "20 TPUT A$,\"ABCDEFGH\",8"}, 0, "A$", "ABCDEF", "a length is cut to the capacity"},
              {{"10 DIM A$(6)", "20 A$=\"XY\"", "30 TPUT A$(3,4),\"ABCDEFGH\",99"}, 0, "A$", "XYAB",
               "never past the part's room"},
              {{"10 TPUT Q$,\"A\",1"}, 38, nullptr, nullptr, "a variable without storage is error 38"},
              {{"10 TPUT \"LIT\",\"A\",1"}, 37, nullptr, nullptr, "a literal is no output area"},
              {{"10 DIM T$(20),S$(3),A(3),B(2,2)", "20 TTYPES T$,X,A(1),B(1,1),2,\"L\",S$,S$(2)"}, 0, "T$",
               "1234567", "the argument types"},
    });
    EXPECT_EQ(str("R$"), "<undimensioned>");
}

TEST_F(CallTest, LinesAndLabels) {
    EXPECT_EQ(run({"10 TLINE 0,V"}), 0);
    EXPECT_EQ(num("V"), 0) << "line 0";
    EXPECT_EQ(run({"10 TLINE 30,V", "30 END"}), 0);
    EXPECT_EQ(num("V"), uLSIMPLE_find_line(30)) << "an existing line's position";
    EXPECT_EQ(run({"10 TLINE @FIN,V", "20 END", "@FIN END"}), 0);
    EXPECT_GE(num("V"), 0) << "a label's line reference";
    EXPECT_EQ(uLSIMPLE_line_code(static_cast<int32_t>(num("V"))), uLSIMPLE_line_code(uLSIMPLE_next_line(uLSIMPLE_find_line(20))))
        << "the label's line";
    EXPECT_EQ(run({"10 TLINE 50,V"}), 0);
    EXPECT_GE(num("V"), 0) << "a position made for a missing line";
    std::string listing = program_listing();
    EXPECT_NE(listing.find("TLINE 50,V"), std::string::npos) << listing;
    run({"10 TLINE @FIN,V", "@FIN END"});
    listing = program_listing();
    EXPECT_NE(listing.find("TLINE @FIN,V"), std::string::npos) << listing;
}

// Signature letters and the argument-error kinds, seen through their trace messages.
TEST_F(CallTest, SignaturesAndTraceMessages) {
    uCONFIG_settings().trace = 128;
    struct Case {
        const char* line;
        const char* message;   // the text that must appear, or nullptr for none
        const char* why;
    } cases[] = {
        {"TSIG \"exn\",X", nullptr, "types 4, 5 and 1 match e, x and n"},
        {"TSIG \"EXN\",X", nullptr, "letters in any case"},
        {"TSIG \"exn\",5", "wrong type", "a value where n wants a variable: kind 4"},
        {"TSIG \"exns\",X", "too few or too many", "more letters than slots: kind 2"},
        {"TSIG \"eq\"", "bad code letter", "an unknown letter: kind 3"},
        {"TADD 1", "not given", "an argument beyond the slots: kind 5"},
        {"UCALL 4", "selector", "UCALL's own message"},
    };
    for (const Case& c : cases) {
        std::string out;
        const int e = type(c.line, &out);
        if (c.message) {
            EXPECT_EQ(e, 37) << c.why;
            EXPECT_NE(out.find(c.message), std::string::npos) << c.why << "\n" << out;
        } else {
            EXPECT_EQ(e, 0) << c.why << "\n" << out;
        }
    }
    std::string out;
    std::string line = "TADD 1";
    for (int i = 0; i < 20; ++i) line += ",1";
    EXPECT_EQ(type(line, &out), 37);
    EXPECT_NE(out.find("more than 20 arguments"), std::string::npos) << "the room check's message 9832\n" << out;
    uCONFIG_settings().trace = 0;
    EXPECT_EQ(type("TSIG \"exn\",5", &out), 37);
    EXPECT_EQ(out.find("wrong type"), std::string::npos) << "no message without the trace bit";
}

// A CALL made while a handler runs BASIC has a frame of its own: the inner
// call's results go to its variables, and the outer handler's later writes to
// the outer call's.
TEST_F(CallTest, NestedCallsKeepTheirFrames) {
    check({
              {{"10 TRUN \"TADD 2,3,Y\",N,7,8"}, 0, "Y", "5", "the inner CALL writes its own result"},
              {{"10 TRUN \"TADD 2,3,Y\",N,7,8"}, 0, "N", "4", "the outer handler still reads its own table"},
              {{"10 TRUN \"TRUN <34>TADD 1,1,Z<34>,M\",N,0,0"}, 0, "Z", "2", "two levels"},
              {{"10 TRUN \"TRUN <34>TADD 1,1,Z<34>,M\",N,0,0"}, 0, "M", "2", "the middle level's result"},
              {{"10 TRUN \"TRUN <34>TADD 1,1,Z<34>,M\",N,0,0"}, 0, "N", "4", "the outer level's result"},
              {{"10 TRUN \"TADD 1\",N"}, 37, nullptr, nullptr, "an error inside the inner call leaves both"},
    });
    EXPECT_EQ(uCALLnew_depth(), 0) << "every frame popped after the error";
    EXPECT_EQ(run({"10 TADD 4,5,X"}), 0) << "the next CALL runs normally";
    EXPECT_EQ(num("X"), 9);
}

TEST_F(CallTest, FloatPackage) {
    check({
              {{"10 DIM F$(8),T$(20)", "20 FLOAD 3,F$", "30 FEDIT F$,\"%.2f\",T$"}, 0, "T$", "3.00", "FLOAD, FEDIT"},
              {{"10 DIM A$(8),B$(8),C$(8),T$(20)", "20 FLOAD 1,A$", "30 FLOAD 0,B$", "40 FDIV A$,B$,C$",
                "50 FEDIT C$,\"%f\",T$"},
               0, "T$", "inf", "division by zero gives an infinity, no error"},
              {{"10 DIM A$(8),B$(8),C$(8)", "20 FLOAD 27,A$", "30 FLOAD -10,B$", "40 FDIV A$,B$,C$", "50 FSTORE C$,N"},
               0, "N", "-2", "FSTORE truncates toward zero"},
              {{"10 DIM A$(8),B$(8),C$(8),D$(8),T$(20)", "20 FLOAD 3,A$", "30 FLOAD 2,B$", "40 FDIV A$,B$,C$",
                "50 FSCALE C$,2,D$", "60 FEDIT D$,\"%.1f\",T$"},
               0, "T$", "150.0", "FSCALE"},
              {{"10 DIM A$(8),B$(8),C$(8),T$(30)", "20 FLOAD 2,A$", "30 FLOAD 10,B$", "40 FPOW A$,B$,C$",
                "50 FSQRT C$,C$", "60 FINC C$,C$", "70 FEDIT C$,\"[%8.3e]\",T$"},
               0, "T$", "[3.300e+01]", "results may overwrite an argument"},
              {{"10 DIM A$(8),T$(30)", "20 FLOAD -8,A$", "30 FABS A$,A$", "40 FLOG10 A$,A$", "50 FEDIT A$,\"%g%%\",T$"},
               0, "T$", "0.90309%", "%% stays literal"},
              {{"10 DIM A$(8),T$(30)", "20 FLOAD 0,A$", "30 FLOG A$,A$", "40 FEDIT A$,\"%f\",T$"}, 0, "T$", "-inf",
               "log of 0"},
              {{"10 DIM A$(8),T$(3)", "20 FLOAD 12345,A$", "30 FEDIT A$,\"%.0f\",T$"}, 0, "T$", "123",
               "cut to the variable's capacity"},
              {{"10 DIM A$(8),B$(8)", "20 A$=\"1234567\"", "30 FINC A$,B$"}, 37, nullptr, nullptr,
               "a 7-byte float is an argument error"},
              {{"10 DIM A$(8),B$(7)", "20 FLOAD 1,A$", "30 FINC A$,B$"}, 37, nullptr, nullptr,
               "a result variable of capacity 7"},
              {{"10 DIM A$(8),B$(8)", "20 $CALL S,\"FLOAT\",12,A$,B$"}, 0, "S", "37", "$CALL stores 37"},
              {{"10 DIM F$(8)", "20 FLOAD 5,F$", "30 FSTORE F$,5"}, 37, nullptr, nullptr, "a value receives nothing"},
              {{"10 DIM A(5),F$(8)", "20 FLOAD 7,F$", "30 FSTORE F$,A(2)", "40 X=A(2)"}, 0, "X", "7",
               "FSTORE into an element"},
              {{"10 DIM A$(8),B$(8)", "20 FLOAD 0,A$", "30 FLOAD 0,B$", "40 FDIV A$,B$,A$", "50 FSTORE A$,N"}, 37,
               nullptr, nullptr, "FSTORE of NaN has no integer"},
              {{"10 DIM A$(8),B$(8)", "20 FLOAD 65536,A$", "30 FMUL A$,A$,A$", "40 FSTORE A$,N"}, 37, nullptr, nullptr,
               "FSTORE beyond 32 bits"},
              {{"10 DIM A$(10),F$(8)", "20 A$=\"ABCDEFGHIJ\"", "30 FLOAD 12,F$", "40 FEDIT F$,\"%2.0f\",A$(3,5)"}, 0,
               "A$", "AB12", "FEDIT into a substring shorter than its room"},
              {{"10 DIM A$(10),F$(8)", "20 A$=\"ABCDEFGHIJ\"", "30 FLOAD 123,F$", "40 FEDIT F$,\"%3.0f\",A$(3,5)"},
               0, "A$", "AB123FGHIJ", "FEDIT filling a substring"},
    });
    for (const char* format : {"%s", "%n", "%d", "%f%f", "%*f", "%lf", "%.9999f", "%1000f", "%"})
        EXPECT_FALSE(fp_pkg_format_allowed(format)) << format;
    for (const char* format : {"", "x", "%%", "%f", "%-+ #0'12.3e", "a%Gb%%", "%A"})
        EXPECT_TRUE(fp_pkg_format_allowed(format)) << format;
    EXPECT_EQ(run({"10 DIM F$(8),T$(20)", "20 FLOAD 3,F$", "30 FEDIT F$,\"%s\",T$"}), 37) << "no %s";
    // The float string is little-endian whatever the machine.
    EXPECT_EQ(run({"10 DIM F$(8)", "20 FLOAD 1,F$", "30 X=ASC(F$(8,8))", "40 Y=ASC(F$(7,7))"}), 0);
    EXPECT_EQ(num("X"), 0x3f);
    EXPECT_EQ(num("Y"), 0xf0);
}

TEST_F(CallTest, UcallPackage) {
    check({
              {{"10 DIM U$(4)", "20 UCALL 0,\"3\",U$"}, 0, "U$", "LB  ", "unit of measure"},
              {{"10 DIM U$(4)", "20 UCALL 0,\"Z\",U$"}, 0, "U$", "UNK.", "any other code"},
              {{"10 DIM U$(4)", "20 UCALL 0,\"\",U$"}, 0, "U$", "UNK.", "an empty code"},
              {{"10 DIM U$(4)", "20 UCALL 0,\"P\",U$"}, 0, "U$", "CM  ", "the last code"},
              {{"10 DIM U$(3)", "20 UCALL 0,\"3\",U$"}, 37, nullptr, nullptr, "a variable shorter than 4"},
              {{"10 UCALL 0,\"3\""}, 37, nullptr, nullptr, "two arguments"},
              {{"10 DIM B$(12)", "20 UCALL 2,N1,N2,N3,N4,B$,\"AB-12/34\"", "30 X=N1*1000+N2"}, 0, "X", "21043",
               "remove separators: positions and codes"},
              {{"10 DIM B$(12)", "20 UCALL 2,N1,N2,N3,N4,B$,\"AB-12/34\""}, 0, "B$", "AB1234      ",
               "the bare code padded to 12"},
              {{"10 DIM F$(16),B$(12)", "20 B$=\"AB1234\"", "30 UCALL 1,21,43,0,0,B$,F$"}, 0, "F$",
               "AB-12/34        ", "insert separators, padded to 16"},
              {{"10 DIM F$(16),B$(12)", "20 B$=\"AB1234\"", "30 UCALL 1,21,43,0,0,B$,F$"}, 0, "B$", "AB1234      ",
               "the bare code's field refilled with blanks"},
              {{"10 DIM F$(16),B$(12)", "20 B$=\"AB1234\"", "30 UCALL 1,21,43,0,0,B$,F$",
                "40 UCALL 2,N1,N2,N3,N4,B$,F$", "50 X=N1*1000000+N2*1000+N3"},
               0, "X", "21043000", "the formatted code goes back, its padding no separators"},
              {{"10 DIM F$(16),B$(12)", "20 B$=\"AB1234\"", "30 UCALL 1,25,0,0,0,B$,F$"}, 37, nullptr, nullptr,
               "a separator code above 4"},
              {{"10 DIM F$(16),B$(12)", "20 B$=\"AB1234\"", "30 UCALL 1,20,44,0,0,B$,F$"}, 0, "F$",
               "AB12.34         ", "a code 0 is no separator"},
              {{"10 DIM F$(15),B$(12)", "20 UCALL 1,21,0,0,0,B$,F$"}, 37, nullptr, nullptr, "an output below 16"},
              {{"10 UCALL 3,\"12.5\",2,S,R"}, 0, "R", "1250", "decimal text scaled"},
              {{"10 UCALL 3,\"12.5\",2,S,R"}, 0, "S", "0", "status 0"},
              {{"10 UCALL 3,\"1.234\",2,S,R"}, 0, "S", "1", "more decimals than asked"},
              {{"10 UCALL 3,\"1.234\",2,S,R"}, 0, "R", "1234", "the value unscaled"},
              {{"10 UCALL 3,\" -7\",3,S,R"}, 0, "R", "-7000", "leading blanks and a sign"},
              {{"10 UCALL 3,\"300000000\",1,S,R"}, 0, "S", "37", "a product beyond 32 bits is refused"},
              {{"10 UCALL 3,\"300000000\",1,S,R"}, 0, "R", "300000000", "and the value kept"},
              {{"10 UCALL 3,\"12345678901234567890\",1,S,R"}, 37, nullptr, nullptr, "a text of 20 characters"},
              {{"10 UCALL 4"}, 37, nullptr, nullptr, "a selector outside 0-3"},
              // Numbers beyond 32 bits are never read as their low word.
              {{"10 DIM U$(4)", "20 UCALL 4294967296,\"3\",U$"}, 37, nullptr, nullptr,
               "selector 2^32 is outside 0-3, not 0"},
              {{"10 DIM F$(16),B$(12)", "20 B$=\"AB1234\"", "30 UCALL 1,42949672981,0,0,0,B$,F$"}, 0, "F$",
               "AB1234          ", "a position beyond the code is left out, not the low word's 2"},
              {{"10 UCALL 3,\"12.5\",4294967298,S,R"}, 0, "S", "37", "2^32 + 2 places scale beyond 32 bits"},
              {{"10 UCALL 3,\"12.5\",-4294967294,S,R"}, 0, "S", "1", "places below -2^32 are fewer than given"},
              {{"10 UCALL 3,\"0\",4294967298,S,R"}, 0, "S", "0", "zero scaled by any places"},
    });
}

// CALL statements list back as they were written (square brackets for
// subscripts and selectors, as everywhere in a listing).
TEST_F(CallTest, Listing) {
    struct Case {
        const char* typed;
        const char* listed;
        const char* why;
    } cases[] = {
        {"10 FLOAD 3,F$", "00010 FLOAD 3,F$", "a package called by name"},
        {"10 COMMREAD 16,A$,N", "00010 COMMREAD 16,A$,N", "the built-in package's opcode"},
        {"10 $CALL S,\"FLOAT\",0,3,F$", "00010 $CALL S,\"FLOAT\",0,3,F$", "$CALL"},
        {"10 $CALL S(2),P$", "00010 $CALL S[2],P$", "a status element and a package name variable"},
        {"10 TADD (A(1) B(2,3) C$(2,3))", "00010 TADD A[1],B[2,3],C$[2,3]", "elements and parts, commas put in"},
        {"10 TADD X+1,-2,@L", "00010 TADD X+1,-2,@L", "expressions and a label"},
        {"10 IF X THEN TVALUE 0 ELSE TVALUE 1", "00010 IF X THEN TVALUE 0 ELSE TVALUE 1", "inside IF"},
        {"10 MOUSE", "00010 MOUSE", "no arguments"},
    };
    for (const Case& c : cases) {
        type("NEW");
        EXPECT_EQ(type(c.typed), 0) << c.typed;
        EXPECT_EQ(program_listing(), std::string(c.listed) + "\n") << c.why;
    }
    // A package missing when the program is listed: the line still shows.
    type("NEW");
    type("10 FLOAD 3,F$");
    uCALLnew_clear_packages();
    EXPECT_EQ(program_listing(), "00010 REM CALL \"FLOAT\",0,3,F$\n");
}

// COMMREAD and COMMWRITE on a channel whose descriptor is a pseudo-terminal,
// and the channel checks: not a terminal (9404), no descriptor (44), outside
// the table (27).
TEST_F(CallTest, SerialCalls) {
    set_env("BBTERM", source_dir() + "/share/ansi.tdf");
    uIO_init_channels();
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int line = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(line, 0);
    struct termios raw {};
    ASSERT_EQ(::tcgetattr(line, &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(line, TCSANOW, &raw), 0);
    const int disk = ::open(write_file("plain", "ABCDEF").c_str(), O_RDWR);
    ASSERT_GE(disk, 0);
    // NEW closes the channels: copies of the descriptors go into channels 3 and 4
    // after it, for each program.
    auto plant = [&] {
        uIO_channel(3)->fd = ::dup(line);
        uIO_channel(4)->fd = ::dup(disk);
    };
    auto run_planted = [&](const std::vector<std::string>& lines) {
        type("NEW");
        plant();
        for (const auto& l : lines) EXPECT_EQ(type(l), 0) << l;
        return type("RUN");
    };

    ASSERT_EQ(::write(master, "ABCD", 4), 4);
    EXPECT_EQ(run_planted({"10 DIM A$(4)", "20 COMMREAD 3,A$,N"}), 0);
    EXPECT_EQ(str("A$"), "ABCD");
    EXPECT_EQ(num("N"), 4);
    EXPECT_EQ(run_planted({"10 COMMWRITE 3,\"HELLO\",N"}), 0);
    EXPECT_EQ(num("N"), 5);
    char got[16] = {};
    EXPECT_EQ(::read(master, got, sizeof got), 5);
    EXPECT_STREQ(got, "HELLO");

    // The line's parameters and read timing: set, then read back.
    EXPECT_EQ(run_planted({"10 COMMSET 3,9600,-1,7,-1,-1,0,0,5", "20 COMMGET 3,B,P,D,S,F,X,Y,Z"}), 0);
    EXPECT_EQ(num("B"), 9600);
    EXPECT_EQ(num("X"), -1);
    EXPECT_EQ(num("Z"), -1);
    struct termios now {};
    ASSERT_EQ(::tcgetattr(line, &now), 0);
    EXPECT_EQ(now.c_cc[VMIN], 0) << "a count of 0 and 5 tenths: a read waits at most half a second";
    EXPECT_EQ(now.c_cc[VTIME], 5);
    EXPECT_EQ(run_planted({"10 COMMSET 3,-1,-1,-1,-1,-1,0"}), 0);
    ASSERT_EQ(::tcgetattr(line, &now), 0);
    EXPECT_EQ(now.c_cc[VMIN], 1) << "seven arguments: reads wait for a byte";
    EXPECT_EQ(now.c_cc[VTIME], 0);
    EXPECT_EQ(run_planted({"10 COMMSET 3,-1,-1,-1,-1,-1,0,900,-1"}), 0);
    ASSERT_EQ(::tcgetattr(line, &now), 0);
    EXPECT_EQ(now.c_cc[VMIN], 1) << "with -1 the timing is kept";
    // Numbers beyond 32 bits are never read as their low word.
    EXPECT_EQ(run_planted({"10 COMMSET 3,-1,-1,-1,-1,-1,0,0,4294967301"}), 0);
    ASSERT_EQ(::tcgetattr(line, &now), 0);
    EXPECT_EQ(now.c_cc[VTIME], 255) << "2^32 + 5 tenths: as long as the line allows, not half a second";
    EXPECT_EQ(run_planted({"10 COMMSET 3,-1,-1,-1,-1,-1,0,4294967295,0"}), 0);
    ASSERT_EQ(::tcgetattr(line, &now), 0);
    EXPECT_EQ(now.c_cc[VMIN], 255) << "a count of 2^32 - 1 sets the timing, it is not -1";
    EXPECT_EQ(run_planted({"10 COMMSET 3,4294976896,-1,-1,-1,-1,0"}), 63) << "speed 2^32 + 9600 is refused";
    EXPECT_EQ(run_planted({"10 COMMGET 3,B,P,D,S,F,X,Y"}), 63) << "another argument count";
    EXPECT_EQ(run_planted({"10 COMMGET 4,B,P,D,S,F,X"}), 9404) << "a disk file is no line";

    const struct {
        const char* line;
        int error;
    } refusals[] = {
        {"COMMREAD 4,A$,N", 9404}, {"COMMWRITE 4,\"X\",N", 9404}, {"COMMREAD 5,A$,N", 44},
        {"COMMREAD 99,A$,N", 27},  {"COMMREAD -1,A$,N", 27},      {"COMMREAD 3,\"X\",N", 37},
        {"COMMWRITE 4294967300,\"X\",N", 27},   // 2^32 + 4 is outside the table, not channel 4
    };
    type("DIM A$(4)");
    for (const auto& r : refusals) EXPECT_EQ(type(r.line), r.error) << r.line;

    for (int c : {3, 4}) {
        if (uIO_channel(c)->fd >= 0) ::close(uIO_channel(c)->fd);
        uIO_channel(c)->fd = -1;
    }
    ::close(line);
    ::close(master);
    ::close(disk);
}

namespace {

// An ISAM layer that answers: record 42 on any channel; a delete of record 9
// fails (13001); the option "XX" is refused (13002); queries are not handled.
int fake_recnum(int, int64_t* record) {
    *record = 42;
    return 0;
}
int fake_delrec(int, int64_t record) { return record == 9 ? 13001 : 0; }
int fake_option(int, const char* option) { return std::string(option) == "XX" ? 13002 : 0; }
int fake_query(int, const char*) { return BRIDGE_NOT_HANDLED; }

}  // namespace

// The ISAM functions pass the layer's answers on; the Sorvex calls answer "not
// available" in the Sorvex mode while its package is not part of the build.
TEST_F(CallTest, IsamLayerAnswersAndSorvexCalls) {
    set_env("BBTERM", source_dir() + "/share/ansi.tdf");
    if (!uIO_channel_open(CHANNEL_TERMINAL)) uIO_init_channels();
    const IsamFileBridge saved = isam_file_bridge();
    isam_file_bridge_install({fake_option, fake_query, fake_query, fake_recnum, fake_delrec});
    check({
        {{"10 RDXGETREC 16,N"}, 0, "N", "42", "the layer's record number"},
        {{"10 N=5", "20 RDXGETREC 77,N"}, 0, "N", "-1", "a bad channel is not asked"},
        {{"10 R=9", "20 RDXDELREC 16,R"}, 0, "R", "-1", "a delete the layer refused"},
        {{"10 R=8", "20 RDXDELREC 16,R"}, 0, "R", "8", "a delete done leaves the number"},
        {{"10 RDXSETFLOPT 16,\"XX\""}, 13002, nullptr, nullptr, "a refusal of the layer is raised"},
        {{"10 RDXSETFLOPT 77,\"XX\"", "20 RDXSETFLOPT 16,\"AB\"", "30 RDXUSEAQ 16,\"Q\"", "40 X=1"}, 0, "X", "1",
         "a bad channel, an option done and a query not handled are no error"},
    });
    isam_file_bridge_install(saved);

    uSVX_set_mode(1);
    check({
        {{"10 SETMREC 5,16", "20 X=3"}, 0, "X", "3", "the terminal channel holds no Sorvex file: nothing changes"},
        {{"10 DIM U$(20)", "20 STMA9 1,U$,1"}, 9054, nullptr, nullptr, "a user name from the package's records"},
    });
    uSVX_set_mode(0);
    check({
        {{"10 SETMREC 5,16", "20 X=3"}, 0, "X", "3", "outside the Sorvex mode SETMREC does nothing"},
        {{"10 GETRINGBUF 1", "20 X=3"}, 0, "X", "3", "a port no RINGBUF opened: nothing to read"},
        {{"10 GETRINGBUF"}, 37, nullptr, nullptr, "the port is wanted"},
    });
}
