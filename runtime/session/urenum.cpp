// The RENUM package: its registration and dispatcher, the dialogue helpers,
// renumbering in place with the overlap check, the walk over every line
// reference (the undefined-line report and the repair after renumbering), DUP
// and LSTRIP. Calls the line store, the lister driver, the reload through
// source text, the line editor and the CALL registry.
#include "urenum.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "basic_errors.h"
#include "lbl.h"
#include "opcodes.h"
#include "ovfixes.h"
#include "uchsw.h"
#include "ucallnew.h"
#include "uexcep.h"
#include "uinpnew.h"
#include "ulsimple.h"
#include "ulsimple_reload.h"
#include "untinput.h"
#include "ushlib.h"
#include "urenum_parts.h"
#include "usmfp.h"

namespace urenum {

void say(const std::string& text) {
    uCALLnew_put_string(text.c_str());
    uNT_flush_terminal();
}

std::string ask(const std::string& prompt) {
    say(prompt);
    uINPNEW_edit_line();
    uEXCEP_check_interrupt(0);
    std::string answer = uINPNEW_line_buffer();
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    return answer;
}

bool listing_allowed() {
    if (ovfixes_check_debug_allowed() == 0) return true;
    say("\aWhat?\n");
    return false;
}

bool all_lines_numbered() {
    if (!uLSIMPLE_has_unnumbered()) return true;
    say("Can't renumber code with un-numbered lines.\n");
    return false;
}

}  // namespace urenum

using namespace urenum;

namespace {

const char* const kFunctionNames[RENUM_FUNCTION_COUNT] = {
    "RENUM", "UNDEF", "RNAM", "DUP", "FINISH_RENUM", "ABORT_RENUM", "FINISH_RNAM", "ABORT_RNAM", "RENUMBB", "LSTRIP",
};

struct RenumState {
    bool header_pending = true;   // the undefined-line report's heading is still to come
    bool repair = false;          // the walk rebinds references (RENUM)
};
RenumState g;

std::string number_text(int32_t number) { return uLSIMPLE_line_number_text(number); }

std::string format(const char* fmt, auto... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// A number answer: the leading digits (blanks skipped), at most the highest
// line number; false when there are none.
bool read_number(const std::string& answer, int32_t* value) {
    size_t i = answer.find_first_not_of(' ');
    if (i == std::string::npos || !std::isdigit(static_cast<unsigned char>(answer[i]))) return false;
    int64_t v = 0;
    for (; i < answer.size() && std::isdigit(static_cast<unsigned char>(answer[i])); ++i)
        v = std::min<int64_t>(v * 10 + (answer[i] - '0'), int64_t{LINE_MAX_NUMBER} + 1);
    *value = static_cast<int32_t>(v);
    return true;
}

// A non-zero number answer, else 0.
int32_t answer_number(const std::string& prompt) {
    int32_t v = 0;
    return read_number(ask(prompt), &v) ? v : 0;
}

bool holds_code(int32_t index) { return index > 0 && uLSIMPLE_line_code(index) >= 0; }
bool numbered_line(int32_t index) { return holds_code(index) && !uLSIMPLE_is_unnumbered(index); }

// The numbered line before index in running order; -1 when there is none.
int32_t numbered_line_before(int32_t index) {
    int32_t found = -1;
    for (int32_t i = uLSIMPLE_first_line(); i >= 0 && i != index; i = uLSIMPLE_next_line(i))
        if (numbered_line(i)) found = i;
    return found;
}

// The last numbered line of the program (continuations skipped backwards).
int32_t last_numbered_line() { return numbered_line_before(-1); }

// Positions of the numbered lines in running order, from 1.
int32_t position(int32_t index) { return uLSIMPLE_line_ordinal(index); }

// References into the sorted part are compiled by number; a reload compiles
// every reference again in the index form, which follows renumbered lines.
bool reload_if_sorted() {
    if (uLSIMPLE_sorted_count() <= 1) return true;
    say("Re-listing\n");
    if (uLSIMPLE_reload_through_text()) return true;
    say("Re-list failed.\n");
    return false;
}

// ---- The reference walk --------------------------------------------------------------

// Whether references of this opcode name lines of this program that the
// report is about (CHAIN and SWAP name lines of another program; LIST and the
// debugger's ranges may name lines that do not exist).
bool reported_opcode(int code) {
    switch (code) {
    case OPC_GOTO: case OPC_GOSUB: case OPC_ONGOTO: case OPC_ONGOSUB: case OPC_RFSLIT: case OPC_ERASE:
    case OPC_GOTOKELM: case OPC_GOSUBKELM: case OPC_ONGOTOKELM: case OPC_ONGOSUBKELM: case OPC_ERASEKELM:
    case OPC_RFSLITKELM: case OPC_GOTOKELM2: case OPC_GOSUBKELM2: case OPC_RESTORE1: case OPC_RUNL:
        return true;
    default:
        return false;
    }
}

void report_undefined(int32_t target_number, int32_t referring_line) {
    if (g.header_pending) {
        say("Undefined Line Numbers:\n");
        say("Line No.    Referenced at\n");
        g.header_pending = false;
    }
    say("   " + number_text(target_number));
    say("     " + number_text(uLSIMPLE_line_number(referring_line)) + "\n");
}

// One reference: reported when its target holds no code, and (with repair on)
// an index-form reference to an entry without code is bound to the live line
// that now carries the target's number. True when the bytes changed.
bool visit_reference(uint8_t* op_start, const PcodeLineRef& ref, bool reported, int32_t referring_line) {
    const int32_t v = pcode_ref_value(op_start, ref);
    int32_t target_number;
    if (ref.form == REF_NUMBER2) {
        if (uLSIMPLE_find_line(v) >= 0) return false;
        target_number = v;
    } else if (ref.form == REF_INDEX4 && v < 0) {
        if (v == LINE_REF_LAST || uLSIMPLE_find_line(-v) >= 0) return false;
        target_number = -v;
    } else {
        if (v == 0 || v > uLSIMPLE_entry_count() || holds_code(v)) return false;
        target_number = uLSIMPLE_line_number(v);
        if (g.repair && target_number != 0) {
            const int32_t live = uLSIMPLE_find_line(target_number);
            if (live > 0 && (ref.form == REF_INDEX4 || live < 65536)) {
                pcode_ref_store(op_start, ref, live);
                uLSIMPLE_set_referenced(live);
                return true;
            }
        }
    }
    if (reported) report_undefined(target_number, referring_line);
    return false;
}

// Every operation of every live line, LBEG to LEND, by its encoded length.
void walk_references() {
    g.header_pending = true;
    int32_t referring = 0;
    for (int32_t i = uLSIMPLE_first_line(); i >= 0; i = uLSIMPLE_next_line(i)) {
        if (!uLSIMPLE_is_unnumbered(i)) referring = i;
        const int32_t offset = uLSIMPLE_line_code(i);
        uint8_t code[PCODE_BUFFER_SIZE];
        const int n = uCHSW_line_bytes(offset, code, sizeof code);
        if (n <= 0 || n > static_cast<int>(sizeof code)) continue;
        bool changed = false;
        PcodeWalker w(code, code + n);
        PcodeOp op{};
        PcodeLineRef refs[PCODE_MAX_LINE_REFS];
        while (w.next(op)) {
            const int count = pcode_line_refs(op, code + n, refs, PCODE_MAX_LINE_REFS);
            const bool reported = reported_opcode(op.code);
            for (int k = 0; k < count; ++k)
                if (visit_reference(code + op.offset, refs[k], reported, referring)) changed = true;
            if (op.code == OPC_LEND) break;
        }
        // The references keep their size, so the line is rewritten in place.
        if (changed) std::memcpy(uCHSW_workspace_address(offset) + 1, code, static_cast<size_t>(n));
    }
}

// ---- RENUM in place ----------------------------------------------------------------

void renumber(const Range& r) {
    int32_t number = r.start;
    for (int32_t i = r.first; i >= 0; i = uLSIMPLE_next_line(i)) {
        if (!uLSIMPLE_is_unnumbered(i) && uLSIMPLE_line_number(i) >= 0) {
            uLSIMPLE_set_number(i, number);
            number += r.increment;
        }
        if (i == r.last) break;
    }
}

// Entries without code whose number a line now carries go; the running order
// follows the numbers again.
void tidy_after_renumbering() {
    for (int32_t k = 1; k <= uLSIMPLE_entry_count(); ++k) {
        if (uLSIMPLE_flags(k) & LINE_FREE) continue;
        if (uLSIMPLE_line_code(k) >= 0) continue;
        const int32_t n = uLSIMPLE_line_number(k);
        if (n != 0 && uLSIMPLE_find_line(n) >= 0) {
            uLSIMPLE_set_number(k, 0);
            uLSIMPLE_remove_entry(k);
        }
    }
    uLSIMPLE_relink_in_order();
    uLSIMPLE_sweep();
}

void renum_in_place() {
    if (!all_lines_numbered()) return;
    if (!reload_if_sorted()) return;
    Range r;
    if (!ask_range(r)) return;
    if (refuse_overlap(r)) return;
    renumber(r);
    g.repair = true;
    struct RepairOff {
        ~RepairOff() { g.repair = false; }
    } off;
    walk_references();
    tidy_after_renumbering();
}

void undef() {
    if (!listing_allowed()) return;
    g.repair = false;
    if (!reload_if_sorted()) return;
    walk_references();
}

// ---- DUP ---------------------------------------------------------------------------

// A line reference answer: a line number, "n.m" (the m-th statement of line n)
// or a label (with or without "@"); the entry, -1 when there is no such line.
int32_t read_line_ref(const std::string& answer) {
    const size_t b = answer.find_first_not_of(' ');
    if (b == std::string::npos) return -1;
    std::string a = answer.substr(b, answer.find_last_not_of(' ') - b + 1);
    if (std::isdigit(static_cast<unsigned char>(a[0]))) {
        int32_t number = 0;
        read_number(a, &number);
        const size_t dot = a.find('.');
        if (dot == std::string::npos) return uLSIMPLE_find_line(number);
        int32_t statement = 0;
        read_number(a.substr(dot + 1), &statement);
        return statement == 0 ? uLSIMPLE_find_line(number) : uLSIMPLE_nth_statement(number, statement);
    }
    if (a[0] == '@') a.erase(0, 1);
    const int id = lbl_find(a.c_str());
    return id < 0 ? -1 : uLSIMPLE_find_line(-id);
}

// Position of an entry in running order (continuations counted), -1 when not live.
int32_t running_position(int32_t index) {
    int32_t n = 0;
    for (int32_t i = uLSIMPLE_first_line(); i >= 0; i = uLSIMPLE_next_line(i), ++n)
        if (i == index) return n;
    return -1;
}

void dup() {
    if (!listing_allowed()) return;
    const int32_t from = read_line_ref(ask("Start line of range .............. : "));
    const int32_t to = read_line_ref(ask("End line of range ................ : "));
    if (from < 0 || to < 0) {
        say("Could not find line.\n");
        return;
    }
    if (running_position(to) < running_position(from)) {
        say("Start line no. > end line no.\n");
        return;
    }
    const int32_t after = read_line_ref(ask("Enter location to insert after ... : "));
    if (after < 0) {
        say("Could not find line.\n");
        return;
    }
    // The lines to copy, taken before any copy goes in (the place may lie inside the range).
    std::vector<int32_t> lines;
    const int32_t end = uLSIMPLE_last_continuation(to);
    for (int32_t i = from; i >= 0; i = uLSIMPLE_next_line(i)) {
        lines.push_back(i);
        if (i == end) break;
    }
    int32_t prev = uLSIMPLE_last_continuation(after);
    int copied = 0;
    for (int32_t i : lines) {
        uint8_t code[PCODE_BUFFER_SIZE];
        const int n = uCHSW_line_bytes(uLSIMPLE_line_code(i), code, sizeof code);
        if (n <= 0) continue;
        const int32_t offset = uCHSW_pack_line(code, std::min(n, static_cast<int>(sizeof code)));
        const int32_t entry = uLSIMPLE_create_entry(prev, 0);
        if (entry < 0) uEXCEP_raise_error(ERR_14_OUT_OF_MEMORY);
        uLSIMPLE_set_unnumbered(entry);
        uLSIMPLE_store_code(entry, offset);
        prev = entry;
        ++copied;
    }
    say(format("  %d lines duplicated\n", copied));
}

// ---- LSTRIP ----------------------------------------------------------------------

bool has_source_marker(int32_t index) {
    uint8_t code[PCODE_BUFFER_SIZE];
    const int n = uCHSW_line_bytes(uLSIMPLE_line_code(index), code, sizeof code);
    if (n <= 0) return false;
    PcodeWalker w(code, code + std::min(n, static_cast<int>(sizeof code)));
    PcodeOp op{};
    while (w.next(op))
        if (op.code == OPC_SRC_GROUP) return true;
    return false;
}

// The line a kept name designates: a line number (0 names nothing) or a label.
void keep_named_line(std::string name) {
    const size_t b = name.find_first_not_of(' ');
    if (b == std::string::npos) return;
    name.erase(0, b);
    int32_t line = -1;
    if (std::isdigit(static_cast<unsigned char>(name[0]))) {
        int32_t number = 0;
        read_number(name, &number);
        if (number == 0) return;
        line = uLSIMPLE_find_line(number);
    } else {
        name = name.substr(0, name.find(','));
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (!name.empty() && name[0] == '@') name.erase(0, 1);
        const int id = lbl_find(name.c_str());
        if (id >= 0) line = uLSIMPLE_find_line(-id);
    }
    if (line > 0) uLSIMPLE_set_referenced(line);
}

void keep_entry_targets(int32_t index) {
    std::string text;
    int32_t at = index;
    if (uSMfp_line_text(0, &at, text, false) <= 0) return;
    // The text behind the line number.
    size_t p = 0;
    if (!uLSIMPLE_is_unnumbered(index)) p = text.find(' ');
    p = p == std::string::npos ? text.size() : text.find_first_not_of(' ', p);
    if (p == std::string::npos) return;
    if (text[p] == '_') ++p;
    const std::string rest = text.substr(p);
    if (rest.rfind("ENTRY", 0) == 0) {
        const size_t comma = rest.find(',');
        if (comma != std::string::npos) keep_named_line(rest.substr(comma + 1));
    } else if (rest.rfind("@EDITSUB", 0) == 0 || rest.rfind("@DISPSUB", 0) == 0) {
        const size_t blank = rest.find(' ');
        if (blank != std::string::npos) keep_named_line(rest.substr(blank + 1));
    }
}

void lstrip() {
    if (!uLSIMPLE_reload_through_text()) {
        say("RELIST failed.\n");
        return;
    }
    for (int32_t i = uLSIMPLE_first_line(); i >= 0; i = uLSIMPLE_next_line(i))
        if (has_source_marker(i)) keep_entry_targets(i);
    uLSIMPLE_strip_numbers();
}

}  // namespace

// ---- The range dialogue and the overlap check ----------------------------------------

bool urenum::ask_range(Range& r) {
    const int32_t first = uLSIMPLE_first_line();
    if (first < 0) {
        say("No lines to renumber\n");
        return false;
    }
    r.first = first;
    r.last = last_numbered_line();
    const int32_t a = answer_number(format("Starting line number of range .....[%05u] : ",
                                           static_cast<unsigned>(uLSIMPLE_line_number(r.first))));
    if (a != 0) r.first = uLSIMPLE_find_line_at_or_after(a);
    const int32_t b = answer_number(format("Ending line number of range .......[%05u] : ",
                                           static_cast<unsigned>(uLSIMPLE_line_number(r.last))));
    if (b != 0) {
        int32_t l = uLSIMPLE_find_line_at_or_after(b);
        if (l < 0) l = last_numbered_line();
        if (l >= 0 && b < uLSIMPLE_line_number(l)) l = numbered_line_before(l);
        r.last = l;
    }
    if (r.first < 0 || r.last < 0 || uLSIMPLE_line_number(r.last) < uLSIMPLE_line_number(r.first) ||
        position(r.last) < position(r.first)) {
        say(a != 0 && b != 0 && a > b ? "Start line no. > end line no.\n" : "No lines within the specified range\n");
        return false;
    }
    const int32_t s = answer_number(format("New line number for start of range [%05u] : ", 10u));
    r.start = s != 0 ? s : 10;
    const int32_t i = answer_number(format("Line number increment .............[%05u] : ", 10u));
    r.increment = i != 0 ? i : 10;
    return true;
}

namespace {

// Lines first..last (entries) to get start, start + increment, ...: true when
// the new numbers would meet lines outside the range.
bool overlap(int32_t first, int32_t last, int32_t start, int32_t increment) {
    const int64_t k = position(last) - position(first);
    const int64_t end = int64_t{start} + k * increment;
    const int32_t old_first = uLSIMPLE_line_number(first);
    const int32_t old_last = uLSIMPLE_line_number(last);
    const int32_t at = uLSIMPLE_find_line_at_or_after(start);
    bool overlap = false;
    if (at >= 0) {
        int32_t m = uLSIMPLE_line_number(at);
        bool clear = false;
        if (m >= old_first) {
            if (old_last >= end) {
                clear = true;
            } else if (m <= old_last) {
                const int32_t behind = uLSIMPLE_next_line(uLSIMPLE_last_continuation(last));
                int32_t b = behind;
                while (b >= 0 && uLSIMPLE_is_unnumbered(b)) b = uLSIMPLE_next_line(b);
                if (b < 0) clear = true;
                else m = uLSIMPLE_line_number(b);
            }
        }
        overlap = !clear && end >= m;
    }
    if (overlap) return true;
    // The rule above reads the program as sorted; every line outside the range
    // is checked as well, so that no two lines can end up with one number.
    std::vector<int32_t> outside;
    bool inside = false;
    for (int32_t i = uLSIMPLE_first_line(); i >= 0; i = uLSIMPLE_next_line(i)) {
        if (i == first) inside = true;
        if (!inside && numbered_line(i)) outside.push_back(uLSIMPLE_line_number(i));
        if (i == last) inside = false;
    }
    for (int32_t n : outside)
        if (n >= start && n <= end && (n - start) % increment == 0) return true;
    return false;
}

}  // namespace

bool urenum::refuse_overlap(const Range& r) {
    const int64_t k = position(r.last) - position(r.first);
    if (int64_t{r.start} + k * r.increment > LINE_MAX_NUMBER) {
        say("Line number overflow. No renumbering\n\n");
        return true;
    }
    if (overlap(r.first, r.last, r.start, r.increment)) {
        say("Line number overlap. No renumbering\n\n");
        return true;
    }
    return false;
}

// ---- The package ------------------------------------------------------------------

void uRENUM_init() {
    if (uCALLnew_register_package("RENUM", uRENUM_dispatch, RENUM_FUNCTION_COUNT, kFunctionNames) != 0)
        uCALLnew_init_failure("\nError in initialisation of the RENUM CALL package. Inform Tech. Support\n");
}

void uRENUM_dispatch() {
    if (uSHLIB_in_call()) uEXCEP_raise_error(ERR_9150_IN_LIBRARY_CALL);
    const int32_t function = uCALLnew_function_code();
    if (function < 0 || function >= RENUM_FUNCTION_COUNT) uCALLnew_bad_function();
    uRENUM_run(function);
}

void uRENUM_run(int function) {
    switch (function) {
    case RENUM_RENUM: renum_in_place(); return;
    case RENUM_UNDEF: undef(); return;
    case RENUM_RNAM: rnam(); return;
    case RENUM_DUP: dup(); return;
    case RENUM_FINISH_RENUM: finish(false); return;
    case RENUM_FINISH_RNAM: finish(true); return;
    case RENUM_ABORT_RENUM:
    case RENUM_ABORT_RNAM: abort_utility(); return;
    case RENUM_RENUMBB: {
        if (!all_lines_numbered() || !listing_allowed()) return;
        Range r;
        if (!ask_range(r) || refuse_overlap(r)) return;
        renumbb(r);
        return;
    }
    case RENUM_LSTRIP: lstrip(); return;
    default: return;
    }
}
