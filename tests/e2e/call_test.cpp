// CALL statements on a pseudo-terminal: FLOAT and UCALL results and statuses,
// argument errors and their trace messages, programs with CALLs saved and
// loaded (also where a package is missing), and user libraries: one that
// registers and serves a package, one that refuses, one that faults, one that
// registers taken names, and the places from which no library is loaded.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "case_table.h"
#include "kelm_session.h"

namespace {

using e2e::after;
using e2e::Env;
using e2e::Kelm;

using e2e::Case;

void run_cases(const std::vector<Case>& cases, const Env& env = {}) {
    e2e::run_cases_fresh(cases, e2e::FreshSessions{env, false});
}

std::string build_dir() {
    const char* d = std::getenv("KELM_BUILD_DIR");
    return d ? d : KELM_BUILD_DIR_DEFAULT;
}

std::string test_library(const std::string& name) { return build_dir() + "/tests/userlibs/" + name + ".so"; }

// A directory of user libraries (mode 0700 unless given), each copied from a test library.
std::string library_dir(const std::vector<std::pair<std::string, std::string>>& libraries, mode_t mode = 0700) {
    std::string dir = e2e::make_temp_dir("kelm-userlibs");
    for (const auto& [as, lib] : libraries) {
        std::filesystem::copy_file(test_library(lib), dir + "/" + as);
        ::chmod((dir + "/" + as).c_str(), 0755);
    }
    ::chmod(dir.c_str(), mode);
    return dir;
}

struct DirGuard {
    std::string dir;
    ~DirGuard() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

}  // namespace

TEST(Call, FloatAndUcallResults) {
    run_cases({
        {{"10 DIM F$(8),T$(20)", "20 FLOAD 3,F$", "30 FEDIT F$,\"%.2f\",T$", "40 PRINT T$", "RUN"}, "3.00\n",
         "FLOAD and FEDIT"},
        {{"10 DIM A$(8),B$(8),C$(8),T$(20)", "20 FLOAD 1,A$", "30 FLOAD 0,B$", "40 FDIV A$,B$,C$",
          "50 FEDIT C$,\"%f\",T$", "60 PRINT T$", "RUN"},
         "inf\n", "a division by zero is an infinity, no error"},
        {{"10 DIM A$(8),B$(8),C$(8)", "20 FLOAD 27,A$", "30 FLOAD -10,B$", "40 FDIV A$,B$,C$", "50 FSTORE C$,N",
          "60 PRINT N", "RUN"},
         "-2 \n", "FSTORE truncates (a negative number prints its sign in the blank's place)"},
        {{"10 DIM A$(8),B$(8),C$(8),D$(8),T$(20)", "20 FLOAD 3,A$", "30 FLOAD 2,B$", "40 FDIV A$,B$,C$",
          "50 FSCALE C$,2,D$", "60 FEDIT D$,\"%.1f\",T$", "70 PRINT T$", "RUN"},
         "150.0\n", "FSCALE"},
        {{"10 DIM A$(10),F$(8)", "20 A$=\"ABCDEFGHIJ\"", "30 FLOAD 12,F$", "40 FEDIT F$,\"%2.0f\",A$(3,5)",
          "50 PRINT A$;LEN(A$)", "RUN"},
         "AB12 4 \n", "a result shorter than a substring's room ends the string behind it"},
        {{"10 DIM A$(10),F$(8)", "20 A$=\"ABCDEFGHIJ\"", "30 FLOAD 123,F$", "40 FEDIT F$,\"%3.0f\",A$(3,5)",
          "50 PRINT A$;LEN(A$)", "RUN"},
         "AB123FGHIJ 10 \n", "a result filling the substring keeps the length"},
        {{"10 DIM U$(4)", "20 UCALL 0,\"3\",U$", "30 PRINT \"[\";U$;\"]\"", "RUN"}, "[LB  ]\n", "unit of measure"},
        {{"10 DIM B$(12),F$(16)", "20 UCALL 2,N1,N2,N3,N4,B$,\"AB-12/34\"", "30 PRINT \"[\";B$;\"]\";N1;N2;N3;N4",
          "40 UCALL 1,N1,N2,N3,N4,B$,F$", "50 PRINT \"[\";F$;\"]\"", "RUN"},
         "[AB1234      ] 21  43  0  0 \n[AB-12/34        ]\n", "separators removed and put back"},
        {{"10 UCALL 3,\"12.5\",2,S,R", "20 UCALL 3,\"1.234\",2,T,Q", "30 PRINT S;R;T;Q", "RUN"}, " 0  1250  1  1234 \n",
         "decimal text to a scaled number"},
        {{"10 $CALL S,\"NOSUCH\",1", "20 PRINT S", "RUN"}, " 1 \n", "an unknown package gives status 1"},
        {{"10 DIM F$(8)", "20 $CALL S,\"float\",0,3,F$", "30 PRINT S;LEN(F$)", "RUN"}, " 0  8 \n",
         "a package name in any case"},
        {{"10 DIM A$(8),B$(8)", "20 $CALL S,\"FLOAT\",12,A$,B$", "30 PRINT S", "RUN"}, " 37 \n",
         "an argument error as the status"},
    });
}

TEST(Call, ArgumentErrors) {
    run_cases({
        {{"10 DIM A$(8),B$(8)", "20 A$=\"1234567\"", "30 FINC A$,B$", "RUN"}, "ERROR 37 - ",
         "a float of 7 bytes"},
        {{"10 DIM F$(8)", "20 FLOAD 5,F$", "30 FSTORE F$,5", "RUN"}, "ERROR 37 - ", "a value cannot receive a result"},
        {{"10 DIM F$(8),T$(20)", "20 FLOAD 5,F$", "30 FEDIT F$,\"%s\",T$", "RUN"}, "ERROR 37 - ",
         "a format that does not print a double"},
        {{"10 DIM U$(3)", "20 UCALL 0,\"3\",U$", "RUN"}, "ERROR 37 - ", "a UCALL output of 3"},
        {{"10 UCALL 4", "RUN"}, "ERROR 37 - ", "a selector outside 0-3"},
        {{"10 DIM F$(8)",
          "20 $CALL S,\"FLOAT\",0,3,F$,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1", "30 PRINT S", "RUN"},
         " 0 \n", "20 slots"},
        {{"10 DIM F$(8)",
          "20 $CALL S,\"FLOAT\",0,3,F$,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1", "30 PRINT S", "RUN"},
         "ERROR 37 - ", "a 21st slot raises error 37 even in $CALL"},
    });
    // With bit 128 of BBTRACE the message of the argument error comes first.
    run_cases({{{"UCALL 0,\"3\""}, "too few or too many arguments\n", "message 9843 before the error"},
               {{"10 DIM U$(3)", "20 UCALL 0,\"3\",U$", "RUN"}, "too small\n\nERROR 37 - ", "message 9849"},
               {{"UCALL 7"}, "UCALL selector must be 0 to 3", "message 9838"}},
              {{"BBTRACE", "128"}});
}

// A program with CALLs is saved and loaded; where the package is missing at run
// time the statement form raises error 1 and $CALL stores 1.
TEST(Call, SavedProgramsAndMissingPackages) {
    std::string dir = e2e::make_temp_dir("kelm-call-save");
    DirGuard guard{dir};
    {
        Kelm k({}, {}, dir);
        ASSERT_TRUE(k.ready()) << k.s().screen_text();
        k.lines({"10 DIM U$(4),F$(8)", "20 UCALL 0,\"3\",U$", "30 FLOAD 2,F$", "40 $CALL S,\"FLOAT\",14,F$,N",
                 "50 PRINT U$;S;N", "SAVE \"T6101\"", "NEW"});
        k.line("LOAD \"T6101\"");
        std::string listing = k.line("LIST");
        EXPECT_NE(listing.find("00020 UCALL 0,\"3\",U$\n00030 FLOAD 2,F$\n00040 $CALL S,\"FLOAT\",14,F$,N\n"),
                  std::string::npos)
            << k.s().screen_text();
        EXPECT_NE(k.line("RUN").find("LB   0  2 \n"), std::string::npos) << k.s().screen_text();
    }
    Kelm k({{"BBUCALL", "N"}}, {}, dir);
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.line("LOAD \"T6101\"");
    EXPECT_NE(k.line("RUN").find("ERROR 1 - "), std::string::npos) << k.s().screen_text();
    k.line("DIM U$(4)");
    k.line("$CALL S,\"UCALL\",0,0,\"3\",U$");
    EXPECT_NE(k.line("PRINT S").find(" 1 \n"), std::string::npos) << k.s().screen_text();
}

// The four test libraries loaded together: the normal one serves its package,
// the refusing one is gone, the duplicate names are refused, the faulting one
// reports its fault and the program goes on.
TEST(Call, UserLibraries) {
    std::string dir = library_dir(
        {{"kelm1normal.so", "normal"}, {"kelm2fault.so", "fault"}, {"kelm3dup.so", "dup"}, {"kelm4refuse.so", "refuse"}});
    DirGuard guard{dir};
    Kelm k({{"KELMNTUSERDLL", dir + "/kelm*.so"}});
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    const std::string start = k.s().screen_text();
    EXPECT_NE(start.find("DUP -1\n"), std::string::npos) << "a function name of FLOAT is refused\n" << start;
    EXPECT_NE(start.find("FLOAT -1\n"), std::string::npos) << "a package name in another case is refused\n" << start;
    EXPECT_EQ(start.find("P1 REFUSED"), std::string::npos) << start;

    EXPECT_EQ(k.line("PPING"), "PING\n");
    EXPECT_NE(k.line("$CALL S,\"p1\",0").find("PING"), std::string::npos);
    EXPECT_EQ(k.line("PRINT S"), " 0 \n");
    k.line("PADD 2,3,X");
    EXPECT_EQ(k.line("PRINT X"), " 5 \n") << "arguments through the callbacks";
    EXPECT_NE(k.line("PADD 2,3,5").find("Bad CALL function"), std::string::npos) << "kind 4 from set_number";
    k.line("DIM E$(10)");
    k.line("PECHO \"HELLO\",E$");
    EXPECT_EQ(k.line("PRINT E$;LEN(E$)"), "HELLO 5 \n");
    k.line("$CALL S,\"P1\",4");
    EXPECT_EQ(k.line("PRINT S"), " 37 \n") << "bad_function ends the call with 37";
    EXPECT_NE(k.line("PTEXT Q$").find("Variable not dimensioned"), std::string::npos)
        << "a BASIC error inside a callback";

    k.lines({"10 FBOOM", "20 PRINT \"AFTER\"", "30 FZERO", "40 PRINT \"AFTER2\"", "50 FDEEP", "60 PRINT \"AFTER3\""});
    std::string run = k.line("RUN");
    EXPECT_EQ(run,
              "Exception during call of package FAULTY\nAFTER\nException during call of package FAULTY\nAFTER2\n"
              "Exception during call of package FAULTY\nAFTER3\n")
        << "a null pointer, a division by zero and a stack overflow";
    k.line("NEW");
    EXPECT_EQ(k.line("PRINT \"STILL HERE\""), "STILL HERE\n");
    k.line("$CALL S,\"FAULTY\",0");
    EXPECT_EQ(k.line("PRINT S"), " 37 \n") << "a fault leaves a status $CALL can test";

    for (const char* package : {"DUP", "REFUSED", "EARLY"}) {
        k.line(std::string("$CALL S,\"") + package + "\",0");
        EXPECT_EQ(k.line("PRINT S"), " 1 \n") << package << " is not registered";
    }
    k.lines({"DIM A$(8),B$(8),T$(10)", "FLOAD 1,A$", "FADD A$,A$,B$", "FEDIT B$,\"%.0f\",T$"});
    EXPECT_EQ(k.line("PRINT T$"), "2\n") << "FADD still reaches FLOAT";
}

// No library is loaded from a place others can write, through the current
// directory, or by a relative pattern; at most 20 are kept.
TEST(Call, UserLibraryPlaces) {
    const std::string probe = "$CALL S,\"P1\",3,N";
    auto loaded = [&](const Env& env, const std::string& cwd = {}) {
        Kelm k(env, {}, cwd);
        EXPECT_TRUE(k.ready()) << k.s().screen_text();
        k.line(probe);
        return k.line("PRINT S") == " 0 \n";
    };
    {
        std::string dir = library_dir({{"kelm1normal.so", "normal"}});
        DirGuard guard{dir};
        EXPECT_TRUE(loaded({{"KELMNTUSERDLL", dir + "/kelm*.so"}})) << "a private directory";
        ::chmod((dir + "/kelm1normal.so").c_str(), 0775);
        EXPECT_FALSE(loaded({{"KELMNTUSERDLL", dir + "/kelm*.so"}})) << "a group-writable file";
        ::chmod((dir + "/kelm1normal.so").c_str(), 0755);
        ::chmod(dir.c_str(), 0777);
        EXPECT_FALSE(loaded({{"KELMNTUSERDLL", dir + "/kelm*.so"}})) << "a world-writable directory";
        // A link from a safe directory into the writable one is followed and refused.
        std::string safe = e2e::make_temp_dir("kelm-userlibs");
        DirGuard guard2{safe};
        ASSERT_EQ(::symlink((dir + "/kelm1normal.so").c_str(), (safe + "/kelm1link.so").c_str()), 0);
        EXPECT_FALSE(loaded({{"KELMNTUSERDLL", safe + "/kelm*.so"}})) << "a link to a library in a writable directory";
        ::chmod(dir.c_str(), 0700);
        EXPECT_TRUE(loaded({{"KELMNTUSERDLL", safe + "/kelm*.so"}})) << "the same link once the directory is safe";
        // The current directory: neither by default nor by a relative pattern.
        EXPECT_FALSE(loaded({{"KELMNTUSERDLL", std::nullopt}}, dir)) << "the default pattern is not the current directory";
        EXPECT_FALSE(loaded({{"KELMNTUSERDLL", "kelm*.so"}}, dir)) << "a relative pattern";
        EXPECT_FALSE(loaded({{"KELMNTUSERDLL", "./kelm*.so"}}, dir)) << "a pattern through the current directory";
    }
    // Twenty-one libraries (each writes a line at its start): twenty are kept.
    std::vector<std::pair<std::string, std::string>> many;
    for (int i = 1; i <= 21; ++i) many.push_back({"kelm" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".so", "dup"});
    std::string dir = library_dir(many);
    DirGuard guard{dir};
    Kelm k({{"KELMNTUSERDLL", dir + "/kelm*.so"}});
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    const std::string start = k.s().screen_text();
    size_t count = 0;
    for (size_t at = start.find("DUP -1"); at != std::string::npos; at = start.find("DUP -1", at + 1)) ++count;
    EXPECT_EQ(count, 20u) << start;
}

// A runtime started with a real user other than its effective one loads no
// user library (checked where the test runs as root and setpriv exists; the
// same start with the real user root loads it).
TEST(Call, NoUserLibrariesWithChangedPrivileges) {
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
    std::string libs = library_dir({{"kelm1normal.so", "normal"}});
    DirGuard guard{libs};
    auto status_with_real_user = [&](const std::string& ruid) {
        std::string dir = e2e::make_temp_dir("kelm-e2e");
        DirGuard guard2{dir};
        e2e::Options o = e2e::kelm_options({{"KELMNTUSERDLL", libs + "/kelm*.so"}}, dir);
        o.argv.insert(o.argv.begin(), {"/usr/bin/setpriv", "--ruid=" + ruid, "--"});
        e2e::PtySession s(o);
        EXPECT_TRUE(s.wait_for("* ")) << s.screen_text();
        s.type_line("$CALL S,\"P1\",3,N");
        s.type_line("PRINT S");
        s.wait_for("PRINT S\n");
        s.wait_for("\n* ");
        return after(s.screen_text(), "PRINT S\n");
    };
    EXPECT_EQ(status_with_real_user("0").substr(0, 4), " 0 \n") << "loaded without a change of privileges";
    EXPECT_EQ(status_with_real_user("65534").substr(0, 4), " 1 \n") << "not loaded with another real user";
}
