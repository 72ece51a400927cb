// The tokeniser and the reserved-word table: source text to tokens, the limits
// of the token list, escapes, the token checks and the passes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "parse_dump.h"
#include "call_registry.h"
#include "uconfig.h"
#include "ursvdwd.h"
#include "usvx.h"
#include "utok.h"

namespace {

using pdump::tokens;

class Tokeniser : public pdump::TranslatingTest {};
class ReservedWords : public pdump::TranslatingTest {};

int error_of_tokenise(const std::string& text) {
    try {
        uTOK_tokenise(text.c_str());
        return 0;
    } catch (const TranslationError& e) {
        return e.number;
    }
}

struct TokCase {
    const char* text;
    const char* expected;
    const char* why;
};

TEST_F(Tokeniser, SourceTextToTokens) {
    const TokCase cases[] = {
        {"10 A=1:B=2", "401:10 522:A 412:= 401:1", "a colon ends the statement"},
        {".5", "423:. 401:5", "a point before any digit is an ordinary character"},
        {"1.2.3", "425:1.2 423:. 401:3", "a second point ends the number"},
        {"A<>B", "522:A 420:<> 522:B", "<> is unequal"},
        {"A><B", "522:A 420:>< 522:B", ">< is unequal too"},
        {"A=<B", "522:A 421:=< 522:B", "=< is less or equal"},
        {"A<=B", "522:A 421:<= 522:B", ""},
        {"A=>B", "522:A 422:=> 522:B", "=> is greater or equal"},
        {"@START", "601:START", "label text excludes the @"},
        {"@ X", "413:@ 522:X", "@ not followed by a letter"},
        {"PRINT 'it''s'", "72:PRINT 403:it 403:s", "two adjacent literals"},
        {"print Print PRINT", "72:print 72:Print 72:PRINT", "keywords ignore letter case"},
        {"A$ B% C# D| E", "523:A$ 522:B% 522:C# 522:D| 522:E", "type suffixes"},
        {"$ X", "423:$ 522:X", "$ alone is no word"},
        {"A?B", "522:A?B", "? inside a word belongs to it"},
        {"? & ~", "95:? 423:& 423:~", "outside Sorvex ? is OR, & and ~ others"},
        {"PRINT FILE(1) #2", "72:PRINT 29:FILE 404:( 401:1 405:) 427:# 401:2", ""},
        {"[ ]", "404:[ 405:]", "square brackets are parentheses"},
        {"XOR INDEX DO", "522:XOR 522:INDEX 522:DO", "dialect words are names in the base dialect"},
        {"$XOR $DO $DO_WHILE $SORT", "240:$XOR 140:$DO 208:$DO_WHILE 159:$SORT", "B32 table always"},
        {"DBOPEN STMD", "530:DBOPEN 530:STMD", "recognised but refused"},
        {"FNA FNZ F_VAL CHR$", "1:FNA 26:FNZ 181:F_VAL 103:CHR$", ""},
        {"\"unclosed", "403:unclosed", "an unclosed literal runs to the end"},
        {"A\\B", "522:A 415:\\ 522:B", "backslash outside split mode"},
        {"A\tB\fC", "522:A 522:B 522:C", "tab and form feed are blanks"},
        {"A\nB", "522:A", "a newline ends the scan"},
        {"\x01\x80\xff", "423:\x01 423:\x80 423:\xff", "other bytes are single tokens"},
    };
    for (const TokCase& c : cases) EXPECT_EQ(tokens(c.text), c.expected) << c.text << " — " << c.why;
}

TEST_F(Tokeniser, EndStateAndConsumedCharacters) {
    EXPECT_EQ(uTOK_tokenise("10 A=1:B=2"), 10);
    EXPECT_EQ(uTOK_end_state(), TOKEND_COLON);
    EXPECT_EQ(uTOK_tokenise("A=1"), 3);
    EXPECT_EQ(uTOK_end_state(), TOKEND_NORMAL);
    EXPECT_EQ(uTOK_tokenise("END IF\n"), 7) << "the newline is consumed";
}

TEST_F(Tokeniser, TrailingCommentWithBbcomment) {
    uCONFIG_settings().comment = true;
    uTOK_tokenise("10 A=1   : note");
    uCONFIG_settings().comment = false;
    EXPECT_EQ(uTOK_end_state(), TOKEND_COMMENT);
    int last = uTOK_count() - 1;
    EXPECT_EQ(pdump::token_text(last), "   : note") << "from behind the last non-blank before the colon";
    EXPECT_EQ(pdump::parse("10 A=1   : note"), "[60 A 1]") << "comment off again: nothing appended";
    uCONFIG_settings().comment = true;
    std::string tree = pdump::parse("10 A=1 : note");
    uCONFIG_settings().comment = false;
    EXPECT_EQ(tree, "[60 A 1] [592 5  : note]");
}

TEST_F(Tokeniser, LimitsOfTheList) {
    std::string exact(512, 'x');
    exact.replace(0, 4, "REM ");
    EXPECT_EQ(error_of_tokenise(exact), 0);
    EXPECT_EQ(uTOK_list().text_length, 512);
    EXPECT_EQ(uTOK_count(), 3);
    EXPECT_EQ(uTOK_length_at(1), 508) << "a 512-character line is tokenised whole";

    std::string longer = exact + "yyyy";
    EXPECT_EQ(error_of_tokenise(longer), 0);
    EXPECT_EQ(uTOK_list().text_length, 512) << "the 513th character and beyond are ignored";
    EXPECT_EQ(uTOK_length_at(1), 508);

    std::string fits = "A";
    for (int i = 0; i < 127; ++i) fits += ",A";   // 255 tokens
    EXPECT_EQ(error_of_tokenise(fits), 0);
    EXPECT_EQ(uTOK_count(), 256) << "255 tokens and the end token";
    EXPECT_EQ(error_of_tokenise(fits + ","), 1549) << "a 256th token before the end";
    std::string digits;
    for (int i = 0; i < 257; ++i) digits += "1 ";
    EXPECT_EQ(error_of_tokenise(digits), 1549) << "a line of 257 tokens";
}

TEST_F(Tokeniser, CursorAndQueries) {
    uTOK_tokenise("A = 12.50");
    EXPECT_EQ(uTOK_next(), TOK_NUMVAR);
    EXPECT_EQ(uTOK_index(), 0);
    EXPECT_EQ(uTOK_accept(TOK_EQ), 0) << "the current token is A";
    EXPECT_EQ(uTOK_next(), TOK_EQ);
    EXPECT_EQ(uTOK_accept(TOK_EQ), 1);
    EXPECT_EQ(uTOK_current_type(), TOK_DECIMAL);
    EXPECT_EQ(uTOK_decimals(2), 2);
    EXPECT_EQ(uTOK_number(2), 1250) << "points skipped";
    EXPECT_EQ(uTOK_number_fits(2, 1249), 0);
    uTOK_back();
    EXPECT_EQ(uTOK_current_type(), TOK_DECIMAL);
    EXPECT_EQ(uTOK_next(), TOK_DECIMAL) << "back delivers the same token again";
    EXPECT_EQ(uTOK_type_at(3), TOK_END_STATEMENT);
    EXPECT_EQ(uTOK_type_at(200), TOK_END_STATEMENT) << "past the count: end of statement";
    EXPECT_EQ(uTOK_kind_at(0), KIND_PLAIN);

    uTOK_tokenise("X");
    uTOK_set_cursor(0);
    int err = 0;
    try {
        uTOK_back();
    } catch (const TranslationError& e) {
        err = e.number;
    }
    EXPECT_EQ(err, 1551) << "back at the start";
    err = 0;
    try {
        char buf[8];
        uTOK_text(5, buf, 7);
    } catch (const TranslationError& e) {
        err = e.number;
    }
    EXPECT_EQ(err, 1541) << "text of a token beyond the count";
    err = 0;
    try {
        for (int i = 0; i < 300; ++i) uTOK_next();
    } catch (const TranslationError& e) {
        err = e.number;
    }
    EXPECT_EQ(err, 1551) << "the cursor stops at 256";

    uTOK_tokenise("PRINT X;");
    EXPECT_EQ(uTOK_ends_with_semicolon(), 1);
    uTOK_tokenise("x Y");
    EXPECT_EQ(uTOK_same_text(0, 1), 0);
    uTOK_tokenise("abc ABC");
    EXPECT_EQ(uTOK_same_text(0, 1), 1);
}

TEST_F(Tokeniser, LineNumberChecks) {
    struct {
        const char* text;
        int error;
    } cases[] = {
        {"1 X", 0},         {"131071 X", 0},       {"0 X", 5},          {"131072 X", 5},
        {"99999999999999999999 X", 5}, {"@L X", 0}, {"X", 13},
    };
    for (auto& c : cases) {
        int err = 0;
        try {
            uTOK_tokenise(c.text);
            uTOK_next();
            uTOK_check_line_number();
        } catch (const TranslationError& e) {
            err = e.number;
        }
        EXPECT_EQ(err, c.error) << c.text;
    }
    std::string label64 = "@" + std::string(64, 'L');
    EXPECT_EQ(tokens(label64.c_str()).substr(0, 4), "601:");
    std::string label65 = "@" + std::string(65, 'L');
    EXPECT_EQ(tokens(label65.c_str()).substr(0, 4), "413:") << "a label name over 64 characters";
}

TEST_F(Tokeniser, EscapeDecoding) {
    struct {
        const char* in;
        const char* out;
        bool slitch;
    } cases[] = {
        {"<65><66>", "AB", false},  {"a<7>b", "a\x07" "b", false}, {"<>", "<>", false},
        {"<x>", "<x>", false},      {"<65", "<65", false},         {"<321>", "A", false},
        {"<321>", "<321>", true},   {"<<65>>", "<A>", false},      {"x<0065>", "xA", false},
    };
    for (auto& c : cases) {
        uCONFIG_settings().slitch = c.slitch;
        char buf[64];
        int n = uTOK_decode_escapes(c.in, buf, static_cast<int>(strlen(c.in)), 0);
        EXPECT_EQ(std::string(buf, n), c.out) << c.in;
    }
    uCONFIG_settings().slitch = false;
    char buf[16];
    EXPECT_EQ(uTOK_decode_escapes("<65>", buf, 4, 1), 4) << "raw mode copies";
    uTOK_tokenise("A$=\"<72>i\"");
    EXPECT_EQ(uTOK_string_literal(2, buf), 2);
    EXPECT_EQ(std::string(buf, 2), "Hi");
}

TEST_F(Tokeniser, SplitMode) {
    uTOK_set_then_count(0);
    uTOK_set_split_mode(true);
    const char* line = "IF A THEN PRINT 1 ELSE PRINT 2";
    int used = uTOK_tokenise(line);
    EXPECT_EQ(used, 9) << "THEN ends the piece behind it";
    EXPECT_EQ(uTOK_then_count(), 1);
    int used2 = uTOK_tokenise(line + used);
    EXPECT_EQ(std::string(line + used, used2), " PRINT 1 ") << "ELSE ends the piece in front of it";
    EXPECT_EQ(tokens(line + used + used2), "52:ELSE 72:PRINT 401:2");
    uTOK_tokenise("A=1\\B=2");
    EXPECT_EQ(uTOK_backslash(), 1);
    uTOK_set_split_mode(false);
    uTOK_set_then_count(0);
}

TEST_F(Tokeniser, RestAsStringMarkUnparsedAndOnOff) {
    uTOK_tokenise("10 REM a, b \"c\"");
    uTOK_next();
    uTOK_next();
    EXPECT_EQ(uTOK_rest_as_string(), TOK_STRING);
    EXPECT_EQ(pdump::token_text(uTOK_index()), "a, b \"c\"");
    EXPECT_EQ(uTOK_next(), TOK_END_STATEMENT);

    uTOK_tokenise("10 XX YY");
    uTOK_mark_unparsed();
    EXPECT_EQ(uTOK_type_at(0), TOK_INTEGER);
    EXPECT_EQ(uTOK_type_at(1), TOK_UNPARSED);
    EXPECT_EQ(uTOK_start_at(1), 1) << "two characters before the displaced token";
    EXPECT_EQ(uTOK_type_at(2), TOK_NUMVAR);
    uTOK_tokenise("X");
    uTOK_mark_unparsed();
    EXPECT_EQ(uTOK_start_at(0), 0) << "never before the text";

    uTOK_tokenise("X ON Y OFF");
    uTOK_split_on_off();
    EXPECT_EQ(pdump::current_tokens(), "522:X 410:O 606:N 522:Y 410:O 607:FF");
}

// A registry of one package with the names TOKFOO and _TOKBAR (row 3).
int fake_find(const char* name, int* id, int skip, char* first) {
    static const char* const names[] = {"TOKFOO", "_TOKBAR"};
    for (int i = 0; i < 2; ++i) {
        if (std::strcmp(name, names[i]) != 0 || (skip && names[i][0] == '_')) continue;
        if (id) *id = 3 * 128 + i;
        if (first) *first = names[i][0];
        return 1;
    }
    return 0;
}

TEST_F(Tokeniser, CallNames) {
    call_registry_install(CallRegistryHooks{fake_find, nullptr, nullptr, nullptr, nullptr});
    struct Reset {
        ~Reset() { call_registry_reset(); }
    } reset;
    const int id = 3 * 128;
    const TokCase cases[] = {
        {"TOKFOO 1", "426:TOKFOO 401:1", "a CALL name starts a statement"},
        {"10 tokfoo", "401:10 426:tokfoo", "behind a line number, any letter case"},
        {"IF TOKFOO=1", "51:IF 522:TOKFOO 412:= 401:1", "directly behind IF it is a word"},
        {"X=TOKFOO", "522:X 412:= 522:TOKFOO", "elsewhere it is a word"},
        {"IF 1 THEN TOKFOO", "51:IF 401:1 32:THEN 426:TOKFOO", "behind THEN"},
        {"_TOKFOO", "426:TOKFOO", "the underscore is dropped for a name without one"},
        {"_TOKBAR", "426:_TOKBAR", "a registered name with its underscore"},
        {"_NOSUCH X", "423:_NOSUCH 522:X", "an unknown CALL name"},
    };
    for (const TokCase& c : cases) EXPECT_EQ(tokens(c.text), c.expected) << c.text << " — " << c.why;
    uTOK_tokenise("TOKFOO");
    EXPECT_EQ(uTOK_value_at(0), id) << "the value word is the function code";
    char buf[16];
    uTOK_tokenise("_TOKFOO");
    uTOK_call_name_text(0, buf, 15);
    EXPECT_STREQ(buf, "_TOKFOO") << "the call-name text keeps the source's underscore";
}

struct DialectGuard {
    DialectGuard(bool sorvex, bool drask) {
        uSVX_set_mode(sorvex);
        uCONFIG_settings().drask_mode = drask;
        uRSVDWD_build();
    }
    ~DialectGuard() {
        uSVX_set_mode(0);
        uCONFIG_settings().drask_mode = false;
        uRSVDWD_build();
    }
};

TEST_F(ReservedWords, TableSizesByDialect) {
    {
        DialectGuard g(false, false);
        EXPECT_EQ(uRSVDWD_count(), 202 + 33);
    }
    {
        DialectGuard g(false, true);
        EXPECT_EQ(uRSVDWD_count(), 202 + 33 + 4) << "DRASK adds the loop words";
    }
    {
        DialectGuard g(true, false);
        EXPECT_EQ(uRSVDWD_count(), 202 + 10 + 33 + 4) << "Sorvex adds its words and the loop words";
    }
}

TEST_F(ReservedWords, Lookups) {
    struct {
        const char* word;
        int code;
        int sorvex_code;
    } cases[] = {
        {"print", 72, 72},       {"Print", 72, 72},       {"INT", 90, 90},
        {"REPLACE", 145, 145},   {"$KPREV", 172, 172},    {"KPREV", 172, 172},
        {"$V", 150, 150},        {"$VAR", 150, 150},      {"$STATUS", 162, 162},
        {"$P", 162, 162},        {"$?", 174, 174},        {"DBOPEN", 530, 530},
        {"$XOR", 240, 240},      {"XOR", -1, 260},        {"INDEX", -1, 262},
        {"DO", -1, 254},         {"UNTIL", -1, 261},      {"SCREEN_INIT", -1, 221},
        {"$SCREEN_INIT", 221, 221}, {"F_VAL", 181, 181},  {"FNM", 13, 13},
        {"$SORT", 159, 159},     {"$SYSCALL", 530, 530},  {"$CEO_MAIL", 530, 530},
        {"PRINTX", -1, -1},      {"", -1, -1},
    };
    for (auto& c : cases) {
        EXPECT_EQ(uRSVDWD_lookup(c.word, static_cast<int>(strlen(c.word))), c.code) << c.word;
        DialectGuard g(true, false);
        EXPECT_EQ(uRSVDWD_lookup(c.word, static_cast<int>(strlen(c.word))), c.sorvex_code) << c.word;
    }
    EXPECT_EQ(uRSVDWD_lookup("PRINTER", 5), 72) << "only the first length characters count";
    EXPECT_EQ(uRSVDWD_is_b32_word("$PARSE", 6, 6), 1);
    EXPECT_EQ(uRSVDWD_is_b32_word("$SORT A$", 5, 8), 0);
    EXPECT_EQ(uRSVDWD_is_b32_word("$SORT X, A$", 5, 11), 1) << "$SORT with a comma";
    EXPECT_EQ(uRSVDWD_is_b32_word("PRINT", 5, 5), 0);
}

TEST_F(Tokeniser, SorvexCharacters) {
    DialectGuard g(true, false);
    EXPECT_EQ(tokens("A & B ? C ~D"), "522:A 263:& 522:B 264:? 522:C 265:~ 522:D");
    uCONFIG_settings().sorvex_extra = true;
    EXPECT_EQ(tokens("#1 #X"), "427:# 401:1 522:#X") << "# channel only before a digit";
    uCONFIG_settings().sorvex_extra = false;
    EXPECT_EQ(tokens("#1"), "522:#1");
    uCONFIG_settings().sorvex_extra = true;
    EXPECT_EQ(tokens("A#B"), "522:A#B") << "# belongs to Sorvex words";
}

}  // namespace
