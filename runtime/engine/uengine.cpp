// The engine: owns the registers, the fetch loop with the inline opcodes, the
// line start and line end steps, the checks between lines and the register and
// code-pointer accessors. Calls the extended-opcode table, the numbers (u64inC),
// the line manager, the string and value tables, PRINT, FOR/NEXT and arrays.
#include "uengine.h"

#include <cstring>
#include <vector>

#include "bytes.h"
#include "kelm_control.h"
#include "opcodes.h"
#include "u64inc.h"
#include "uarray.h"
#include "uconfig.h"
#include "uescop.h"
#include "uexcep.h"
#include "ufor.h"
#include "ugenv_ov.h"
#include "ulman.h"
#include "ulsimple.h"
#include "unitran.h"
#include "untinput.h"
#include "uprint.h"
#include "usst.h"
#include "ustr.h"
#include "ustrfn.h"
#include "ustring.h"
#include "utaball.h"
#include "unst.h"
#include "ovfixes.h"
#include "utabinter.h"
#include "uvman.h"

EngineRegisters uENGINE_regs;

namespace {

// Lines between two polls of the terminal layer (keys, signals, throttle).
constexpr uint32_t kPollInterval = 256;

struct EngineState {
    uint8_t* cells = nullptr;          // value-cell table base
    uint32_t ncells = 0;
    uint8_t* code_base = nullptr;      // CODE table base
    int64_t code_size = 0;
    const uint8_t* line_start = nullptr;
    bool immediate = false;
    bool trace = false;
    bool watch = false;
    bool in_store = false;
    bool sorvex = false;
    bool b32 = false;
    bool ascx = false;
    int32_t entry_line = -1;
    uint32_t poll_countdown = 1;
    int64_t lines = 0;
    uint32_t range_mask = 0;           // cached precision settings
    uint32_t overflow = 0;
    int32_t precision = 8;
    int32_t ascii_precision = 8;
    // The target variable's content as it was before the assignment wrote over
    // it, taken at the first overlapping write (A$ = "X", A$ reads the old A$).
    uint8_t* target_base = nullptr;
    int32_t target_length = 0;
    bool snapshot_taken = false;
    std::vector<uint8_t> snapshot;
};
EngineState g;

EngineRegisters& R = uENGINE_regs;

void refresh_tables() {
    g.cells = uTabAll_table_ptr(POOL_CELLS);
    g.ncells = static_cast<uint32_t>(uTabAll_table_bytes(POOL_CELLS) / 8);
    uint8_t* code = uTabAll_table_ptr(POOL_CODE);
    if (code != g.code_base) {
        // The code pointer follows a moved CODE table.
        if (g.code_base && R.cp >= g.code_base && R.cp < g.code_base + g.code_size) {
            R.cp = code + (R.cp - g.code_base);
            if (g.line_start >= g.code_base && g.line_start < g.code_base + g.code_size)
                g.line_start = code + (g.line_start - g.code_base);
        }
        g.code_base = code;
    }
    g.code_size = uTabAll_table_bytes(POOL_CODE);
}

[[noreturn]] void bad_cell() { uEXCEP_raise_error(9141); }

inline NumericValue cell(uint32_t i) {
    if (__builtin_expect(i >= g.ncells, 0)) {
        refresh_tables();
        if (i >= g.ncells) bad_cell();
    }
    NumericValue v;
    std::memcpy(&v, g.cells + size_t{i} * 8, 8);
    return v;
}

inline void put_cell(uint32_t i, NumericValue v) {
    if (__builtin_expect(i >= g.ncells, 0)) {
        refresh_tables();
        if (i >= g.ncells) bad_cell();
    }
    std::memcpy(g.cells + size_t{i} * 8, &v, 8);
}

inline void range_test_store(NumericValue v) {
    if (g.range_mask && !u64inC_in_range(v, g.range_mask)) uEXCEP_raise_error(NUMERIC_OVERFLOW_ERROR);
}

inline int fetch() { return *R.cp++; }
inline int fetch16() {
    int v = (R.cp[0] << 8) | R.cp[1];
    R.cp += 2;
    return v;
}

// --- Arithmetic under the overflow policy ------------------------------------

inline NumericValue add(NumericValue a, NumericValue b) {
    if (!g.overflow) return numeric_wrap_add(a, b);
    u64inC_add(&a, &b, g.overflow);
    return a;
}
inline NumericValue sub(NumericValue a, NumericValue b) {
    if (!g.overflow) return numeric_wrap_sub(a, b);
    u64inC_subtract(&a, &b, g.overflow);
    return a;
}
inline NumericValue mul(NumericValue a, NumericValue b) {
    if (!g.overflow) return numeric_wrap_mul(a, b);
    NumericValue out;
    u64inC_multiply(&a, &b, &out, g.overflow);
    return out;
}
// Truncating division; error 16 when the divisor is 0. Quotient to R, remainder to T0.
inline NumericValue divide(NumericValue a, NumericValue b) {
    if (b == 0) uEXCEP_raise_error(NUMERIC_OVERFLOW_ERROR);
    NumericValue q, rem;
    if (b == -1) {
        q = numeric_wrap_neg(a);
        rem = 0;
    } else {
        q = a / b;
        rem = a % b;
    }
    R.r = q;
    R.t0 = rem;
    return q;
}

void do_pwr() {
    if (R.b < 0) {
        R.a = 0;
        return;
    }
    int32_t n = static_cast<int32_t>(numeric_low_word(R.b));
    if (n <= 0) {
        R.a = 1;
        return;
    }
    NumericValue acc = 1;
    // Square-and-multiply gives the same wrapped result as n multiplications;
    // the checked policy multiplies one step at a time.
    if (!g.overflow) {
        uint64_t base = static_cast<uint64_t>(R.a), res = 1;
        uint32_t e = static_cast<uint32_t>(n);
        while (e) {
            if (e & 1) res *= base;
            base *= base;
            e >>= 1;
        }
        acc = static_cast<NumericValue>(res);
    } else {
        for (int32_t i = 0; i < n; ++i) {
            acc = mul(acc, R.a);
            if (acc == 0) break;
        }
    }
    R.r = acc;
    if (numeric_low_word(acc) == 0 && (numeric_high_word(acc) == 0 || static_cast<uint32_t>(numeric_high_word(acc)) == 0x80000000u) &&
        R.a != 0)
        uEXCEP_raise_error(NUMERIC_OVERFLOW_ERROR);
    R.a = acc;
}

void do_mod() {
    if (R.b == 0) {
        if (g.sorvex || g.b32) uEXCEP_raise_error(NUMERIC_OVERFLOW_ERROR);
        R.a = 0;
        return;
    }
    NumericValue rem = R.b == -1 ? 0 : R.a % R.b;
    NumericValue mag = static_cast<NumericValue>(numeric_magnitude(rem));
    if (g.sorvex && ((R.a < 0) != (R.b < 0))) mag = numeric_wrap_neg(mag);
    R.a = mag;
}

void do_shft() {
    int32_t n = static_cast<int32_t>(numeric_low_word(R.b));
    uint64_t v = static_cast<uint64_t>(R.a);
    if (n < 0) {
        if (g.precision == 4) v &= 0xFFFFFFFFull;
        else if (g.precision == 6) v &= 0x0000FFFFFFFFFFFFull;
        uint32_t s = static_cast<uint32_t>(-static_cast<int64_t>(n));
        v = s >= 64 ? 0 : v >> s;
    } else if (n > 0) {
        v = n >= 64 ? 0 : v << n;
    }
    NumericValue r = static_cast<NumericValue>(v);
    if (g.precision == 4) r = static_cast<int32_t>(static_cast<uint32_t>(v));
    else if (g.precision == 6) r = static_cast<NumericValue>(v << 16) >> 16;
    R.a = r;
}

// Big-endian bytes as a number, signed or unsigned.
NumericValue be_bytes(const uint8_t* p, int n, bool is_signed) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    if (is_signed && n > 0 && n < 8 && (p[0] & 0x80)) v |= ~uint64_t{0} << (8 * n);
    return static_cast<NumericValue>(v);
}

void do_asc() {
    int32_t len = R.s1.length;
    const uint8_t* d = R.s1.data;
    if (len <= 0 || !d) {
        R.a = 0;
        return;
    }
    int ap = g.ascii_precision;
    if (g.ascx || (g.b32 && uCONFIG_first_y("BBUXB32") && len > ap)) {
        int n = len < 8 ? len : 8;
        R.a = be_bytes(d + len - n, n, true);
    } else if (len >= ap) {
        R.a = be_bytes(d + len - ap, ap, true);
    } else {
        R.a = be_bytes(d, len, false);
    }
}

// --- Strings --------------------------------------------------------------------

uint8_t* var_data(int32_t v) {
    int32_t off = uSST_var_offset(v);
    if (off == 0) uEXCEP_raise_error(38);
    uint8_t* p = uSTR_address(off);
    if (!p) uEXCEP_raise_error(38);
    return p;
}

// The variable a string opcode designates: a popped subscript selects an
// element of a string array (0 = the variable itself).
int32_t select_var(int32_t v) {
    if (v < 0 || v >= uSST_var_count()) uEXCEP_raise_error(9141);
    if (R.subcount <= 0) return v;
    int32_t k = R.subs[--R.subcount];
    if (k == 0) return v;
    int32_t count = uSST_array_count(v);
    if (k < 0 || k > count) uEXCEP_raise_error(31);
    return uSST_array_first(v) + k - 1;
}

inline int32_t lo(NumericValue v) { return static_cast<int32_t>(numeric_low_word(v)); }

// Checks of a position pair against the current length; 31 on failure.
void check_position(NumericValue a, int32_t len) {
    if (a < 0 || a > int64_t{len} + 1) uEXCEP_raise_error(31);
}

void slet(int form, int32_t v0) {
    int32_t v = select_var(v0);
    uint8_t* d = var_data(v);
    int32_t len = uSST_var_length(v);
    int32_t dim = uSST_var_dim(v);
    StringTarget& t = R.target;
    t.variable = v;
    t.kind = form;
    g.target_base = d;
    g.target_length = len;
    g.snapshot_taken = false;
    if (form == 0) {
        t.ptr = d;
        t.room = dim;
        return;
    }
    NumericValue a = R.a;
    if (a < 0) uEXCEP_raise_error(31);
    if (a == 0) a = int64_t{len} + 1;
    check_position(a, len);
    if (form == 1) {
        t.ptr = d + (a - 1);
        t.room = static_cast<int32_t>(dim - a + 1);
        if (t.room < 0) t.room = 0;
        R.start_sel = static_cast<int32_t>(a);
        return;
    }
    NumericValue b = R.b;
    if (b < 0) uEXCEP_raise_error(31);
    if (b == 0) b = dim;
    if (b > dim) uEXCEP_raise_error(31);
    t.ptr = d + (a - 1);
    t.room = a > b ? 0 : static_cast<int32_t>(b - a + 1);
    t.end = static_cast<int32_t>(b);
    R.start_sel = static_cast<int32_t>(a);
    R.end_sel = static_cast<int32_t>(b);
}

void copy_to_target(const uint8_t* src, int32_t n) {
    StringTarget& t = R.target;
    if (n > t.room) n = t.room;
    if (n <= 0) return;
    if (src == t.ptr) {
        t.ptr += n;
        t.room -= n;
        return;
    }
    if (!g.snapshot_taken && t.variable >= 0 && t.ptr < g.target_base + g.target_length && g.target_base) {
        g.snapshot.assign(g.target_base, g.target_base + g.target_length);
        g.snapshot_taken = true;
    }
    std::memmove(t.ptr, src, static_cast<size_t>(n));
    t.ptr += n;
    t.room -= n;
}

// A source piece of variable v: form 0 whole, 1 from A, 2 from A to B.
void source_piece(int form, int32_t v0, bool output, StringOperand* out) {
    int32_t v = select_var(v0);
    uint8_t* d = var_data(v);
    int32_t len = output ? uSST_var_dim(v) : uSST_var_length(v);
    out->variable = v;
    out->kind = form;
    if (form == 0) {
        out->data = d;
        out->length = len;
        out->start = 1;
        return;
    }
    NumericValue a = R.a;
    if (a < 0) uEXCEP_raise_error(31);
    if (a == 0) {
        a = int64_t{len} + 1;
        if (form == 2) R.a = a;
    }
    check_position(a, len);
    out->data = d + (a - 1);
    out->start = static_cast<int32_t>(a);
    R.start_sel = static_cast<int32_t>(a);
    if (form == 1) {
        out->length = static_cast<int32_t>(len - a + 1);
        return;
    }
    NumericValue b = R.b;
    if (b < 0) uEXCEP_raise_error(31);
    if (b == 0 || b > len) b = len;
    out->length = a > b ? 0 : static_cast<int32_t>(b - a + 1);
    R.end_sel = static_cast<int32_t>(b);
}

void cat(int form, int32_t v) {
    StringOperand piece;
    source_piece(form, v, false, &piece);
    if (g.snapshot_taken && piece.variable == R.target.variable) {
        // The variable was partly overwritten already: read its old content.
        int64_t off = piece.data - g.target_base;
        int64_t n = piece.length;
        if (off + n > g.target_length) n = g.target_length - off;
        piece.data = n > 0 ? g.snapshot.data() + off : nullptr;
        piece.length = n > 0 ? static_cast<int32_t>(n) : 0;
    }
    R.src_ptr = piece.data;
    R.src_len = piece.length;
    copy_to_target(piece.data, piece.length);
}

void sfix() {
    g.snapshot_taken = false;
    StringTarget& t = R.target;
    int32_t v = t.variable;
    if (v < 0) return;
    uint8_t* d = var_data(v);
    int32_t len = uSST_var_length(v);
    int32_t newlen = static_cast<int32_t>(t.ptr - d);
    if (!(t.kind == 2 && t.room == 0 && t.end <= len)) uSST_set_var_length(v, newlen);
    if (t.room > 0) *t.ptr = 0;
}

int compare_strings() { return uSTRFN_compare(R.s1, R.sb); }

// --- Between lines ----------------------------------------------------------------

void slow_line_poll() {
    g.poll_countdown = kPollInterval;
    uNT_scan_interrupt_keys();
    uNT_line_hook();
}

inline void lbeg() {
    g.line_start = R.cp - 1;
    ++g.lines;
    if (__builtin_expect(g.trace, 0)) {
        const uint8_t* keep = R.cp;
        R.cp = g.line_start;
        ovfixes_line_trace_hook_engine();
        R.cp = keep;
    }
    if (__builtin_expect(--g.poll_countdown == 0, 0)) slow_line_poll();
    if (__builtin_expect(uESCOP_state().pending, 0)) {
        if (uEXCEP_hangup_is_pending()) uEXCEP_handle_hangup();
        uEXCEP_check_interrupt(0);
    }
    R.subcount = 0;
    R.sbcount = 0;
    R.bcount = 0;
}

void layout_changed(int64_t, int64_t, bool) { refresh_tables(); }

void enter_common() {
    static bool listening = false;
    if (!listening) {
        uTabInter_add_listener(layout_changed);
        uENGINE_install_sys_hooks();
        listening = true;
    }
    refresh_tables();
    uENGINE_setup_precision();
    g.sorvex = uCONFIG_dialect_sorvex();
    g.b32 = uCONFIG_dialect_b32();
    g.ascx = uCONFIG_settings().ascx;
    R.subcount = 0;
    g.entry_line = uLSIMPLE_current_line();
}

void watch_report(int32_t) {}

}  // namespace

// ---------------------------------------------------------------------------------

int uENGINE_run() {
    enter_common();
    EngineRegisters& r = R;
    for (;;) {
        int op = *r.cp++;
        if (op < 100) {
            r.a = cell(static_cast<uint32_t>(op));
            continue;
        }
        switch (op) {
        case 100: case 101: case 102: case 103: case 104: case 105:
        case 106: case 107: case 108: case 109: case 110:
            r.a = op - 100;
            break;
        case OPC_LOAD: r.a = cell(100u + static_cast<uint32_t>(fetch())); break;
        case OPC_LOADX: r.a = cell(static_cast<uint32_t>(fetch16())); break;
        case OPC_LNI: r.a = fetch(); break;
        case OPC_LNI2: r.a = fetch16(); break;
        case OPC_LNI3: {
            if (g.overflow == NUMERIC_MASK_32) uEXCEP_raise_error(NUMERIC_OVERFLOW_ERROR);
            int v = (r.cp[0] << 16) | (r.cp[1] << 8) | r.cp[2];
            r.cp += 3;
            r.a = v;
            break;
        }
        case OPC_LNIV: {
            if (g.overflow) uEXCEP_raise_error(NUMERIC_OVERFLOW_ERROR);
            int n = fetch();
            uint64_t v = 0;
            for (int i = 0; i < n; ++i) v = (v << 8) | r.cp[i];
            r.cp += n;
            r.a = static_cast<NumericValue>(v);
            break;
        }
        case OPC_STORE:
        case OPC_STOREX: {
            uint32_t i = op == OPC_STORE ? static_cast<uint32_t>(fetch()) : static_cast<uint32_t>(fetch16());
            range_test_store(r.a);
            put_cell(i, r.a);
            if (__builtin_expect(g.watch, 0)) {
                g.in_store = true;
                watch_report(static_cast<int32_t>(i));
                g.in_store = false;
            }
            break;
        }
        case OPC_ADDV: r.var = cell(static_cast<uint32_t>(fetch())); r.a = add(r.a, r.var); break;
        case OPC_ADDVX: r.var = cell(static_cast<uint32_t>(fetch16())); r.a = add(r.a, r.var); break;
        case OPC_SUBV: r.var = cell(static_cast<uint32_t>(fetch())); r.a = sub(r.a, r.var); break;
        case OPC_SUBVX: r.var = cell(static_cast<uint32_t>(fetch16())); r.a = sub(r.a, r.var); break;
        case OPC_MULV: r.var = cell(static_cast<uint32_t>(fetch())); r.r = mul(r.a, r.var); r.a = r.r; break;
        case OPC_MULVX: r.var = cell(static_cast<uint32_t>(fetch16())); r.r = mul(r.a, r.var); r.a = r.r; break;
        case OPC_DIVV: r.var = cell(static_cast<uint32_t>(fetch())); r.a = divide(r.a, r.var); break;
        case OPC_DIVVX: r.var = cell(static_cast<uint32_t>(fetch16())); r.a = divide(r.a, r.var); break;
        case OPC_ADDI: r.a = add(r.a, fetch()); break;
        case OPC_SUBI: r.a = sub(r.a, fetch()); break;
        case OPC_MULI: r.t0 = mul(r.a, fetch()); r.a = r.t0; break;
        case OPC_DIVI: {
            NumericValue d = fetch();
            r.a = divide(r.a, d);
            r.t1 = r.t0;
            r.t0 = r.a;
            break;
        }
        case OPC_ADD: r.a = add(r.a, r.b); break;
        case OPC_SUB: r.a = sub(r.a, r.b); break;
        case OPC_MUL: r.r = mul(r.a, r.b); r.a = r.r; break;
        case OPC_DIV: r.a = divide(r.a, r.b); break;
        case OPC_PWR: do_pwr(); break;
        case OPC_EQ: r.a = r.a == r.b; break;
        case OPC_NE: r.a = r.a != r.b; break;
        case OPC_LS: r.a = r.a < r.b; break;
        case OPC_GR: r.a = r.a > r.b; break;
        case OPC_LE: r.a = r.a <= r.b; break;
        case OPC_GE: r.a = r.a >= r.b; break;
        case OPC_EQV: r.var = cell(static_cast<uint32_t>(fetch())); r.a = r.a == r.var; break;
        case OPC_EQVX: r.var = cell(static_cast<uint32_t>(fetch16())); r.a = r.a == r.var; break;
        case OPC_NEV: r.var = cell(static_cast<uint32_t>(fetch())); r.a = r.a != r.var; break;
        case OPC_NEVX: r.var = cell(static_cast<uint32_t>(fetch16())); r.a = r.a != r.var; break;
        case OPC_EQI: r.a = r.a == fetch(); break;
        case OPC_NEI: r.a = r.a != fetch(); break;
        case OPC_NEG:
            if (!g.overflow) r.a = numeric_wrap_neg(r.a);
            else u64inC_negate(&r.a, g.overflow);
            break;
        case OPC_NOT: r.a = r.a == 0; break;
        case OPC_LOGOR: r.a = (r.a != 0 || r.b != 0); break;
        case OPC_LOGAND: r.a = (r.a != 0 && r.b != 0); break;
        case OPC_ABS: if (r.a < 0) r.a = numeric_wrap_neg(r.a); break;
        case OPC_AND: r.a &= r.b; break;
        case OPC_ASC: do_asc(); break;
        case OPC_LEN: r.a = r.s1.length; break;
        case OPC_MAX: if (r.b > r.a) r.a = r.b; break;
        case OPC_MIN: if (r.b < r.a) r.a = r.b; break;
        case OPC_MOD: do_mod(); break;
        case OPC_OR: r.a |= r.b; break;
        case OPC_SGN: r.a = r.a < 0 ? -1 : (r.a > 0 ? 1 : 0); break;
        case OPC_SHFT: do_shft(); break;
        case OPC_A1: r.a = uARRAY_numeric_element_1(fetch(), r.a); refresh_tables(); break;
        case OPC_A1X: r.a = uARRAY_numeric_element_1(fetch16(), r.a); refresh_tables(); break;
        case OPC_A2: r.a = uARRAY_numeric_element_2(fetch(), r.a, r.b); refresh_tables(); break;
        case OPC_A2X: r.a = uARRAY_numeric_element_2(fetch16(), r.a, r.b); refresh_tables(); break;
        case OPC_A1B: uARRAY_store_element_1(fetch(), r.a, r.element); r.a = r.element; refresh_tables(); break;
        case OPC_A1BX: uARRAY_store_element_1(fetch16(), r.a, r.element); r.a = r.element; refresh_tables(); break;
        case OPC_A2B: uARRAY_store_element_2(fetch(), r.a, r.b, r.element); r.a = r.element; refresh_tables(); break;
        case OPC_A2BX: uARRAY_store_element_2(fetch16(), r.a, r.b, r.element); r.a = r.element; refresh_tables(); break;
        case OPC_SDIM:
        case OPC_SDIMX: {
            int32_t v = op == OPC_SDIM ? fetch() : fetch16();
            int32_t n = r.subcount > 0 ? r.subs[--r.subcount] : 0;
            if (r.a < 0 || r.a > INT32_MAX) uEXCEP_raise_error(31);
            if (v >= uSST_var_count()) uEXCEP_raise_error(9141);
            uSTRING_dim(v, static_cast<int32_t>(r.a), n);
            refresh_tables();
            break;
        }
        case OPC_SLET0: slet(0, fetch()); break;
        case OPC_SLET0X: slet(0, fetch16()); break;
        case OPC_SLET1: slet(1, fetch()); break;
        case OPC_SLET1X: slet(1, fetch16()); break;
        case OPC_SLET2: slet(2, fetch()); break;
        case OPC_SLET2X: slet(2, fetch16()); break;
        case OPC_CAT0: cat(0, fetch()); break;
        case OPC_CAT0X: cat(0, fetch16()); break;
        case OPC_CAT1: cat(1, fetch()); break;
        case OPC_CAT1X: cat(1, fetch16()); break;
        case OPC_CAT2: cat(2, fetch()); break;
        case OPC_CAT2X: cat(2, fetch16()); break;
        case OPC_CATLIT: {
            int n = fetch();
            r.src_ptr = r.cp;
            r.src_len = n;
            copy_to_target(r.cp, n);
            r.cp += n;
            break;
        }
        case OPC_SFIX: sfix(); break;
        case OPC_SEQ: r.a = compare_strings() == 0; break;
        case OPC_SNE: r.a = compare_strings() != 0; break;
        case OPC_SLS: r.a = compare_strings() < 0; break;
        case OPC_SGR: r.a = compare_strings() > 0; break;
        case OPC_SLE: r.a = compare_strings() <= 0; break;
        case OPC_SGE: r.a = compare_strings() >= 0; break;
        case OPC_ATOB: r.b = r.a; break;
        case OPC_PUSHB:
            if (r.bcount >= ENGINE_BSTACK_DEPTH) uEXCEP_raise_error(9141);
            r.bstack[r.bcount++] = r.b;
            r.b = r.a;
            break;
        case OPC_POPB:
            if (r.bcount <= 0) uEXCEP_raise_error(9141);
            r.b = r.bstack[--r.bcount];
            break;
        case OPC_SATOB: r.sb = r.s1; break;
        case OPC_SPUSHB:
            if (r.sbcount >= ENGINE_SBSTACK_DEPTH) uEXCEP_raise_error(9141);
            r.sbstack[r.sbcount++] = r.sb;
            r.sb = r.s1;
            break;
        case OPC_SPOPB:
            if (r.sbcount <= 0) uEXCEP_raise_error(9141);
            r.sb = r.sbstack[--r.sbcount];
            break;
        case OPC_NARG2: case OPC_NARG3: case OPC_NARG4: case OPC_NARG5:
            r.arg[op - OPC_NARG2 + 2] = r.a;
            break;
        case OPC_SARG2: case OPC_SARG3: case OPC_SARG4: case OPC_SARG5:
            r.sarg[op - OPC_SARG2 + 2] = r.s1;
            break;
        case OPC_ASAVE: r.element = r.a; break;
        case OPC_MSAVE: r.saved_a = r.a; break;
        case OPC_MRESTORE: r.a = r.saved_a; break;
        case OPC_SIN0: source_piece(0, fetch(), false, &r.s1); break;
        case OPC_SIN0X: source_piece(0, fetch16(), false, &r.s1); break;
        case OPC_SIN1: source_piece(1, fetch(), false, &r.s1); break;
        case OPC_SIN1X: source_piece(1, fetch16(), false, &r.s1); break;
        case OPC_SIN2: source_piece(2, fetch(), false, &r.s1); break;
        case OPC_SIN2X: source_piece(2, fetch16(), false, &r.s1); break;
        case OPC_SOUT0: source_piece(0, fetch(), true, &r.s1); break;
        case OPC_SOUT0X: source_piece(0, fetch16(), true, &r.s1); break;
        case OPC_SOUT1: source_piece(1, fetch(), true, &r.s1); break;
        case OPC_SOUT1X: source_piece(1, fetch16(), true, &r.s1); break;
        case OPC_SOUT2: source_piece(2, fetch(), true, &r.s1); break;
        case OPC_SOUT2X: source_piece(2, fetch16(), true, &r.s1); break;
        case OPC_LEND: {
            if (__builtin_expect(uNT_timer_running() != 0, 0)) uNT_timer_stop();
            if (__builtin_expect(uSTR_verify(), 0)) uSTR_verify_chain();
            if (g.immediate) return 0;
            uLMAN_run_next_line();
            break;
        }
        case OPC_ELSE: uLMAN_run_next_line(); break;
        case OPC_B_IF:
            if (r.a == 0) uLMAN_skip_block(true);
            break;
        case OPC_B_ELSE: uLMAN_skip_block(false); break;
        case OPC_B_ENDIF: case OPC_BISTART: case OPC_PAREN: break;
        case OPC_INTTY: uENGINE_unavailable(); break;
        case OPC_FOR: uFOR_for(fetch()); if (g.watch) watch_report(0); break;
        case OPC_FORX: uFOR_for(fetch16()); if (g.watch) watch_report(0); break;
        case OPC_NEXT: uFOR_next(fetch()); break;
        case OPC_NEXTX: uFOR_next(fetch16()); break;
        case OPC_IF: {
            int n = fetch();
            if (r.a == 0) r.cp += n;
            break;
        }
        case OPC_GOTO: uFOR_goto_number(fetch16()); break;
        case OPC_GOSUB: uFOR_gosub_number(fetch16()); break;
        case OPC_RETURN: uFOR_return(); break;
        case OPC_ONGOTO:
        case OPC_ONGOSUB: {
            int n = fetch();
            const uint8_t* list = r.cp;
            r.cp += 2 * n;
            if (r.a >= 1 && r.a <= n) {
                int number = (list[2 * (r.a - 1)] << 8) | list[2 * (r.a - 1) + 1];
                if (op == OPC_ONGOTO) uFOR_goto_number(number);
                else uFOR_gosub_number(number);
            }
            break;
        }
        case OPC_PRINT: uPRINT_select(lo(r.a), false); break;
        case OPC_OUTTTY: uPRINT_outtty(); break;
        case OPC_PAT1: uPRINT_at1(r.a); break;
        case OPC_PAT2: uPRINT_at2(r.a, r.arg[2]); break;
        case OPC_PSEMICO: uPRINT_semicolon(); break;
        case OPC_PCOMMA: uPRINT_comma(); break;
        case OPC_PSTR: uPRINT_string(r.s1.data, r.s1.length); break;
        case OPC_PEXP: uPRINT_number(r.a); break;
        case OPC_PUSE: uPRINT_using(); break;
        case OPC_PEND: uPRINT_end(r.cp - 2 >= g.line_start && r.cp[-2] == OPC_PCOMMA); break;
        case OPC_PTAB: uPRINT_tab(r.a); break;
        case OPC_PROMPT: uENGINE_unavailable(); break;
        case OPC_SLIT: {
            int n = fetch();
            r.s1.data = const_cast<uint8_t*>(r.cp);
            r.s1.length = n;
            r.s1.kind = STR_TEMPORARY;
            r.s1.variable = -1;
            r.s1.start = 1;
            r.cp += n;
            break;
        }
        case OPC_A1DIM: uARRAY_dimension(fetch(), r.a, 0, 0, 0); refresh_tables(); break;
        case OPC_A2DIM: uARRAY_dimension(fetch(), r.a, r.b, 0, 0); refresh_tables(); break;
        case OPC_LBEG: lbeg(); break;
        case OPC_ESCAPE: {
            int slot = fetch();
            if (slot == OPC_SELEM - PCODE_EXTENDED_FIRST) {
                if (r.subcount >= ENGINE_SUBSCRIPT_DEPTH) uEXCEP_raise_error(9141);
                r.subs[r.subcount++] = lo(r.a);
                break;
            }
            EngineHandler h = EngineOpcodeTable[static_cast<size_t>(slot)].handler;
            int result = h ? h() : uENGINE_unavailable();
            refresh_tables();
            if (slot == OPC_LDPRG - PCODE_EXTENDED_FIRST) return result;
            break;
        }
        default: uEXCEP_raise_error(9141);
        }
    }
}

void uENGINE_run_immediate(const uint8_t* code) {
    R.cp = code;
    g.immediate = true;
    uENGINE_run();
}

void uENGINE_continue() {
    g.immediate = false;
    uENGINE_run();
}

bool uENGINE_immediate() { return g.immediate; }
void uENGINE_set_immediate(bool on) { g.immediate = on; }

void uENGINE_setup_precision() {
    PrecisionSettings s = u64inC_precision_from_options(uGENV_ov_getenv("BBPRECISION"), uGENV_ov_getenv("BBOVERFLOW"),
                                                        uGENV_ov_getenv("BBASCPRECISION"),
                                                        uCONFIG_dialect_sorvex() || uCONFIG_dialect_b32());
    u64inC_set_precision(s);
    g.range_mask = s.range_mask;
    g.overflow = s.overflow_flag;
    g.precision = s.precision;
    g.ascii_precision = s.ascii_precision;
}

void uENGINE_goto_stored_line(int32_t offset) {
    if (__builtin_expect(!g.code_base || offset + 1 >= g.code_size, 0)) refresh_tables();
    if (!g.code_base || offset < 0 || offset + 1 >= g.code_size) uEXCEP_raise_error(13);
    R.cp = g.code_base + offset + 1;
}

void uENGINE_enter_line(int32_t index, int skip) {
    int32_t off = uLSIMPLE_line_code(index);
    if (off < 0) uEXCEP_raise_error(13);
    uLSIMPLE_set_current_line(index);
    uENGINE_goto_stored_line(off);
    if (skip > 0) {
        g.line_start = R.cp;
        R.cp += skip;
    }
}

const uint8_t* uENGINE_line_start() { return g.line_start; }
void uENGINE_tables_moved() { refresh_tables(); }
void uENGINE_set_trace(bool on) { g.trace = on; }
void uENGINE_set_watch(bool on) { g.watch = on; }
int64_t uENGINE_lines_run() { return g.lines; }

// --- Accessors ---------------------------------------------------------------------

int uENGINE_next_byte() { return fetch(); }
int uENGINE_next_word() { return fetch16(); }
void uENGINE_copy_word(uint8_t out[2]) {
    out[0] = R.cp[0];
    out[1] = R.cp[1];
    R.cp += 2;
}
int32_t uENGINE_next_line_ref() {
    int32_t v = static_cast<int32_t>(load_be32(R.cp));
    R.cp += 4;
    return v;
}
int uENGINE_next_index2() { return fetch16(); }
int uENGINE_peek_byte(int offset) { return R.cp[offset]; }

int32_t uENGINE_acc_int() { return lo(R.a); }
void uENGINE_set_acc_int(int32_t v) { R.a = v; }
void uENGINE_set_acc_pair(uint32_t low, int32_t high) { R.a = numeric_from_words(low, high); }
NumericValue* uENGINE_acc_ptr() { return &R.a; }
int uENGINE_acc_sign() { return R.a < 0 ? -1 : (R.a > 0 ? 1 : 0); }
void uENGINE_acc_negate() { R.a = numeric_wrap_neg(R.a); }
void uENGINE_acc_negate_checked() {
    if (!g.overflow) R.a = numeric_wrap_neg(R.a);
    else u64inC_negate(&R.a, g.overflow);
}
int uENGINE_acc_to_text(char* buf) { return u64inC_to_text_checked(&R.a, buf); }
void uENGINE_text_to_acc(const char* text) { u64inC_from_text(text, &R.a, g.overflow); }
int32_t uENGINE_operand_b_int() { return lo(R.b); }
NumericValue* uENGINE_operand2_ptr() { return &R.b; }
int32_t uENGINE_operand2_int() { return lo(R.arg[2]); }
NumericValue uENGINE_operand2_value() { return R.arg[2]; }
int32_t uENGINE_operand3_int() { return lo(R.arg[3]); }
int32_t uENGINE_operand4_int() { return lo(R.arg[4]); }
int32_t uENGINE_operand5_int() { return lo(R.arg[5]); }
void uENGINE_set_operand2_int(int32_t v) { R.arg[2] = v; }
void uENGINE_set_operand3_int(int32_t v) { R.arg[3] = v; }
void uENGINE_set_operand4_int(int32_t v) { R.arg[4] = v; }
void uENGINE_set_acc2_int(int32_t v) { R.res[2] = v; }
void uENGINE_set_acc3_int(int32_t v) { R.res[3] = v; }
void uENGINE_set_acc4_int(int32_t v) { R.res[4] = v; }
void uENGINE_set_acc5_int(int32_t v) { R.res[5] = v; }
NumericValue* uENGINE_arg2_ptr() { return &R.arg[2]; }
NumericValue* uENGINE_res2_ptr() { return &R.res[2]; }

NumericValue uENGINE_cell(int32_t index) { return cell(static_cast<uint32_t>(index)); }
void uENGINE_set_cell(int32_t index, NumericValue v) {
    range_test_store(v);
    put_cell(static_cast<uint32_t>(index), v);
}

uint8_t* uENGINE_string1(int32_t* length) {
    if (length) *length = R.s1.length;
    return R.s1.data;
}

void uENGINE_set_string_result_text(const char* text) {
    R.s1.data = reinterpret_cast<uint8_t*>(const_cast<char*>(text));
    R.s1.length = static_cast<int32_t>(std::strlen(text));
}

namespace {
void set_result_length(const StringOperand& s, int32_t n) {
    if (s.kind == STR_TEMPORARY || s.variable < 0) return;
    if (s.kind == STR_WHOLE) {
        uSST_set_var_length(s.variable, n);
        return;
    }
    int32_t c = n + s.start - 1;
    if (s.kind == STR_FROM) {
        uSST_set_var_length(s.variable, c);
        return;
    }
    if (n >= s.length && uSST_var_length(s.variable) >= c) return;
    uSST_set_var_length(s.variable, c);
}
}  // namespace

void uENGINE_set_string_result_length(int32_t n) { set_result_length(R.s1, n); }
void uENGINE_set_string_target2_length(int32_t n) { set_result_length(R.sarg[2], n); }
void uENGINE_set_string_operand3_length(int32_t n) { set_result_length(R.sarg[3], n); }
void uENGINE_append_to_string_target(const uint8_t* bytes, int32_t n) { copy_to_target(bytes, n); }

int32_t uENGINE_string_room() {
    const StringOperand& s = R.s1;
    if (s.kind == STR_TEMPORARY || s.variable < 0) return s.length;
    int32_t have = uSST_var_length(s.variable) - (s.kind == STR_WHOLE ? 0 : s.start - 1);
    if (have < 0) have = 0;
    return have < s.length ? have : s.length;
}
int32_t uENGINE_string_var_length() {
    if (R.s1.kind == STR_TEMPORARY || R.s1.variable < 0) return R.s1.length;
    return uSST_var_length(R.s1.variable);
}
int32_t uENGINE_string_kind() { return R.s1.kind; }
int32_t uENGINE_string_var_index() { return R.s1.variable; }
int32_t uENGINE_string_index2() { return R.sarg[2].variable; }
int32_t uENGINE_string_span() { return R.end_sel - R.start_sel + 1; }
void uENGINE_copy_string_operand2_to_1() { R.s1 = R.sarg[2]; }
void uENGINE_fix_string_length() {
    if (R.s1.variable < 0) return;
    if (R.s1.kind == STR_WHOLE) R.s1.length = uSST_var_length(R.s1.variable);
    else if (R.s1.kind == STR_FROM) R.s1.length = static_cast<int32_t>(uSST_var_length(R.s1.variable) - R.a + 1);
}
uint8_t* uENGINE_string_var_data(int32_t variable) { return var_data(variable); }

// --- Handlers of the extended table owned here --------------------------------------

int uENGINE_unavailable() { uEXCEP_raise_error(9054); }
int uENGINE_nop() { return 0; }
int uENGINE_nres2() { R.a = R.res[2]; return 0; }
int uENGINE_nres3() { R.a = R.res[3]; return 0; }
int uENGINE_nres4() { R.a = R.res[4]; return 0; }
int uENGINE_nres5() { R.a = R.res[5]; return 0; }
int uENGINE_assave() { R.ssave = R.s1; return 0; }
int uENGINE_asrestore() { R.s1 = R.ssave; return 0; }
int uENGINE_tilde() { R.a = ~R.a; return 0; }
int uENGINE_int() { return 0; }

namespace {
int init_mark(int32_t v, bool check) {
    if (!uCONFIG_settings().init_check) return 0;
    if (check) {
        if (!uNST_initialised(v)) uEXCEP_raise_error(17);
    } else {
        uNST_set_initialised(v, true);
    }
    return 0;
}
}  // namespace

int uENGINE_init() { return init_mark(fetch(), false); }
int uENGINE_initx() { return init_mark(fetch16(), false); }
int uENGINE_check() { return init_mark(fetch(), true); }
int uENGINE_checkx() { return init_mark(fetch16(), true); }

int uENGINE_src_group() {
    int sub = fetch();
    if (sub == SRC_LITERAL || sub == SRC_DOLLAR || sub == SRC_DGOP || sub == SRC_REM || sub == SRC_QMARK) R.cp += 1 + R.cp[0];
    return 0;
}

int uENGINE_record_group() {
    int sub = fetch();
    if (sub == DM_SORT) uENGINE_unavailable();
    return 0;
}
