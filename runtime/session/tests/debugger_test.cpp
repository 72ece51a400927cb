// The debugger and the studio link below the terminal: the studio's escape
// grammar (accepted and refused commands), the variable list's blocks, the
// watch check on whole 64-bit values and its table rules, line references,
// the dumps in each base, and the GUI data-block helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui.h"
#include "kelm_control.h"
#include "ovfixes.h"
#include "pool_fixture.h"
#include "remstuesc.h"
#include "term_test_util.h"
#include "udbg.h"
#include "udbg_engine.h"
#include "udbg_parts.h"
#include "ulsimple.h"
#include "umain.h"
#include "unitran.h"
#include "unst.h"

namespace {

// A byte source over a text; -1 once it is used up (a time-out).
std::function<int()> bytes_of(const std::string& text, size_t* used = nullptr) {
    auto pos = std::make_shared<size_t>(0);
    return [text, pos, used]() {
        if (*pos >= text.size()) return -1;
        const int b = static_cast<unsigned char>(text[(*pos)++]);
        if (used) *used = *pos;
        return b;
    };
}

class DebuggerTest : public PoolTest {
protected:
    void SetUp() override {
        PoolTest::SetUp();
        set_env("BBDEBUG", "Y");
        make_translating_pool();
        UNITRAN_set_keep_default_text(false);
        uMAIN_register_handlers();
        uDBG_off();
    }
    void TearDown() override {
        uDBG_off();
        UNITRAN_set_mode_flags(0);
        PoolTest::TearDown();
    }
    // Types a line; what it wrote, carriage returns left out.
    std::string type(const std::string& line) {
        termtest::StdoutCapture cap;
        std::snprintf(UNITRAN_line_buffer(), UNITRAN_LINE_MAX + 1, "%s", line.c_str());
        try {
            UNITRAN_translate_typed_line();
        } catch (const ResumeExecution&) {
        }
        std::string plain;
        for (char c : cap.take())
            if (c != '\r') plain += c;
        return plain;
    }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(StudioEscape, AcceptedCommands) {
    struct Row {
        std::string bytes;   // after ESC "%"
        char letter;
        int number;
        std::string text;
        const char* why;
    } rows[] = {
        {"A", 'A', 0, "", "no argument"},
        {"B13;RUN", 'B', 1, "RUN", "a digit and a counted text"},
        {"B00;", 'B', 0, "", "an empty text"},
        {"C2;20", 'C', 0, "20", "a counted text"},
        {"E5;X = 5", 'E', 0, "X = 5", "a text with blanks"},
        {"F12;", 'F', 12, "", "a number ended by \";\""},
        {"F1234567;", 'F', 1234567, "", "seven digits"},
        {"J0", 'J', 0, "", "a digit"},
        {"C512;" + std::string(512, 'x'), 'C', 0, std::string(512, 'x'), "512 bytes fit the request"},
    };
    for (const Row& r : rows) {
        StudioRequest q;
        ASSERT_TRUE(RemStuEsc_parse(bytes_of(r.bytes), &q)) << r.why;
        EXPECT_EQ(q.letter, r.letter) << r.why;
        EXPECT_EQ(q.number, r.number) << r.why;
        EXPECT_EQ(q.text, r.text) << r.why;
    }
}

TEST(StudioEscape, RefusedCommands) {
    struct Row {
        std::string bytes;
        size_t consumed;   // the bytes the refusal reads (the rest stays input)
        const char* why;
    } rows[] = {
        {"Z", 1, "an unknown letter"},
        {"a", 1, "letters are upper case"},
        {"F12345678;", 9, "eight digits: the eighth is the last byte read"},
        {"F;", 2, "a number without digits"},
        {"F12x", 4, "a number not ended by \";\""},
        {"Bx", 2, "B without its digit"},
        {"C513;" + std::string(513, 'x') + "NEXT", 5 + 513, "a text over 512 bytes: its bytes are read and dropped"},
        {"C5;ab", 5, "a text that does not arrive in time"},
        {"", 0, "nothing after the escape"},
    };
    for (const Row& r : rows) {
        size_t used = 0;
        StudioRequest q;
        EXPECT_FALSE(RemStuEsc_parse(bytes_of(r.bytes, &used), &q)) << r.why;
        EXPECT_EQ(used, r.consumed) << r.why;
    }
}

TEST(GuiBlocks, HexadecimalPairs) {
    EXPECT_EQ(gui_hex_encode("\x00\x0a\xff", 3), "000AFF");
    std::string out;
    EXPECT_TRUE(gui_hex_decode(out, "000aFF", 6));
    EXPECT_EQ(out, std::string("\x00\x0a\xff", 3)) << "either case";
    EXPECT_FALSE(gui_hex_decode(out, "0A0", 3)) << "an odd count";
    EXPECT_FALSE(gui_hex_decode(out, "0G", 2)) << "not a hexadecimal digit";
}

TEST_F(DebuggerTest, VariableBlocksStayBelow512Bytes) {
    for (int i = 0; i < 80; ++i) type("LONGNAME" + std::to_string(1000 + i) + "=" + std::to_string(123456789 + i));
    type("DIM S$(80)");
    type("S$=\"HELLO\"");
    const std::string blocks = RemStuEsc_variable_blocks();
    size_t at = 0;
    int records = 0, count = 0;
    for (;;) {
        ASSERT_LE(at + 3, blocks.size()) << blocks;
        const int n = std::stoi(blocks.substr(at, 3));
        if (n == 0) {
            EXPECT_EQ(at + 3, blocks.size()) << "the empty block ends the list";
            break;
        }
        EXPECT_LT(3 + n, 512) << "block " << count;
        const std::string body = blocks.substr(at + 3, static_cast<size_t>(n));
        for (size_t p = body.find("LONGNAME"); p != std::string::npos; p = body.find("LONGNAME", p + 1)) ++records;
        at += 3 + static_cast<size_t>(n);
        ++count;
    }
    EXPECT_EQ(records, 80);
    EXPECT_GT(count, 1) << "the list needs several blocks";
    EXPECT_TRUE(contains(blocks, "12;LONGNAME10000;0;1;9;123456789")) << blocks.substr(0, 200);
    EXPECT_TRUE(contains(blocks, "2;S$80;5;0;5;HELLO"));
}

TEST_F(DebuggerTest, WatchComparesTheWholeValue) {
    type("X=0");
    int entry = -1;
    ASSERT_EQ(uDBG_add_watch("X=5", &entry), 0);
    EXPECT_EQ(entry, 0);
    EXPECT_TRUE(uDBG_watching());
    EXPECT_FALSE(contains(type("X=4294967301"), "Watch Point")) << "5 + 2^32 is not 5";
    EXPECT_FALSE(contains(type("X=6"), "Watch Point"));
    const std::string out = type("X=5");
    EXPECT_TRUE(contains(out, "\nWatch Point on variable X at line")) << out;
    EXPECT_TRUE(contains(out, ". Value of X is 5\n")) << out;
    // Without a value every store stops.
    ASSERT_EQ(uDBG_add_watch("X", &entry), 0);
    EXPECT_EQ(entry, 0) << "the watched variable keeps its entry";
    EXPECT_TRUE(contains(type("X=7"), "Value of X is 7"));
    EXPECT_EQ(uDBG_add_watch("NOSUCH", &entry), 1);
    EXPECT_EQ(uDBG_add_watch("X=-3", &entry), 0);
    EXPECT_TRUE(contains(type("X=-3"), "Value of X is -3")) << "a negative value";
    // Deleting a free entry frees every entry.
    EXPECT_EQ(uDBG_delete_watch(5), 1);
    EXPECT_EQ(uDBG_delete_watch(3), 0);
    EXPECT_FALSE(uDBG_watching());
}

TEST_F(DebuggerTest, WatchTableHoldsFive) {
    for (const char* v : {"A", "B", "C", "D", "E", "F"}) type(std::string(v) + "=1");
    int entry = -1;
    for (const char* v : {"A", "B", "C", "D", "E"}) EXPECT_EQ(uDBG_add_watch(v, &entry), 0) << v;
    EXPECT_EQ(uDBG_add_watch("F", &entry), 2) << "a sixth entry: the table is full";
    EXPECT_EQ(entry, -1);
    EXPECT_EQ(ovfixes_watch_entry(4).variable, uNST_find("E")) << "nothing changed";
}

TEST_F(DebuggerTest, LineReferences) {
    type("10 PRINT 1\\PRINT 2");
    type("20 PRINT 3");
    type("@FIN PRINT 4");
    const int32_t line10 = uLSIMPLE_find_line(10);
    ASSERT_GT(line10, 0);
    EXPECT_EQ(uDBG_parse_line_ref("10"), line10);
    EXPECT_EQ(uDBG_parse_line_ref("10\n"), line10) << "a trailing line feed is dropped";
    EXPECT_EQ(uDBG_parse_line_ref("10.1"), line10);
    EXPECT_EQ(uDBG_parse_line_ref("10.2"), uLSIMPLE_nth_statement(10, 1)) << "the second statement";
    EXPECT_EQ(uDBG_parse_line_ref("20"), uLSIMPLE_find_line(20));
    const int32_t fin = uDBG_parse_line_ref("@FIN");
    EXPECT_GT(fin, 0);
    EXPECT_NE(fin, uLSIMPLE_find_line(20));
    for (const char* bad : {"30", "10.9", "@NONE", "x", ""}) {
        const std::string out = [&] {
            termtest::StdoutCapture cap;
            EXPECT_EQ(uDBG_parse_line_ref(bad), -1) << bad;
            return cap.take();
        }();
        EXPECT_TRUE(contains(out, "No such line.")) << bad;
    }
}

TEST_F(DebuggerTest, DumpBases) {
    const std::string text = "ABCDEFGHIJKLMNOPQ";
    struct Row {
        int base;
        std::string first_row;
    } rows[] = {
        {16, "000001   41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50    ABCDEFGHIJKLMNOP\n"},
        {10, "000001   065 066 067 068 069 070 071 072 073 074    ABCDEFGHIJ\n"},
        {8, "000001   101 102 103 104 105 106 107 110    ABCDEFGH\n"},
        {2, "000001   01000001 01000010    AB\n"},
    };
    for (const Row& r : rows) {
        termtest::StdoutCapture cap;
        {
            DbgOutput out(nullptr);
            udbg_dump(out, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()), r.base);
        }
        std::string plain;
        for (char c : cap.take())
            if (c != '\r') plain += c;
        EXPECT_EQ(plain.substr(0, r.first_row.size()), r.first_row) << r.base;
    }
    // A short last row keeps the character column in place.
    termtest::StdoutCapture cap;
    {
        DbgOutput out(nullptr);
        udbg_dump(out, reinterpret_cast<const uint8_t*>("\x01Z"), 2, 16);
    }
    std::string plain;
    for (char c : cap.take())
        if (c != '\r') plain += c;
    EXPECT_EQ(plain, "000001   01 5a " + std::string(14 * 3, ' ') + "   .Z\n");
}
