// The key layer: key sequences decoded from type-ahead, the table's limits,
// the key reader's special codes, the character maps and the older byte reader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "kelm_control.h"
#include "pmap.h"
#include "term_test_util.h"
#include "uconfig.h"
#include "uexcep.h"
#include "ukbd.h"
#include "untinput.h"
#include "untio.h"
#include "uunix_input.h"

namespace {

void add(const std::string& in, const std::string& out) {
    uKBD_add_sequence(reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()),
                      reinterpret_cast<const unsigned char*>(out.data()), static_cast<int>(out.size()));
}

// The keys decoded from typed bytes (type-ahead in the lookahead ring).
std::vector<int> decode(const std::string& typed, int count) {
    uIPCinit();
    uKBD_reset_match();
    uNT_push_input(typed.data(), static_cast<int>(typed.size()));
    std::vector<int> keys;
    for (int i = 0; i < count; ++i) keys.push_back(uKBD_decode_key() & 0xff);
    return keys;
}

class KeyTable : public testing::Test {
protected:
    void SetUp() override {
        uKBD_clear_table();
        add("\x1b[A", "\xcb");           // 203: the event key of slot 3
        add("\x1b[B", "\x1a");
        add("\x1bOP", std::string("\x1eq", 2));
        add("\x1b[1~", "ABC");
        uKBD_build_lead_bytes();
        uEXCEP_clear_pending();
    }
    void TearDown() override {
        uKBD_clear_table();
        uKBD_reset_match();
        uIPCinit();
        uEXCEP_clear_pending();
    }
};

}  // namespace

TEST_F(KeyTable, SequencesDecodeIntoTheirOutput) {
    struct Case {
        std::string typed;
        std::vector<int> keys;
        const char* why;
    } cases[] = {
        {"\x1b[A", {203}, "a whole sequence is its one output byte"},
        {"\x1b[B", {0x1a}, "the third byte decides between two partial matches"},
        {"\x1bxy", {27, 'x', 'y'}, "a lead byte before a byte that starts no sequence: both raw"},
        {"\x1b[1~", {'A', 'B', 'C'}, "an output of three bytes on three reads"},
        {"\x1bOPz", {30, 'q', 'z'}, "a function key: the prefix and its letter"},
        {"\x1b[Zq", {'q'}, "a whole sequence the table does not name is dropped, what follows stays"},
        {"\x1b[1;5Aq", {'q'}, "with parameters too (xterm's Ctrl-Up)"},
        {"\x1b[", {27, '['}, "a sequence that breaks off ends at the short wait"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.typed, static_cast<int>(c.keys.size())), c.keys) << c.why;
        EXPECT_FALSE(uKBD_partial()) << c.why;
    }
    EXPECT_EQ(uEXCEP_escape_pending(), 0) << "an ESC that leads a sequence is no interrupt";
}

TEST_F(KeyTable, KeyReaderGivesSpecialCodesTheirMeaning) {
    uIPCinit();
    const std::string typed = std::string("\xc8") + "a" + "\xcb" + "b";   // 200 help, 203 an event key
    uNT_push_input(typed.data(), static_cast<int>(typed.size()));
    EXPECT_EQ(uKBD_read_key(), 'a') << "the help key is used up (no on-line help here)";
    EXPECT_EQ(uKBD_read_key(), 203) << "an event key without an event routine comes through";
    EXPECT_EQ(uKBD_read_key(), 'b');

    // The ten user keys run the user key hook and are used up.
    TransportScreenHooks saved = uNT_screen_hooks();
    TransportScreenHooks with_base = saved;
    with_base.key_setting = [](int which) { return which == TERM_KEY_TEN_KEY_BASE ? 0xf0 : 0; };
    uNT_install_screen_hooks(with_base);
    uIPCinit();
    const std::string user = std::string("\xf0\xf9") + "c" + "\xfa";
    uNT_push_input(user.data(), static_cast<int>(user.size()));
    EXPECT_EQ(uKBD_read_key(), 'c') << "0xf0 and 0xf9 are user keys";
    EXPECT_EQ(uKBD_read_key(), 0xfa) << "base + 10 is not";
    uKBD_set_special_keys_off(1);
    uNT_push_input("\xf0", 1);
    EXPECT_EQ(uKBD_read_key(), 0xf0) << "while help or a menu shows, a plain key";
    uKBD_set_special_keys_off(0);
    uNT_install_screen_hooks(saved);
}

TEST_F(KeyTable, JournalRecordsAndPlaysBack) {
    uKBD_set_journal(1);
    uIPCinit();
    uNT_push_input("\x1b[Ak", 4);
    EXPECT_EQ(uKBD_read_key(), 203);
    EXPECT_EQ(uKBD_read_key(), 'k');
    int n = 0;
    const unsigned char* j = uKBD_journal(&n);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(j), static_cast<size_t>(n)), "\xcbk") << "decoded keys recorded";
    uKBD_set_journal(2);
    uKBD_set_command_file_input(1);
    EXPECT_EQ(uKBD_read_key(), 203);
    EXPECT_EQ(uKBD_read_key(), 'k');
    EXPECT_EQ(uKBD_read_key(), '\n') << "at the end, a line feed while a command file gives the input";
    uKBD_set_command_file_input(0);
    uKBD_set_journal(0);
}

namespace {

// The error or fatal condition the body raised (0 none). Before start-up has
// finished an error ends the process as a fatal termination; its report lands
// in a scratch directory.
template <class F>
int raised(F&& body) {
    const std::string dir = termtest::temp_dir();
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd) || ::chdir(dir.c_str()) != 0) return -1;
    int number = 0;
    try {
        body();
    } catch (const FatalTermination& f) {
        number = f.number;
    } catch (const ResumeExecution&) {
        number = uEXCEP_state().err_value;
    }
    if (::chdir(cwd) != 0) return -1;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return number;
}

}  // namespace

TEST(KeyTableLimits, HundredPairsLoadTheNextIsFatal9085) {
    uKBD_clear_table();
    for (int i = 0; i < 100; ++i) add(std::string("\x1b") + static_cast<char>('0' + i % 10) + static_cast<char>('a' + i / 10), "x");
    EXPECT_EQ(uKBD_table_count(), 100);
    EXPECT_EQ(raised([] { add("\x1bzz", "y"); }), 9085);
    uKBD_clear_table();
}

TEST(KeyTableLimits, EleventhLeadByteIsError9179) {
    uKBD_clear_table();
    for (int i = 0; i < 10; ++i) add(std::string(1, static_cast<char>(0x80 + i)) + "a", "x");
    EXPECT_EQ(raised([] { uKBD_build_lead_bytes(); }), 0);
    EXPECT_EQ(uKBD_lead_byte_count(), 10);
    add("\x90" "a", "x");
    EXPECT_EQ(raised([] { uKBD_build_lead_bytes(); }), 9179);
    uKBD_clear_table();
}

TEST(CharacterMaps, MapFileSectionsAndChannels) {
    const std::string dir = termtest::temp_dir();
    const std::string file = termtest::write_file(dir, "maps",
                                                  "  : a comment line\n"
                                                  "other\n 42 , 62\n/\n"
                                                  "LOWA\n"
                                                  "41 , 61    : A to a\n"
                                                  "\t4e,6e\n"
                                                  "\n"
                                                  "/ end\n"
                                                  "BAD\n41 ; 61\n/\n"
                                                  "lpt\n31 , 21\n");
    ::setenv("BBMAPFILE", file.c_str(), 1);
    ::setenv("BBCONMAP", "lowa", 1);
    EXPECT_EQ(pmap_load_console_map(), 0);
    std::string shown;
    for (char c : std::string("BANANA")) shown += static_cast<char>(pmap_console_char(c));
    EXPECT_EQ(shown, "Banana") << "the named section, its name matched regardless of case";

    ::setenv("BBCONMAP", "BAD", 1);
    EXPECT_EQ(pmap_load_console_map(), -1) << "a pair line without a comma";
    EXPECT_EQ(pmap_console_char('A'), 'A') << "no map: characters pass unchanged";
    ::setenv("BBCONMAP", "NOSUCH", 1);
    EXPECT_EQ(pmap_load_console_map(), -1);
    ::unsetenv("BBCONMAP");
    EXPECT_EQ(pmap_load_console_map(), 0) << "not configured";

    pmap_load_channel_map(3, "/dev/lpt");
    EXPECT_EQ(pmap_channel_map_owner(), 3);
    EXPECT_EQ(pmap_channel_char(3, '1'), '!');
    EXPECT_EQ(pmap_channel_char(4, '1'), '1') << "only on its own channel";
    pmap_release_channel_map(4);
    EXPECT_EQ(pmap_channel_map_owner(), 3) << "closing another channel keeps it";
    pmap_release_channel_map(3);
    EXPECT_EQ(pmap_channel_map_owner(), -1);
    EXPECT_EQ(pmap_channel_char(3, '1'), '1');
    ::unsetenv("BBMAPFILE");
    pmap_load_channel_map(3, "lpt");
    EXPECT_EQ(pmap_channel_map_owner(), -1) << "without a map file no map";
}

TEST(CharacterMaps, LongSectionIsCutAt127Pairs) {
    const std::string dir = termtest::temp_dir();
    std::string text = "BIG\n";
    for (int i = 1; i <= 200; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "%x , 41\n", i);
        text += line;
    }
    ::setenv("BBMAPFILE", termtest::write_file(dir, "maps", text).c_str(), 1);
    unsigned char map[256];
    ASSERT_EQ(pmap_load("BIG", map), 0);
    EXPECT_EQ(map[2 * 126], 127) << "pair 127 kept";
    EXPECT_EQ(map[2 * 127], 0) << "the pairs end there";
    ::unsetenv("BBMAPFILE");
}

TEST(OlderByteReader, EscapeBufferFirstThenTheRing) {
    uIPCinit();
    uNT_push_input("ab", 2);
    int b = 0;
    EXPECT_EQ(uUNIX_read_byte(&b, 0), 1);
    EXPECT_EQ(b, 'a');
    EXPECT_EQ(uUNIX_read_byte_flushed(&b), 1);
    EXPECT_EQ(b, 'b');
    EXPECT_EQ(uUNIX_read_byte(&b, 0), 0) << "nothing within the wait";
    EXPECT_EQ(b, 255);
    uNT_push_input("cd", 2);
    uUNIX_flush_input();
    EXPECT_EQ(uNT_lookahead_count(), 0) << "type-ahead discarded";
}

// In the studio key mode a lead byte of the key table brings the rest of its
// sequence into the escape buffer (what GET27BUF shows), delivered next; a
// byte that starts no sequence is returned alone.
TEST_F(KeyTable, StudioKeyModeReadsTheSequenceAhead) {
    uIPCinit();
    uNT_set_studio_key_mode(true);
    uNT_push_input("\x1bOPx", 4);
    int b = 0;
    ASSERT_EQ(uUNIX_read_byte(&b, 1), 1);
    EXPECT_EQ(b, 27);
    EXPECT_EQ(uUNIX_escape_buffer(), "OPx") << "the bytes that followed within the wait";
    std::string rest;
    for (int i = 0; i < 3 && uUNIX_read_byte(&b, 1) == 1; ++i) rest += static_cast<char>(b);
    EXPECT_EQ(rest, "OPx");
    EXPECT_EQ(uUNIX_escape_buffer(), "");
    uNT_push_input("z", 1);
    ASSERT_EQ(uUNIX_read_byte(&b, 1), 1);
    EXPECT_EQ(b, 'z');
    EXPECT_EQ(uUNIX_escape_buffer(), "") << "no sequence starts with z";
    uNT_set_studio_key_mode(false);
}
