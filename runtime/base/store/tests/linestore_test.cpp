// The line table: numbers and their stored fields, insertion in running order,
// replacement and deletion with continuation entries, label lines, physical
// line numbers, the texts of line numbers, growth of the table and the
// save-file section with its checks.
#include <string>
#include <vector>

#include "lbl.h"
#include "pool_fixture.h"
#include "ulsimple.h"

namespace {

// The line numbers of the live lines in running order.
std::vector<int32_t> running_order() {
    std::vector<int32_t> v;
    for (int32_t i = uLSIMPLE_first_line(); i >= 0; i = uLSIMPLE_next_line(i)) v.push_back(uLSIMPLE_line_number(i));
    return v;
}

class LineStoreTest : public PoolTest {
protected:
    void SetUp() override {
        PoolTest::SetUp();
        make_pool();
    }
    int32_t next_code_ = 100;
    int32_t store(int32_t number) { return uLSIMPLE_insert_line(number, next_code_++); }
};

}  // namespace

TEST_F(LineStoreTest, NumberFieldsAndTexts) {
    struct Case {
        int32_t number;
        uint16_t field;
        bool bit16;
        const char* text;
    } cases[] = {
        {10, 10, false, "00010"},
        {65535, 65535, false, "65535"},
        {65536, 0, true, "65536"},
        {70000, 4464, true, "70000"},
        {131071, 65535, true, "131071"},
    };
    for (const auto& c : cases) {
        int32_t i = store(c.number);
        ASSERT_GT(i, 0);
        LineTableEntry e = uLSIMPLE_entry(i);
        EXPECT_EQ(e.number, c.field) << c.number;
        EXPECT_EQ((e.flags & LINE_BIT16) != 0, c.bit16) << c.number;
        EXPECT_EQ(uLSIMPLE_line_number(i), c.number);
        EXPECT_EQ(uLSIMPLE_line_number_text(c.number), c.text);
        EXPECT_EQ(uLSIMPLE_find_line(c.number), i);
    }
    EXPECT_EQ(uLSIMPLE_find_line(4464), -1) << "line 70000 must not answer for 4464";
    EXPECT_EQ(uLSIMPLE_line_number_text(-1), "*Invalid*");
    EXPECT_EQ(uLSIMPLE_line_number_text(0), "     ");
}

TEST_F(LineStoreTest, InsertReplaceDeleteKeepRunningOrder) {
    store(20);
    store(10);
    int32_t i15 = store(15);
    EXPECT_EQ(running_order(), (std::vector<int32_t>{10, 15, 20}));
    EXPECT_EQ(i15, 3) << "a new slot at the end of the array, linked between 10 and 20";

    int32_t again = store(15);   // replaced in its own entry
    EXPECT_EQ(again, i15);
    EXPECT_EQ(uLSIMPLE_line_code(i15), next_code_ - 1);
    EXPECT_EQ(running_order(), (std::vector<int32_t>{10, 15, 20}));

    uLSIMPLE_delete_line(uLSIMPLE_find_line(10));
    EXPECT_EQ(running_order(), (std::vector<int32_t>{15, 20}));
    EXPECT_EQ(uLSIMPLE_find_line(10), -1);
    store(10);   // the dead entry of 10 is used again
    EXPECT_EQ(running_order(), (std::vector<int32_t>{10, 15, 20}));
    EXPECT_EQ(uLSIMPLE_entry_count(), 3);
}

TEST_F(LineStoreTest, LiveLineAtOrAfterAnEntry) {
    EXPECT_EQ(uLSIMPLE_live_line_at_or_after(0), -1) << "an empty store has none";
    const int32_t i10 = store(10);
    const int32_t i20 = store(20);
    const int32_t i30 = store(30);
    uLSIMPLE_delete_code(i20);   // an entry without code stays in the running order
    struct Case {
        int32_t from;
        int32_t live;
        const char* why;
    } cases[] = {
        {0, i10, "0 asks for the first live line"},
        {-2, i10, "so does any index below 1"},
        {i10, i10, "an entry with code is its own answer"},
        {i20, i30, "an entry without code: the next live one"},
        {i30, i30, "the last line"},
        {999, -1, "no such entry"},
    };
    for (const Case& c : cases) EXPECT_EQ(uLSIMPLE_live_line_at_or_after(c.from), c.live) << c.why;
    uLSIMPLE_delete_code(i30);
    EXPECT_EQ(uLSIMPLE_live_line_at_or_after(i20), -1) << "nothing live after it";
}

TEST_F(LineStoreTest, ContinuationsGoWithTheirLine) {
    int32_t l10 = store(10);
    int32_t c1 = store(0);   // second statement of line 10
    uLSIMPLE_set_unnumbered(c1);
    store(20);
    EXPECT_EQ(uLSIMPLE_next_line(l10), c1);
    EXPECT_EQ(uLSIMPLE_last_continuation(l10), c1);
    EXPECT_EQ(uLSIMPLE_line_ordinal(uLSIMPLE_find_line(20)), 2) << "continuations are not counted";
    store(10);   // replacing 10 deletes its continuation
    EXPECT_LT(uLSIMPLE_line_code(c1), 0);
    EXPECT_EQ(running_order(), (std::vector<int32_t>{10, 20}));
}

TEST_F(LineStoreTest, PhysicalLineNumbers) {
    store(100);
    store(50);
    int32_t i200 = store(200);
    EXPECT_EQ(uLSIMPLE_line_ordinal(uLSIMPLE_find_line(50)), 1);
    EXPECT_EQ(uLSIMPLE_line_ordinal(uLSIMPLE_find_line(100)), 2);
    EXPECT_EQ(uLSIMPLE_line_ordinal(i200), 3);
    EXPECT_EQ(uESCOP_line_label(i200), "200 (Physical line 3)");
    EXPECT_EQ(uLSIMPLE_nth_line(2), uLSIMPLE_find_line(100));
}

TEST_F(LineStoreTest, LabelLines) {
    store(10);
    int id = lbl_define("AB");
    int32_t li = store(-id);
    ASSERT_GT(li, 0);
    EXPECT_TRUE(uLSIMPLE_flags(li) & LINE_LABEL);
    EXPECT_EQ(uLSIMPLE_line_number(li), -id);
    EXPECT_EQ(uLSIMPLE_line_number_text(-id), "  @AB");
    EXPECT_EQ(running_order(), (std::vector<int32_t>{10, -id}));
    store(5);
    EXPECT_EQ(running_order(), (std::vector<int32_t>{5, 10, -id}));
    EXPECT_EQ(uESCOP_line_label(li), "  @AB (Physical line 3)");
}

TEST_F(LineStoreTest, ForwardReferencedLabelLandsAtTheEnd) {
    // An entry made for a reference to @FIN before the label line exists.
    int id = lbl_define("FIN");
    int32_t ref = uLSIMPLE_create_entry(0, -id);
    store(10);
    store(20);
    uLSIMPLE_place_label_placeholder(-id);
    int32_t li = uLSIMPLE_insert_line(-id, 500);
    EXPECT_EQ(li, ref) << "the label line takes the entry the reference made";
    EXPECT_EQ(running_order(), (std::vector<int32_t>{10, 20, -id}));
}

TEST_F(LineStoreTest, TableGrowsBeyondItsFirstCapacity) {
    int32_t cap = static_cast<int32_t>(uTabAll_table_bytes(POOL_LINES) / LINE_ENTRY_BYTES);
    for (int32_t n = 1; n <= cap + 10; n++) ASSERT_GT(store(n), 0) << n;
    EXPECT_GT(uTabAll_table_bytes(POOL_LINES) / LINE_ENTRY_BYTES, cap);
    EXPECT_EQ(uLSIMPLE_find_line(cap + 10), cap + 10);
    EXPECT_EQ(static_cast<int32_t>(running_order().size()), cap + 10);
}

TEST_F(LineStoreTest, SaveSectionRoundTripAndChecks) {
    store(10);
    int32_t c = store(0);
    uLSIMPLE_set_unnumbered(c);
    store(70000);
    lbl_define("START");
    lbl_define("END");
    std::vector<uint8_t> image;
    uint8_t buf[40];
    ASSERT_TRUE(uLSIMPLE_write_table(buf, sizeof buf, [&](const uint8_t* p, size_t n) {
        image.insert(image.end(), p, p + n);
        return true;
    }));
    int32_t count = uLSIMPLE_entry_count();
    ASSERT_EQ(image.size(), (static_cast<size_t>(count) + 1) * 9 + 4 + (8 + 16) + (8 + 12) + 4);
    uLSIMPLE_clear();
    ASSERT_EQ(uLSIMPLE_read_table(count, byte_reader(image)), 0);
    EXPECT_EQ(running_order(), (std::vector<int32_t>{10, 0, 70000}));
    EXPECT_EQ(lbl_find("start"), 2);
    EXPECT_EQ(lbl_find("END"), 3);

    struct Bad {
        size_t at;
        uint8_t value;
        const char* why;
    } bad[] = {
        {5 + 3, 9, "a next link beyond the table"},
        {9 * 1 + 5 + 3, 1, "a link back to an earlier entry: a cycle"},
        {(static_cast<size_t>(count) + 1) * 9 + 3, 9, "a sorted count beyond the table"},
    };
    for (const auto& b : bad) {
        std::vector<uint8_t> broken = image;
        broken[b.at] = b.value;
        EXPECT_NE(uLSIMPLE_read_table(count, byte_reader(broken)), 0) << b.why;
    }
    std::vector<uint8_t> short_image(image.begin(), image.begin() + 20);
    EXPECT_NE(uLSIMPLE_read_table(count, byte_reader(short_image)), 0) << "short input";
}

TEST_F(LineStoreTest, RelinkSweepAndStrip) {
    // Running order 30, 10 (with a continuation), 20, as loading a file leaves it.
    uLSIMPLE_set_load_mode(true);
    store(30);
    int32_t l10 = store(10);
    int32_t c = uLSIMPLE_insert_line(0, next_code_++);
    uLSIMPLE_set_unnumbered(c);
    store(20);
    uLSIMPLE_set_load_mode(false);
    EXPECT_EQ(running_order(), (std::vector<int32_t>{30, 10, 0, 20}));
    uLSIMPLE_relink_in_order();
    EXPECT_EQ(running_order(), (std::vector<int32_t>{10, 0, 20, 30})) << "the continuation stays behind its line";
    EXPECT_EQ(uLSIMPLE_next_line(l10), c);

    // Stripping numbers keeps referenced lines.
    uLSIMPLE_set_referenced(uLSIMPLE_find_line(30));
    uLSIMPLE_strip_numbers();
    EXPECT_EQ(running_order(), (std::vector<int32_t>{0, 0, 0, 30}));
    EXPECT_TRUE(uLSIMPLE_has_unnumbered());
}

TEST_F(LineStoreTest, SweepFreesWhatNoLinkReaches) {
    // Head -> entry 1 -> end; entry 2 (line 20) is linked from nowhere. Sorted count 1, no labels.
    std::vector<uint8_t> image = {0, 0, 0, 0, 0, 0, 0, 0, 1,     // head
                                  0, 10, 0, 0, 1, 0, 0, 0, 0,    // line 10
                                  0, 20, 0, 0, 1, 0, 0, 0, 0,    // line 20, unreachable
                                  0, 0, 0, 1, 0xff, 0xff, 0xff, 0xff};
    ASSERT_EQ(uLSIMPLE_read_table(2, byte_reader(image)), 0);
    uLSIMPLE_sweep();
    EXPECT_TRUE(uLSIMPLE_flags(2) & LINE_FREE);
    EXPECT_FALSE(uLSIMPLE_flags(1) & LINE_FREE);
    EXPECT_EQ(uLSIMPLE_find_line(20), -1);
    EXPECT_EQ(running_order(), (std::vector<int32_t>{10}));
}

TEST_F(LineStoreTest, OldFormatTable) {
    std::vector<uint8_t> image = {0, 10, 0, 20, 0x13, 0x88};   // lines 10, 20, 5000
    ASSERT_EQ(uLSIMPLE_read_old_table(3, byte_reader(image)), 0);
    EXPECT_EQ(running_order(), (std::vector<int32_t>{10, 20, 5000}));
    EXPECT_EQ(uLSIMPLE_sorted_count(), 4);
    EXPECT_EQ(uLSIMPLE_find_line(20), 2) << "found in the sorted part";
    EXPECT_EQ(uLSIMPLE_find_line(15), -1);
}
