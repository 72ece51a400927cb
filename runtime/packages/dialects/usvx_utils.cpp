// uSVX, settings and utilities: the settings subroutines of both packages as
// adapters onto the STMA settings, the utilities (SCREEN_INFO, the Julian day
// conversions, SETCRAM, TRANSLATE, GETACCT, GETPROG), the mapping package's
// CONVERT, FORCERR and STRMATCH, the function keywords IASC, ICHR$, T_ERM$ and
// XOR, and INCLUDE at line entry. Calls the STMA settings, the radix-40
// packing, the message texts, the engine's registers and the CALL arguments.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "basic_errors.h"
#include "bytes.h"
#include "engine.h"
#include "kelm_control.h"
#include "u64inc.h"
#include "ucallnew.h"
#include "uconfig.h"
#include "ucrm.h"
#include "uengine.h"
#include "uexcep2_text.h"
#include "ugenv_ov.h"
#include "unst.h"
#include "ustma.h"
#include "ustrfn.h"
#include "untinput.h"
#include "usvx.h"
#include "uvman.h"
#include "scr.h"
#include "sm.h"
#include "win.h"

namespace {

constexpr int kScreenInfo = 530;
constexpr int kTermTextBytes = 80;

// STMA 5/6/7 flag selectors, 3/4 input settings, 1/2 program values, 8 stacks.
enum Flag : int { FLAG_ECHO_OFF = 0, FLAG_LOWER = 1, FLAG_CONTROL = 2, FLAG_IKEYS_OFF = 5, FLAG_FILL = 7 };

void put(int i, int64_t v) { uCALLnew_set_number64(i, v); }
int64_t first() { return uCALLnew_arg_number64(1); }

void set_flag(int selector, bool on) {
    if (on) uSTMA_set_flag(selector);
    else uSTMA_clear_flag(selector);
}

void write_text(int i, const std::string& t) { uCALLnew_write_string(i, t.data(), static_cast<int32_t>(t.size())); }

// FROMJULIAN (day number, month, day, year variables), TOJULIAN (day-number
// variable, month, day, year).
void from_julian() {
    uCALLnew_check_args("EENNN");
    int32_t y = 0, m = 0, d = 0;
    uSTMA_day_to_date(first(), &y, &m, &d);
    put(2, m);
    put(3, d);
    put(4, y);
}

void to_julian() {
    uCALLnew_check_args("ENEEE");
    const int64_t day = uSTMA_date_to_day_number(uCALLnew_arg_int32(4, 0), uCALLnew_arg_int32(2, 0),
                                                 uCALLnew_arg_int32(3, 0));
    put(1, day);
}

// TRANSLATE (text variable, type).
void translate() {
    uCALLnew_check_args("ESE");
    uCALLnew_arg_string_var(1);
    std::string t = uCALLnew_arg_text(1);
    uSTMA_convert(uCALLnew_arg_int32(2, -1), reinterpret_cast<uint8_t*>(t.data()), static_cast<int32_t>(t.size()));
    std::memcpy(uCALLnew_arg_string(1), t.data(), t.size());
}

void getprog() {
    uCALLnew_check_args("ES");
    const int32_t room = uCALLnew_arg_string_var(1);
    std::string t = uSTMA_text(2, room);
    if (uSVX_mode() && t.size() < 12) t.resize(std::min<size_t>(12, static_cast<size_t>(room)), ' ');
    write_text(1, t);
}

}  // namespace

namespace {

// SCREEN_BOX result, (unused), top, left, bottom, right: the WINDOWS package's
// box in the current window; its status into the result.
void screen_box() {
    uCALLnew_check_args("ENEEEEE");
    auto at = [](int i) { return static_cast<int>(uCALLnew_arg_int32(i, 0)); };
    const int result = win_box(at(3), at(4), at(5), at(6), 0);
    scr_place_cursor();
    sm_flush();
    put(1, win_status_of(result));
}

}  // namespace

bool uSVX_run_utility(int f) {
    switch (f) {
    case 89: return true;   // INCLUDE acts at line entry
    case 91:
        uCALLnew_check_args("EN");
        put(1, kScreenInfo);
        return true;
    case 88: screen_box(); return true;
    case 92: from_julian(); return true;
    case 93: to_julian(); return true;
    case 94: set_flag(FLAG_IKEYS_OFF, false); return true;   // YESIKEY
    case 99: set_flag(FLAG_IKEYS_OFF, true); return true;    // NOTIKEY
    case 95: uSTMA_set_input_setting(6, first()); return true;
    case 96: uSTMA_set_input_setting(7, first()); return true;
    case 97: uSTMA_clear_stacks(4); return true;              // CLEARINP
    case 100: uSTMA_clear_stacks(3); return true;             // RESETIKEY
    case 115: uSTMA_clear_stacks(0); return true;             // RSTACKS
    case 101: uSTMA_set_program_value(1, first()); return true;
    case 109: uSTMA_set_program_value(2, first()); return true;
    case 110: uSTMA_set_program_value(3, first()); return true;
    case 112: put(1, uSTMA_program_value(1)); return true;
    case 113: put(1, uSTMA_program_value(2)); return true;
    case 114: put(1, uSTMA_program_value(3)); return true;
    case 105: uSTMA_set_input_setting(4, first()); return true;
    case 106: uSTMA_set_input_setting(5, first()); return true;
    case 107: uSTMA_set_input_setting(16, first()); return true;   // SETUNPEND3, SETUNPEND4: COMM 2 and 3
    case 108: uSTMA_set_input_setting(17, first()); return true;
    case 98: getprog(); return true;
    case 111:
        uCALLnew_check_args("ES");
        write_text(1, uSTMA_text(0, uCALLnew_arg_string_var(1)));
        return true;
    case 102: {
        uCALLnew_check_args("EX");
        const std::string t = uCALLnew_arg_text(1);
        uCRM_set_specials(reinterpret_cast<const uint8_t*>(t.data()), static_cast<int32_t>(t.size()));
        return true;
    }
    case 116: translate(); return true;
    case 117: set_flag(FLAG_ECHO_OFF, true); return true;
    case 118: set_flag(FLAG_ECHO_OFF, false); return true;
    default: return false;
    }
}

void uSVX_ma_run(int f) {
    switch (f) {
    case 0: set_flag(FLAG_CONTROL, true); return;
    case 19: set_flag(FLAG_CONTROL, false); return;
    case 33: put(1, uSTMA_flag(FLAG_CONTROL)); return;
    case 1: {
        // CONVERT (text variable, table): byte b becomes table byte b + 1, or the
        // table's last byte; an empty table changes nothing.
        uCALLnew_check_args("ESX");
        const std::string table = uCALLnew_arg_text(2);
        if (table.empty()) return;
        uCALLnew_arg_string_var(1);
        std::string t = uCALLnew_arg_text(1);
        for (char& c : t) {
            const size_t b = static_cast<unsigned char>(c);
            c = b < table.size() ? table[b] : table.back();
        }
        std::memcpy(uCALLnew_arg_string(1), t.data(), t.size());
        return;
    }
    case 2: uEXCEP_raise_error(uCALLnew_arg_int32(1, ERR_37_BAD_CALL));
    case 3: put(1, uSTMA_input_setting(3)); return;
    case 22: uSTMA_set_input_setting(3, first()); return;
    case 4: put(1, uSTMA_input_setting(6)); return;
    case 5: put(1, uSTMA_input_setting(7)); return;
    case 6: put(1, uSTMA_input_setting(10)); return;
    case 24: uSTMA_set_input_setting(10, first()); return;
    case 7: put(1, uSTMA_input_setting(1)); return;
    case 25: uSTMA_set_input_setting(1, first()); return;
    case 8: put(1, uSTMA_input_setting(19)); return;
    case 26: uSTMA_set_input_setting(19, first()); return;
    case 9: {
        uCALLnew_check_args("ES");
        std::string q = uSTMA_output_device();
        if (q.empty()) {
            const char* dev = uGENV_ov_getenv("BBOUTDEV");
            q = dev && *dev ? dev : "@LPT";
        }
        if (q.size() > 20) q.resize(20);
        write_text(1, q);
        return;
    }
    case 27: {
        std::string q = uCALLnew_arg_text(1);
        if (q.size() > 20) q.resize(20);
        uSTMA_set_output_device(q);
        return;
    }
    case 10: put(1, uSTMA_input_setting(11)); return;
    case 28: uSTMA_set_input_setting(11, first()); return;
    case 11: put(1, uSTMA_input_setting(18)); return;
    case 29: uSTMA_set_input_setting(18, first()); return;
    case 12: put(1, uSTMA_input_setting(9)); return;
    case 30: uSTMA_set_input_setting(9, first()); return;
    case 13: put(1, uSTMA_program_value(0)); return;
    case 31: uSTMA_set_program_value(0, first()); return;
    case 14: put(1, uSTMA_input_setting(4)); return;
    case 15: put(1, uSTMA_input_setting(5)); return;
    case 16: put(1, uSTMA_input_setting(16)); return;
    case 17: put(1, uSTMA_input_setting(17)); return;
    case 18: set_flag(FLAG_LOWER, true); return;
    case 38: set_flag(FLAG_LOWER, false); return;
    case 32: put(1, uSTMA_flag(FLAG_LOWER)); return;
    case 20: set_flag(FLAG_FILL, false); return;
    case 23: set_flag(FLAG_FILL, true); return;
    case 35: put(1, uSTMA_flag(FLAG_FILL)); return;
    case 21: uSTMA_clear_stacks(2); return;
    case 39: uSTMA_clear_stacks(1); return;
    case 34: put(1, uSTMA_flag(FLAG_ECHO_OFF)); return;
    case 36: put(1, uSTMA_flag(FLAG_IKEYS_OFF)); return;
    case 37: {
        uCALLnew_check_args("EXXN");
        const std::string p = uCALLnew_arg_text(1), t = uCALLnew_arg_text(2);
        put(3, uSTMA_match(reinterpret_cast<const uint8_t*>(p.data()), static_cast<int32_t>(p.size()),
                           reinterpret_cast<const uint8_t*>(t.data()), static_cast<int32_t>(t.size()))
                   ? 1
                   : 0);
        return;
    }
    default: uEXCEP_raise_error(ERR_37_BAD_CALL);
    }
}

// ---- Function keywords ------------------------------------------------------------------------

void uSVX_keyword(int f) {
    EngineRegisters& R = uENGINE_registers();
    const int precision = u64inC_precision().precision;
    switch (f) {
    case 80: {
        // The string's last bytes, up to the precision, as a signed big-endian number.
        const int32_t n = std::min<int32_t>(R.s1.length, precision);
        const uint8_t* p = R.s1.data + (R.s1.length - n);
        uint64_t v = 0;
        for (int32_t i = 0; i < n; ++i) v = (v << 8) | p[i];
        if (n > 0 && n < 8 && (p[0] & 0x80)) v |= ~uint64_t{0} << (8 * n);
        R.a = static_cast<NumericValue>(v);
        return;
    }
    case 81:
    case 82: {
        int64_t len = f == 81 ? 1 : R.b;
        if (len < 1) len = 1;
        if (len > precision) len = precision;
        const NumericValue v = R.a;
        if (!uCONFIG_is_N("BBWRITECHK") && len < 8) {
            const int64_t top = int64_t{1} << (8 * len);
            if (v >= top || v < -(top / 2)) uEXCEP_raise_error(ERR_16_NUMERIC_OVERFLOW);
        }
        uint8_t img[8];
        store_be64(img, static_cast<uint64_t>(v));
        uENGINE_put_string_piece(img + 8 - len, static_cast<int32_t>(len));
        return;
    }
    case 83:
    case 84: {
        char buf[501] = {};
        const int32_t number = static_cast<int32_t>(numeric_low_word(R.a));
        int32_t n = uexcep2_error_text_length(number, buf, sizeof buf);
        if (n < 0) n = 0;
        if (n > kTermTextBytes) n = kTermTextBytes;
        uint8_t text[kTermTextBytes];
        std::memset(text, ' ', sizeof text);
        std::memcpy(text, buf, static_cast<size_t>(n));
        int32_t length = kTermTextBytes;
        uENGINE_trim_record_field(f == 83 ? 0 : 1, text, &length, false);
        uENGINE_put_string_piece(text, length);
        return;
    }
    case 85: R.a = R.a ^ R.b; return;
    default: uEXCEP_raise_error(ERR_9054_NOT_SUPPORTED);
    }
}

// ---- INCLUDE at line entry ----------------------------------------------------------------------

bool uSVX_include_line(char* line, int size, int32_t number, int (*open_level)(const char* name)) {
    std::string text = line;
    // The first word after the first blank behind the first I, without trailing ':'.
    size_t at = text.find_first_of("Ii");
    std::string name;
    if (at != std::string::npos) {
        at = text.find(' ', at);
        if (at != std::string::npos) {
            at = text.find_first_not_of(' ', at);
            if (at != std::string::npos) {
                const size_t end = text.find(' ', at);
                name = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
                while (!name.empty() && name.back() == ':') name.pop_back();
            }
        }
    }
    auto not_found = [&] {
        uNT_printf_crlf("INCLUDE, file not found (%s)\n", name.c_str());
        uEXCEP_raise_error(ERR_NEG150_INCLUDE_NOT_FOUND);
    };
    if (name.empty()) not_found();
    const int opened = open_level(name.c_str());
    if (opened == 0) {
        uNT_printf_crlf("INCLUDE, too many nested levels.\n");
        uEXCEP_raise_error(95);
    }
    if (opened < 0) not_found();
    if (number > 0) std::snprintf(line, static_cast<size_t>(size), "%d rem INCLUDE %s", number, name.c_str());
    else std::snprintf(line, static_cast<size_t>(size), "rem INCLUDE %s", name.c_str());
    return true;
}

// ---- Program revision (@REV) ------------------------------------------------------------------

namespace {

constexpr const char* kRevisionNames[3] = {"#REV1", "#REV2", "#REV3"};

struct RevisionState {
    bool kept = false;
    bool present[3] = {};
    int64_t value[3] = {};
};
RevisionState rev;

void set_revision(int k, int64_t v) {
    const int index = uNST_define(kRevisionNames[k], 5);
    if (index >= 0 && uNST_element_count(index) <= 0) uVMAN_put(uNST_value_index(index), v);
}

// The value of #REVk, false when the program has no such scalar.
bool revision(int k, int64_t* v) {
    const int index = uNST_find(kRevisionNames[k]);
    if (index < 0 || uNST_element_count(index) > 0) return false;
    *v = uVMAN_get(uNST_value_index(index));
    return true;
}

}  // namespace

bool uSVX_rev_statement(const char* text, int length) {
    std::string t(text, static_cast<size_t>(std::max(length, 0)));
    size_t at = t.find_first_not_of(' ');
    while (at < t.size() && std::isdigit(static_cast<unsigned char>(t[at]))) ++at;   // the line number
    at = t.find_first_not_of(' ', at);
    static constexpr char kWord[] = "@REV";
    if (at == std::string::npos || t.size() - at < 4) return false;
    for (size_t i = 0; i < 4; ++i)
        if (std::toupper(static_cast<unsigned char>(t[at + i])) != kWord[i]) return false;
    // The argument may stand in parentheses (the translation has already
    // checked the ")").
    at = t.find_first_not_of(' ', at + 4);
    if (at != std::string::npos && t[at] == '(') at = t.find_first_not_of(' ', at + 1);
    if (at == std::string::npos || t[at] != '"') return false;
    const size_t close = t.find('"', at + 1);
    if (close == std::string::npos) UNITRAN_translation_error(ERR_2_SYNTAX);
    // "%d,%d,%d": two or three numbers 0 to 255.
    const std::string body = t.substr(at + 1, close - at - 1);
    int64_t v[3] = {};
    int count = 0;
    size_t p = 0;
    for (;;) {
        size_t digits = 0;
        int64_t n = 0;
        while (p < body.size() && std::isdigit(static_cast<unsigned char>(body[p])) && digits < 4) {
            n = n * 10 + (body[p++] - '0');
            ++digits;
        }
        if (digits == 0 || n > 255 || count == 3) UNITRAN_translation_error(ERR_2_SYNTAX);
        v[count++] = n;
        if (p == body.size()) break;
        if (body[p++] != ',') UNITRAN_translation_error(ERR_2_SYNTAX);
    }
    if (count < 2) UNITRAN_translation_error(ERR_2_SYNTAX);
    for (int k = 0; k < count; ++k) set_revision(k, v[k]);
    return true;
}

void uSVX_revision_bytes(uint8_t out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0;
    int64_t v[3] = {-1, -1, -1};
    if (!uSVX_mode() || !revision(0, &v[0])) return;
    revision(1, &v[1]);
    const bool third = revision(2, &v[2]);
    out[0] = third ? 2 : 1;
    for (int k = 0; k < (third ? 3 : 2); ++k) out[k + 1] = static_cast<uint8_t>(v[k] & 0xff);
}

void uSVX_set_revision(const uint8_t bytes[4]) {
    if (!uSVX_mode() || (bytes[0] != 1 && bytes[0] != 2)) return;
    for (int k = 0; k < bytes[0] + 1; ++k) set_revision(k, bytes[k + 1]);
}

void uSVX_keep_revision(int give_back) {
    if (!give_back) {
        rev = RevisionState{};
        if (!uSVX_mode()) return;
        rev.kept = true;
        for (int k = 0; k < 3; ++k) rev.present[k] = revision(k, &rev.value[k]);
        return;
    }
    if (!rev.kept) return;
    for (int k = 0; k < 3; ++k)
        if (rev.present[k]) set_revision(k, rev.value[k]);
    rev = RevisionState{};
}
