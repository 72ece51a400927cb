// The string built-ins of the opcode table: FILL, CHR, SVAL, error texts,
// trimming, radix-40 packing, SCAN, STRPOS and VALUE, string comparison, the
// record-field trimming, and the record-function items of PRINT and of string
// operands (SFN). Owns the scratch areas of those items. Calls the engine's registers and
// target, the message texts, radix-40 packing and the number conversions.
#include "ustrfn.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "bytes.h"
#include "kelm_control.h"
#include "engine.h"
#include "u64inc.h"
#include "opcodes.h"
#include "uchsw.h"
#include "uconfig.h"
#include "ucrm.h"
#include "uengine.h"
#include "uexcep.h"
#include "uexcep2.h"
#include "uexcep2_text.h"
#include "unumfn.h"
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
        if (mask && !u64inC_in_range(R.a, mask)) uEXCEP_raise_error(ERR_16_NUMERIC_OVERFLOW);
    }
    uint8_t img[8];
    numeric_store_be8(img, R.a);
    if (check && n < 8) {
        uint64_t mag = numeric_magnitude(R.a);
        if (mag >> (8 * n)) uEXCEP_raise_error(ERR_16_NUMERIC_OVERFLOW);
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
    if (set.length <= 0) return static_cast<int32_t>(start - 1);
    // The set as a table of its byte values: one look-up per character.
    bool member[256] = {};
    for (int32_t k = 0; k < set.length; ++k) member[set.data[k]] = true;
    for (int64_t i = start - 1; i < s.length; ++i)
        if (member[s.data[i]] == until) return static_cast<int32_t>(i);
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

int uOP_FILL() { fill(R.target.room); return 0; }
int uOP_FILL2() {
    int64_t n = R.b;
    fill(n < 0 ? 0 : (n > R.target.room ? R.target.room : static_cast<int32_t>(n)));
    return 0;
}
int uOP_CHR() { chr(1); return 0; }
int uOP_CHR2() { chr(lo(R.b)); return 0; }

int uOP_SVAL() {
    char buf[U64_TEXT_SIZE];
    int n = u64inC_to_text_checked(&R.a, buf);
    append(reinterpret_cast<const uint8_t*>(buf), n);
    return 0;
}

int uOP_AERM() { error_text(true); return 0; }
int uOP_ERM() { error_text(false); return 0; }
int uOP_TRUN() { trim(0); return 0; }
int uOP_TRUN2() { trim(lo(R.a)); return 0; }
int uOP_CRM() { crm(); return 0; }
int uOP_UCM() { ucm(); return 0; }
int uOP_SCANU() { R.a = scan(true); return 0; }
int uOP_SCANW() { R.a = scan(false); return 0; }

int uOP_STRPOS() {
    const StringOperand& s = R.sarg[2];
    const StringOperand& p = R.sarg[3];
    int64_t pos = R.a < 1 ? 1 : R.a;
    int64_t step = R.arg[2];
    if (p.length == 0) {
        R.a = uCONFIG_dialect_sorvex() ? 0 : pos;
        return 0;
    }
    // Forward one position at a time is the plain search.
    if (step == 1) {
        R.a = uNUMFN_pos(s.data, s.length, p.data, p.length, pos);
        return 0;
    }
    for (;;) {
        if (pos < 1 || pos > int64_t{s.length} - p.length + 1) {
            R.a = 0;
            return 0;
        }
        if (std::memcmp(s.data + pos - 1, p.data, static_cast<size_t>(p.length)) == 0) {
            R.a = pos;
            return 0;
        }
        // A step of 0 compares once; a step beyond the string leaves it.
        if (step == 0 || step > s.length || step < -int64_t{s.length}) {
            R.a = 0;
            return 0;
        }
        pos += step;
    }
}

int uOP_VALUE() {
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

// --- Record-function items ------------------------------------------------------------

int32_t uSTRFN_item_bytes(int code, uint8_t* out, int32_t room) {
    if (room <= 0) return 0;
    uint8_t img[8];
    switch (code) {
    case 1:
    case 2: {
        char buf[501];
        int32_t n = code == 1 ? uexcep2_error_text_hooked(lo(R.a), buf, sizeof buf)
                              : uexcep2_error_text_length(lo(R.a), buf, sizeof buf);
        n = std::clamp<int32_t>(n, 0, std::min<int32_t>(room, 500));
        std::memcpy(out, buf, static_cast<size_t>(n));
        return n;
    }
    case 3:
    case 7:
        out[0] = static_cast<uint8_t>(R.a & 0xff);
        return 1;
    case 4: {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>({std::clamp<int64_t>(R.b, 1, 8), room}));
        numeric_store_be8(img, R.a);
        std::memcpy(out, img + 8 - n, static_cast<size_t>(n));
        return n;
    }
    case 5: return uCRM_pack_text(out, room, R.s1.data, R.s1.length);
    case 6: {
        // From a copy, so that the output may overlap the input.
        std::vector<uint8_t> in(R.s1.data, R.s1.data + std::max<int32_t>(R.s1.length, 0));
        return uCRM_unpack_text(out, room, in.data(), static_cast<int32_t>(in.size()));
    }
    case 8: {
        const int32_t n = static_cast<int32_t>(std::clamp<int64_t>(R.b, 1, room));
        std::memset(out, static_cast<int>(R.a & 0xff), static_cast<size_t>(n));
        return n;
    }
    case 9:
    case 10: {
        int32_t n = R.s1.length;
        uENGINE_trim_record_field(code == 9 ? 0 : lo(R.a), R.s1.data, &n, false);
        n = std::min(n, room);
        if (n > 0) std::memmove(out, R.s1.data, static_cast<size_t>(n));
        return std::max<int32_t>(n, 0);
    }
    default: return 0;
    }
}

// PRINT of a record-function item: its bytes (at most 256) are built as WRITE
// builds them, then printed like a string.
int uOP_PUSING_GROUP() {
    const int sub = uENGINE_next_byte();
    static uint8_t scratch[256];
    uPRINT_string(scratch, uSTRFN_item_bytes(sub, scratch, sizeof scratch));
    return 0;
}

namespace {

// The results of SFN live in one rotating area: a result that would not fit
// behind the last one starts again at its beginning.
struct SfnArea {
    uint8_t bytes[7168];
    int32_t used = 0;
};
SfnArea sfn;

constexpr int32_t kSfnLimit = 2389;

// The room an item of this code may take; error 14 when it asks for more.
int32_t sfn_capacity(int code) {
    int64_t wanted;
    switch (code) {
    case 3: case 7: wanted = 1; break;
    case 4: case 8: wanted = R.b; break;
    case 5: wanted = (int64_t{R.s1.length} + 2) / 3 * 2; break;
    case 6: wanted = (int64_t{R.s1.length} + 1) / 2 * 3; break;
    default: return 500;
    }
    if (wanted > kSfnLimit) uEXCEP_raise_error(ERR_14_OUT_OF_MEMORY);
    return kSfnLimit;
}

}  // namespace

// SFN: a string function as a string operand. String operand 1 becomes the
// item's bytes (a temporary text); TRUN$ only shortens string operand 1.
int uOP_SFN() {
    const int code = uENGINE_next_byte();
    if (code == 9 || code == 10) {
        int32_t n = R.s1.length;
        uENGINE_trim_record_field(code == 9 ? 0 : lo(R.a), R.s1.data, &n, false);
        R.s1.length = n;
        return 0;
    }
    const int32_t room = sfn_capacity(code);
    if (sfn.used + room > static_cast<int32_t>(sizeof sfn.bytes)) sfn.used = 0;
    uint8_t* out = sfn.bytes + sfn.used;
    const int32_t n = uSTRFN_item_bytes(code, out, room);
    sfn.used += n;
    StringOperand& s = R.s1;
    s.data = out;
    s.length = n;
    s.kind = STR_TEMPORARY;
    s.variable = -1;
    s.start = 1;
    return 0;
}

// --- Format-line literals -------------------------------------------------------------

namespace {

// The format line's text (the literal behind its RFORM) becomes string
// argument register 2, copied into a scratch area of 256 bytes.
int format_literal(int32_t index) {
    static uint8_t scratch[256];
    int32_t off = uENGINE_line_code(index);
    if (off < 0) uEXCEP_raise_error(ERR_13_NO_SUCH_LINE);
    const uint8_t* p = uCHSW_workspace_address(off);
    if (!p) uEXCEP_raise_error(ERR_13_NO_SUCH_LINE);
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

int uOP_RFSLIT() {
    int32_t index = uENGINE_find_line(uENGINE_next_word());
    if (index < 0) uEXCEP_raise_error(ERR_13_NO_SUCH_LINE);
    return format_literal(index);
}

int uOP_RFSLITKELM() { return format_literal(uENGINE_next_line_ref()); }

void uSTRFN_register_handlers() {
    uENGINE_add_handlers({ENGINE_HANDLER(FILL), ENGINE_HANDLER(FILL2), ENGINE_HANDLER(CHR), ENGINE_HANDLER(CHR2),
                          ENGINE_HANDLER(SVAL), ENGINE_HANDLER(AERM), ENGINE_HANDLER(ERM), ENGINE_HANDLER(TRUN),
                          ENGINE_HANDLER(TRUN2), ENGINE_HANDLER(CRM), ENGINE_HANDLER(UCM), ENGINE_HANDLER(SCANU),
                          ENGINE_HANDLER(SCANW), ENGINE_HANDLER(STRPOS), ENGINE_HANDLER(VALUE),
                          ENGINE_HANDLER(RFSLIT), ENGINE_HANDLER(RFSLITKELM), ENGINE_HANDLER(PUSING_GROUP),
                          ENGINE_HANDLER(SFN)});
}
