// The GUI client protocol and its operations over the console transport on a
// pseudo-terminal: the client's replies are typed on the master before the
// operation runs, and the requests are read from what went to standard output.
// Covers framing and escaping, the reply reader (type-ahead, dropped replies,
// the time-out), the handshake and start-up, parameter lists and the object
// call, long texts, get text, menus, the window-name table and its window
// operations, file sending and the raw command's checks.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "console_pty_fixture.h"
#include "gui.h"
#include "gwin.h"
#include "term.h"
#include "term_test_util.h"
#include "ukbd.h"
#include "untinput.h"
#include "untio.h"

namespace {

// Standard output holds what the runtime sends: failures go to standard error.
class FailuresToStderr : public testing::EmptyTestEventListener {
    void OnTestPartResult(const testing::TestPartResult& r) override {
        if (r.failed()) std::fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "", r.line_number(), r.summary());
    }
};
const bool g_listener = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new FailuresToStderr);
    return true;
}();

class GuiOnPty : public ConsoleOnPtyTest {
protected:
    void SetUp() override {
        ConsoleOnPtyTest::SetUp();
        if (HasFatalFailure()) return;
        term_set_gui_session(1);
        gui_reset_for_tests();
        gwin_reset_table();
        ::setenv("KELMGUIWAIT", "1", 1);
        out_ = std::make_unique<termtest::StdoutCapture>();
    }
    void TearDown() override {
        out_.reset();
        ::unsetenv("KELMGUIWAIT");
        term_set_gui_session(0);
        gui_reset_for_tests();
        ConsoleOnPtyTest::TearDown();
        uKBD_reset_match();
        int b;
        while (uNT_lookahead_get(&b)) {
        }
    }
    // The client's bytes, before the runtime reads them.
    void client(const std::string& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    static std::string status(int s) { return "~PTR" + std::to_string(s) + ";~\\"; }
    // Everything sent since the last call.
    std::string sent() { return out_->take(); }
    // The request bodies in what was sent (between "ESC PTS" and "ESC \").
    static std::vector<std::string> requests(const std::string& bytes) {
        std::vector<std::string> out;
        size_t at = 0;
        while ((at = bytes.find("\x1bPTS", at)) != std::string::npos) {
            const size_t end = bytes.find("\x1b\\", at);
            if (end == std::string::npos) break;
            out.push_back(bytes.substr(at + 4, end - at - 4));
            at = end + 2;
        }
        return out;
    }
    std::string type_ahead() {
        std::string s;
        int b;
        while (uNT_lookahead_get(&b)) s += static_cast<char>(b);
        return s;
    }
    // The GUI start-up of a client of that version (HEX transport).
    void start(int version) {
        std::string replies = status(100 + version);
        if (version >= 300) replies += status(0);
        if (version >= 101) replies += "~PTRhost,10.0.0.1;~\\";
        client(replies);
        ::setenv("KELMNTHEX", "Y", 1);   // no option 3 (see StartUpSequenceAndSessionFlags)
        const int result = gui_init();
        ::unsetenv("KELMNTHEX");
        ASSERT_EQ(result, 0);
        ASSERT_EQ(gui_client_version(), version);
        sent();
    }
    std::unique_ptr<termtest::StdoutCapture> out_;
};

TEST_F(GuiOnPty, HandshakeBytesAndBusyStatus) {
    client(status(6) + status(420));
    EXPECT_EQ(gui_handshake(), 0);
    EXPECT_EQ(gui_client_version(), 320);
    const std::string s = sent();
    EXPECT_NE(s.find("\x1bPTS10;323;126;\x1b\\"), std::string::npos) << termtest::hex(s);
    gui_reset_for_tests();
    client(status(150));
    EXPECT_EQ(gui_handshake(), 150) << "a status below 200 stops it";
    EXPECT_EQ(gui_client_version(), 100);
}

TEST_F(GuiOnPty, ClientWithoutStatusReplies) {
    client(status(-10));
    EXPECT_EQ(gui_init(), 0) << "-10 is a client that sends no statuses";
    EXPECT_TRUE(gui_no_status());
    EXPECT_EQ(gui_client_version(), 100);
    EXPECT_FALSE(gui_active()) << "the version stays 100, so the start-up steps do not run";
    EXPECT_EQ(gui_status(), 0) << "nothing is read";
}

TEST_F(GuiOnPty, StartUpSequenceAndSessionFlags) {
    // (Option 3 is asked in the whole-program tests: its request scans the
    // typed keys into the type-ahead first, so its reply cannot be typed ahead.)
    client(status(423) + status(0) + "~PTRpc1,192.168.1.9;~\\" + status(1));
    ::setenv("BBTCPFORCEACK", "Y", 1);
    ::setenv("KELMNTHEX", "Y", 1);
    EXPECT_EQ(gui_init(), 0);
    ::unsetenv("BBTCPFORCEACK");
    ::unsetenv("KELMNTHEX");
    const std::vector<std::string> want = {"10;323;126;", "130;200;Kelm Rev 5.30.00 ;12;0;", "112;0;", "149;"};
    EXPECT_EQ(requests(sent()), want) << "7-bit, force-ack; no option 3 with KELMNTHEX; the studio offered (313 and up)";
    EXPECT_FALSE(gui_studio_attached()) << "the client refused it";
    EXPECT_TRUE(gui_active());
    std::string name, address;
    gui_client_name(name);
    gui_client_address(address);
    EXPECT_EQ(name, "pc1");
    EXPECT_EQ(address, "192.168.1.9");

    // A failed address request leaves its notice in front of the next request.
    gui_reset_for_tests();
    ::setenv("KELMNTHEX", "Y", 1);
    client(status(409) + status(0) + "~PTR~\\");
    EXPECT_EQ(gui_init(), 0);
    ::unsetenv("KELMNTHEX");
    sent();
    client(status(0));
    gui_status_message("x");
    EXPECT_EQ(sent().find("\x1b[5iError receiving IP Address for Panex\n\x1b\x1bPTS100;x;"), 0u);
}

TEST_F(GuiOnPty, TextParametersAreEscapedByVersion) {
    struct Case {
        int version;
        std::string text, wire;
    };
    const Case cases[] = {
        {306, "a;b", "a%~@;b;"},
        {305, "a;b", "a;b;"},
        {306, std::string(1100, 'x'), std::string(1023, 'x') + ";"},
    };
    for (const Case& c : cases) {
        gui_reset_for_tests();
        client(status(100 + c.version));
        ASSERT_EQ(gui_handshake(), 0);
        sent();
        gui_begin(120);
        gui_put_string(c.text);
        gui_end();
        const std::vector<std::string> r = requests(sent());
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0], "120;" + c.wire) << c.version;
    }
}

TEST_F(GuiOnPty, ReplyReaderKeepsTypeAheadAndDropsLongReplies) {
    struct Case {
        int version;
        std::string input;
        int slots;
        int count;
        std::vector<std::string> fields;
        std::string type_ahead;
        const char* why;
    };
    const Case cases[] = {
        {306, "~PTR0;a%~@;b;~\\", 2, 2, {"0", "a;b"}, "", "an escaped ';'"},
        {305, "~PTR0;a%~@;~\\", 2, 2, {"0", "a%~@"}, "", "no escaping before 306"},
        {306, "XY~PTR0;~\\", 1, 1, {"0"}, "XY", "keystrokes before the reply"},
        {306, "~Pq~PTR0;~\\", 1, 1, {"0"}, "~Pq", "a lead not followed by PTR"},
        {306, "~PTx~PTR5;~\\", 1, 1, {"5"}, "~PTx", ""},
        {306, "~PTR1;2;3;~\\~PTR7;~\\", 1, 1, {"7"}, "", "three fields into one slot: dropped"},
        {306, "~PTR50%;next;~\\", 2, 2, {"50%", "next"}, "", "a '%' ending a field"},
        {306, "~PTR~\\", 1, 0, {}, "", "no fields"},
    };
    for (const Case& c : cases) {
        gui_reset_for_tests();
        client(status(100 + c.version));
        ASSERT_EQ(gui_handshake(), 0);
        client(c.input);
        std::string f[4];
        EXPECT_EQ(gui_read_reply(f, c.slots), c.count) << c.why;
        for (size_t i = 0; i < c.fields.size(); ++i) EXPECT_EQ(f[i], c.fields[i]) << c.why;
        EXPECT_EQ(type_ahead(), c.type_ahead) << c.why;
    }
    client("~PTR1;2;~\\");
    EXPECT_EQ(gui_read_status(), GUI_NO_REPLY) << "a two-field reply is dropped and none follows: the wait ends";
    EXPECT_EQ(gui_read_status(), GUI_NO_REPLY) << "no reply at all";
}

TEST_F(GuiOnPty, ParameterListsOnTheWire) {
    GuiParamList one;
    ASSERT_TRUE(gui_param_add_int(one, 7, true));
    EXPECT_EQ(termtest::hex(gui_param_encode(one, false)), "08 00 00 00 01 00 82 00 07 00 00 00");
    GuiParamList mixed;
    gui_param_add_text(mixed, "ab", false);
    gui_param_add_placeholder(mixed, GUI_P_TEXT);
    EXPECT_EQ(termtest::hex(gui_param_encode(mixed, false)), "0A 00 00 00 02 00 04 00 02 00 61 62 04 04")
        << "a placeholder carries no value";
    GuiParamList full;
    for (int i = 0; i < GUI_PARAM_CAPACITY; ++i) ASSERT_TRUE(gui_param_add_int(full, i, false));
    EXPECT_FALSE(gui_param_add_int(full, 99, false)) << "at most 20 items";

    // Values come back into the by-reference and placeholder items in order.
    GuiParamList list;
    gui_param_add_int(list, 1, false);
    gui_param_add_int(list, 7, true);
    gui_param_add_placeholder(list, GUI_P_TEXT);
    const std::string back("\x02\x00" "\x02\x00\x2a\x00\x00\x00" "\x04\x00\x02\x00ok", 14);
    ASSERT_TRUE(gui_param_decode(list, back));
    EXPECT_EQ(list.items[0].number, 1);
    EXPECT_EQ(list.items[1].number, 42);
    EXPECT_EQ(list.items[2].text, "ok");
    EXPECT_FALSE(gui_param_decode(list, std::string("\x15\x00", 2))) << "more values than a list holds";
    EXPECT_FALSE(gui_param_decode(list, std::string("\x01\x00\x04\x00\xff\x00", 6))) << "a text past the end";
}

TEST_F(GuiOnPty, ObjectCallSendsTheListAndReadsItBack) {
    start(309);
    GuiParamList list;
    gui_param_add_int(list, 7, true);
    const std::string back("\x01\x00\x02\x00\x09\x00\x00\x00", 8);
    client(status(20) + gui_hex_encode("\x08\x00\x00\x00", 4) + gui_hex_encode(back.data(), 8));
    EXPECT_EQ(gui_object_call(3, "Go", "", list), 0) << "status 20 counts as success";
    const std::string s = sent();
    EXPECT_NE(s.find("\x1bPTS135;3;Go;;\x1b\\080000000100820007000000"), std::string::npos) << s;
    EXPECT_EQ(list.items[0].number, 9);
    client(status(0));
    EXPECT_EQ(gui_object_call(3, "Go", "PGQ", list), 0) << "a kind ending in Q reads only the status";
    EXPECT_EQ(type_ahead(), "");
    client(status(0) + "FFFFFFFF");
    EXPECT_EQ(gui_object_call(3, "Go", "", list), GUI_FAILED) << "a returned length no list can have is not read";
}

TEST_F(GuiOnPty, LongTextsAndGetText) {
    start(309);
    client(status(0));
    const std::string text(200, 'q');
    EXPECT_EQ(gui_set_text(5, text), 0);
    std::string s = sent();
    EXPECT_NE(s.find("\x1bPTS146;5;\x1b\\000000c8" + gui_hex_encode(text.data(), 200)), std::string::npos);
    client(status(0));
    EXPECT_EQ(gui_set_text(5, "short"), 0);
    EXPECT_EQ(requests(sent()), std::vector<std::string>{"120;5;short;"});

    // 309: a byte count and a block; the part beyond the buffer is read and dropped.
    client("~PTR0;6;~\\" + gui_hex_encode("abcdef", 6) + status(0));
    std::string got;
    EXPECT_EQ(gui_get_text(1, got, 4), 0);
    EXPECT_EQ(got, "abcd");
    EXPECT_EQ(gui_status_message("next"), 0) << "the stream stays in step";
    gui_reset_for_tests();
    start(305);
    client("~PTR0;hello;~\\");
    EXPECT_EQ(gui_get_text(1, got, 4), 0);
    EXPECT_EQ(got, "hel") << "older clients: the field, up to length - 1";
}

TEST_F(GuiOnPty, ClientSizesAreClampedAndReadsBounded) {
    start(309);
    // Extra information: a byte count far beyond the buffer is read through.
    client("~PTR23;5;~\\" + gui_hex_encode("12345", 5) + status(0));
    std::string out;
    EXPECT_EQ(gui_get_extra_info(1, 2, out, 3), 0);
    EXPECT_EQ(out, "123");
    EXPECT_EQ(gui_status_message("x"), 0);
    client("~PTR23;99;~\\" + gui_hex_encode("12", 2));
    EXPECT_EQ(gui_get_extra_info(1, 2, out, 3), 4) << "a block that does not come";
}

TEST_F(GuiOnPty, MessageBoxAndTranslatorMode) {
    start(321);
    int button = 1;
    client("~PTR0;2;~\\");
    EXPECT_EQ(gui_message_box("T", "Hello", &button), 0);
    EXPECT_EQ(button, 2);
    EXPECT_EQ(requests(sent()), std::vector<std::string>{"95;T;Hello;1;"});
    client(status(0));
    EXPECT_EQ(gui_message_box("T", "Hello", &button), GUI_FAILED) << "one field";
    EXPECT_EQ(button, 2) << "left as it was";
    sent();
    client(status(0));
    EXPECT_EQ(gui_set_translator_mode(3), 0);
    EXPECT_EQ(gui_set_translator_mode(3), 0);
    EXPECT_EQ(requests(sent()), std::vector<std::string>{"163;3;"}) << "the same flags twice: one request";
}

TEST_F(GuiOnPty, OutsideEditIsToldBeforeAndAfter) {
    start(321);
    EXPECT_EQ(gui_edit_notice(1), 0);
    EXPECT_EQ(gui_edit_notice(0), 0);
    EXPECT_EQ(requests(sent()), (std::vector<std::string>{"128;0;1;", "128;0;0;"})) << "no reply is awaited";
}

TEST_F(GuiOnPty, OperationsWithoutTheActiveFlagSendNothing) {
    client(status(409));
    ASSERT_EQ(gui_handshake(), 0);
    sent();
    std::string out;
    GuiParamList list;
    EXPECT_EQ(gui_status_message("x"), GUI_NO_CLIENT);
    EXPECT_EQ(gui_set_text(1, "x"), GUI_NO_CLIENT);
    EXPECT_EQ(gui_get_text(1, out, 10), GUI_NO_CLIENT);
    EXPECT_EQ(gui_object_call(1, "m", "", list), GUI_NO_CLIENT);
    EXPECT_EQ(gui_file_transfer("c", "l", 0), GUI_NO_CLIENT);
    EXPECT_EQ(gui_edit_notice(1), GUI_NO_CLIENT);
    EXPECT_TRUE(requests(sent()).empty());
}

TEST_F(GuiOnPty, MenusInterleaveTheirItems) {
    start(309);
    client(status(0) + status(0) + status(0));
    EXPECT_EQ(gui_menu_create("main", "bar", 0, "Title", {"a", "b"}, {"x"}), 0);
    const std::string s = sent();
    const std::string items = "Ia;Dx;Ib;";
    char count[16];
    std::snprintf(count, sizeof count, "%08x", static_cast<unsigned>(items.size()));
    EXPECT_NE(s.find("\x1bPTS131;BAR;MAIN;Title;\x1b\\" + std::string(count) + gui_hex_encode(items.data(), 9)),
              std::string::npos) << termtest::hex(s);
    ::setenv("BBGUIFASTMENU", "n", 1);
    client(status(0));
    EXPECT_EQ(gui_menu_create("main", "bar", 0, "T", {"a"}, {"x"}), 0);
    ::unsetenv("BBGUIFASTMENU");
    EXPECT_EQ(requests(sent()), std::vector<std::string>{"42;BAR;MAIN;T;Ia;Dx;"});
    client(status(0) + "~PTR0;4;5;pick;~\\");
    int value = 1, second = 0;
    std::string text;
    EXPECT_EQ(gui_menu_action("main", &value, &second, &text, 3), 0);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(second, 5);
    EXPECT_EQ(text, "pic");
}

TEST_F(GuiOnPty, FileSentInPiecesWithItsCount) {
    start(309);
    const std::string dir = termtest::temp_dir();
    const std::string data(3000, 'z');
    const std::string path = termtest::write_file(dir, "f.bin", data);
    client(status(0) + status(0));
    EXPECT_EQ(gui_file_transfer("c.bin", path.c_str(), 0), 0);
    const std::string s = sent();
    const size_t at = s.find("\x1bPTS97;0;c.bin;0;3000;\x1b\\");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(s.substr(s.find("\x1b\\", at) + 2), "00000bb8" + gui_hex_encode(data.data(), 3000));
    client(status(0) + "00000");
    EXPECT_EQ(gui_file_transfer("c.bin", (dir + "/in.bin").c_str(), 1), GUI_SHORT_COUNT) << "a short count";
    ::unlink(path.c_str());
    ::rmdir(dir.c_str());
}

TEST_F(GuiOnPty, RawCommandChecks) {
    start(304);
    struct Case {
        int op;
        std::string text;
        int result;
        const char* why;
    };
    const Case cases[] = {
        {140, "", GUI_NO_CLIENT, "140 needs client 305"},
        {100, "no end", GUI_MALFORMED, "a text not ending in ';'"},
        {100, std::string(1023, 'x') + ";", GUI_MALFORMED, "1024 bytes"},
        {70, "only;", GUI_MALFORMED, "70 takes two fields"},
        {70, "/nonexistent/file;w;", GUI_NO_FILE, "a local file that does not exist"},
        {91, "a;b;c;d;", GUI_MALFORMED, "91 takes one to three fields"},
        {75, "abc;", 4, "75 sends nothing and gives the length"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gui_command(c.op, c.text.data(), static_cast<int>(c.text.size())), c.result) << c.why;
    EXPECT_TRUE(requests(sent()).empty());
    term_set_gui_session(0);
    EXPECT_EQ(gui_command(100, "x;", 2), GUI_NO_CLIENT) << "not a GUI-client session";
}

TEST_F(GuiOnPty, WindowTableAndWindowOperations) {
    start(309);
    client(status(0));
    EXPECT_EQ(gwin_create("main", 5, 10, 8, 30, 3), 0);
    EXPECT_EQ(requests(sent()), std::vector<std::string>{"21;MAIN;5;10;8;30;3;9;"});
    EXPECT_EQ(winnames_find("MAIN"), 0);
    client(status(0));
    EXPECT_EQ(gwin_create("abcdefghijKL", 1, 1, 2, 2, 0), 0);
    EXPECT_EQ(winnames_find("ABCDEFGHIJxx"), 1) << "names match on their first 10 characters";
    EXPECT_EQ(winnames_id_of("abcdefghij"), 1);
    client("~PTR0;3;4;1;~\\");
    EXPECT_EQ(gwin_show("Main"), 0);
    EXPECT_EQ(requests(sent()).back(), "37;MAIN;");
    client(status(0));
    EXPECT_EQ(gwin_delete("main"), 0);
    EXPECT_EQ(winnames_find("main"), -1);
    client(status(0));
    EXPECT_EQ(gwin_create("next", 1, 1, 2, 2, 0), 0);
    EXPECT_EQ(winnames_find("next"), 0) << "the freed entry is taken again";
    EXPECT_EQ(winnames_id_of("next"), 2) << "while the window ids keep growing";
    client(status(0));
    EXPECT_EQ(gwin_delete("nosuch"), -1);
    client("~PTR0;1;2;300;70000;~\\");
    int rows = 0, columns = 0;
    EXPECT_EQ(gwin_stat("next", &rows, &columns), 0);
    EXPECT_EQ(rows, 44) << "the low byte of 300";
    EXPECT_EQ(columns, 0x70) << "the low byte of 70000";
    client("~PTR0;1;~\\");
    EXPECT_EQ(gwin_stat("next", &rows, &columns), GUI_NO_REPLY);
    sent();
    for (int i = winnames_count(); i < GWIN_TABLE_SIZE; ++i) {
        client(status(0));
        ASSERT_EQ(gwin_create("w" + std::to_string(i), 1, 1, 2, 2, 0), 0);
    }
    sent();
    EXPECT_EQ(gwin_create("onemore", 1, 1, 2, 2, 0), GWIN_TABLE_FULL);
    EXPECT_TRUE(requests(sent()).empty()) << "a full table sends nothing";
}

TEST_F(GuiOnPty, ShowAndHideByClientVersion) {
    start(305);
    client(status(0));
    ASSERT_EQ(gwin_create("w", 1, 1, 5, 5, 0), 0);
    sent();
    client(status(0));
    EXPECT_EQ(gwin_show("w"), 0);
    EXPECT_EQ(requests(sent()), std::vector<std::string>{"37;W;"}) << "no cursor request without cursor update";
    EXPECT_EQ(gwin_shown_count(), 1);
    ::setenv("BBGUICURSORUPDATE", "Y", 1);
    gui_reset_for_tests();
    start(305);
    ::unsetenv("BBGUICURSORUPDATE");
    client(status(0));
    ASSERT_EQ(gwin_create("w", 1, 1, 5, 5, 0), 0);
    client(status(0) + "~PTR0;3;4;~\\");
    EXPECT_EQ(gwin_hide("w"), 0);
    EXPECT_EQ(requests(sent()).back(), "46;") << "with cursor update the cursor is asked for";
}

}  // namespace
