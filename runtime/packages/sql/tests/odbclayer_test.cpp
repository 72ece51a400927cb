// The ODBC layer's exported functions as outside code calls them: numbers,
// lengths and layouts outside their ranges are refused, the cursor table runs
// out at 1024, and the error readers write nothing where there is no room.
// Runs against an SQLite data source in a private unixODBC configuration.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kelm_odbc.h"
#include "odbclayer.h"

namespace {

std::string sqlite_driver() {
    FILE* p = ::popen("dpkg -L libsqliteodbc 2>/dev/null | grep '/libsqlite3odbc.so$' | head -1", "r");
    char line[1024] = {};
    if (p) {
        if (!std::fgets(line, sizeof line, p)) line[0] = 0;
        ::pclose(p);
    }
    std::string s = line;
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// A 6-byte descriptor.
std::vector<unsigned char> field(uint16_t length, uint8_t kind, uint8_t decimals = 0) {
    std::vector<unsigned char> d(KELM_ODBC_DESCRIPTOR_SIZE, 0);
    std::memcpy(d.data(), &length, 2);
    d[2] = kind;
    d[3] = decimals;
    d[5] = ' ';
    return d;
}

class OdbcLayer : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/kelm-odbclayer-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        std::ofstream(dir + "/odbcinst.ini") << "[SQLite3]\nDriver=" << sqlite_driver() << "\n";
        std::ofstream(dir + "/odbc.ini") << "[kelmtest]\nDriver=SQLite3\nDatabase=" << dir << "/test.db\n";
        ::setenv("ODBCSYSINI", dir.c_str(), 1);
        ::setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
        ASSERT_TRUE(odbc_load_libraries());
    }
    void TearDown() override {
        ODBC_Logoff();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

}  // namespace

TEST_F(OdbcLayer, NumbersOutsideTheirRangesAreRefused) {
    char dsn[] = "kelmtest", empty[] = "", text[] = "SELECT 1";
    int out = 77;
    EXPECT_EQ(ODBC_Logoff(), -1) << "nothing open";
    EXPECT_EQ(ODBC_Logon_ConnID(dsn, empty, empty, 10), -1);
    EXPECT_EQ(ODBC_Logon_ConnID(dsn, empty, empty, -1), -1);
    EXPECT_EQ(ODBC_Sql_ConnID(text, 0, nullptr, 0, nullptr, 5), -1) << "a connection never logged on";
    EXPECT_EQ(ODBC_Sql_ConnID(text, 0, nullptr, 0, nullptr, 12), -1);
    for (int cursor : {-1, 0, 1024, 1 << 30}) {
        EXPECT_EQ(ODBC_Exec(cursor, nullptr), -1) << cursor;
        EXPECT_EQ(ODBC_Fetch(cursor, nullptr), -1) << cursor;
        EXPECT_EQ(ODBC_DeleteCursor(cursor), -1) << cursor;
        EXPECT_EQ(ODBC_SetNull(cursor, 1), -1) << cursor;
        EXPECT_EQ(ODBC_CheckNull(cursor, 1), -1) << cursor;
        EXPECT_EQ(ODBC_RowCount(cursor, &out), -1) << cursor;
        EXPECT_EQ(ODBC_LastRecno(cursor, &out), -1) << cursor;
    }
    for (int c : {-1, 10}) {
        EXPECT_EQ(ODBC_Commit_ConnID(c), -1);
        EXPECT_EQ(ODBC_Rollback_ConnID(c), -1);
        EXPECT_EQ(ODBC_Trbegin_ConnID(c), -1);
        EXPECT_EQ(ODBC_Logoff_ConnID(c), -1);
    }
    EXPECT_EQ(out, 77) << "no out value written";
}

TEST_F(OdbcLayer, LayoutsCursorsAndErrorReaders) {
    char dsn[] = "kelmtest", empty[] = "", text[] = "SELECT 1", bad[] = "nosuch";
    ASSERT_EQ(ODBC_Logon(dsn, empty, empty), 0);
    EXPECT_EQ(ODBC_Logon(dsn, empty, empty), 3) << "connection 0 in use";
    struct Layout {
        std::vector<unsigned char> d;
        const char* why;
    } bad_layouts[] = {
        {field(4, 0), "kind 0"},       {field(4, 11), "kind 11"},       {field(9, 2), "a number of 9 bytes"},
        {field(4, 3, 11), "11 decimals"}, {field(2, 6), "a date of 2 bytes"}, {field(4, 8), "a date and time of 4"},
        {field(2, 10), "a boolean of 2"}, {field(0, 4), "money of 0 bytes"},
    };
    for (Layout& l : bad_layouts) EXPECT_EQ(ODBC_Sql(text, 1, l.d.data(), 0, nullptr), -1) << l.why;
    EXPECT_EQ(ODBC_Sql(text, 1, nullptr, 0, nullptr), -1) << "a count without a layout";
    EXPECT_EQ(ODBC_Sql(text, -1, nullptr, 0, nullptr), -1) << "a negative count";
    EXPECT_EQ(ODBC_Sql(nullptr, 0, nullptr, 0, nullptr), -1) << "no statement";

    // The cursor table holds 1024 statements.
    std::vector<unsigned char> column = field(4, 2);
    int last = -1;
    for (int i = 0; i < KELM_ODBC_CURSORS; ++i) last = ODBC_Sql(text, 0, nullptr, 1, column.data());
    EXPECT_EQ(last, KELM_ODBC_CURSORS - 1);
    EXPECT_EQ(ODBC_Sql(text, 0, nullptr, 1, column.data()), -1) << "the 1025th";
    EXPECT_EQ(ODBC_DeleteCursor(7), 0);
    EXPECT_EQ(ODBC_Sql(text, 0, nullptr, 1, column.data()), 7) << "the lowest free number";
    EXPECT_EQ(ODBC_SetNull(7, 1), -1) << "no parameter 1";
    EXPECT_EQ(ODBC_CheckNull(7, 2), -1) << "no column 2";
    EXPECT_EQ(ODBC_CheckNull(7, 0), -1);

    // A failure, then the readers with no room: nothing written, the entry taken.
    EXPECT_EQ(ODBC_Logon_ConnID(bad, empty, empty, 3), -1);
    char guard[4] = {'x', 'x', 'x', 'x'};
    int code = -5;
    EXPECT_EQ(ODBC_ErrorMessage(guard, 0, &code), guard);
    EXPECT_EQ(code, -5) << "length 0: nothing read";
    EXPECT_EQ(ODBC_Errors(guard, 0, guard, -3, &code), 0);
    EXPECT_EQ(std::string(guard, 4), "xxxx");
    EXPECT_NE(code, -5) << "the entry was taken";
    char message[300] = {};
    ODBC_ErrorMessage(message, sizeof message, &code);
    EXPECT_STREQ(message, ":") << "the stack is empty again";
    ODBC_ErrorMessage(message, 3, &code);
    EXPECT_STREQ(message, ":") << "cut to the length";
    EXPECT_EQ(ODBC_Logoff(), 0);
}
