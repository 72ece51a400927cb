// The name tables and the string area: case folding and the 12-character cut of
// numeric and string names, value cells, string DIM with arrays and re-DIM, the
// string area's growth and the verify guards with their report.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "kelm_control.h"
#include "pool_fixture.h"
#include "unst.h"
#include "usst.h"
#include "ustr.h"
#include "ustring.h"
#include "uvman.h"

namespace {

class NamesTest : public PoolTest {
protected:
    void SetUp() override {
        PoolTest::SetUp();
        make_pool();
    }
    void TearDown() override {
        uSTR_set_verify(false);
        uSTR_set_redim(false);
        PoolTest::TearDown();
    }
};

int raised(void (*fn)()) {
    try {
        fn();
    } catch (const ResumeExecution&) {
        return 1;
    }
    return 0;
}

}  // namespace

TEST_F(NamesTest, NumericNames) {
    struct Case {
        const char* name;
        const char* stored;
        const char* why;
    } cases[] = {
        {"abc", "ABC", "upper-cased"},
        {"ABC", "ABC", "the same name in another case"},
        {"ABCDEFGHIJKLMN", "ABCDEFGHIJKL", "cut to 12 characters"},
        {"ABCDEFGHIJKLXYZ", "ABCDEFGHIJKL", "the same first 12 characters: the same variable"},
    };
    for (const auto& c : cases) {
        int i = uNST_define(c.name, static_cast<int>(std::strlen(c.name)));
        ASSERT_GE(i, 0) << c.why;
        EXPECT_EQ(uNST_name(i), c.stored) << c.why;
        EXPECT_EQ(uNST_value_index(i), i) << "a scalar's cell is its own index";
    }
    EXPECT_EQ(uNST_count(), 2);
    EXPECT_EQ(uNST_find("abc"), 0);
    uVMAN_put(1, -2);
    EXPECT_EQ(uVMAN_get(1), -2);
    EXPECT_EQ(uVMAN_first_word(1), 0xfffffffeu);
    uVMAN_reset();
    EXPECT_EQ(uVMAN_get(1), 0);
}

TEST_F(NamesTest, StringNames) {
    int a = uSST_define("a$", 2);
    EXPECT_EQ(uSST_name(a), "A$");
    EXPECT_EQ(uSST_find_var("A$"), a);
    int l = uSST_define("ABCDEFGHIJKLMN$", 15);
    EXPECT_EQ(uSST_name(l), "ABCDEFGHIJK$") << "cut to 12, the twelfth character is $";
    EXPECT_EQ(uSST_define("abcdefghijkXYZ$", 15), l);
}

TEST_F(NamesTest, DimOfStringsAndArrays) {
    int a = uSST_define("A$", 2);
    uSTRING_dim(a, 10);
    EXPECT_EQ(uSST_var_offset(a), 4);
    EXPECT_EQ(uSTR_next_free(), 16) << "10 bytes take 12";
    EXPECT_EQ(uSST_var_dim(a), 10);

    int b = uSST_define("B$", 2);
    uSTRING_dim(b, 3, 5);
    EXPECT_EQ(uSTR_next_free(), 16 + 24) << "6 elements of 4 bytes";
    EXPECT_EQ(uSST_array_count(b), 5);
    int first = uSST_array_first(b);
    for (int i = 1; i <= 5; i++) EXPECT_EQ(uSST_var_offset(first + i - 1), 16 + 4 * i) << i;
    EXPECT_EQ(uSST_var_capacity(b), 3);

    uSST_set_var_length(a, 5);
    uSTRING_dim(a, 8);   // smaller: the same space, the length cleared
    EXPECT_EQ(uSST_var_offset(a), 4);
    EXPECT_EQ(uSST_var_length(a), 0);
    EXPECT_EQ(raised([] { uSTRING_dim(uSST_find_var("A$"), 12); }), 1) << "beyond the space: error 28";
    EXPECT_EQ(raised([] { uSTRING_dim(uSST_find_var("A$"), -1); }), 1) << "negative length: error 31";
    EXPECT_EQ(raised([] { uSTRING_data(uSST_define("C$", 2)); }), 1) << "never dimensioned: error 38";

    uSTR_set_redim(true);
    uSTRING_dim(a, 12);
    EXPECT_NE(uSST_var_offset(a), 4) << "with BBREDIM fresh space";
}

TEST_F(NamesTest, StringAreaGrowsAndCompacts) {
    int64_t size = uTabAll_table_bytes(POOL_STRING_DATA);
    int a = uSST_define("A$", 2);
    uSTRING_dim(a, 100);
    std::memcpy(uSTRING_data(a), "KEEP", 4);
    int big = uSST_define("B$", 2);
    uSTRING_dim(big, static_cast<int32_t>(size));
    EXPECT_GT(uTabAll_table_bytes(POOL_STRING_DATA), size);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(uSTRING_data(a)), 4), "KEEP");

    // With BBREDIM the garbage left by re-DIMs is packed away first.
    uSTR_set_redim(true);
    for (int i = 0; i < 50; i++) uSTRING_dim(a, 100);
    std::memcpy(uSTRING_data(a), "LAST", 4);
    uSTR_compact();
    EXPECT_EQ(uSST_var_offset(a), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(uSTRING_data(a)), 4), "LAST");
}

TEST_F(NamesTest, VerifyGuardsAndReport) {
    uSTR_set_verify(true);
    int a = uSST_define("A$", 2);
    uSTRING_dim(a, 10);
    EXPECT_EQ(uSST_var_offset(a), 12) << "guard at 4, block at 12";
    EXPECT_EQ(uSTR_next_free(), 24) << "the last guard at 24";
    uSTR_verify_chain();   // intact

    std::memset(uSTRING_data(a), 'X', 14);   // overwrites the next guard
    EXPECT_EQ(raised([] { uSTR_verify_chain(); }), 1);
    std::ifstream report("KELMVERIFYERROR." + std::to_string(getpid()));
    std::string line;
    std::getline(report, line);
    EXPECT_EQ(line.rfind("DRASK VERIFY Error : ", 0), 0u) << line;
    EXPECT_NE(line.find(" - From Pid " + std::to_string(getpid()) + " - 9859 "), std::string::npos) << line;
    std::getline(report, line);
    EXPECT_EQ(line.rfind("At Line ", 0), 0u) << line;
}

// A report file of another account planted under the foreseeable name is left
// as it was: the report is shown instead.
TEST_F(NamesTest, VerifyReportNeverGoesIntoAnotherAccountsFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another uid";
    const std::string name = "KELMVERIFYERROR." + std::to_string(getpid());
    ::unlink(name.c_str());
    { std::ofstream(name) << "theirs\n"; }
    ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(name.c_str(), 0666), 0);
    uSTR_set_verify(true);
    int a = uSST_define("A$", 2);
    uSTRING_dim(a, 10);
    std::memset(uSTRING_data(a), 'X', 14);   // overwrites the next guard
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(raised([] { uSTR_verify_chain(); }), 1);
    const std::string shown = ::testing::internal::GetCapturedStdout();
    std::ifstream report(name);
    std::string all((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "theirs\n");
    EXPECT_NE(shown.find("9859"), std::string::npos) << shown;
    ::unlink(name.c_str());
}

TEST_F(PoolTest, NameTablesFullGiveMinusOne) {
    make_pool(POOL_MIN_BYTES);
    int last = 0, i = 0;
    for (; i < 40000 && last >= 0; i++) {
        std::string n = "N" + std::to_string(i);
        last = uNST_define(n.c_str(), static_cast<int>(n.size()));
    }
    EXPECT_EQ(last, -1) << "the smallest pool runs out of numeric names";
    EXPECT_LE(uNST_count(), NST_MAX_NAMES);
    EXPECT_EQ(uNST_find("N0"), 0) << "the names before stay";
    int s = 0;
    for (int k = 0; k < 40000 && s >= 0; k++) {
        std::string n = "S" + std::to_string(k) + "$";
        s = uSST_define(n.c_str(), static_cast<int>(n.size()));
    }
    EXPECT_EQ(s, -1);
}
