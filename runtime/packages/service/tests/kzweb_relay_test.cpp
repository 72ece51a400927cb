// Service mode's records and line buffer: the cut texts, the seven values as
// stored, failures answered with their text, and text at the right edge.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kzweb_relay.h"

namespace {

struct Sent {
    std::vector<KzScreenRecord> records;
};
int collect(const KzScreenRecord& r, void* context) {
    static_cast<Sent*>(context)->records.push_back(r);
    return 0;
}

TEST(KzwebRelay, RecordTextsAreCut) {
    const KzScreenRecord r = kzweb_record(17, 1, 2, 300, -5, std::string(200, 'a'), std::string(400, 'b'));
    EXPECT_EQ(std::strlen(r.text1), 132u);
    EXPECT_EQ(std::strlen(r.text2), 258u);
    EXPECT_EQ(r.c, 300);
    EXPECT_EQ(r.d, -5);
}

// A fake svckit: records what is stored, fails where told.
struct FakeEzo {
    static inline std::vector<std::string> stored;
    static inline int wait_answer = 0, param_error = 0;
    static inline std::string error_text;
    static EzoCalls calls() {
        EzoCalls c{};
        c.wait = [] { return wait_answer; };
        c.store_bin_param = [](const void* v) {
            stored.emplace_back(static_cast<const char*>(v), 4);
            return 0;
        };
        c.last_param_error = [] { return param_error; };
        c.last_param_number = [] { return 6; };
        c.return_rset = [] { return 0; };
        c.return_error = [](const char* text, int) {
            error_text = text;
            return 0;
        };
        return c;
    }
};

TEST(KzwebRelay, SendingARecord) {
    const EzoCalls ezo = FakeEzo::calls();
    FakeEzo::stored.clear();
    EXPECT_EQ(kzweb_send_record(ezo, kzweb_record(1, 2, 3, 2, 0, "hi")), 0);
    ASSERT_EQ(FakeEzo::stored.size(), 7u);
    int16_t code = 0;
    std::memcpy(&code, FakeEzo::stored[0].data(), 2);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(FakeEzo::stored[5].substr(0, 3), std::string("hi\0", 3));
    FakeEzo::param_error = -3;
    EXPECT_NE(kzweb_send_record(ezo, kzweb_record(1, 0, 0, 0, 0)), 0);
    EXPECT_EQ(FakeEzo::error_text,
              "Error returning result set parameters for ProcessScreen. Error = -3 Parameter = 6");
    FakeEzo::param_error = 0;
    FakeEzo::wait_answer = -1;
    EXPECT_NE(kzweb_send_record(ezo, kzweb_record(1, 0, 0, 0, 0)), 0);
    EXPECT_EQ(FakeEzo::error_text, "ezoWait failed for ProcessScreen");
    FakeEzo::wait_answer = 0;
}

TEST(KzwebRelay, LinesAndTheRightEdge) {
    Sent sent;
    KzTextBuffer t(collect, &sent, 80);
    for (int i = 0; i < 100; ++i) t.put_char('x', 0);
    t.flush(0);
    ASSERT_EQ(sent.records.size(), 2u);
    EXPECT_EQ(sent.records[0].c, 80);
    EXPECT_EQ(sent.records[1].c, 20);
    EXPECT_EQ(sent.records[1].a, 1);
    EXPECT_EQ(sent.records[1].b, 0);
    // Exactly a line, then a line feed: one row down, not two.
    sent.records.clear();
    KzTextBuffer u(collect, &sent, 80);
    for (int i = 0; i < 80; ++i) u.put_char('y', 0);
    u.put_char('\n', 0);
    u.put_char('z', 0);
    u.flush(0);
    ASSERT_EQ(sent.records.size(), 2u);
    EXPECT_EQ(sent.records[1].a, 1);
    // Text that starts mid-line goes out at the right edge, not past it.
    sent.records.clear();
    KzTextBuffer v(collect, &sent, 80);
    v.note_goto(5, 71);
    for (int i = 0; i < 15; ++i) v.put_char('w', 0x81);
    v.flush(0);
    ASSERT_EQ(sent.records.size(), 2u);
    EXPECT_EQ(sent.records[0].a, 4);
    EXPECT_EQ(sent.records[0].b, 70);
    EXPECT_EQ(sent.records[0].c, 10);
    EXPECT_EQ(sent.records[0].d, (1 << 2) | 0x40);   // the attribute merged into the flags
    EXPECT_EQ(sent.records[1].a, 5);
    EXPECT_EQ(sent.records[1].c, 5);
    // A clear alone is sent (flag bit 0, position 0,0).
    sent.records.clear();
    v.note_clear();
    v.flush(0);
    ASSERT_EQ(sent.records.size(), 1u);
    EXPECT_EQ(sent.records[0].d & 1, 1);
    EXPECT_EQ(sent.records[0].a, 0);
    // A line feed on the last row keeps the text there.
    sent.records.clear();
    KzTextBuffer w(collect, &sent, 80);
    w.note_goto(24, 1);
    w.put_char('a', 0);
    w.put_char('\n', 0);
    w.put_char('b', 0);
    w.flush(0);
    ASSERT_EQ(sent.records.size(), 2u);
    EXPECT_EQ(sent.records[0].a, 23);
    EXPECT_EQ(sent.records[1].a, 23);
    // A width change goes with the next text only.
    sent.records.clear();
    w.note_width(1);
    w.put_char('c', 0);
    w.flush(0);
    w.put_char('d', 0);
    w.flush(0);
    ASSERT_EQ(sent.records.size(), 2u);
    EXPECT_EQ(sent.records[0].d & 0x180, 0x100);
    EXPECT_EQ(sent.records[1].d & 0x180, 0);
}

}  // namespace
