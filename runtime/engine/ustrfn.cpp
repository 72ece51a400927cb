// The string built-ins of the opcode table: FILL, CHR, SVAL, error texts,
// trimming, radix-40 packing, SCAN, STRPOS and VALUE, string comparison, the
// record-field trimming and the PRINT items of record functions. Owns nothing
// but a scratch area for printed items. Calls the engine's registers and
// target, the message texts, radix-40 packing and the number conversions.
#include "ustrfn.h"

#include <cstring>
#include <vector>

#include "bytes.h"
#include "kelm_control.h"
#include "opcodes.h"
#include "u64inc.h"
#include "uchsw.h"
#include "uconfig.h"
#include "ucrm.h"
#include "uengine.h"
#include "uexcep.h"
#include "uexcep2.h"
#include "uexcep2_text.h"
#include "uprint.h"
#include "usst.h"

namespace {

EngineRegisters& R = uENGINE_regs;

void append(const uint8_t* p, int32_t n) { uENGINE_append_to_string_target(p, n); }

int32_t lo(NumericValue v) { return static_cast<int32_t>(numeric_low_word(v)); }

void fill(int32_t n) {
    int32_t room = R.target.room;
    if (n > room) n = room;
    if (n <= 0) return;
    std::memset(R.target.ptr, static_cast<int>(lo(R.a) & 0xff), static_cast<size_t>(n));
    R.target.ptr += n;
    R.target.room -= n;
}

void chr(int32_t n) {
    if (n < 0 || n > 8) n = 1;
    if (!uCONFIG_dialect_b32() && n > u64inC_precision().precision) n = 1;
    bool check = !uCONFIG_is_N("BBWRITECHK");
    if (check) {
        uint32_t mask = u64inC_precision().range_mask;
        if (mask && !u64inC_in_range(R.a, mask)) uEXCEP_raise_error(NUMERIC_OVERFLOW_ERROR);
    }
    uint8_t img[8];
    numeric_store_be8(img, R.a);
    if (check && n < 8) {
        uint64_t mag = numeric_magnitude(R.a);
        if (mag >> (8 * n)) uEXCEP_raise_error(NUMERIC_OVERFLOW_ERROR);
    }
    append(img + 8 - n, n);
}

void error_text(bool hooked) {
    char buf[501];
    int32_t n = hooked ? uexcep2_error_text_hooked(lo(R.a), buf, sizeof buf)
                       : uexcep2_error_text_length(lo(R.a), buf, sizeof buf);
    if (n > 500) n = 500;
    append(reinterpret_cast<const uint8_t*>(buf), n);
}

void trim(int type) {
    int32_t len = R.s1.length;
    uENGINE_trim_record_field(type, R.s1.data, &len, true);
}

void crm() {
    std::vector<uint8_t> tmp(static_cast<size_t>(R.target.room > 0 ? R.target.room : 0) + 2);
    int32_t n = uCRM_pack_text(tmp.data(), R.target.room, R.s1.data, R.s1.length);
    append(tmp.data(), n);
}

void ucm() {
    // Unpacked into a copy first, so that the target may be the input itself.
    std::vector<uint8_t> in(R.s1.data, R.s1.data + (R.s1.length > 0 ? R.s1.length : 0));
    std::vector<uint8_t> tmp(static_cast<size_t>(R.target.room > 0 ? R.target.room : 0) + 3);
    int32_t n = uCRM_unpack_text(tmp.data(), R.target.room, in.data(), static_cast<int32_t>(in.size()));
    append(tmp.data(), n);
}

int32_t scan(bool until) {
    const StringOperand& s = R.sarg[2];
    const StringOperand& set = R.sarg[3];
    int64_t start = R.a < 1 ? 1 : R.a;
    if (start > s.length) return 0;
    for (int64_t i = start - 1; i < s.length; ++i) {
        bool in = set.length > 0 && std::memchr(set.data, s.data[i], static_cast<size_t>(set.length)) != nullptr;
        if (set.length == 0 || in == until) return static_cast<int32_t>(i);
    }
    return s.length;
}

}  // namespace

int uSTRFN_compare(const StringOperand& a, const StringOperand& b) {
    int32_t n = a.length < b.length ? a.length : b.length;
    if (n > 0) {
        int c = std::memcmp(a.data, b.data, static_cast<size_t>(n));
        if (c != 0) return c < 0 ? -1 : 1;
    }
    if (a.length == b.length) return 0;
    return a.length < b.length ? -1 : 1;
}

void uENGINE_trim_record_field(int type, const uint8_t* data, int32_t* length, bool do_append) {
    int32_t len = *length > 0 ? *length : 0;
    auto terminator = [](uint8_t c) {
        if (c == 0 || c == 12) return true;
        if (uCONFIG_settings().rdos) return c == 13;
        return c == 10 || (c == 13 && !uCONFIG_dialect_b32());
    };
    int32_t n = len;
    if (type == 2) {
        while (n > 0 && (data[n - 1] == ' ' || data[n - 1] == 0)) --n;
    } else {
        for (int32_t i = 0; i < len; ++i)
            if (terminator(data[i])) {
                n = i;
                break;
            }
        if (type == 1)
            while (n > 0 && data[n - 1] == ' ') --n;
    }
    *length = n;
    if (do_append) append(data, n);
}

int uSTRFN_fill() { fill(R.target.room); return 0; }
int uSTRFN_fill2() {
    int64_t n = R.b;
    fill(n < 0 ? 0 : (n > R.target.room ? R.target.room : static_cast<int32_t>(n)));
    return 0;
}
int uSTRFN_chr() { chr(1); return 0; }
int uSTRFN_chr2() { chr(lo(R.b)); return 0; }

int uSTRFN_sval() {
    char buf[U64_TEXT_SIZE];
    int n = u64inC_to_text_checked(&R.a, buf);
    append(reinterpret_cast<const uint8_t*>(buf), n);
    return 0;
}

int uSTRFN_aerm() { error_text(true); return 0; }
int uSTRFN_erm() { error_text(false); return 0; }
int uSTRFN_trun() { trim(0); return 0; }
int uSTRFN_trun2() { trim(lo(R.a)); return 0; }
int uSTRFN_crm() { crm(); return 0; }
int uSTRFN_ucm() { ucm(); return 0; }
int uSTRFN_scanu() { R.a = scan(true); return 0; }
int uSTRFN_scanw() { R.a = scan(false); return 0; }

int uSTRFN_strpos() {
    const StringOperand& s = R.sarg[2];
    const StringOperand& p = R.sarg[3];
    int64_t pos = R.a < 1 ? 1 : R.a;
    int64_t step = R.arg[2];
    if (p.length == 0) {
        R.a = uCONFIG_dialect_sorvex() ? 0 : pos;
        return 0;
    }
    // A step of 0 compares once at the start position.
    for (int guard = 0;; ++guard) {
        if (pos < 1 || pos + p.length - 1 > s.length) {
            R.a = 0;
            return 0;
        }
        if (std::memcmp(s.data + pos - 1, p.data, static_cast<size_t>(p.length)) == 0) {
            R.a = pos;
            return 0;
        }
        if (step == 0) {
            R.a = 0;
            return 0;
        }
        pos += step;
    }
}

int uSTRFN_value() {
    const uint8_t* d = R.s1.data;
    int32_t len = R.s1.length;
    int32_t i = 0;
    while (i < len && d[i] == ' ') ++i;
    if (i >= len) {
        R.a = 0;
        R.res[2] = 0;
        R.res[3] = -32766;
        return 0;
    }
    uint64_t v = 0;
    bool neg = false, sign = false, point = false;
    int32_t decimals = 0;
    int32_t end_code = 0;   // result register 2
    for (; i < len; ++i) {
        uint8_t c = d[i];
        if (c >= '0' && c <= '9') {
            uint64_t nv = v * 10 + static_cast<uint64_t>(c - '0');
            if (nv > 0xFFFFFFFFull) {
                end_code = -(i + 1);
                break;
            }
            v = nv;
            if (point) ++decimals;
        } else if ((c == '+' || c == '-') && !sign) {
            sign = true;
            neg = c == '-';
        } else if (c == '.' && !point) {
            point = true;
        } else if (c == ' ' || c == ',') {
            end_code = i + 1;
            break;
        } else {
            end_code = -(i + 1);
            break;
        }
    }
    NumericValue value = static_cast<NumericValue>(v);
    if (u64inC_precision().precision == 4) value = static_cast<int32_t>(static_cast<uint32_t>(v));
    if (neg) value = numeric_wrap_neg(value);
    R.a = value;
    R.res[2] = end_code;
    if (point) R.res[3] = decimals;
    else R.res[3] = uCONFIG_dialect_sorvex() ? INT32_MIN : (uCONFIG_dialect_b32() ? -32757 : -32767);
    return 0;
}

// PRINT of a record-function item: the item's bytes are built in a scratch
// area as a string assignment would build them, then printed like a string.
int uSTRFN_print_group() {
    int sub = uENGINE_next_byte();
    uint8_t scratch[256];
    StringTarget saved = R.target;
    R.target.ptr = scratch;
    R.target.room = sizeof scratch;
    R.target.kind = 0;
    R.target.variable = -1;
    switch (sub) {
    case 1: uSTRFN_aerm(); break;
    case 2: uSTRFN_erm(); break;
    case 3: uSTRFN_chr(); break;
    case 4: uSTRFN_chr2(); break;
    case 5: uSTRFN_crm(); break;
    case 6: uSTRFN_ucm(); break;
    case 7: uSTRFN_fill(); break;
    case 8: uSTRFN_fill2(); break;
    case 9: uSTRFN_trun(); break;
    case 10: uSTRFN_trun2(); break;
    default: break;
    }
    int32_t n = static_cast<int32_t>(R.target.ptr - scratch);
    R.target = saved;
    uPRINT_string(scratch, n);
    return 0;
}

// --- Format-line literals -------------------------------------------------------------

namespace {

// The format line's text (the literal behind its RFORM) becomes string
// argument register 2, copied into a scratch area of 256 bytes.
int format_literal(int32_t index) {
    static uint8_t scratch[256];
    int32_t off = uENGINE_line_code(index);
    if (off < 0) uEXCEP_raise_error(13);
    const uint8_t* p = uCHSW_workspace_address(off);
    if (!p) uEXCEP_raise_error(13);
    int32_t code_length = pcode_stored_code_length(p[0]);
    int32_t n = code_length >= 4 ? p[4] : 0;
    if (4 + n > code_length) n = code_length > 4 ? code_length - 4 : 0;
    std::memcpy(scratch, p + 5, static_cast<size_t>(n));
    StringOperand& s = R.sarg[2];
    s.data = scratch;
    s.length = n;
    s.kind = STR_TEMPORARY;
    s.variable = -1;
    s.start = 1;
    return 0;
}

}  // namespace

int uSTRFN_rfslit() {
    int32_t index = uENGINE_find_line(uENGINE_next_word());
    if (index < 0) uEXCEP_raise_error(13);
    return format_literal(index);
}

int uSTRFN_rfslitkelm() { return format_literal(uENGINE_next_line_ref()); }
