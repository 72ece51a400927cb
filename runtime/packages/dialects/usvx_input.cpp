// uSVX, field input: owns the COMM table of terminator keys and @INPUT, which
// edits a run of fields of the field table on the screen (the field editor and
// the option chooser) and reports through #FIELD, #FIELD$, #UKEY and #TLSK.
// Calls the field table and formats, the keyboard, the terminal's cursor and
// output, the name tables and the CALL argument interface.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "basic_errors.h"
#include "bytes.h"
#include "kelm_control.h"
#include "scr.h"
#include "sm.h"
#include "ucallnew.h"
#include "uconfig.h"
#include "ugenv_ov.h"
#include "ukbd.h"
#include "uinpnew.h"
#include "unst.h"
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
constexpr uint8_t kSkipInput = 0x04;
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

// The next key: the look-ahead queue first, then the keyboard.
int read_key() {
    if (!in.pending.empty()) {
        const int k = in.pending.front();
        in.pending.erase(in.pending.begin());
        return k;
    }
    return uKBD_read_key();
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
                k = in.pending.front();
                in.pending.erase(in.pending.begin());
            } else if (!uKBD_read_key_status(&k)) {
                break;
            }
            got.push_back(k);
        }
        for (size_t e = 0; e < usable; ++e) {
            const uint8_t* x = entries + e * width;
            bool same = true;
            for (size_t i = 0; i < width && same; ++i) same = x[i] == (i < got.size() ? got[i] : 0);
            if (same) return static_cast<int>(e) + 1;
        }
        in.pending.insert(in.pending.begin(), got.begin() + 1, got.end());
        return 0;
    }
    for (;;) {
        bool prefix = false;
        for (size_t e = 0; e < usable; ++e) {
            const uint8_t* x = entries + e * width;
            bool same = true;
            for (size_t i = 0; i < got.size() && same; ++i) same = x[i] == got[i];
            if (!same) continue;
            if (got.size() == width || x[got.size()] == 0) {
                in.pending.clear();
                return static_cast<int>(e) + 1;
            }
            prefix = true;
        }
        if (!prefix || got.size() >= width) break;
        got.push_back(read_key());
    }
    in.pending.insert(in.pending.begin(), got.begin() + 1, got.end());
    return 0;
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

// The field editor: the ending key code; text is edited in place.
int edit_field(int row, int column, std::string& text, const std::string& saved, char type) {
    const int width = static_cast<int>(text.size());
    int cursor = 0;
    bool touched = false;
    for (;;) {
        show_at(row, column, text);
        scr_goto(row, column + cursor);
        sm_flush();
        const int key = read_key();
        const int code = map_key(key);
        if (code >= 32 && code <= 126) {
            if (cursor >= width) {
                bell();
                continue;
            }
            char c = static_cast<char>(code);
            if (type == 'C') c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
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
            text = saved;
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
        const int code = map_key(read_key());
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

bool valid_number(const std::string& text) {
    for (const char c : text)
        if (!(c == ' ' || c == '+' || c == ',' || c == '-' || c == '.' || (c >= '0' && c <= '9'))) return false;
    return true;
}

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
    std::string record = uCALLnew_arg_text(3);
    int last_key = 0;
    bool skipped = false;
    for (int i = start - 1; i < count; ++i) {
        const int h = first + i;
        if (h > uSVX_field_count()) uSVX_fail(-78);
        set_number("#FIELD", h);
        const uint8_t* e = uSVX_field_entry(h);
        if (e[8] & kSkipInput) {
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
        uint8_t* bytes = reinterpret_cast<uint8_t*>(record.data()) + pos - 1;
        const int row = e[6] + uSVX_row_offset(), column = e[7];
        const std::string saved = with_marks(uSVX_format_field(bytes, length, e, 1), static_cast<char>(e[0]));
        std::string text = saved;
        const int key =
            e[0] == 'O' ? choose_option(row, column, e, bytes) : edit_field(row, column, text, saved, static_cast<char>(e[0]));
        last_key = key;
        set_number("#UKEY", key >= 1000 ? key - 999 : key);
        if (key == kAbandon) {
            show_at(row, column, saved);
            set_number("#TLSK", 2);
            std::memcpy(uCALLnew_arg_string(3), record.data(), record.size());
            return;
        }
        if (key == kBack) {
            show_at(row, column, saved);
            if (i == 0) {
                set_number("#TLSK", 1);
                std::memcpy(uCALLnew_arg_string(3), record.data(), record.size());
                return;
            }
            i -= 2;
            continue;
        }
        const std::string plain = without_marks(text);
        if ((key == kAccept || key == kAcceptLf) && e[0] == 'N' && !valid_number(plain)) {
            --i;   // the same field again
            continue;
        }
        if (e[0] != 'O' && uSVX_store_field(plain, bytes, length, e) < 0) {
            --i;
            continue;
        }
        const std::string shown = uSVX_format_field(bytes, length, e, 1);
        set_field_text(key == kAccept || key == kAcceptLf ? plain : shown);
        show_at(row, column, shown);
    }
    set_number("#TLSK", skipped && last_key == kBack ? 1 : 0);
    std::memcpy(uCALLnew_arg_string(3), record.data(), record.size());
}
