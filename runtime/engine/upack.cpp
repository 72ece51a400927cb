// PACK, UNPACK and EXTRACT: owns the state of one PACK or UNPACK statement (the
// record, the position in it, the format and its scan, the second-subscript
// mark of L0S1). Every byte read or written lies inside the record. Calls the
// engine's registers and string variables, the array walk and the settings.
#include "upack.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "basic_errors.h"
#include "bytes.h"
#include "engine.h"
#include "kelm_control.h"
#include "uarray.h"
#include "uconfig.h"
#include "uengine.h"
#include "usst.h"

namespace {

constexpr size_t kFormatLimit = 256;
// Counts and positions read from a format are held below this.
constexpr int64_t kCountCap = int64_t{1} << 30;

struct PackState {
    bool pack = true;
    // The record: a piece of a string variable, or a copy of a text that is none.
    int32_t variable = -1;
    int32_t start = 1;           // s, 1-based
    int32_t length = 0;          // L, the operand's length
    std::vector<uint8_t> copy;
    int64_t p = 0;
    std::string format;
    size_t scan = 0;
    // The code the current item takes.
    char code = 0;
    int64_t count = 1;
    bool has_count = false;
    bool second_zero = false;    // L0S1: the next array item's second subscript is 0
};
PackState g;

EngineRegisters& R = uENGINE_regs;

bool relaxed() { return uCONFIG_settings().pack_err; }

uint8_t* record() {
    if (g.variable < 0) return g.copy.data();
    return uENGINE_string_var_data(g.variable) + (g.start - 1);
}

// The bytes of the record that hold data: for PACK up to the variable's current
// length (PACK writes no further, but for Z), never past the operand.
int64_t record_size() {
    if (g.variable < 0) return g.length;
    const int64_t have = int64_t{uSST_var_length(g.variable)} - (g.start - 1);
    return std::clamp<int64_t>(have, 0, g.length);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
int peek() { return g.scan < g.format.size() ? static_cast<unsigned char>(g.format[g.scan]) : -1; }

int64_t read_count(bool* any) {
    int64_t v = 0;
    *any = false;
    while (is_digit(static_cast<char>(peek()))) {
        v = std::min(kCountCap, v * 10 + (peek() - '0'));
        ++g.scan;
        *any = true;
    }
    return v;
}

int64_t count_or_one() {
    bool any = false;
    const int64_t n = read_count(&any);
    return any ? n : 1;
}

// Z: the first n bytes of the record set to 0; the variable's length follows.
void zero_fill(bool any, int64_t n) {
    const int64_t whole = g.length;
    if (!any || n == 0 || n > whole) n = whole;
    if (n > 0) std::memset(record(), 0, static_cast<size_t>(n));
    if (g.variable < 0) return;
    const int64_t current = uSST_var_length(g.variable);
    const int64_t dim = uSST_var_dim(g.variable);
    const int64_t wanted = g.start + n - 1;
    const bool keep = n == whole && g.start + whole - 1 < dim && current > wanted;
    if (!keep && wanted <= dim) uSST_set_var_length(g.variable, static_cast<int32_t>(wanted));
}

void set_up(bool pack) {
    const StringOperand& rec = R.s1;
    const StringOperand& fmt = R.sarg[2];
    g.pack = pack;
    g.p = 0;
    g.scan = 0;
    g.code = 0;
    g.second_zero = false;
    g.format.assign(reinterpret_cast<const char*>(fmt.data),
                    fmt.data && fmt.length > 0 ? std::min<size_t>(static_cast<size_t>(fmt.length), kFormatLimit) : 0);
    g.length = std::max<int32_t>(rec.length, 0);
    if (rec.kind != STR_TEMPORARY && rec.variable >= 0) {
        g.variable = rec.variable;
        g.start = rec.kind == STR_WHOLE ? 1 : rec.start;
        g.copy.clear();
    } else {
        // A text of no variable (a literal, a function's result) is read from a
        // copy of its own: the items may reuse the area it lies in.
        g.variable = -1;
        g.start = 1;
        g.copy.assign(rec.data, rec.data ? rec.data + g.length : rec.data);
        if (!rec.data) g.length = 0;
    }
}

// The next field code for an item (numeric or string): positions and zero
// fills on the way are carried out.
void next_code(bool numeric) {
    for (;;) {
        const int c = peek();
        if (c < 0) uEXCEP_raise_error(ERR_15_NO_MORE_DATA);
        ++g.scan;
        bool any = false;
        switch (c) {
        case ' ': continue;
        case '+': g.p = std::min(g.p + count_or_one(), kCountCap); continue;
        case '@': {
            const int64_t n = count_or_one();
            g.p = n - 1;
            // A position before the record is refused in every mode.
            if (g.p < 0 || (!relaxed() && g.p >= record_size())) uEXCEP_raise_error(ERR_36_STRING_TOO_SHORT);
            continue;
        }
        case 'Z': {
            const int64_t n = read_count(&any);
            if (g.pack) zero_fill(any, n);
            continue;
        }
        default: break;
        }
        g.code = static_cast<char>(c);
        g.count = 1;
        if (c == 'A' || c == 'S') {
            g.count = count_or_one();
        } else if (c >= 'B' && c <= 'P') {
            if (peek() == '*') {
                ++g.scan;
                g.count = count_or_one();
            }
        } else if (c == 'U') {
            const int64_t bit = read_count(&any);
            if (bit > 7) uEXCEP_raise_error(ERR_35_BAD_FORMAT);
            g.count = bit;
        } else {
            uEXCEP_raise_error(ERR_35_BAD_FORMAT);
        }
        const bool code_numeric = c != 'A' && c != 'S';
        if (code_numeric != numeric) {
            uEXCEP_raise_error(g.pack && !relaxed() ? ERR_3_WRONG_TYPE : ERR_35_BAD_FORMAT);
        }
        return;
    }
}

// Bytes of an integer code, and whether it is signed.
int code_bytes(char c) { return c <= 'H' ? c - 'B' + 1 : c - 'I' + 1; }
bool code_signed(char c) { return c >= 'I'; }

// Room for k bytes at p when packing (error 36 as the checks say); the bytes
// that may be written.
int64_t room_for(int64_t k) {
    const int64_t size = record_size();
    const int64_t room = size - g.p;
    if (room >= k) return k;
    if (!relaxed() || size <= 0) uEXCEP_raise_error(ERR_36_STRING_TOO_SHORT);
    return std::max<int64_t>(room, 0);
}

void pack_number(NumericValue v) {
    const int k = code_bytes(g.code);
    const int64_t n = room_for(k);
    uint8_t img[8];
    numeric_store_be8(img, v);
    if (!relaxed()) {
        const int lead = 8 - k;
        bool zeros = true, ones = true;
        for (int i = 0; i < lead; ++i) {
            zeros = zeros && img[i] == 0;
            ones = ones && img[i] == 0xFF;
        }
        const bool top = (img[lead] & 0x80) != 0;
        const bool fits = code_signed(g.code) ? ((zeros && !top) || (ones && top)) : (v >= 0 && zeros);
        if (!fits) uEXCEP_raise_error(ERR_16_NUMERIC_OVERFLOW);
    }
    if (n > 0) std::memcpy(record() + g.p, img + 8 - k, static_cast<size_t>(n));
    g.p += k;
}

void pack_bit(NumericValue v) {
    const int bit = static_cast<int>(g.count);
    if (g.p >= record_size()) {
        if (!relaxed()) uEXCEP_raise_error(ERR_36_STRING_TOO_SHORT);
        return;
    }
    uint8_t& b = record()[g.p];
    b = static_cast<uint8_t>(v != 0 ? (b | (1u << bit)) : (b & ~(1u << bit)));
}

NumericValue unpack_number() {
    const int k = code_bytes(g.code);
    const int64_t size = g.length;
    if (!uCONFIG_dialect_sorvex() && !relaxed() && size - g.p < k) uEXCEP_raise_error(ERR_36_STRING_TOO_SHORT);
    // Bytes beyond the record read as 0.
    uint8_t img[8] = {};
    const uint8_t* rec = record();
    for (int i = 0; i < k; ++i) {
        const int64_t at = g.p + i;
        if (at >= 0 && at < size) img[8 - k + i] = rec[at];
    }
    if (code_signed(g.code) && (img[8 - k] & 0x80))
        for (int i = 0; i < 8 - k; ++i) img[i] = 0xFF;
    g.p += k;
    return numeric_load_be8(img);
}

NumericValue unpack_bit() {
    if (g.p >= g.length) {
        if (!uCONFIG_dialect_sorvex() && !relaxed()) uEXCEP_raise_error(ERR_36_STRING_TOO_SHORT);
        return 0;
    }
    return (record()[g.p] >> g.count) & 1;
}

// One numeric item: the value of a single expression, or the elements of the
// walk that the array item has started.
void number_item(bool walk, NumericValue value = 0) {
    next_code(true);
    if (g.code == 'U') {
        if (g.pack) pack_bit(walk ? uARRAY_walk_load() : value);
        else uARRAY_walk_store(unpack_bit());
        return;
    }
    for (int64_t i = 0; i < g.count; ++i) {
        if (g.pack) pack_number(walk ? uARRAY_walk_load() : value);
        else uARRAY_walk_store(unpack_number());
    }
}

void array_item(int32_t array) {
    const bool one = g.second_zero;
    g.second_zero = false;
    uARRAY_walk_start_at(array, R.a, R.b, one);
    number_item(true);
}

// A string operand that a statement may write into: a piece of a variable.
bool writable(const StringOperand& s) { return s.data && s.kind != STR_TEMPORARY && s.variable >= 0; }

}  // namespace

int uOP_PACK() {
    set_up(true);
    return 0;
}

int uOP_UNPACK() {
    set_up(false);
    return 0;
}

int uOP_PKSTR() {
    next_code(false);
    int64_t n = g.count;
    const int64_t room = record_size() - g.p;
    if (room < n) {
        if (!relaxed() || record_size() <= 0) uEXCEP_raise_error(ERR_36_STRING_TOO_SHORT);
        n = std::max<int64_t>(room, 0);
    }
    if (n > 0) {
        uint8_t* at = record() + g.p;
        const int64_t have = std::min<int64_t>(std::max<int32_t>(R.s1.length, 0), n);
        if (have > 0) std::memmove(at, R.s1.data, static_cast<size_t>(have));
        std::memset(at + have, 0, static_cast<size_t>(n - have));
    }
    g.p += n;
    return 0;
}

int uOP_PKEXP() {
    number_item(false, R.a);
    return 0;
}

int uOP_PKVAR() {
    uARRAY_walk_start(uENGINE_next_byte());
    number_item(true);
    return 0;
}

int uOP_PKVARX() {
    uARRAY_walk_start(uENGINE_next_word());
    number_item(true);
    return 0;
}

int uOP_PKAR() {
    array_item(uENGINE_next_byte());
    return 0;
}

int uOP_PKARX() {
    array_item(uENGINE_next_word());
    return 0;
}

int uOP_UNPKSTR() {
    next_code(false);
    const int64_t n = g.count;
    const int64_t room = writable(R.s1) ? std::max<int32_t>(R.s1.length, 0) : 0;
    const int64_t left = std::clamp<int64_t>(g.length - g.p, 0, g.length);
    int64_t take = std::min({n, room, left});
    const uint8_t* from = record() + (left > 0 ? g.p : 0);
    if (g.code == 'A' && take > 0) {
        const void* nul = std::memchr(from, 0, static_cast<size_t>(take));
        if (nul) take = static_cast<const uint8_t*>(nul) - from;
    }
    if (take > 0) std::memmove(R.s1.data, from, static_cast<size_t>(take));
    uENGINE_set_string_result_length(static_cast<int32_t>(take));
    g.p += n;
    return 0;
}

int uOP_UNPKVAR() {
    uARRAY_walk_start(uENGINE_next_byte());
    number_item(true);
    return 0;
}

int uOP_UNPKVARX() {
    uARRAY_walk_start(uENGINE_next_word());
    number_item(true);
    return 0;
}

int uOP_UNPKAR() {
    array_item(uENGINE_next_byte());
    return 0;
}

int uOP_UNPKARX() {
    array_item(uENGINE_next_word());
    return 0;
}

int uOP_L0S1() {
    R.a = 0;
    g.second_zero = true;
    return 0;
}

void uPACK_array_item(int32_t array, int64_t offset) {
    uARRAY_walk_start_offset(array, offset);
    number_item(true);
}

// EXTRACT: the word at or after position q of the text into the output
// string; the accumulator becomes the position after it (-1: no word left).
int uOP_EXTRACT() {
    const int64_t q = R.a;
    if (q < 0) uEXCEP_raise_error(ERR_34_ARGUMENT_RANGE);
    const StringOperand& out = R.sarg[2];
    const StringOperand& text = R.sarg[3];
    const StringOperand& delims = R.sarg[4];
    // Copies first: the output may be the text or the delimiter string itself.
    const std::string t(reinterpret_cast<const char*>(text.data), text.data ? std::max<int32_t>(text.length, 0) : 0);
    const std::string d(reinterpret_cast<const char*>(delims.data), delims.data ? std::max<int32_t>(delims.length, 0) : 0);
    const int64_t len = static_cast<int64_t>(t.size());
    const int64_t room = writable(out) ? std::max<int32_t>(out.length, 0) : 0;
    int64_t i = q;
    while (i < len && t[static_cast<size_t>(i)] == ' ') ++i;
    if (i >= len) {
        uENGINE_set_string_target2_length(0);
        R.a = -1;
        return 0;
    }
    int64_t n = 0;
    while (i < len) {
        const char c = t[static_cast<size_t>(i)];
        if (c == ' ' || d.find(c) != std::string::npos || n >= room) break;
        out.data[n++] = static_cast<uint8_t>(c);
        ++i;
    }
    int64_t next;
    if (i >= len) {
        next = len;
    } else if (t[static_cast<size_t>(i)] == ' ') {
        while (i < len && t[static_cast<size_t>(i)] == ' ') ++i;
        next = i;
    } else {
        next = i + 1;
    }
    uENGINE_set_string_target2_length(static_cast<int32_t>(n));
    R.a = next;
    return 0;
}

void uPACK_register_handlers() {
    uENGINE_add_handlers({ENGINE_HANDLER(PACK), ENGINE_HANDLER(UNPACK), ENGINE_HANDLER(PKSTR), ENGINE_HANDLER(PKEXP),
                          ENGINE_HANDLER(PKVAR), ENGINE_HANDLER(PKVARX), ENGINE_HANDLER(PKAR), ENGINE_HANDLER(PKARX),
                          ENGINE_HANDLER(UNPKSTR), ENGINE_HANDLER(UNPKVAR), ENGINE_HANDLER(UNPKVARX),
                          ENGINE_HANDLER(UNPKAR), ENGINE_HANDLER(UNPKARX), ENGINE_HANDLER(L0S1),
                          ENGINE_HANDLER(EXTRACT)});
}
