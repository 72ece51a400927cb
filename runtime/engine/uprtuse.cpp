// PRINT USING: owns the state of one statement (the prepared mask and its scan,
// the 256-character line, the current field and the option characters) and
// the process settings BBGROUP and BBFSIGN. Offers uprtuse.h; calls the mask
// preparation, PRINT's line writer and character path, the settings, the
// fill-merge flag of STMA and the engine's string operand 1.
#include "uprtuse.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "basic_errors.h"
#include "engine.h"
#include "kelm_control.h"
#include "uconfig.h"
#include "uengine.h"
#include "ugenv_ov.h"
#include "channel.h"
#include "uprint.h"
#include "ustma.h"

namespace {

constexpr int kLine = 256;
// Widths and positions read from a mask are held below this, far from the
// int limits; anything so large fails the line checks anyway.
constexpr int64_t kNumberCap = int64_t{1} << 24;

// The current field: a letter of a field, an item mode, or none.
enum Field : int { FIELD_NONE = 0, MODE_COUNT = 1, MODE_TAKE_LINE = 2, MODE_SET_LINE = 3 };

struct UsingState {
    // Process settings.
    bool settings_read = false;
    std::string group;
    bool fsign = false;
    // The statement.
    bool fill_merge = false;      // runtime flag 7 of STMA, as the statement began
    std::string mask;
    size_t ix = 0;
    std::string saved_mask;
    bool mask_saved = false;
    uint8_t line[kLine] = {};
    int p = 0;
    int saved_p = 0;
    int end_char = '\n';
    int field = FIELD_NONE;
    int64_t n = 0;
    int64_t d = 0;
    int64_t repeat = 0;
    size_t count_at = 0;     // where the L9 of item mode 1 stands
    size_t count_end = 0;
    uint8_t symbol = ' ';
    uint8_t background = ' ';
    uint8_t fill = ' ';
    uint8_t decimal = '.';
    bool blank_zero = false;
    bool relaxed = false;
    bool untouched = true;
    bool taken = false;
    bool field_used = false;
    bool option_behind = false;   // an L6/L7/L8/L12 option came just before
};
UsingState g;

[[noreturn]] void bad_mask() { uEXCEP_raise_error(ERR_35_BAD_FORMAT); }
[[noreturn]] void too_long() { uEXCEP_raise_error(ERR_60_TEXT_TOO_LONG); }

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool one_of(int c, const char* set) { return c > 0 && std::strchr(set, c) != nullptr; }

void read_settings_once() {
    if (g.settings_read) return;
    uPRTUSE_read_group();
    uPRTUSE_read_fsign();
}

int peek(size_t at = 0) { return g.ix + at < g.mask.size() ? static_cast<unsigned char>(g.mask[g.ix + at]) : -1; }

// Digits at the scan position (none: 0), held below the cap.
int64_t read_number(bool* any = nullptr) {
    int64_t v = 0;
    bool seen = false;
    while (is_digit(peek())) {
        v = std::min(kNumberCap, v * 10 + (peek() - '0'));
        ++g.ix;
        seen = true;
    }
    if (any) *any = seen;
    return v;
}

void store(int at, uint8_t c) {
    if (at < 0 || at >= kLine) too_long();
    g.line[at] = c;
    g.untouched = false;
}

// The field at the scan position: its letter, width and decimals.
void read_field() {
    const int letter = peek();
    ++g.ix;
    int64_t n = read_number();
    if (peek() == ',') ++g.ix;
    if (letter == 'A' && n == 0) n = 1;
    int64_t d = 0;
    if (one_of(letter, "DEFMN")) {
        if (peek() == '.') {
            ++g.ix;
            bool any = false;
            d = read_number(&any);
            if (!any && peek() < 0 && !g.relaxed) d = 1;
        } else if (g.relaxed) {
            if (peek() == ',') ++g.ix;
        } else {
            bad_mask();
        }
        d = std::min(d, n);
    }
    g.field = letter;
    g.n = n;
    g.d = d;
}

// The number behind an L option: one digit, or "1" with the digits after it.
int read_option_number() {
    if (!is_digit(peek())) bad_mask();
    const int first = peek() - '0';
    ++g.ix;
    if (first != 1) return first;
    int64_t v = 1;
    while (is_digit(peek())) {
        v = std::min(kNumberCap, v * 10 + (peek() - '0'));
        ++g.ix;
    }
    return static_cast<int>(v);
}

void option(size_t at) {
    ++g.ix;   // past L
    const int k = read_option_number();
    if (k == 9 || k == 10 || k == 11) {
        g.field = k == 9 ? MODE_COUNT : (k == 10 ? MODE_TAKE_LINE : MODE_SET_LINE);
        g.count_at = at;
        g.count_end = g.ix;
        return;
    }
    if (k != 6 && k != 7 && k != 8 && k != 12) bad_mask();
    int c = peek();
    if (c == '_') {
        ++g.ix;
        c = peek();
    }
    if (c < 0) bad_mask();
    ++g.ix;
    const uint8_t ch = static_cast<uint8_t>(c);
    if (k == 6) g.symbol = ch;
    else if (k == 7) g.background = ch;
    else if (k == 8) g.fill = ch;
    else g.decimal = ch;
    g.option_behind = true;
}

void literal() {
    const size_t close = g.mask.find('\'', g.ix + 1);
    if (close == std::string::npos) bad_mask();
    g.saved_p = g.p;
    for (size_t i = g.ix + 1; i < close; ++i) store(g.p++, static_cast<uint8_t>(g.mask[i]));
    g.ix = close + 1;
}

void move_to(int64_t to, BasicErrorNumber error) {
    if (to < 0 || to > kLine) uEXCEP_raise_error(error);
    g.p = static_cast<int>(to);
}

// A number in the mask that is not a count: kX, k(f), or an error unless an
// option came just before it (then it is skipped, once).
void number_in_mask(bool minus) {
    const int64_t k = read_number();
    if (peek() == 'X') {
        ++g.ix;
        if (minus) move_to(g.p - k, ERR_35_BAD_FORMAT);
        else move_to(g.p + k, ERR_60_TEXT_TOO_LONG);
        return;
    }
    if (!minus && peek() == '(') {
        ++g.ix;
        if (!one_of(peek(), "ADEFKMNRS")) bad_mask();
        read_field();
        if (peek() != ')') bad_mask();
        ++g.ix;
        g.repeat = k;
        if (k == 0) g.field = FIELD_NONE;
        return;
    }
    if (!g.option_behind) bad_mask();
    g.option_behind = false;
}

// From the scan position to the next field or the end of the mask.
void scan() {
    g.field = FIELD_NONE;
    g.repeat = 1;
    while (g.ix < g.mask.size()) {
        const int c = peek();
        const size_t at = g.ix;
        switch (c) {
        case ' ': case ',': case '(': case ')': ++g.ix; continue;
        case 'X': ++g.ix; move_to(g.p + 1, ERR_60_TEXT_TOO_LONG); continue;
        case '-':
            ++g.ix;
            if (!is_digit(peek())) bad_mask();
            number_in_mask(true);
            continue;
        default: break;
        }
        if (is_digit(c)) {
            number_in_mask(false);
            if (g.field != FIELD_NONE) return;
            continue;
        }
        g.option_behind = false;
        switch (c) {
        case '\'': literal(); continue;
        case 'T': {
            ++g.ix;
            const int64_t k = read_number();
            if (k == 0) g.p = g.saved_p;
            else if (k <= kLine) g.p = static_cast<int>(k - 1);
            else bad_mask();
            continue;
        }
        case 'P': ++g.ix; g.end_char = 12; continue;
        case 'Z': ++g.ix; g.end_char = 0; continue;
        case 'O':
            ++g.ix;
            if (peek() == 'Z') {
                ++g.ix;
                g.end_char = 0;
            } else {
                g.blank_zero = true;
            }
            continue;
        case 'L':
            option(at);
            if (g.field != FIELD_NONE) return;
            continue;
        default: break;
        }
        if (one_of(c, "ADEFKMNRS")) {
            read_field();
            return;
        }
        bad_mask();
    }
}

// The mask from its start again (after a dynamic count: the saved mask put
// behind the current one); the line and p carry on.
void restart() {
    if (g.mask_saved) {
        if (g.mask.size() + g.saved_mask.size() > 1024) too_long();
        g.ix = g.mask.size();
        g.mask += g.saved_mask;
    } else {
        g.ix = 0;
    }
    scan();
}

// After an item: the same field while its repeat lasts, else the next one.
void next_field() {
    if (g.field != FIELD_NONE && g.field > MODE_SET_LINE && g.repeat > 1) {
        --g.repeat;
        return;
    }
    scan();
}

// Item mode 1: the value's text as a repeat count in place of the L9.
void dynamic_count(int64_t value) {
    if (value == 0) value = 1;
    if (!g.mask_saved) {
        g.saved_mask = g.mask;
        g.mask_saved = true;
    }
    char text[32];
    const int len = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    g.mask.replace(g.count_at, g.count_end - g.count_at, text, static_cast<size_t>(len));
    if (g.mask.size() > 1024) too_long();
    uPRTUSE_expand_count_at(g.mask, g.count_at, !g.group.empty());
    g.ix = g.count_at;
    scan();
}

// --- Numeric edits ------------------------------------------------------------

std::string magnitude_digits(int64_t v) {
    uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    std::string t;
    do {
        t.insert(t.begin(), static_cast<char>('0' + m % 10));
        m /= 10;
    } while (m);
    return t;
}

// The digits with the decimal character before the last d of them.
std::string decimal_insertion(int64_t v) {
    std::string t = magnitude_digits(v);
    if (g.d <= 0) return t;
    const size_t want = static_cast<size_t>(uCONFIG_dialect_sorvex() ? g.d : g.d + 1);
    if (t.size() < want) t.insert(0, want - t.size(), '0');
    t.insert(t.size() - static_cast<size_t>(g.d), 1, static_cast<char>(g.decimal));
    return t;
}

std::string justify(std::string t, int64_t w, bool right) {
    if (w <= 0) return std::string();
    const size_t width = static_cast<size_t>(w);
    if (t.size() > width) {
        t = t.substr(t.size() - width);
        t[0] = '*';
    } else if (right) {
        t.insert(0, width - t.size(), ' ');
    } else {
        t.append(width - t.size(), ' ');
    }
    return t;
}

void fill_spaces(std::string& t, size_t from, size_t to) {
    for (size_t i = from; i < to && i < t.size(); ++i)
        if (t[i] == ' ') t[i] = static_cast<char>(g.fill);
}

// D (and E, with its width): symbol in front, right-justified, filled.
std::string edit_d(int64_t v, int64_t width) {
    std::string t = decimal_insertion(v);
    if (g.symbol != ' ' && static_cast<int64_t>(t.size()) < width) t.insert(0, 1, static_cast<char>(g.symbol));
    t = justify(t, width, true);
    if (!t.empty()) fill_spaces(t, 0, t.size() - 1);
    return t;
}

std::string edit_f(int64_t v) {
    std::string t = justify(decimal_insertion(v), g.n, true);
    if (v < 0 && !t.empty()) {
        const size_t first = t.find_first_not_of(' ');
        if (first == 0 || first == std::string::npos) t[0] = '*';
        else t[first - 1] = '-';
    }
    if (uCONFIG_dialect_sorvex() && uCONFIG_settings().svx_pu_fill && !t.empty()) fill_spaces(t, 0, t.size() - 1);
    return t;
}

std::string edit_m_n(int64_t v, bool sign_after) {
    std::string t = decimal_insertion(v);
    if (v < 0) {
        if (sign_after) t += '-';
        else t.insert(0, 1, '-');
    }
    if (static_cast<int64_t>(t.size()) < g.n) t += static_cast<char>(g.symbol);
    t = justify(t, g.n, false);
    fill_spaces(t, 1, t.size());
    return t;
}

std::string edit_k(int64_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%o", static_cast<unsigned>(static_cast<uint64_t>(v) & 0xFFFFFFFFu));
    return justify(buf, g.n, true);
}

// Puts the edited text into the line at p, around the characters already
// there (literal insertion characters), then p + its length.
void merge(const std::string& t) {
    const int64_t len = static_cast<int64_t>(t.size());
    if (len == 0) return;
    if (g.p + len - 1 > kLine - 1) too_long();
    const int field = g.field;
    const bool sorvex = uCONFIG_dialect_sorvex();
    size_t first = 0;
    while (first < t.size() && (t[first] == ' ' || (g.fill_merge && static_cast<uint8_t>(t[first]) == g.fill))) ++first;
    int64_t s = len - static_cast<int64_t>(first);
    int64_t ti = len - 1;
    int64_t li = g.p + len - 1;
    for (int64_t step = 0; step < g.n && li >= 0; ++step) {
        const uint8_t c = ti >= 0 ? static_cast<uint8_t>(t[static_cast<size_t>(ti)]) : ' ';
        uint8_t& b = g.line[li];
        bool placed = true;
        if (c == ' ' && b == ' ') {
        } else if (step == 0 && field == 'E') {
            b = c;
        } else if (b == g.background || (b == ' ' && !is_digit(c))) {
            if (!(field == 'F' && c == ' ')) b = c;
        } else if (g.fsign && field == 'F' && c == '-' && b != g.background) {
            b = '-';
        } else if (c == g.symbol && (sorvex || g.fill_merge)) {
            b = c;
        } else {
            placed = false;
            if (s <= 0 && field != 'F') b = (g.fill_merge && field != 'K') ? g.fill : ' ';
        }
        --li;
        if (placed) {
            --ti;
            --s;
        }
    }
    const int64_t leftmost = li + 1;
    for (int64_t i = 0; i <= ti; ++i) {
        const uint8_t c = static_cast<uint8_t>(t[static_cast<size_t>(i)]);
        if (c != ' ' && c != g.fill && c != g.symbol) {
            if (leftmost >= 0 && leftmost < kLine) g.line[leftmost] = '*';
            break;
        }
    }
    g.untouched = false;
    g.p = static_cast<int>(g.p + len);
}

void edit_and_merge(int64_t v) {
    // Every edited text is as wide as its field: a field wider than the line
    // cannot fit, whatever the position.
    if (g.n > kLine) too_long();
    const int start = g.p;
    switch (g.field) {
    case 'D':
        merge(edit_d(v, g.n));
        if (v < 0 && g.n > 0) {
            uint8_t& b = g.line[start];
            b = (b == ' ' || b == g.fill) ? '-' : '*';
        }
        return;
    case 'E':
        if (g.n <= 0) return;
        merge(edit_d(v, g.n - 1) + (v < 0 ? '-' : ' '));
        return;
    case 'F': merge(edit_f(v)); return;
    case 'K': merge(edit_k(v)); return;
    case 'M': merge(edit_m_n(v, false)); return;
    case 'N': merge(edit_m_n(v, true)); return;
    default: bad_mask();
    }
}

// The options that hold for one numeric item only.
void after_number() {
    g.fill = ' ';
    g.decimal = '.';
    g.blank_zero = false;
    if (!uCONFIG_dialect_sorvex() && !g.relaxed) g.symbol = ' ';
}

// No field current: the mask again from its start when some field has
// formatted an item; false when there is still none.
bool field_for_item() {
    if (g.field != FIELD_NONE) return true;
    if (!g.field_used) return false;
    restart();
    return g.field != FIELD_NONE;
}

// Item mode 2: the string receives the line.
void take_line(const uint8_t* data, int32_t length) {
    int32_t n = std::min(length, kLine);
    if (uCONFIG_dialect_sorvex()) {
        n = std::min(n, g.p);
        g.p = 0;
    }
    // Only a variable's bytes are written; a literal or scratch text is not ours to change.
    const StringOperand& s = uENGINE_regs.s1;
    if (data && n > 0 && s.data == data && s.kind != STR_TEMPORARY && s.variable >= 0)
        std::memmove(const_cast<uint8_t*>(data), g.line, static_cast<size_t>(n));
    if (g.untouched) g.taken = true;
}

void start(const uint8_t* mask, int32_t length, bool relaxed) {
    read_settings_once();
    g.relaxed = relaxed || uCONFIG_dialect_b32();
    g.fill_merge = uSTMA_flag(7) != 0;
    g.mask = uPRTUSE_prepare_mask(mask, length, g.group);
    g.ix = 0;
    g.saved_mask.clear();
    g.mask_saved = false;
    std::memset(g.line, ' ', sizeof g.line);
    g.p = g.saved_p = 0;
    g.end_char = '\n';
    g.symbol = g.background = g.fill = ' ';
    g.blank_zero = false;
    g.untouched = true;
    g.taken = false;
    g.field_used = false;
    g.option_behind = false;
    g.field = FIELD_NONE;
    uPRINT_set_using(true);
    scan();
}

}  // namespace

void uPRTUSE_start() {
    const StringOperand& s = uENGINE_regs.s1;
    start(s.data, s.data ? s.length : 0, false);
}

void uPRTUSE_begin(const uint8_t* mask, int32_t length, bool relaxed) { start(mask, length, relaxed); }

void uPRTUSE_number_item(int64_t value) {
    if (!field_for_item()) return;
    if (g.field == MODE_COUNT) {
        dynamic_count(value);
        return;
    }
    if (g.field == 'A' || g.field == 'R' || g.field == 'S' || g.field == MODE_TAKE_LINE || g.field == MODE_SET_LINE)
        bad_mask();
    g.saved_p = g.p;
    if (g.blank_zero && value == 0) {
        if (g.p + g.n > kLine) too_long();
        for (int64_t i = 0; i < g.n; ++i) store(g.p + static_cast<int>(i), ' ');
        g.p = static_cast<int>(g.p + g.n);
    } else {
        edit_and_merge(value);
    }
    after_number();
    g.field_used = true;
    next_field();
}

void uPRTUSE_string_item(const uint8_t* data, int32_t length) {
    if (length < 0) length = 0;
    if (!field_for_item()) {
        if (g.taken) {
            take_line(data, length);
            g.taken = false;
        }
        return;
    }
    switch (g.field) {
    case MODE_COUNT: bad_mask();
    case MODE_TAKE_LINE: take_line(data, length); next_field(); return;
    case MODE_SET_LINE:
        std::memset(g.line, ' ', sizeof g.line);
        if (length > 0) std::memcpy(g.line, data, static_cast<size_t>(std::min(length, kLine)));
        g.untouched = false;
        next_field();
        return;
    case 'A': case 'R': case 'S': break;
    default: bad_mask();
    }
    g.saved_p = g.p;
    const int64_t n = g.n;
    int64_t from = 0, count = std::min<int64_t>(length, n), pad = 0;
    if (g.field == 'A') pad = n - count;
    if (g.field == 'R') {
        if (length > n) from = length - n;
        pad = n - count;
    }
    auto put = [](uint8_t c) {
        store(g.p, c == 0 ? ' ' : c);
        ++g.p;
    };
    if (g.field == 'R')
        for (int64_t i = 0; i < pad; ++i) put(' ');
    for (int64_t i = 0; i < count; ++i) put(data[from + i]);
    if (g.field == 'A')
        for (int64_t i = 0; i < pad; ++i) put(' ');
    g.field_used = true;
    next_field();
}

void uPRTUSE_end_line() {
    if (g.field != MODE_COUNT) scan();
    int end = g.end_char;
    if (!g.untouched && !g.taken) {
        int n = g.p;
        const void* nul = std::memchr(g.line, 0, static_cast<size_t>(n));
        if (nul) {
            n = static_cast<int>(static_cast<const uint8_t*>(nul) - g.line);
            end = -1;
        }
        if (uPRINT_capturing()) uPRINT_capture_bytes(g.line, n);
        else uPRINT_write_buffer(g.line, n);
    }
    if (uPRINT_capturing()) end = -1;   // the captured text has no end character
    if (end > 0) uPRINT_channel_char(end);
    else if (end == 0 && uPRINT_current_channel() == CHANNEL_TERMINAL) uPRINT_continue_line();
    else if (end == 0 && uCONFIG_settings().usi) uPRINT_channel_char(0);
    g.saved_mask.clear();
    g.mask_saved = false;
    g.field = FIELD_NONE;
}

void uPRTUSE_read_group() {
    g.settings_read = true;
    const char* v = uGENV_ov_getenv("BBGROUP");
    g.group = v ? std::string(v).substr(0, 80) : std::string();
}

void uPRTUSE_read_fsign() {
    g.settings_read = true;
    g.fsign = uCONFIG_is_Y("BBFSIGN");
}

int uPRTUSE_position() { return g.p; }

std::string uPRTUSE_right_justify(const std::string& text, int64_t width) { return justify(text, width, true); }
