// Terminal definition reader: value forms, keyword, mnemonic, attribute and key
// lines, entry queries, and the handling of bad definitions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "dialect_hooks.h"
#include "kelm_control.h"

#include "sm.h"
#include "tdf.h"
#include "term_test_util.h"
#include "ukbd.h"

using termtest::hex;

namespace {

struct Loaded {
    int result;
    std::string output;   // what tdf_load wrote to standard output
};

Loaded load_text(const std::string& text, bool sorvex = false) {
    static std::string dir = termtest::temp_dir();
    std::string path = termtest::write_file(dir, "t.tdf", text);
    tdf_reset();
    sm_set_kind(0);
    tdf_set_sorvex(sorvex ? 1 : 0);
    termtest::StdoutCapture cap;
    int r = tdf_load(path.c_str());
    std::string out = cap.take();
    tdf_set_sorvex(0);
    return {r, out};
}

std::string entry(const char* name) {
    unsigned char buf[64];
    int n = tdf_get_entry(name, buf, sizeof buf);
    if (n <= 0) return "<" + std::to_string(n) + ">";
    return hex(std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n)));
}

}  // namespace

TEST(TdfReader, ValueFormsAndLineKinds) {
    struct Case {
        const char* text;
        const char* name;
        const char* expected;   // tdf_get_entry answer in hex
        const char* why;
    } cases[] = {
        {"cuf 1b,5b,43\n", "cuf", "03 1B 5B 43", "bytes with commas, length byte first"},
        {"@(-21) 1b 5b 43\n", "cuf", "03 1B 5B 43", "mnemonic 21 names cuf"},
        {"@ ( - 21 ) 1b 5b 43\n", "cuf", "03 1B 5B 43", "blanks inside the mnemonic"},
        {"CUP_PREFIX 1B 5B\n", "cup_prefix", "02 1B 5B", "lines are lower-cased"},
        {"ed 1b,5b,32,4a : clear\n", "ed", "04 1B 5B 32 4A", "a colon ends the value"},
        {"el=1b5b\n", "el", "01 5B", "a pair must be followed by punctuation, blank or end"},
        {"el\t1b,4b\r\n", "el", "02 1B 4B", "tab as separator, CR LF line end"},
        {"cuu zz,1g,1b\n", "cuu", "01 1B", "broken escapes are skipped"},
        {"autowrap 02\n", "autowrap", "01 02", "one-byte value"},
        {"nrow 19,1a\n", "nrow", "02 19 1A", "nrow takes two bytes"},
        {"type Wyse50\n", "type", "77 79 73 65 35 30", "text kept as written, lower case"},
        {"rowoffset -1\n", "rowoffset", "FF", "decimal offset as its low byte"},
        {"coloffset 12345\n", "coloffset", "7B", "coloffset reads three characters"},
        {"cursor_up 0\n", "cursor_up", "17", "0 keeps the default key code 23"},
        {"cursor_up 200\n", "cursor_up", "C8", "a key code"},
        {"vdu 41,61\n", "vdu", "41 61", "translation pair"},
        {"kbf 1b,5b,41\nkbt 17\n", "kbf", "<-5>", "key lines are not queried"},
        {"at3 1b,5b,34,6d\n", "at3", "04 1B 5B 34 6D", "attribute line"},
        {"@(-54) 1b,5b,34,6d\n", "at3", "04 1B 5B 34 6D", "54 sets at3 without the foreign dialect"},
        {"@(-99) 07 07\n", "@(-99", "07 07", "general mnemonic: bytes without length"},
        {"rem a comment\nstray\nwords\n", "cuf", "<0>", "lone words continue a rem line"},
        {"\n   \n\ncuf 1b,5b,43", "cuf", "03 1B 5B 43", "blank lines skipped, last line without end"},
    };
    for (const Case& c : cases) {
        Loaded l = load_text(c.text);
        EXPECT_EQ(l.result, 0) << c.why << ": " << l.output;
        EXPECT_EQ(entry(c.name), c.expected) << c.why;
    }
}

TEST(TdfReader, SorvexNumbering) {
    load_text("@(-54) 1b,5b,30,6d\n", true);
    EXPECT_EQ(entry("normal"), "04 1B 5B 30 6D") << "54 is the normal-page select in the foreign dialect";
    EXPECT_EQ(entry("at3"), "<0>");
}

// With the Sorvex dialect on (its hook), the numbers are translated without
// the reader's own flag, and the cursor keys become COMM entries 6 and 7.
TEST(TdfReader, TheDialectTurnsTheNumberingAndTakesTheCursorKeys) {
    static int comm[11];
    DialectHooks on{};
    on.svx_mode = [] { return 1; };
    on.svx_set_comm = [](int index, int value) {
        if (index >= 0 && index < 11) comm[index] = value;
    };
    dialect_hooks_install(on);
    load_text("@(-54) 1b,5b,30,6d\ncursor_left 2\ncursor_right 14\n");
    dialect_hooks_install(DialectHooks{});
    EXPECT_EQ(entry("normal"), "04 1B 5B 30 6D");
    EXPECT_EQ(comm[6], 2);
    EXPECT_EQ(comm[7], 14);
}

TEST(TdfReader, EscapeCharacter) {
    load_text("esc 1c\n");
    EXPECT_EQ(tdf_escape_char(), 0x1c);
    load_text("esc 1b,1c\n");
    EXPECT_EQ(tdf_escape_char(), 27) << "an esc of two bytes counts as none";
}

TEST(TdfReader, AutowrapReachesScreenManager) {
    load_text("autowrap 02\n");
    EXPECT_EQ(sm_get_autowrap_mode(), 2);
}

TEST(TdfReader, BadDefinitions) {
    std::string long_line = "cuf " + std::string(200, '1') + "\n";
    struct Case {
        std::string text;
        std::string expected_output;   // "" when the load succeeds
        const char* why;
    } cases[] = {
        {"cuf 1b\nfrobnicate 01\n", "\nvdu failed 2\n", "unknown keyword"},
        {"cuf\n", "\nvdu failed 1\n", "a keyword alone"},
        {"cuf 1b\ncud 1b\n" + long_line, "\nvdu failed 2\n", "over-long line: the count of lines before it"},
        {"kbt 17\nkbt 18\n", "\nvdu failed 2\n", "two kbt lines in a row"},
        {"code decimal\n", "\nvdu failed 1\n", "unknown code word"},
        {"order up,down\n", "\nvdu failed 1\n", "unknown order word"},
        {"rowoffset 12345\n", "\nvdu failed 1\n", "rowoffset longer than four characters"},
        {"cursor_up -5\n", "\nvdu failed 1\n", "negative key code"},
        {"esc 1b,1b\nhelpexit 7e,7e\n", "\nvdu failed 2\n", "one-byte key with two bytes"},
        {"cuf 1b\nstray words\n", "\nvdu failed 2\n", "an unknown keyword with a value"},
        {"nrow 01,02,03\n", "\nvdu failed 1\n", "nrow with three bytes"},
        {"cuf 1b\nnrow 00\n", "\nvdu failed 2\n", "a page of no rows"},
        {"ncol 50,00\n", "\nvdu failed 1\n", "a compressed page of no columns"},
        {"rem\ncuf " + std::string(155, '1') + "\r\n", "", "CR LF after a line of the longest length"},
        {"@(-0) 1b\n", "\nvdu failed 1\n", "mnemonic number 0"},
        {"@(-x) 1b\n", "\nvdu failed 1\n", "mnemonic without a number"},
        {"@(-12 1b\n", "\nvdu failed 1\n", "mnemonic without the closing bracket"},
        {"at17 1b\n", "\nvdu failed 1\n", "attribute line 17 does not exist"},
        {"a_keyword_longer_than_twenty 01\n", "\nvdu failed 1\n", "keyword over 20 characters"},
        {"kbt 17\n", "", "a lone kbt adds no pair but is no error"},
        {std::string("cuf 1b\0\x01\xff", 9) + "\n", "", "binary junk inside a value is skipped"},
    };
    for (const Case& c : cases) {
        Loaded l = load_text(c.text);
        EXPECT_EQ(l.result, c.expected_output.empty() ? 0 : -1) << c.why;
        EXPECT_EQ(l.output.substr(0, c.expected_output.size()), c.expected_output) << c.why;
        if (!c.expected_output.empty()) {
            EXPECT_EQ(l.output, c.expected_output) << c.why;
        }
    }
}

TEST(TdfReader, FiftyGeneralMnemonicsAtMost) {
    std::string text;
    for (int i = 0; i < 50; ++i) text += "@(-" + std::to_string(200 + i) + ") 07\n";
    EXPECT_EQ(load_text(text).result, 0);
    EXPECT_EQ(tdf_has_mnemonic(249), 1);
    text += "@(-300) 07\n";
    EXPECT_EQ(load_text(text).output, "\nvdu failed 51\n");
}

TEST(TdfReader, MissingFile) {
    tdf_reset();
    termtest::StdoutCapture cap;
    EXPECT_EQ(tdf_load("/nonexistent/kelm/none.tdf"), -1);
    EXPECT_EQ(cap.take(), "\nvdu failed -1\n");
    unsigned char buf[4];
    EXPECT_EQ(tdf_reload("/nonexistent/x.tdf", 18), -1);
    EXPECT_EQ(tdf_get_entry("nosuch", buf, sizeof buf), -2);
}

TEST(TdfReader, KeyPairsReachKeyTable) {
    load_text("kbf 1b,5b,41\nkbt 17\nkbt 18\nkbf 1b,4f,42\nkbf 09\nkbt 09\n");
    EXPECT_EQ(uKBD_table_count(), 3);
    EXPECT_EQ(uKBD_lead_byte_count(), 1) << "ESC leads both multi-byte sequences";
    EXPECT_EQ(uKBD_is_lead_byte(0x1b), 1);
    EXPECT_EQ(uKBD_is_lead_byte(0x09), 0) << "one-byte sequences have no lead byte";
    int len = 0;
    const unsigned char* in = uKBD_find_input(0x18, &len);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(hex(std::string(reinterpret_cast<const char*>(in), static_cast<size_t>(len))), "1B 4F 42")
        << "kbt before kbf pairs the same way";
}

TEST(TdfReader, EntryQueryBufferSizes) {
    load_text("cuf 1b,5b,43\n@(-99) 07,08\ntype vt\n");
    unsigned char buf[20];
    EXPECT_EQ(tdf_get_entry("cuf", buf, 20), 4);
    EXPECT_EQ(tdf_get_entry("cuf", buf, 3), -4);
    EXPECT_EQ(tdf_get_entry("@(-99", buf, 20), 2);
    EXPECT_EQ(buf[2], 0);
    EXPECT_EQ(tdf_get_entry("@(-98", buf, 20), -2);
    EXPECT_EQ(tdf_get_entry("@(-21", buf, 20), 4) << "21 answers as cuf";
    EXPECT_EQ(tdf_get_entry("type", buf, 20), 2);
    EXPECT_EQ(tdf_get_entry("ed", buf, 20), 0) << "a keyword without a value";
}

TEST(TdfReader, OutputTranslation) {
    load_text("vdu 41,61\nvdu 42,62,63\n");
    int c = 'A';
    EXPECT_EQ(tdf_translate_out(&c), 'a');
    c = 'B';
    EXPECT_EQ(tdf_translate_out(&c), 'B') << "a vdu line of three bytes adds no pair";
    EXPECT_EQ(tdf_translate_in('a'), 'A');
}

TEST(TdfReader, PoolOverflowIsFatal9085) {
    std::string line = "dosattr";
    for (int i = 0; i < 50; ++i) line += " 41";
    line += "\n";
    std::string many;
    for (int i = 0; i < 30; ++i) many += line;   // 30 values of 52 bytes: more than the pool
    std::string dir = termtest::temp_dir();      // the abort report lands here
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    int fatal = 0;
    try {
        load_text(many);
    } catch (const FatalTermination& f) {
        fatal = f.number;
    }
    EXPECT_EQ(::chdir(cwd), 0);
    EXPECT_EQ(fatal, 9085);
}

TEST(TdfReader, ReloadReplacesValuesButKeepsNumbersAndKeys) {
    load_text("cuf 1b,5b,43\ncursor_up 200\nhelpexit 1b\n@(-99) 07\n");
    static std::string dir = termtest::temp_dir();
    std::string second = termtest::write_file(dir, "second.tdf", "cud 1b,5b,42\n");
    int r;
    {
        termtest::StdoutCapture cap;
        r = tdf_reload(second.c_str(), static_cast<int>(second.size()));
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(entry("cuf"), "<0>") << "values of the old file are gone";
    EXPECT_EQ(entry("cud"), "03 1B 5B 42");
    EXPECT_EQ(entry("cursor_up"), "C8") << "decimal keywords keep their value";
    EXPECT_EQ(entry("helpexit"), "01 1B") << "one-byte keys keep theirs";
    EXPECT_EQ(tdf_has_mnemonic(99), 0) << "general mnemonics are emptied";
}

TEST(TdfReader, ALaterDefinitionLeavesNothingOfTheEarlierOne) {
    load_text("cur_on 1b,5b,3f,32,35,68\nscroll_region 64,34,30,30\nautowrap 00\n");
    EXPECT_EQ(sm_has_cursor_on(), 1);
    EXPECT_EQ(sm_get_kind(), 1) << "a d400 scroll-region format";
    EXPECT_EQ(sm_get_autowrap_mode(), 0);
    load_text("cuf 1b,5b,43\n");
    EXPECT_EQ(sm_has_cursor_on(), 0) << "no cur_on in the second file";
    EXPECT_EQ(sm_get_kind(), 0) << "the kind went with the format";
    EXPECT_EQ(sm_get_autowrap_mode(), 1) << "auto-wrap back to its default";
    EXPECT_EQ(sm_set_scroll_region(2, 5), -1) << "no scroll-region format";
}
