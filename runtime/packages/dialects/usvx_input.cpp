// uSVX, field input: owns the COMM table of terminator keys and @INPUT, which
// edits a run of fields of the field table on the screen (the field editor and
// the option chooser) and reports through #FIELD, #FIELD$, #UKEY and #TLSK.
// Calls the field table and formats, the keyboard, the terminal's cursor and
// output, the name tables and the CALL argument interface.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "basic_errors.h"
#include "bytes.h"
#include "kelm_control.h"
#include "scr.h"
#include "sm.h"
#include "ucallnew.h"
#include "uconfig.h"
#include "udollar.h"
#include "ufor.h"
#include "u64inc.h"
#include "ustma.h"
#include "ugenv_ov.h"
#include "ukbd.h"
#include "uinpnew.h"
#include "unst.h"
#include "untinput.h"
#include "untio.h"
#include "uexcep2_text.h"
#include "usst.h"
#include "ustring.h"
#include "usvx.h"
#include "uunix_out.h"
#include "uvman.h"

namespace {

constexpr int kCommEntries = 11;
constexpr int kAccept = 1000, kAcceptLf = 1001, kAbandon = 1002, kBack = 1003, kDeleteLeft = 1004,
              kInsert = 1005, kLeft = 1006, kRight = 1007, kDeleteHere = 1008, kClearEnd = 1009,
              kRestore = 1010;
constexpr uint8_t kRunEdit = 0x01, kShowThroughDisplay = 0x02, kSkipInput = 0x04, kScratch = 0x10;
constexpr uint8_t kCrAsLf = 0x02, kAttributes = 0x04;   // descriptor byte 1
constexpr int kLowerCaseFlag = 1;                       // the STMA flag of lower-case input
constexpr uint8_t kTypeOption = 0x20;
constexpr int kFieldTextMax = 80;

constexpr int kDescriptorBytes = 10;
constexpr uint8_t kUseKeyTable = 0x10;
constexpr size_t kDefaultTableBytes = 40;
constexpr uint8_t kDefaultTable[kDefaultTableBytes] = {
    0x0A, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0D, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x1B,
    0x00, 0x00, 0x0B, 0x00, 0x00, 0x7F, 0x00, 0x00, 0x1B, 0x5B, 0x00, 0x08, 0x00, 0x00,
    0x0C, 0x00, 0x00, 0x1B, 0x57, 0x00, 0x01, 0x40, 0x0D, 0x01, 0x41, 0x0D};

struct InputState {
    int comm[kCommEntries] = {13, 10, 27, 11, 127, 5, 8, 12, 4, 18, 0};
    uint8_t descriptor[kDescriptorBytes] = {0x00, 0x00, 0x2C, 0x2D, 0x7F, 0x05, 0x08, 0x0C, 0x04, 0x12};
    int key_table = -1;                 // the string variable holding the key-sequence table
    std::vector<uint8_t> ext_unpend;    // EXT_UNPEND's private table
    std::vector<int> pending;           // look-ahead: bytes of a sequence that did not complete
    int field_flags = 0;                // the field-input flags word; bit 0x02 follows the descriptor
};
InputState in;

void set_number(const char* name, int64_t v) {
    const int index = uNST_find(name);
    if (index >= 0 && uNST_element_count(index) <= 0) uVMAN_put(uNST_value_index(index), v);
}

// #FIELD$ gets the text (dimensioned 80 when it has no storage).
void set_field_text(const std::string& text) {
    const int v = uSST_find_var("#FIELD$");
    if (v < 0) return;
    if (uSST_var_dim(v) <= 0) uSTRING_dim(v, kFieldTextMax);
    const int32_t n = std::min<int32_t>({static_cast<int32_t>(text.size()), kFieldTextMax, uSST_var_dim(v)});
    std::memcpy(uSTRING_data(v), text.data(), static_cast<size_t>(n));
    uSST_set_var_length(v, n);
}

void bell() { uINPNEW_echo_char(7); }

// Keyboard trace (BBTRACE bit 0x40): the message's text, then the value.
bool key_trace() { return (uCONFIG_settings().trace & 0x40) != 0; }
// The message's text, without its line end ("" without the trace bit).
std::string trace_text(int message) {
    char text[256];
    uexcep2_error_text(message, text, sizeof text, true);
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n')) text[--n] = 0;
    return std::string(text, n);
}
void trace(int message) {
    if (key_trace()) uNT_printf("\r\n%s", trace_text(message).c_str());
}
void trace_byte(int message, int byte) {
    if (key_trace()) uNT_printf("\r\n%s %02x", trace_text(message).c_str(), byte & 0xff);
}
void trace_entry(int message, int n) {
    if (key_trace()) uNT_printf("\r\n%s-%d", trace_text(message).c_str(), n);
}

int take_pending() {
    const int k = in.pending.front();
    in.pending.erase(in.pending.begin());
    return k;
}

// The next key: the look-ahead queue first, then the keyboard.
int read_key() {
    if (!in.pending.empty()) {
        const int k = take_pending();
        trace_byte(9807, k);
        return k;
    }
    const int k = uKBD_read_key();
    trace_byte(k >= 200 ? 9809 : 9808, k);
    return k;
}

// A sequence matched entry n: the look-ahead queue is emptied.
int matched(int n, const std::vector<int>& got) {
    in.pending.clear();
    trace_byte(9810, got.back());
    trace_entry(9811, n);
    return n;
}

// No entry matched: the bytes after the first wait in the look-ahead queue.
int unmatched(const std::vector<int>& got) {
    if (key_trace()) {
        trace(9812);
        for (const int b : got) uNT_printf("%02x ", b & 0xff);
    }
    in.pending.insert(in.pending.begin(), got.begin() + 1, got.end());
    return 0;
}

// Matches a key sequence of a table (byte 0 entries, byte 1 width 1-10, an
// unused entry, then the entries; only entries that fit are used) from the
// first key on: the entry number from 1, or 0 with the collected bytes queued.
int match_sequence(const uint8_t* table, size_t length, int first) {
    if (length < 4) return 0;
    const size_t width = table[1];
    if (width < 1 || width > 10 || length < width + 4) return 0;
    const size_t usable = std::min<size_t>(table[0], (length - width - 4) / width);
    const uint8_t* entries = table + 4 + width;
    std::vector<int> got = {first};
    const char* wait = uGENV_ov_getenv("BBATINPWAIT");
    if (wait && (wait[0] == 'y' || wait[0] == 'Y')) {
        // Timed: after each byte wait BBIKEYWAIT tenths of a second and take a
        // further byte only while one is waiting, then compare whole entries.
        const int tenths = std::max(uCONFIG_number("BBIKEYWAIT", 0), 0);
        while (got.size() < width) {
            if (tenths > 0) ::usleep(static_cast<useconds_t>(tenths) * 100000u);
            int k = 0;
            if (!in.pending.empty()) {
                k = take_pending();
            } else if (!uKBD_read_key_status(&k)) {
                trace(9815);
                break;
            }
            trace_byte(9814, k);
            got.push_back(k);
        }
        for (size_t e = 0; e < usable; ++e) {
            const uint8_t* x = entries + e * width;
            bool same = true;
            for (size_t i = 0; i < width && same; ++i) same = x[i] == (i < got.size() ? got[i] : 0);
            if (same) return matched(static_cast<int>(e) + 1, got);
        }
        return unmatched(got);
    }
    for (;;) {
        bool prefix = false;
        for (size_t e = 0; e < usable; ++e) {
            const uint8_t* x = entries + e * width;
            bool same = true;
            for (size_t i = 0; i < got.size() && same; ++i) same = x[i] == got[i];
            if (!same) continue;
            if (got.size() == width || x[got.size()] == 0) return matched(static_cast<int>(e) + 1, got);
            prefix = true;
        }
        if (!prefix || got.size() >= width) break;
        got.push_back(read_key());
        trace_byte(9813, got.back());
    }
    return unmatched(got);
}

// Key to key code: a key in the COMM table is 1000 + its entry; a CR or LF in
// no entry stands for the other. With the descriptor's key-table bit the
// key-sequence table decides instead.
int map_key(int k) {
    if ((in.descriptor[1] & kUseKeyTable) && in.key_table >= 0 && in.key_table < uSST_var_count() &&
        uSST_var_dim(in.key_table) > 0) {
        const int n = match_sequence(uSTRING_data(in.key_table), static_cast<size_t>(uSST_var_length(in.key_table)), k);
        if (n > 0) {
            set_number("#UKEY", n);
            return 999 + n;
        }
        return k;
    }
    for (int j = 0; j < kCommEntries; ++j)
        if (in.comm[j] == k) return 1000 + j;
    const int other = k == 13 ? 10 : k == 10 ? 13 : -1;
    if (other >= 0)
        for (int j = 0; j < kCommEntries; ++j)
            if (in.comm[j] == other) return 1000 + j;
    return k;
}

void show_at(int row, int column, const std::string& text) {
    scr_goto(row, column);
    uUNIX_put_string(text.c_str());
}

// Blanks at the end of a text field shown as "_".
std::string with_marks(std::string text, char type) {
    if (type != 'A' && type != 'C') return text;
    for (size_t i = text.size(); i-- > 0 && (text[i] == ' ' || text[i] == '\0');) text[i] = '_';
    return text;
}

std::string without_marks(std::string text) {
    for (size_t i = text.size(); i-- > 0 && text[i] == '_';) text[i] = ' ';
    return text;
}

int64_t get_number(const char* name, int64_t absent) {
    const int index = uNST_find(name);
    if (index < 0 || uNST_element_count(index) > 0) return absent;
    return uVMAN_get(uNST_value_index(index));
}

std::string get_field_text() {
    const int v = uSST_find_var("#FIELD$");
    if (v < 0 || uSST_var_dim(v) <= 0) return "";
    return std::string(reinterpret_cast<const char*>(uSTRING_data(v)), static_cast<size_t>(uSST_var_length(v)));
}

// The edit and display subroutines: a line (or none) and a disabled flag.
struct Subroutine {
    int32_t line = -1;   // line index, -1 none
    bool disabled = true;
    bool running = false;
};
Subroutine edit_sub, display_sub;

struct ParkedSubroutines {
    Subroutine edit, display;
    int key_table = -1;
};
constexpr int kParkingSlots = 20;
ParkedSubroutines parked[kParkingSlots];

// Runs a subroutine as a GOSUB from the statement's line; false when it is
// disabled. Enabled without a line is Sorvex error 88.
bool run_subroutine(Subroutine& s) {
    if (s.disabled) return false;
    if (s.line < 0) uSVX_fail(88);
    // The subroutine is ordinary BASIC: function keys act as everywhere else in it.
    struct Running {
        Subroutine& s;
        int raw_keys;
        ~Running() {
            s.running = false;
            uKBD_set_raw_function_keys(raw_keys);
        }
    } running{s, uKBD_raw_function_keys()};
    s.running = true;
    uKBD_set_raw_function_keys(0);
    uFOR_run_subroutine(s.line);
    return true;
}

// @EDITSUB / @DISPSUB: one argument, 0 disables and forgets the line, another
// names it; two arguments: disabled flag, line.
void set_subroutine(Subroutine& s) {
    uCALLnew_check_args("E");
    const int line_arg = uCALLnew_arg_count() >= 2 ? 2 : 1;
    const bool label = uCALLnew_arg_type_at(line_arg + 1) == CALL_ARG_LABEL;   // slot 1 is the function
    if (uCALLnew_arg_count() >= 2) {
        uCALLnew_check_args("EE");
        s.disabled = uCALLnew_arg_number64(1) != 0;
    } else {
        s.disabled = !label && uCALLnew_arg_number64(1) == 0;
    }
    s.line = label || uCALLnew_arg_number64(line_arg) != 0 ? uCALLnew_arg_line(line_arg) : -1;
}

// A field left by a function key: taken back by the next @INPUT entering it.
struct Resume {
    int field = 0;   // 0 none
    std::string text, saved;
    int cursor = 0;
};
Resume resume;

// Keys 201 to 211 run the key's attached routine; the field's state is kept
// first for a later @INPUT (the routine's RETURN goes on after the statement).
constexpr int kFirstEventKey = 201, kLastEventKey = 211;

void attribute(uint8_t code) {
    if (code == 44) scr_reverse_on();
    else if (code == 45) scr_reverse_off();
}

struct FieldEdit {
    int row = 0, column = 0;
    int field = 0;
    char type = 0;
    uint8_t flags = 0;
    std::string text, saved;
    int cursor = 0;
    const std::function<void()>* keep_record = nullptr;   // before a function key's routine
};

// The field editor: the ending key code; text is edited in place.
int edit_field(FieldEdit& f) {
    std::string& text = f.text;
    if (f.flags & kShowThroughDisplay) {
        set_field_text(text);
        if (run_subroutine(display_sub)) {
            std::string shown = get_field_text();
            shown.resize(text.size(), ' ');
            text = shown;
        }
    }
    const int width = static_cast<int>(text.size());
    int& cursor = f.cursor;
    bool touched = false;
    for (;;) {
        show_at(f.row, f.column, text);
        scr_goto(f.row, f.column + std::min(cursor, std::max(width - 1, 0)));
        sm_flush();
        const int key = read_key();
        if (key >= kFirstEventKey && key <= kLastEventKey) {
            resume = Resume{f.field, text, f.saved, cursor};
            if (f.keep_record) (*f.keep_record)();
            if (uDOLLAR_function_key(key, 1) == 0) bell();
            resume = Resume{};
            continue;
        }
        int code = map_key(key);
        if (code == kAccept && cursor == 0 && (in.descriptor[1] & kCrAsLf) &&
            without_marks(text).find_first_not_of(' ') == std::string::npos)
            code = kAcceptLf;
        if (code >= 32 && code <= 126) {
            if (cursor >= width) {
                bell();
                continue;
            }
            char c = static_cast<char>(code);
            if (f.type == 'C' || (f.type == 'A' && (f.flags & kTypeOption) && uSTMA_flag(kLowerCaseFlag) == 0))
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            text[static_cast<size_t>(cursor)] = c;
            touched = true;
            if (cursor < width - 1) ++cursor;
            else cursor = width;   // a further character rings the bell
            continue;
        }
        switch (code) {
        case kDeleteLeft:
            if (cursor == 0) {
                bell();
                break;
            }
            --cursor;
            text.erase(static_cast<size_t>(cursor), 1);
            text += '_';
            touched = true;
            break;
        case kInsert:
            text.insert(static_cast<size_t>(std::min(cursor, width)), " ");
            text.resize(static_cast<size_t>(width));
            touched = true;
            break;
        case kLeft:
            if (cursor == 0) bell();
            else --cursor;
            break;
        case kRight:
            if (cursor >= width - 1) bell();
            else ++cursor;
            break;
        case kDeleteHere:
            if (cursor >= width) {
                bell();
                break;
            }
            text.erase(static_cast<size_t>(cursor), 1);
            text += '_';
            touched = true;
            break;
        case kClearEnd:
            for (int i = cursor; i < width; ++i) text[static_cast<size_t>(i)] = '_';
            touched = true;
            break;
        case kRestore:
            text = f.saved;
            cursor = 0;
            break;
        case kAccept:
            if (!touched) text.assign(static_cast<size_t>(width), ' ');   // an untouched field is cleared
            return code;
        case kAcceptLf:
            text = without_marks(text);
            return code;
        case kAbandon:
        case kBack: return code;
        default:
            if (code > kRestore) return code;
            bell();
            break;
        }
    }
}

// The option chooser of an 'O' field: CR or LF stores the shown option's code.
int choose_option(int row, int column, const uint8_t* e, uint8_t* bytes) {
    const int width = e[5], length = e[3];
    const int v = load_be16(e + 9);
    std::string options;
    if (v >= 0 && v < uSST_var_count() && uSST_var_dim(v) > 0)
        options.assign(reinterpret_cast<const char*>(uSTRING_data(v)), static_cast<size_t>(uSST_var_length(v)));
    const bool code_in_text = (e[8] & kTypeOption) != 0;
    const size_t step = static_cast<size_t>(code_in_text ? width : width + length);
    size_t count = options.empty() ? 0 : static_cast<uint8_t>(options[0]);
    // Bounded by the option string's length, whatever its count byte says.
    while (count > 0 && step > 0 && 2 + count * step > options.size()) --count;
    auto code_of = [&](size_t k) {
        const size_t at = 2 + k * step + (code_in_text ? static_cast<size_t>(width - length) : static_cast<size_t>(width));
        return options.substr(at, static_cast<size_t>(length));
    };
    size_t shown = 0;
    for (size_t k = 0; k < count; ++k)
        if (std::memcmp(code_of(k).data(), bytes, static_cast<size_t>(length)) == 0) {
            shown = k;
            break;
        }
    for (;;) {
        std::string text = count > 0 ? options.substr(2 + shown * step, static_cast<size_t>(width)) : std::string();
        text.resize(static_cast<size_t>(width), ' ');
        show_at(row, column, text);
        scr_goto(row, column);
        sm_flush();
        const int key = read_key();
        if (key >= kFirstEventKey && key <= kLastEventKey) {
            if (uDOLLAR_function_key(key, 1) == 0) bell();
            continue;
        }
        const int code = map_key(key);
        if (code == ' ' && count > 0) {
            shown = (shown + 1) % count;
        } else if (code == kAccept || code == kAcceptLf) {
            if (count > 0) std::memcpy(bytes, code_of(shown).data(), static_cast<size_t>(length));
            return code;
        } else if (code == kAbandon || code == kBack) {
            return code;
        } else {
            bell();
        }
    }
}

// An 'N' field's text: blanks, digits, "+", ",", "-" and "."; its digits a
// number within the runtime's precision.
bool valid_number(const std::string& text) {
    uint64_t v = 0;
    int digits = 0;
    for (const char c : text) {
        if (!(c == ' ' || c == '+' || c == ',' || c == '-' || c == '.' || (c >= '0' && c <= '9'))) return false;
        if (c < '0' || c > '9' || (v == 0 && c == '0')) continue;
        if (++digits > 18) return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    const int bytes = std::clamp(u64inC_precision().precision, 1, 8);
    return v < (uint64_t{1} << (8 * bytes - 1));
}

// Function keys come back to @INPUT as codes while it runs.
struct RawFunctionKeys {
    int before = uKBD_raw_function_keys();
    RawFunctionKeys() { uKBD_set_raw_function_keys(1); }
    ~RawFunctionKeys() { uKBD_set_raw_function_keys(before); }
};

}  // namespace

// @DESC (mode, descriptor$ [, key table variable]).
void uSVX_desc() {
    uCALLnew_check_args("EEX");
    const NumericValue mode = uCALLnew_arg_number64(1);
    const bool table = uCALLnew_arg_count() >= 3;
    if (mode == 0) {
        uCALLnew_write_string(2, in.descriptor, kDescriptorBytes);
        if (table && in.key_table >= 0 && in.key_table < uSST_var_count() && uSST_var_dim(in.key_table) > 0)
            uCALLnew_write_string(3, uSTRING_data(in.key_table), uSST_var_length(in.key_table));
        return;
    }
    if (mode != 1) return;
    const std::string d = uCALLnew_arg_text(2);
    std::memcpy(in.descriptor, d.data(), std::min<size_t>(d.size(), kDescriptorBytes));
    in.field_flags = (in.field_flags & ~kCrAsLf) | (in.descriptor[1] & kCrAsLf);
    for (int j = 4; j <= 9; ++j) in.comm[j] = in.descriptor[j];
    if (!table) return;
    // A one-character variable gets the built-in table (it must hold 40).
    if (uCALLnew_arg_length(3) == 1) {
        if (uCALLnew_arg_string_var(3) < static_cast<int32_t>(kDefaultTableBytes)) uSVX_fail(-78);
        uCALLnew_write_string(3, kDefaultTable, kDefaultTableBytes);
    }
    in.key_table = uCALLnew_arg_reference(3);
}

// EXT_UNPEND (status variable, table$, mode).
void uSVX_ext_unpend() {
    uCALLnew_check_args("ENSE");
    const NumericValue mode = uCALLnew_arg_number64(3);
    if (mode >= 1 && mode <= 3) {
        const int32_t room = uCALLnew_arg_string_var(2);
        if (room <= 10) {
            uCALLnew_set_number64(1, 85);
            return;
        }
        const int n = std::min<int>((room - 7) / 3, 16);
        std::string t = {static_cast<char>(n), 3, 0, 0, 0, 0, 0};
        for (int i = 0; i < n; ++i) t += std::string{1, static_cast<char>(64 + i), 13};
        uCALLnew_write_string(2, t.data(), static_cast<int32_t>(t.size()));
    }
    const std::string t = uCALLnew_arg_text(2);
    if (t.size() < 2 || t[0] == 0 || t[1] < 1 || t[1] > 10) {
        uCALLnew_set_number64(1, 85);
        return;
    }
    // Of fixed size once made: later tables are copied up to that size.
    if (in.ext_unpend.empty()) in.ext_unpend.assign(t.size(), 0);
    std::memcpy(in.ext_unpend.data(), t.data(), std::min(t.size(), in.ext_unpend.size()));
    uCALLnew_set_number64(1, 0);
}

int uSVX_read_key() { return read_key(); }
int uSVX_map_key(int key) { return map_key(key); }
int uSVX_ext_unpend_present() { return in.ext_unpend.empty() ? 0 : 1; }

int uSVX_ext_unpend_match(int key) {
    if (!uSVX_mode() || in.ext_unpend.empty()) return 0;
    const int n = match_sequence(in.ext_unpend.data(), in.ext_unpend.size(), key);
    if (n <= 0) return 0;
    set_number("#UKEY", n + 128);
    return 0x80 + n;
}

int uSVX_field_flags() { return in.field_flags; }
void uSVX_set_field_flags(int flags) {
    in.field_flags = flags;
    in.descriptor[1] = static_cast<uint8_t>((in.descriptor[1] & ~kCrAsLf) | (flags & kCrAsLf));
}

int uSVX_get_comm(int index) { return index >= 0 && index < kCommEntries ? in.comm[index] : -1; }
void uSVX_set_comm(int index, int value) {
    if (index >= 0 && index < kCommEntries) in.comm[index] = value;
}

// @INPUT (first, count, record variable [, start]).
void uSVX_input() {
    uCALLnew_check_args("EEES");
    const int first = uCALLnew_arg_int32(1, -1), count = uCALLnew_arg_int32(2, -1);
    int start = uCALLnew_arg_count() >= 4 ? uCALLnew_arg_int32(4, -1) : 1;
    if (start == 0) start = count;
    if (first < 1 || first > uSVX_field_count() || count < 1 || start < 1 || start > count) uSVX_fail(86);
    uCALLnew_arg_string_var(3);
    RawFunctionKeys raw_keys;
    std::string record = uCALLnew_arg_text(3);
    // The record goes back into its variable before a subroutine runs (which
    // may read or change it) and at the end; it is read again after one.
    const std::function<void()> put_record = [&] {
        const size_t n = std::min<size_t>(record.size(), static_cast<size_t>(std::max(uCALLnew_arg_string_var(3), 0)));
        std::memcpy(uCALLnew_arg_string(3), record.data(), n);
    };
    auto get_record = [&] {
        const std::string now = uCALLnew_arg_text(3);
        if (now.size() == record.size()) record = now;
    };
    auto run = [&](Subroutine& s) {
        put_record();
        const bool ran = run_subroutine(s);
        get_record();
        return ran;
    };
    const int last_field = first + count - 1;
    int last_key = 0;
    bool skipped = false;
    for (int i = start - 1; i < count; ++i) {
        const int h = first + i;
        if (h > uSVX_field_count()) uSVX_fail(-78);
        set_number("#FIELD", h);
        const uint8_t* e = uSVX_field_entry(h);
        const uint8_t flags = e[8];
        if (flags & kSkipInput) {
            skipped = true;
            if (last_key == kBack) {
                i -= 2;
                if (i < -1) {
                    set_number("#TLSK", 1);
                    break;
                }
            }
            continue;
        }
        const int pos = load_be16(e + 1), length = e[3];
        if (pos < 1 || length == 0 || pos - 1 + length > static_cast<int>(record.size())) uSVX_fail(83);
        const char type = static_cast<char>(e[0]);
        FieldEdit f;
        f.row = e[6] + uSVX_row_offset();
        f.column = e[7];
        f.field = h;
        f.type = type;
        f.flags = flags;
        f.keep_record = &put_record;
        if (resume.field == h) {
            f.text = resume.text;
            f.saved = resume.saved;
            f.cursor = resume.cursor;
            resume = Resume{};
        } else {
            std::string shown = uSVX_format_field(reinterpret_cast<uint8_t*>(record.data()) + pos - 1, length, e, 1);
            if (in.descriptor[1] & kAttributes) attribute(in.descriptor[2]);
            else shown = with_marks(shown, type);
            f.text = f.saved = shown;
        }
        std::string scratch(static_cast<size_t>(length), '\0');
        auto target = [&] {
            return (flags & kScratch) ? reinterpret_cast<uint8_t*>(scratch.data())
                                      : reinterpret_cast<uint8_t*>(record.data()) + pos - 1;
        };
        std::memcpy(scratch.data(), record.data() + pos - 1, static_cast<size_t>(length));
        const int key = type == 'O' ? choose_option(f.row, f.column, e, target()) : edit_field(f);
        last_key = key;
        set_number("#UKEY", key >= 1000 ? key - 999 : key);
        if (key == kAbandon) {
            show_at(f.row, f.column, f.saved);
            set_number("#TLSK", 2);
            put_record();
            return;
        }
        if (key == kBack) {
            set_field_text(without_marks(f.saved));
            if (!((flags & kShowThroughDisplay) && run(display_sub))) show_at(f.row, f.column, f.saved);
            if (i == 0) {
                set_number("#UKEY", 4);
                set_number("#TLSK", 1);
                put_record();
                return;
            }
            i -= 2;
            continue;
        }
        const std::string plain = without_marks(f.text);
        const bool number_ok = type != 'N' || valid_number(plain);
        if (key == kAccept || key == kAcceptLf) {
            set_field_text(plain);
            if (flags & kRunEdit) {
                set_number("#TLSK", number_ok ? 0 : 1);
                if (number_ok && type != 'O' && !(flags & kScratch)) uSVX_store_field(plain, target(), length, e);
                set_number("#UKEY", key == kAccept ? 1 : 2);
                if (run(edit_sub)) {
                    const int64_t now = get_number("#FIELD", h);
                    const bool again = get_number("#TLSK", 0) > 0;
                    if (again) {
                        const int next = now == h ? h : static_cast<int>(std::clamp<int64_t>(now, first, last_field));
                        i = next - first - 1;
                        continue;
                    }
                    if (now != h) {
                        if (now < first || now > last_field) break;
                        i = static_cast<int>(now) - first - 1;
                        continue;
                    }
                }
            } else if (!number_ok) {
                --i;   // the same field again
                continue;
            }
        }
        if (type != 'O' && (!number_ok || uSVX_store_field(plain, target(), length, e) < 0)) {
            --i;
            continue;
        }
        const std::string shown = uSVX_format_field(target(), length, e, 1);
        if (key != kAccept && key != kAcceptLf) set_field_text(shown);
        if (flags & kShowThroughDisplay) {
            set_number("#FIELD", h);
            if (!run(display_sub)) show_at(f.row, f.column, shown);
        } else {
            show_at(f.row, f.column, shown);
        }
        if (in.descriptor[1] & kAttributes) attribute(in.descriptor[3]);
    }
    set_number("#TLSK", skipped && last_key == kBack ? 1 : 0);
    put_record();
}

void uSVX_editsub() { set_subroutine(edit_sub); }
void uSVX_dispsub() { set_subroutine(display_sub); }
int uSVX_run_edit_subroutine() { return run_subroutine(edit_sub) && get_number("#TLSK", 0) > 0 ? 1 : 0; }
int uSVX_run_display_subroutine() { return run_subroutine(display_sub) ? 1 : 0; }
void uSVX_set_field_text(const std::string& text) { set_field_text(text); }
int uSVX_subroutine_running() { return edit_sub.running || display_sub.running ? 1 : 0; }

void uSVX_reset_input() {
    edit_sub.running = display_sub.running = false;
    resume = Resume{};
}

void uSVX_park_input(int level) {
    if (level < 0 || level >= kParkingSlots) return;
    parked[level] = ParkedSubroutines{edit_sub, display_sub, in.key_table};
    // Lines and variables of the level left mean nothing in the next one.
    edit_sub = display_sub = Subroutine{};
    in.key_table = -1;
}

void uSVX_restore_input(int level) {
    if (level < 0 || level >= kParkingSlots) return;
    edit_sub = parked[level].edit;
    display_sub = parked[level].display;
    in.key_table = parked[level].key_table;
    parked[level] = ParkedSubroutines{};
}
