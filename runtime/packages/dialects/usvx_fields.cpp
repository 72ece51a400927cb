// uSVX, field table and formats: owns the field table of the current program
// (12-byte entries numbered from 1) and the row offset, the "@" subroutines
// that define fields and move their bytes between records, variables and the
// screen, the shown forms and stores of each field type, and QEDIT. Calls the
// CALL argument interface, the string and numeric name tables, the radix-40
// packing, the date conversion, the terminal's cursor and output.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "basic_errors.h"
#include "bytes.h"
#include "kelm_control.h"
#include "u64inc.h"
#include "ucallnew.h"
#include "uconfig.h"
#include "ucrm.h"
#include "unst.h"
#include "usst.h"
#include "ustma.h"
#include "ustring.h"
#include "usvx.h"
#include "uvman.h"
#include "scr.h"
#include "uunix_out.h"

namespace {

constexpr int kEntry = 12;
constexpr int kPublic = 9;
constexpr int kTableForm = 10;
constexpr uint8_t kShowThroughDisplay = 0x02;
constexpr uint8_t kSkipOutput = 0x08;
constexpr uint8_t kTypeOption = 0x20;
constexpr uint8_t kSigned = 0x80;

constexpr int kParkingSlots = 20;

struct FieldTable {
    std::vector<uint8_t> table;   // count x 12 bytes
    int count = 0;
};

struct FieldState : FieldTable {
    int row_offset = 0;
    FieldTable parked[kParkingSlots];   // by program level
};
FieldState fs;

uint8_t* entry(int n) { return fs.table.data() + (n - 1) * kEntry; }
int position_of(const uint8_t* e) { return load_be16(e + 1); }

void set_field_number(int n) {
    const int index = uNST_find("#FIELD");
    if (index >= 0 && uNST_element_count(index) <= 0) uVMAN_put(uNST_value_index(index), n);
}

void check_field(int n) {
    if (n < 1 || n > fs.count) uSVX_fail(86);
}

int year_digits() {
    const int w = uCONFIG_settings().input_year_width;
    if (uCONFIG_is_set("BBATINPYR")) return w >= 2 && w <= 4 ? w : 4;
    return (uCONFIG_settings().date_flags & 0x10) ? 2 : 3;
}

int precision_bytes() { return u64inC_precision().precision; }

// Shown width of a field on the screen (@BLANK).
int shown_width(const uint8_t* e) {
    switch (e[0]) {
    case 'N': return e[5] / 10;
    case 'C': return e[3] / 2 * 3;
    case 'J': return ((e[8] & kTypeOption) ? 6 : 4) + year_digits();
    default: return e[3];
    }
}

// The option string variable of an 'O' field, checked before use.
bool option_text(const uint8_t* e, std::string* out) {
    const int v = load_be16(e + 9);
    if (v < 0 || v >= uSST_var_count() || uSST_var_dim(v) <= 0) return false;
    *out = std::string(reinterpret_cast<const char*>(uSTRING_data(v)), static_cast<size_t>(uSST_var_length(v)));
    return true;
}

std::string format_number(const uint8_t* bytes, int length, int code, uint8_t flags) {
    const bool is_signed = (flags & kSigned) || length > 3;
    uint64_t u = 0;
    for (int i = 0; i < length; ++i) u = (u << 8) | bytes[i];
    if (is_signed && length > 0 && length < 8 && (bytes[0] & 0x80)) u |= ~uint64_t{0} << (8 * length);
    const int64_t v = static_cast<int64_t>(u);
    const bool negative = v < 0;
    std::string digits = std::to_string(numeric_magnitude(v));
    const int d = code % 10, width = code / 10;
    while (static_cast<int>(digits.size()) < d + 1) digits.insert(0, "0");
    std::string integer = digits.substr(0, digits.size() - static_cast<size_t>(d));
    const std::string decimals = digits.substr(digits.size() - static_cast<size_t>(d));
    if (flags & kTypeOption) {
        // Separators between groups of three while the integer part stays
        // shorter than the field width less the decimals and the point.
        const int room = width - d - (d > 0 ? 1 : 0) - (negative ? 1 : 0);
        for (int at = static_cast<int>(integer.size()) - 3; at > 0; at -= 3) {
            if (static_cast<int>(integer.size()) + 1 > room) break;
            integer.insert(static_cast<size_t>(at), ",");
        }
    }
    std::string text = (negative ? "-" : "") + integer + (d > 0 ? "." + decimals : "");
    const size_t zero_point = text.find("0.");
    if (zero_point == (negative ? 1u : 0u)) text[zero_point] = ' ';
    if (static_cast<int>(text.size()) > width) {
        text = text.substr(text.size() - static_cast<size_t>(width));
        if (!text.empty()) text[0] = '*';
    } else {
        text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
    }
    return text;
}

}  // namespace

// ---- Formats and stores ----------------------------------------------------------------

std::string uSVX_format_field(const uint8_t* bytes, int length, const uint8_t* e, int mode) {
    switch (e[0]) {
    case 'A': return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    case 'C': {
        std::string out(static_cast<size_t>(length / 2 * 3), ' ');
        const int32_t n = uCRM_unpack_text(reinterpret_cast<uint8_t*>(out.data()), static_cast<int32_t>(out.size()),
                                           bytes, length / 2 * 2);
        out.resize(static_cast<size_t>(std::max(n, 0)));
        return out;
    }
    case 'J': {
        int64_t day = 0;
        for (int i = 0; i < length; ++i) day = (day << 8) | bytes[i];
        if (length == 4 && (bytes[0] & 0x80)) day = static_cast<int32_t>(static_cast<uint32_t>(day));
        const uint32_t flags = uCONFIG_settings().date_flags;
        int32_t y = 0, m = 0, d = 0;
        if (day > 0 || (day < 0 && !(flags & 0x0C00))) uSTMA_day_to_date(day < 0 ? -day : day, &y, &m, &d);
        const int yd = year_digits();
        int64_t year = y;
        int64_t cut = 1;
        for (int i = 0; i < yd; ++i) cut *= 10;
        year %= cut;
        char buf[40];
        if (e[8] & kTypeOption)
            std::snprintf(buf, sizeof buf, "%02d/%02d/%0*lld", m, d, yd, static_cast<long long>(year));
        else
            std::snprintf(buf, sizeof buf, "%02d%02d%0*lld", m, d, yd, static_cast<long long>(year));
        return buf;
    }
    case 'N':
        if (mode == 0) return {};
        return format_number(bytes, length, e[5], e[8]);
    case 'O': {
        const int width = e[5];
        std::string text;
        std::string options;
        if (e[8] & kTypeOption) {
            text.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(std::min(length, width)));
        } else if (option_text(e, &options) && options.size() >= 2) {
            // Bounded by the option string's length, whatever its count byte says.
            const size_t step = static_cast<size_t>(width + length);
            const size_t count = static_cast<uint8_t>(options[0]);
            for (size_t k = 0; k < count && step > 0 && 2 + (k + 1) * step <= options.size(); ++k) {
                const size_t at = 2 + k * step;
                if (k == 0) text = options.substr(at, static_cast<size_t>(width));
                if (std::memcmp(options.data() + at + static_cast<size_t>(width), bytes, static_cast<size_t>(length)) == 0) {
                    text = options.substr(at, static_cast<size_t>(width));
                    break;
                }
            }
        }
        text.resize(static_cast<size_t>(width), ' ');
        return text;
    }
    default: return {};
    }
}

int uSVX_store_field(const std::string& text, uint8_t* out, int length, const uint8_t* e) {
    switch (e[0]) {
    case 'A':
    case 'O': {
        std::memset(out, ' ', static_cast<size_t>(length));
        std::memcpy(out, text.data(), std::min(text.size(), static_cast<size_t>(length)));
        return 0;
    }
    case 'C': {
        std::string t = text;
        t.resize(static_cast<size_t>(length / 2 * 3), ' ');
        std::memset(out, 0, static_cast<size_t>(length));
        uCRM_pack_text(out, length, reinterpret_cast<const uint8_t*>(t.data()), static_cast<int32_t>(t.size()));
        return 0;
    }
    case 'J': {
        const int yd = year_digits();
        std::string digits;
        for (const char c : text)
            if (c >= '0' && c <= '9' && static_cast<int>(digits.size()) < yd + 4) digits += c;
        int64_t day = 0;
        if (static_cast<int>(digits.size()) > yd + 2) {
            const size_t month_digits = digits.size() - 2 - static_cast<size_t>(yd) > 0 ? digits.size() - 2 - yd : 1;
            const int m = std::atoi(digits.substr(0, month_digits).c_str());
            const int d = std::atoi(digits.substr(month_digits, 2).c_str());
            const int y = std::atoi(digits.substr(month_digits + 2).c_str());
            day = uSTMA_date_to_day_number(y, m, d);
        }
        for (int i = length - 1; i >= 0; --i, day >>= 8) out[i] = static_cast<uint8_t>(day);
        return 0;
    }
    case 'N': {
        bool negative = false, point = false;
        std::string integer, decimals;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '-' && integer.empty() && decimals.empty() && !negative) negative = true;
            else if (c == ' ' || c == ',') continue;
            else if (c == '.' && !point) point = true;
            else if (c >= '0' && c <= '9') (point ? decimals : integer) += c;
            else return -1;
        }
        const size_t d = static_cast<size_t>(e[5] % 10);
        decimals.resize(d, '0');
        const std::string all = integer + decimals;
        uint64_t v = 0;
        for (const char c : all) v = v * 10 + static_cast<uint64_t>(c - '0');
        if (negative) v = uint64_t{0} - v;
        uint8_t img[8];
        store_be64(img, v);
        std::memcpy(out, img + 8 - std::min(length, 8), static_cast<size_t>(std::min(length, 8)));
        return 0;
    }
    default: return 1;
    }
}

// ---- The subroutines ------------------------------------------------------------------------

namespace {

int arg_int(int i) { return uCALLnew_arg_int32(i, -1); }

// The field's bytes in a record of record_length bytes: 83 or 84 when they are not there.
void check_in_record(const uint8_t* e, int record_length, int beyond_error) {
    const int pos = position_of(e);
    if (pos < 1 || e[3] == 0) uSVX_fail(83);
    if (pos - 1 + e[3] > record_length) uSVX_fail(beyond_error);
}

void check_number_rule(int length, int code) {
    if (length > precision_bytes() || code / 10 < code % 10) uSVX_fail(85);
}

void dim() {
    uCALLnew_check_args("EE");
    if (!fs.table.empty()) return;
    const NumericValue n = uCALLnew_arg_number64(1);
    if (n < 1 || n > 65535) {
        uCALLnew_trace_message(9850);
        return;
    }
    fs.count = static_cast<int>(n);
    fs.table.assign(static_cast<size_t>(fs.count) * kEntry, 0);
}

void setfd() {
    uCALLnew_check_args("EEXEEE");
    const int n = arg_int(1);
    const std::string type = uCALLnew_arg_text(2);
    if (type.empty()) uSVX_fail(85);
    const char t = type[0];
    const int pos = arg_int(3), length = arg_int(4), code = arg_int(5);
    int option = 0;
    if (t == 'N') check_number_rule(length, code);
    else if (t == 'O') {
        if (uCALLnew_arg_count() < 6 || code >= 129) uSVX_fail(85);
        option = uCALLnew_arg_reference(6);
    } else if (t != 'A' && t != 'C' && t != 'J') {
        uSVX_fail(85);
    }
    check_field(n);
    if (pos < 0 || pos > 0xFFFF || length < 0 || length > 255 || code < 0 || code > 255) uSVX_fail(85);
    uint8_t* e = entry(n);
    e[0] = static_cast<uint8_t>(t);
    store_be16(e + 1, static_cast<uint16_t>(pos));
    e[3] = static_cast<uint8_t>(length);
    e[5] = static_cast<uint8_t>(code);
    store_be16(e + 9, static_cast<uint16_t>(option));
    set_field_number(n);
}

void setsd() {
    uCALLnew_check_args("EEEEE");
    const int n = arg_int(1);
    check_field(n);
    uint8_t* e = entry(n);
    e[6] = static_cast<uint8_t>(arg_int(2));
    e[7] = static_cast<uint8_t>(arg_int(3));
    e[8] = static_cast<uint8_t>(arg_int(4));
    set_field_number(n);
}

void set() {
    uCALLnew_check_args("EEX");
    const int n = arg_int(1);
    check_field(n);
    const std::string form = uCALLnew_arg_text(2);
    if (form.size() < kPublic) uSVX_fail(84);
    const uint8_t* f = reinterpret_cast<const uint8_t*>(form.data());
    const char t = static_cast<char>(f[0]);
    if ((t != 'A' && t != 'C' && t != 'J' && t != 'N' && t != 'O') || load_be16(f + 1) == 0 || f[3] == 0) uSVX_fail(85);
    if (t == 'N') check_number_rule(f[3], f[5]);
    int option = load_be16(f + 1);
    if (t == 'O') {
        if (uCALLnew_arg_count() < 3) uSVX_fail(85);
        option = uCALLnew_arg_reference(3);
    }
    uint8_t* e = entry(n);
    std::memcpy(e, f, kPublic);
    store_be16(e + 9, static_cast<uint16_t>(option));
    set_field_number(n);
}

void get() {
    uCALLnew_check_args("EES");
    const int n = arg_int(1);
    check_field(n);
    if (uCALLnew_arg_string_var(2) < kPublic) uSVX_fail(82);
    uCALLnew_write_string(2, entry(n), kPublic);
    set_field_number(n);
}

void table_copy(bool out) {
    uCALLnew_check_args(out ? "EEES" : "EEEX");
    const int first = arg_int(1), count = arg_int(2);
    if (first < 1 || count < 0 || first + count - 1 > fs.count) uSVX_fail(86);
    if (out) {
        if (uCALLnew_arg_string_var(3) < count * kTableForm) uSVX_fail(82);
        std::string t;
        for (int k = 0; k < count; ++k) t.append(reinterpret_cast<const char*>(entry(first + k)), kTableForm);
        uCALLnew_write_string(3, t.data(), static_cast<int32_t>(t.size()));
        return;
    }
    const std::string t = uCALLnew_arg_text(3);
    if (static_cast<int>(t.size()) < count * kTableForm) uSVX_fail(82);
    for (int k = 0; k < count; ++k) std::memcpy(entry(first + k), t.data() + k * kTableForm, kTableForm);
}

void show(const uint8_t* e, const std::string& text) {
    scr_goto(e[6] + fs.row_offset, e[7]);
    uUNIX_put_string(text.c_str());
}

void blank() {
    uCALLnew_check_args("EEE");
    const int first = arg_int(1), count = arg_int(2);
    const bool record = uCALLnew_arg_count() >= 3;
    std::string r;
    if (record) {
        uCALLnew_arg_string_var(3);
        r = uCALLnew_arg_text(3);
    }
    for (int n = first; n < first + count; ++n) {
        set_field_number(n);
        check_field(n);
        const uint8_t* e = entry(n);
        if (!record) {
            show(e, std::string(static_cast<size_t>(shown_width(e)), ' '));
            continue;
        }
        check_in_record(e, static_cast<int>(r.size()), 83);
        std::memset(r.data() + position_of(e) - 1, e[0] == 'A' ? ' ' : 0, e[3]);
    }
    if (record) std::memcpy(uCALLnew_arg_string(3), r.data(), r.size());
}

void getfld() {
    uCALLnew_check_args("EEEXS");
    const int first = arg_int(1), count = arg_int(2);
    if (first < 1 || first + count - 1 > fs.count) uSVX_fail(86);
    const std::string r = uCALLnew_arg_text(3);
    const int32_t room = uCALLnew_arg_string_var(4);
    std::string out;
    for (int n = first; n < first + count; ++n) {
        set_field_number(n);
        const uint8_t* e = entry(n);
        check_in_record(e, static_cast<int>(r.size()), 84);
        if (static_cast<int>(out.size()) + e[3] > room) uSVX_fail(83);
        out.append(r, static_cast<size_t>(position_of(e) - 1), e[3]);
    }
    uCALLnew_write_string(4, out.data(), static_cast<int32_t>(out.size()));
}

void putfld() {
    uCALLnew_check_args("EEESX");
    const int first = arg_int(1), count = arg_int(2);
    if (first < 1 || first + count - 1 > fs.count) uSVX_fail(86);
    uCALLnew_arg_string_var(3);
    std::string r = uCALLnew_arg_text(3);
    const std::string s = uCALLnew_arg_text(4);
    size_t from = 0;
    for (int n = first; n < first + count; ++n) {
        set_field_number(n);
        const uint8_t* e = entry(n);
        check_in_record(e, static_cast<int>(r.size()), 84);
        const size_t take = std::min<size_t>(e[3], s.size() > from ? s.size() - from : 0);
        std::memcpy(r.data() + position_of(e) - 1, s.data() + from, take);
        from += take;
    }
    std::memcpy(uCALLnew_arg_string(3), r.data(), r.size());
}

// @UNPACK (first, record$, variables...), @PACK (first, record variable, values...).
void pack(bool into_record) {
    int n = arg_int(1);
    if (into_record) uCALLnew_arg_string_var(2);
    std::string r = uCALLnew_arg_text(2);
    for (int arg = 3; arg <= uCALLnew_arg_count(); ++n) {
        set_field_number(n);
        check_field(n);
        const uint8_t* e = entry(n);
        if (e[8] & kSkipOutput) continue;   // no argument taken
        const int pos = position_of(e), length = e[3];
        if (pos < 1 || length == 0) uSVX_fail(83);
        if (pos - 1 + length > static_cast<int>(r.size())) uSVX_fail(84);
        uint8_t* at = reinterpret_cast<uint8_t*>(r.data()) + pos - 1;
        if (e[0] == 'A' || e[0] == 'C') {
            if (into_record) {
                const std::string v = uCALLnew_arg_text(arg);
                if (static_cast<int>(v.size()) < length) uSVX_fail(84);
                std::memcpy(at, v.data(), static_cast<size_t>(length));
            } else {
                if (uCALLnew_arg_string_var(arg) < length) uSVX_fail(83);
                uCALLnew_write_string(arg, at, length);
            }
        } else if (e[0] == 'J' || e[0] == 'N') {
            if (into_record) {
                uint64_t v = static_cast<uint64_t>(uCALLnew_arg_number64(arg));
                for (int i = length - 1; i >= 0; --i, v >>= 8) at[i] = static_cast<uint8_t>(v);
            } else {
                uint64_t v = 0;
                for (int i = 0; i < length; ++i) v = (v << 8) | at[i];
                uCALLnew_set_number64(arg, static_cast<NumericValue>(v));
            }
        } else {
            uSVX_fail(84);
        }
        ++arg;
    }
    if (into_record) std::memcpy(uCALLnew_arg_string(2), r.data(), r.size());
}

// @PRINT (first, count, record$), @FORMAT (first, count, record$, string variable).
void print_or_format(bool format) {
    uCALLnew_check_args(format ? "EEEXS" : "EEEX");
    const int first = arg_int(1), count = arg_int(2);
    if (first < 1 || count < 1 || first + count - 1 > fs.count) uSVX_fail(86);
    const std::string r = uCALLnew_arg_text(3);
    std::string out;
    const int32_t room = format ? uCALLnew_arg_string_var(4) : 0;
    if (format) out = uCALLnew_arg_text(4);
    size_t end = 0;
    for (int n = first; n < first + count; ++n) {
        set_field_number(n);
        const uint8_t* e = entry(n);
        if (e[8] & kSkipOutput) continue;
        check_in_record(e, static_cast<int>(r.size()), 83);
        const std::string text =
            uSVX_format_field(reinterpret_cast<const uint8_t*>(r.data()) + position_of(e) - 1, e[3], e, 1);
        if (!format) {
            // Flag 0x02: the display subroutine shows #FIELD$.
            if (e[8] & kShowThroughDisplay) {
                uSVX_set_field_text(text);
                if (uSVX_run_display_subroutine()) continue;
            }
            show(e, text);
            continue;
        }
        // Column 1 is the variable's first character; column 0 is no place.
        if (e[7] < 1) uSVX_fail(83);
        const size_t at = static_cast<size_t>(e[7] - 1);
        if (static_cast<int32_t>(at + text.size()) > room) uSVX_fail(83);
        if (out.size() < at + text.size()) out.resize(at + text.size(), ' ');
        out.replace(at, text.size(), text);
        end = std::max(end, at + text.size());
    }
    if (format) uCALLnew_write_string(4, out.data(), static_cast<int32_t>(std::max(end, out.size())));
}

// QEDIT (mask variable, number$).
void qedit() {
    uCALLnew_check_args("ESX");
    uCALLnew_arg_string_var(1);
    std::string mask = uCALLnew_arg_text(1);
    std::string num = uCALLnew_arg_text(2);
    num.resize(8, '\0');   // a short number$ reads as zero bytes
    int64_t v = static_cast<int64_t>(load_be64(reinterpret_cast<const uint8_t*>(num.data())));
    if (mask.empty()) return;
    size_t lo = 0, hi = mask.size();   // the positions still to fill: [lo, hi)
    if (mask.back() == '-') {
        mask.back() = v < 0 ? '-' : ' ';
        --hi;
        if (v < 0) v = -v;
    } else if (mask.front() == '-') {
        mask.front() = v < 0 ? '-' : ' ';
        ++lo;
        if (v < 0) v = -v;
    }
    const std::string text = std::to_string(v);
    size_t digit = text.size();
    bool zero = v == 0;
    for (size_t i = hi; i-- > lo && digit > 0;) {
        if (mask[i] == ',' && text[digit - 1] == '-') mask[i] = '#';
        if (mask[i] != '#') continue;
        mask[i] = text[--digit];
        if (zero) {
            digit = 0;
            break;
        }
    }
    if (digit > 0) {
        mask[0] = '*';
    } else {
        char fill = ' ';
        for (size_t i = lo; i < hi; ++i) {
            const char c = mask[i];
            if (c == '.' || c == '-') fill = '0';
            else if (c >= '1' && c <= '9') break;
            else if (c == '#') mask[i] = fill;
            else if (c == ',' && fill == ' ') mask[i] = ' ';
        }
    }
    std::memcpy(uCALLnew_arg_string(1), mask.data(), mask.size());
}

}  // namespace

bool uSVX_run_field_subroutine(int f) {
    switch (f) {
    case 25: qedit(); return true;
    case 51: blank(); return true;
    case 53: dim(); return true;
    case 56: print_or_format(true); return true;
    case 57: get(); return true;
    case 58: getfld(); return true;
    case 52: uSVX_desc(); return true;
    case 59: uSVX_input(); return true;
    case 54: uSVX_dispsub(); return true;
    case 55: uSVX_editsub(); return true;
    case 86: uSVX_ext_unpend(); return true;
    case 60:
        uCALLnew_check_args("EE");
        fs.row_offset = arg_int(1);
        return true;
    case 61: pack(true); return true;
    case 62: print_or_format(false); return true;
    case 63: putfld(); return true;
    case 65: set(); return true;
    case 66: setfd(); return true;
    case 67: setsd(); return true;
    case 68: pack(false); return true;
    case 77: table_copy(true); return true;
    case 78: table_copy(false); return true;
    default: return false;
    }
}

int uSVX_field_count() { return fs.count; }
const uint8_t* uSVX_field_entry(int n) { return n >= 1 && n <= fs.count ? entry(n) : nullptr; }
int uSVX_row_offset() { return fs.row_offset; }

void uSVX_reset_fields() {
    fs.table.clear();
    fs.count = 0;
    fs.row_offset = 0;
}

void uSVX_park_fields(int level) {
    if (level < 0 || level >= kParkingSlots) return;
    fs.parked[level] = static_cast<FieldTable&>(fs);
    fs.table.clear();
    fs.count = 0;
}

void uSVX_restore_fields(int level) {
    if (level < 0 || level >= kParkingSlots) return;
    static_cast<FieldTable&>(fs) = std::move(fs.parked[level]);
    fs.parked[level] = FieldTable{};
}
