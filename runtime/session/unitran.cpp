// The line translator: owns the 257-byte line buffer, the split
// and whole-line state, the current translation error, the recovery points of
// statements, loaded lines, supplied texts and whole files, and the source files
// being loaded with their include levels (the mode flags are kept in procstate).
// Installs the translation-error step. Offers unitran.h; calls the tokeniser,
// the statement parser, the code generator, the program workspace and line store,
// the error texts and the terminal.
#include "unitran.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bytes.h"
#include "engine.h"
#include "lbl.h"
#include "opcodes.h"
#include "pcg.h"
#include "pcgstmt.h"
#include "stp.h"
#include "syntaxtree.h"
#include "textutil.h"
#include "tokentype.h"
#include "u64inc.h"
#include "ubrep.h"
#include "uchsw.h"
#include "ovfixes.h"
#include "remstuesc.h"
#include "uengine.h"
#include "uconfig.h"
#include "uexcep.h"
#include "uexcep2.h"
#include "ugenv_ov.h"
#include "uinpnew.h"
#include "ulsimple.h"
#include "unst.h"
#include "untinput.h"
#include "use.h"
#include "usvx.h"
#include "utok.h"

namespace {

// Where a translation error returns to.
enum class Point { None, Statement, Line, Text, File };

struct SourceLevel {
    FILE* file = nullptr;
    int physical = 0;
    std::string name;
};

struct TranslatorState {
    char line[UNITRAN_LINE_MAX + 1] = {};
    bool keep_default = false;
    int statement_counter = 0;
    bool split = false;
    bool whole_line = false;
    bool in_statement = false;
    int error = 0;
    int immediate = 0;
    Point target = Point::None;
    bool rembad_override = false;     // set through UNITRAN_set_rembad
    bool rembad = true;
    bool strip_numbers = false;
    bool retry_rem = false;           // a REM line is translated again as a whole
    std::vector<int32_t> stored;      // entries the current line has stored
    // Source loading.
    SourceLevel source;               // the file being loaded
    std::vector<SourceLevel> includes;
    int loaded = 0;
};
TranslatorState g;

bool rembad() { return g.rembad_override ? g.rembad : uCONFIG_settings().rembad; }

std::string message_of(int n) {
    if (n == ERR_6_TOO_MANY_VARIABLES) return "ERROR 6 - Excessive number of variables";
    char buf[500];
    uexcep2_format_error(n, buf);
    std::string s = buf;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

void delete_stored_entries() {
    for (int32_t idx : g.stored) uLSIMPLE_delete_code(idx);
    g.stored.clear();
}

// The code just compiled is run at once as an immediate line, from a copy of
// the emitter's line (a translation while it runs, DENTER for one, writes the
// emitter's buffer again). One copy per nesting of immediate runs.
constexpr int kRunDepth = 4;
uint8_t g_run_lines[kRunDepth][1 + PCODE_BUFFER_SIZE];
int g_run_depth = 0;

void run_compiled_line() {
    if (g_run_depth >= kRunDepth) uEXCEP_raise_error(ERR_14_OUT_OF_MEMORY);
    uint8_t* copy = g_run_lines[g_run_depth];
    std::memcpy(copy, pcg_line_image(), 1 + static_cast<size_t>(pcg_length()));
    UNITRAN_set_mode_flags(UNITRAN_MODE_IMMEDIATE);
    g.immediate = 1;
    struct Depth {
        Depth() { g_run_depth++; }
        ~Depth() {
            g_run_depth--;
            g.immediate = 0;
        }
    } depth;
    uENGINE_run_immediate(copy + 1);
}

bool code_is_empty() { return pcg_length() <= 2; }

// The immediate forms "n" and "n, m" of a typed line list their range at once
// through the LIST command: the line LIST would compile to, with the first line
// at or after n and the last at or before m as line-table indexes, is run.
void list_immediate_range() {
    int from = 0, to = 0;
    stp_immediate_list_range(&from, &to);
    const int32_t first = from > 0 ? uLSIMPLE_find_line_at_or_after(from) : uLSIMPLE_find_line(from);
    const int32_t last = to > 0 ? uLSIMPLE_find_line_or_before(to) : uLSIMPLE_find_line(to);
    if (first <= 0 || last <= 0) return;   // no line in the range
    pcg_reset();
    pcg_emit_op(OPC_LBEG);
    pcg_emit_op(OPC_LIST);
    pcg_emit_byte(0);   // no header
    pcg_emit_long(first);
    pcg_emit_long(last);
    pcg_emit_op(OPC_LEND);
    run_compiled_line();
}

// A compiled statement of a typed line, kept until the whole line has translated.
struct CompiledStatement {
    std::vector<uint8_t> code;
    int statement = 0;
    bool has_number = false;
    int32_t reference = 0;
};

// Stores a compiled statement, the statement-th of its line (step 6 of a line's
// translation).
void store_code(const uint8_t* code, int length, int statement, bool has_number, int32_t reference) {
    // Only the first statement carries the line's number or label; the others
    // are its continuations.
    int32_t number = has_number && statement == 1 ? reference : 0;
    if (number < 0 && uSE_pending_line() < 0) {
        // A label line whose label was referenced before it was typed: the entry
        // made for the reference moves to the end of the program first.
        for (int32_t i = 1; i <= uLSIMPLE_entry_count(); i++)
            if (uLSIMPLE_line_number(i) == number && (uLSIMPLE_flags(i) & LINE_LABEL) && uLSIMPLE_line_code(i) < 0 &&
                !(uLSIMPLE_flags(i) & LINE_FREE)) {
                uLSIMPLE_place_label_placeholder(number);
                break;
            }
    }
    int32_t offset = uCHSW_pack_line(code, length);
    int32_t idx;
    // ".N" applies to typed lines only.
    const bool typed = !(UNITRAN_get_mode_flags() & (UNITRAN_MODE_TEXT | UNITRAN_MODE_LOADING));
    const int32_t chosen = typed ? uSE_pending_line() : -1;
    if (!has_number && statement == 1 && chosen > 0 && chosen <= uLSIMPLE_entry_count()) {
        // ".N" chose a line to modify: it and its continuations are replaced.
        uLSIMPLE_delete_line(chosen);
        uLSIMPLE_store_code(chosen, offset);
        idx = chosen;
    } else if (typed && !has_number && statement == 1 && uSE_step_flag() && uSE_step_anchor() > 0) {
        // ".N" stepping: the line goes in behind the last one stepped to.
        idx = uLSIMPLE_create_entry(uSE_step_anchor(), 0);
        if (idx >= 0) uLSIMPLE_store_code(idx, offset);
    } else {
        idx = uLSIMPLE_insert_line(number, offset);
    }
    if (idx < 0) uEXCEP_raise_error(ERR_14_OUT_OF_MEMORY);
    if (typed && uSE_step_flag()) uSE_set_step_anchor(idx);
    // A statement without a number (a later one of the line, or a loaded or
    // supplied line without one) continues the line stored before it.
    if (number == 0 && idx != chosen) uLSIMPLE_set_unnumbered(idx);
    g.stored.push_back(idx);
    if (uCONFIG_settings().stmt_mode == 4) uLSIMPLE_number_for_statement_counting();
}

// Stores the statement just compiled.
void store_statement(bool has_number, int32_t reference) {
    if (!has_number && code_is_empty() && stp_block_state() == 2) return;
    store_code(pcg_buffer(), pcg_length(), g.statement_counter, has_number, reference);
}

// Keeps the statement just compiled for the end of its typed line.
void keep_statement(std::vector<CompiledStatement>& kept, bool has_number, int32_t reference) {
    const uint8_t* code = pcg_buffer();
    kept.push_back({std::vector<uint8_t>(code, code + pcg_length()), g.statement_counter, has_number, reference});
}

// Translates the statement whose tokens are in the token list: the line number
// or label in front, the syntax tree, the end check, the binding of names, the code.
void translate_statement(bool* line_has_number, int32_t* reference) {
    uSYNTREE_reset();
    stp_clear_block_state();   // the block state belongs to one piece
    uTOK_set_cursor(0);
    int t = uTOK_next();
    if (g.statement_counter == 1 && (t == TOK_INTEGER || t == TOK_LABEL)) {
        uTOK_check_line_number();
        *reference = uTOK_line_reference(0);
        *line_has_number = true;
        // Changing the program by hand needs the debug permission.
        if (UNITRAN_get_mode_flags() == 0) ovfixes_check_debug_allowed();
        uTOK_next();   // the statement begins behind the number or label
    } else {
        uTOK_set_cursor(0);
    }
    stp_parse_statement();
    uTOK_end_of_statement();
    int first_kind = uSYNTREE_statement_count() > 0 ? uSYNTREE_get(0, 0) : 0;
    if (first_kind != NODE_UNPARSED && first_kind != NODE_REM && first_kind != NODE_RAW_TEXT &&
        first_kind != NODE_RFORM)
        uTOK_bind_variables();
    pcg_compile_line();
}

// Translates the line buffer statement by statement; storing_only is set for
// loaded lines and supplied texts.
void translate_line(bool storing_only) {
    g.split = false;
    uTOK_set_split_mode(false);
    g.stored.clear();
    for (;;) {
        bool restart = false;
        // Local counts: a statement that runs at once can translate other
        // lines (ENTER, DENTER) through the same module state.
        int statement = 0;
        int pos = 0;
        int len = static_cast<int>(strnlen(g.line, UNITRAN_LINE_MAX));
        bool line_has_number = false;
        int32_t reference = 0;
        // A typed line that goes into the program is stored only once all of it
        // has translated: a bad later statement leaves the program as it was.
        std::vector<CompiledStatement> kept;
        while (pos < len || statement == 0) {
            g.statement_counter = ++statement;
            int used = 0;
            bool replaced = false;
            g.in_statement = true;
            try {
                used = uTOK_tokenise(g.line + pos);
                const int from = pos;
                pos += used > 0 ? used : len - pos;
                translate_statement(&line_has_number, &reference);
                // @REV "a,b,c" sets the revision numbers when it is translated.
                if (uSVX_mode()) uSVX_rev_statement(g.line + from, pos - from);
                g.in_statement = false;
            } catch (const TranslationError&) {
                g.in_statement = false;
                if (g.target != Point::Statement) throw;
                g.target = Point::None;
                if (!g.split) {
                    // A statement failed: the line is cut into pieces and translated again.
                    g.split = true;
                    g.error = 0;   // the first failure only asks for the split
                    uTOK_set_split_mode(true);
                    delete_stored_entries();
                    restart = true;
                    break;
                }
                // Loading: the failing piece is kept as text.
                uTOK_mark_unparsed();
                translate_statement(&line_has_number, &reference);
                replaced = true;
                g.error = 0;
            }
            // The immediate forms "n" and "n, m" count as a line without a
            // number and without statements: nothing is stored.
            const bool listing_form = stp_block_state() == 2;
            if (listing_form) line_has_number = false;
            if (storing_only) {
                // Stored unless a translation error stands; a supplied text never runs.
                if (g.error == 0 || replaced) store_statement(line_has_number, reference);
            } else if (listing_form) {
                list_immediate_range();
            } else if (line_has_number || uSE_step_flag() || uSE_pending_line() >= 0) {
                keep_statement(kept, line_has_number, reference);
            } else {
                run_compiled_line();
            }
            if (replaced || stp_block_state() != 0 || uTOK_end_state() != TOKEND_NORMAL) break;
            if (used <= 0) break;
        }
        if (restart) continue;
        for (const CompiledStatement& c : kept)
            store_code(c.code.data(), static_cast<int>(c.code.size()), c.statement, c.has_number, c.reference);
        // The studio follows the program as typed lines change it.
        if (!kept.empty()) RemStuEsc_send_listing();
        break;
    }
    if (g.split) stp_close_split_ifs();
    g.split = false;
    uTOK_set_split_mode(false);
    g.statement_counter = 0;
    if (!storing_only) uSE_clear_pending();
}

// ---- Source files ------------------------------------------------------------

FILE* open_by_rules(const std::string& name) {
    std::string n = name;
    bool literal = !n.empty() && (n[0] == '!' || n[0] == '=' || n[0] == '\\');
    if (!n.empty() && n[0] == '!') n.erase(0, 1);
    if (!n.empty() && n[0] == '^') n = "../" + n.substr(1);
    for (char& c : n)
        if (c == '\\') c = '/';
    auto try_open = [](const std::string& p) -> FILE* { return p.empty() ? nullptr : UNITRAN_open_text_file(p.c_str()); };
    // Each directory of a list, separated by one of seps, tried with the name.
    auto try_dirs = [&](const char* list, const char* seps) -> FILE* {
        std::string l = list ? list : "";
        size_t start = 0;
        while (start < l.size()) {
            size_t end = l.find_first_of(seps, start);
            std::string dir = l.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!dir.empty())
                if (FILE* f = try_open(dir + "/" + n)) return f;
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return nullptr;
    };
    const char* source = uGENV_ov_getenv("BBSOURCE");
    if (!literal && source && *source) {
        if (FILE* f = try_dirs(source, ";")) return f;
    }
    if (FILE* f = try_open(n)) return f;
    char first = name.empty() ? 0 : name[0];
    if (first != '!' && first != ':' && first != '=' && first != '\\' && first != '^')
        if (FILE* f = try_dirs(uGENV_ov_getenv("BBSEARCH"), ";,")) return f;
    return nullptr;
}

// Opens by the BBCASE rules.
FILE* open_source(const std::string& name) {
    if (!name.empty() && name[0] == '!') return open_by_rules(name);
    auto upper = [](const std::string& s) { return uNST_upper(s.data(), static_cast<int>(s.size())); };
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const char* cs = uGENV_ov_getenv("BBCASE");
    if (cs && (cs[0] == 'U' || cs[0] == 'u')) return open_by_rules(upper(name));
    if (cs && (cs[0] == 'L' || cs[0] == 'l')) return open_by_rules(lower(name));
    if (FILE* f = open_by_rules(name)) return f;
    unsigned char c0 = name.empty() ? 0 : static_cast<unsigned char>(name[0]);
    std::string a = c0 > 96 ? upper(name) : lower(name);
    std::string b = c0 > 96 ? lower(name) : upper(name);
    if (FILE* f = open_by_rules(a)) return f;
    return open_by_rules(b);
}

enum class ReadResult { End, Line, TooLong };

// One line of source text: CR or LF ends it, characters below a blank are
// dropped, and beyond 256 characters the rest is skipped.
ReadResult read_source_line(FILE* f, std::string& out) {
    out.clear();
    bool too_long = false;
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\r' || c == '\n') return too_long ? ReadResult::TooLong : ReadResult::Line;
        if (c < ' ') continue;
        if (out.size() < UNITRAN_LINE_MAX) out += static_cast<char>(c);
        else too_long = true;
    }
    if (!any) return ReadResult::End;
    return too_long ? ReadResult::TooLong : ReadResult::Line;
}

void close_source() {
    if (g.source.file) std::fclose(g.source.file);
    g.source = SourceLevel{};
    for (auto& l : g.includes)
        if (l.file) std::fclose(l.file);
    g.includes.clear();
}

bool is_rem_line() {
    uTOK_tokenise(g.line);
    int t0 = uTOK_type_at(0);
    return t0 == TOK_REM || (t0 == TOK_INTEGER && uTOK_type_at(1) == TOK_REM);
}

// A loaded line that failed: its report, with the physical line when it has no number.
void report_loading_error(int n) {
    std::string msg = message_of(n);
    uTOK_tokenise(g.line);
    int t0 = uTOK_type_at(0);
    std::string where;
    if (t0 != TOK_INTEGER && t0 != TOK_LABEL) {
        if (!g.includes.empty()) where = "Include file : " + g.source.name + "\n";
        where += "Physical line number " + std::to_string(g.source.physical) + "\n";
        uNT_printf_crlf("%s", where.c_str());
    }
    uNT_printf_crlf("%s\n%s\n", g.line, msg.c_str());
    uBREP_report_error((where + g.line).c_str(), msg.c_str());
}

}  // namespace

// ---- Translation errors ----------------------------------------------------------

namespace {

// The step behind UNITRAN_translation_error (kelm_control.h): reports the error
// as the mode asks and picks the recovery point it returns to.
void translation_error(int number) {
    g.error = number;
    stp_clear_block_state();
    if (g.in_statement && !g.split) {
        g.target = Point::Statement;
        throw TranslationError{number};
    }
    // A line given up closes none of the blocks its THEN splits opened: their
    // count must not reach the next line's automatic END IFs.
    if (UNITRAN_get_mode_flags() & UNITRAN_MODE_TEXT) {
        uTOK_set_then_count(0);
        g.target = Point::Text;
        throw TranslationError{number};
    }
    if (!(UNITRAN_get_mode_flags() & UNITRAN_MODE_LOADING)) {
        uTOK_set_then_count(0);
        if (number != 0) uNT_printf_crlf("%s\n", message_of(number).c_str());
        uNT_flush_terminal();
        if (!uCONFIG_dialect_b32()) g.keep_default = true;
        uINPNEW_set_default_text(g.line);
        uSE_set_recall(g.line);
        delete_stored_entries();
        g.statement_counter = 0;
        g.split = false;
        uTOK_set_split_mode(false);
        UNITRAN_resume_execution(RESUME_COMMAND_MODE);
    }
    report_loading_error(number);
    if (!g.whole_line && number != ERR_5_LINE_NUMBER_RANGE && is_rem_line()) {
        g.target = Point::Line;
    } else if (rembad() || number == ERR_25_CANNOT_TRANSLATE) {
        g.target = Point::Statement;   // the line goes on: its THEN count stands
    } else {
        g.target = Point::File;
    }
    if (g.target != Point::Statement) uTOK_set_then_count(0);
    throw TranslationError{number};
}

}  // namespace

void UNITRAN_install() { kelm_install_translation_error(translation_error); }

int UNITRAN_current_error() { return g.error; }
char* UNITRAN_line_buffer() { return g.line; }

// ---- Typed lines and supplied texts --------------------------------------------------

void UNITRAN_translate_typed_line() {
    g.error = 0;
    g.whole_line = false;
    translate_line(false);
}

namespace {

// The translator state a nested translation (a supplied text, ENTER from a line
// that runs, $PARSE) changes, put back on every way out; the emitter's line too.
class NestedTranslation {
public:
    explicit NestedTranslation(int added_mode, const char* text)
        : mode_(UNITRAN_get_mode_flags()), counter_(g.statement_counter), split_(g.split), in_statement_(g.in_statement),
          whole_line_(g.whole_line), stored_(g.stored) {
        std::memcpy(line_, g.line, sizeof g.line);
        pcg_save_line();
        UNITRAN_set_mode_flags(UNITRAN_get_mode_flags() | added_mode);
        g.error = 0;
        if (text) {
            std::snprintf(g.line, sizeof g.line, "%s", text);
            g.line[strcspn(g.line, "\n")] = 0;
        }
    }
    ~NestedTranslation() {
        pcg_restore_line();
        std::memcpy(g.line, line_, sizeof g.line);
        g.statement_counter = counter_;
        g.split = split_;
        uTOK_set_split_mode(split_);
        g.in_statement = in_statement_;
        g.whole_line = whole_line_;
        g.stored = stored_;
        UNITRAN_set_mode_flags(mode_);
    }
    NestedTranslation(const NestedTranslation&) = delete;
    NestedTranslation& operator=(const NestedTranslation&) = delete;

private:
    int mode_;
    int counter_;
    bool split_;
    bool in_statement_;
    bool whole_line_;
    std::vector<int32_t> stored_;
    char line_[sizeof g.line];
};

// Runs fn under the text-level recovery point: the translation error number
// (0 none); errors meant for another point go on. The statements of the text
// stored before the error are taken out again: a bad text changes nothing.
template <typename F>
int at_text_point(F fn) {
    try {
        fn();
    } catch (const TranslationError& e) {
        if (g.target != Point::Text) throw;
        g.target = Point::None;
        delete_stored_entries();
        return e.number;
    }
    return g.error;
}

// A supplied text translated with storing only, under the text-level point
// unless inner (then the caller's point holds).
int translate_supplied(const std::string& text, bool inner) {
    NestedTranslation nested(UNITRAN_MODE_TEXT, text.c_str());
    if (inner) {
        translate_line(true);
        return g.error;
    }
    return at_text_point([] { translate_line(true); });
}

}  // namespace

int UNITRAN_translate_text(const char* text) { return translate_supplied(text ? text : "", false); }
int UNITRAN_translate_text_inner(const char* text) { return translate_supplied(text ? text : "", true); }

int UNITRAN_denter(const char* text) {
    std::string t = text ? text : "";
    if (t.size() > UNITRAN_LINE_MAX) t.resize(UNITRAN_LINE_MAX);
    return translate_supplied(t, false);
}

int UNITRAN_eval_line(const char* text, int* basic_error) {
    *basic_error = 0;
    if (!text || std::strlen(text) > static_cast<size_t>(UNITRAN_LINE_MAX) || std::strchr(text, '\n')) return -2;
    NestedTranslation nested(UNITRAN_MODE_TEXT, text);
    struct Trap {
        bool before = uEXCEP_arm_trap(true);
        ~Trap() { uEXCEP_arm_trap(before); }
    } trap;
    g.whole_line = false;
    try {
        return at_text_point([] { translate_line(false); });
    } catch (const ErrorTrapped& e) {
        *basic_error = e.number;
        return 0;
    }
}

int UNITRAN_syntax_check(const char* text) {
    std::string t = text ? text : "";
    if (t.size() > UNITRAN_LINE_MAX) t.resize(UNITRAN_LINE_MAX);
    NestedTranslation nested(UNITRAN_MODE_TEXT, t.c_str());
    return at_text_point([] {
        uTOK_tokenise(g.line);
        g.statement_counter = 1;
        bool has_number = false;
        int32_t ref = 0;
        g.split = true;   // errors go to the text-level point
        translate_statement(&has_number, &ref);
    });
}

namespace {

// What a translation whose code is thrown away must leave as it found: the
// name tables (frozen while it runs), the THEN count and end state of the
// tokeniser and the parser's block state, which the line around it still reads.
class ParseOnly {
public:
    ParseOnly() : then_(uTOK_then_count()), end_(uTOK_end_state()), block_(stp_block_state()) {
        uTOK_set_names_frozen(true);
    }
    ~ParseOnly() {
        uTOK_set_names_frozen(false);
        uTOK_set_then_count(then_);
        uTOK_set_end_state(end_);
        stp_set_block_state(block_);
    }
    ParseOnly(const ParseOnly&) = delete;
    ParseOnly& operator=(const ParseOnly&) = delete;

private:
    int then_;
    int end_;
    int block_;
};

}  // namespace

int UNITRAN_translate_operand(const char* text) {
    std::string t = text ? text : "";
    if (t.size() > 255) t.resize(255);
    NestedTranslation nested(UNITRAN_MODE_TEXT, t.c_str());
    ParseOnly parse_only;
    return at_text_point([] {
        // Every statement of the line is translated; none is stored or run.
        g.stored.clear();
        // The line in pieces, as a typed line is translated once a piece failed;
        // errors go to the text-level point.
        g.split = true;
        uTOK_set_split_mode(true);
        const int len = static_cast<int>(strnlen(g.line, UNITRAN_LINE_MAX));
        int pos = 0;
        bool has_number = false;
        int32_t reference = 0;
        for (int statement = 1;; ++statement) {
            g.statement_counter = statement;
            const int used = uTOK_tokenise(g.line + pos);
            pos += used > 0 ? used : len - pos;
            translate_statement(&has_number, &reference);
            if (used <= 0 || pos >= len || uTOK_end_state() != TOKEND_NORMAL) break;
        }
    });
}

// ---- Loading source text ------------------------------------------------------------

FILE* UNITRAN_open_text_file(const char* path) {
    // Not blocking in the open (a FIFO without a writer), and only a regular file is read.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    FILE* f = ::fdopen(fd, "rb");
    if (!f) ::close(fd);
    return f;
}

bool UNITRAN_open_source_file(const char* name, bool raise) {
    FILE* f = open_source(name ? name : "");
    if (!f) {
        if (raise) uEXCEP_raise_error(ERR_NEG10_CANNOT_OPEN);
        return false;
    }
    int c = std::fgetc(f);
    if (c == 30) {
        std::fclose(f);
        if (raise) uEXCEP_raise_error(ERR_89_WRONG_FILE_KIND);
        return false;
    }
    std::rewind(f);
    if (g.source.file) std::fclose(g.source.file);
    g.source = SourceLevel{f, 0, name ? name : ""};
    return true;
}

bool UNITRAN_push_source_level() {
    if (static_cast<int>(g.includes.size()) >= UNITRAN_INCLUDE_LEVELS) return false;
    g.includes.push_back(g.source);
    g.source = SourceLevel{};
    return true;
}

void UNITRAN_pop_source_level() {
    if (g.source.file) std::fclose(g.source.file);
    g.source = SourceLevel{};
    if (!g.includes.empty()) {
        g.source = g.includes.back();
        g.includes.pop_back();
    }
}

void UNITRAN_set_level_name(const char* name) {
    std::string n = name ? name : "";
    if (n.size() > UNITRAN_NAME_MAX) n.resize(UNITRAN_NAME_MAX);
    g.source.name = n;
}

namespace {

// A line whose first word, after its number, is INCLUDE; its number into *number.
bool include_line(const char* line, int32_t* number) {
    const char* p = line;
    while (*p == ' ') ++p;
    int64_t n = 0;
    while (*p >= '0' && *p <= '9') {
        if (n < 1000000) n = n * 10 + (*p - '0');
        ++p;
    }
    while (*p == ' ') ++p;
    static constexpr char kWord[] = "INCLUDE";
    for (size_t i = 0; i + 1 < sizeof kWord; ++i)
        if (std::toupper(static_cast<unsigned char>(p[i])) != kWord[i]) return false;
    const char after = p[sizeof kWord - 1];
    if (after != ' ' && after != '\0') return false;
    *number = static_cast<int32_t>(n);
    return true;
}

// The next source level for INCLUDE: 1 opened, 0 no level left (three files
// open at most), -1 the file cannot be opened (or is a save file).
int open_include_level(const char* name) {
    if (static_cast<int>(g.includes.size()) + 1 >= UNITRAN_INCLUDE_LEVELS) return 0;
    if (!UNITRAN_push_source_level()) return 0;
    if (!UNITRAN_open_source_file(name, false)) {
        UNITRAN_pop_source_level();
        return -1;
    }
    UNITRAN_set_level_name(name);
    return 1;
}

}  // namespace

int UNITRAN_load_source(const char* name, bool raise) {
    std::string n = name ? name : "";
    if (n.size() > UNITRAN_NAME_MAX) n.resize(UNITRAN_NAME_MAX);
    if (!UNITRAN_open_source_file(n.c_str(), raise)) return 0;
    uLSIMPLE_reset_sequence_check();
    uBREP_start_program(n.c_str());
    NestedTranslation nested(UNITRAN_MODE_LOADING, nullptr);
    uLSIMPLE_set_load_mode(true);
    g.loaded = 0;
    struct Restore {
        ~Restore() {
            uLSIMPLE_set_load_mode(false);
            close_source();
        }
    } restore;
    std::string text;
    for (;;) {
        ReadResult r = read_source_line(g.source.file, text);
        if (r == ReadResult::End) {
            if (g.includes.empty()) break;
            UNITRAN_pop_source_level();
            continue;
        }
        if (text.empty()) continue;
        g.source.physical++;
        g.loaded++;
        if (r == ReadResult::TooLong) uNT_printf_crlf("Line too long :-\n%s\n", text.c_str());
        std::snprintf(g.line, sizeof g.line, "%s", text.c_str());
        g.whole_line = false;
        g.error = 0;
        int32_t number = 0;
        if (include_line(g.line, &number)) uSVX_include_line(g.line, sizeof g.line, number, open_include_level);
        for (bool again = true; again;) {
            again = false;
            try {
                translate_line(true);
            } catch (const TranslationError&) {
                Point p = g.target;
                g.target = Point::None;
                if (p == Point::Line) {
                    // A REM line is translated once more as a whole comment.
                    g.whole_line = true;
                    stp_skip_rem_prefix_once();
                    delete_stored_entries();
                    again = true;
                } else if (p == Point::File || p == Point::Statement) {
                    // Dropped (also a line whose text cannot even be kept as text);
                    // loading goes on with the next line.
                    delete_stored_entries();
                } else {
                    throw;
                }
            }
        }
    }
    if (uCONFIG_settings().stmt_mode == 4) uLSIMPLE_number_for_statement_counting();
    uBREP_add_lines(g.loaded);
    RemStuEsc_send_listing();
    return 1;
}

void UNITRAN_enter(const char* name) {
    if (!(UNITRAN_get_mode_flags() & UNITRAN_MODE_RUNNING)) ovfixes_check_debug_allowed();
    UNITRAN_load_source(name, true);
}

// ---- Helpers ---------------------------------------------------------------------------

void UNITRAN_number_to_bytes(const char* text, uint8_t out[8]) {
    NumericValue v = 0;
    u64inC_from_text(text, &v, 0);
    store_be64(out, static_cast<uint64_t>(v));
}

void UNITRAN_run_compiled_line() { run_compiled_line(); }

void UNITRAN_line_warning(int number) {
    char buf[500];
    uexcep2_format_error(number, buf);
    uNT_printf_crlf("%s\n%s\n", g.line, buf);
    uBREP_report_error(g.line, buf);
}

int UNITRAN_statement_counter() { return g.statement_counter; }
int UNITRAN_immediate_marker() { return g.immediate; }
void UNITRAN_set_immediate_marker(int v) { g.immediate = v; }
bool UNITRAN_keep_default_text() { return g.keep_default; }
void UNITRAN_set_keep_default_text(bool on) { g.keep_default = on; }
void UNITRAN_set_rembad(bool on) {
    g.rembad_override = true;
    g.rembad = on;
}
void UNITRAN_set_strip_line_numbers(bool on) { g.strip_numbers = on; }

void UNITRAN_close_source() { close_source(); }

// ---- Statements ------------------------------------------------------------------------

namespace {

// String operand 1 as text of at most max characters (blanks at either end dropped
// for a file name).
std::string operand_text(size_t max, bool trim) {
    std::string t = trim ? trim_blanks(uENGINE_string1_text()) : uENGINE_string1_text();
    if (t.size() > max) t.resize(max);
    return t;
}

}  // namespace

// ENTER: loads a source file into the program.
int uOP_ENTER() {
    UNITRAN_enter(operand_text(UNITRAN_NAME_MAX, true).c_str());
    return 0;
}

// DENTER: translates a text into the program; the error number is the result.
int uOP_DENTER() {
    uENGINE_set_acc_int(UNITRAN_denter(operand_text(UNITRAN_LINE_MAX, false).c_str()));
    return 0;
}

void UNITRAN_register_handlers() { uENGINE_add_handlers({ENGINE_HANDLER(ENTER), ENGINE_HANDLER(DENTER)}); }
