// The engine: owns the registers, the fetch loop with the inline opcodes (the
// jumps, subroutine calls and decimal group among them), the line start and line
// end steps, the checks between lines and the register and code-pointer
// accessors. Calls the extended-opcode table, the numbers (u64inC, uFLOAT), the
// line manager, the string and value tables, PRINT, FOR/NEXT and arrays.
#include "uengine.h"
#include "udollar_stmt.h"
#include "ulock_stmt.h"
#include "ustma.h"
#include "ustmb.h"
#include "ustmc.h"
#include "ustme.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "bytes.h"
#include "debug_hooks.h"
#include "engine.h"
#include "gui.h"
#include "kelm_control.h"
#include "opcodes.h"
#include "ovfixes.h"
#include "package_hooks.h"
#include "procstate.h"
#include "u64inc.h"
#include "uarray.h"
#include "uconfig.h"
#include "udbg_engine.h"
#include "uescop.h"
#include "uexcep.h"
#include "uexcep2.h"
#include "uengine_operand.h"
#include "uexcep_statements.h"
#include "ufloat.h"
#include "uinpnew.h"
#include "uinpnew_stmt.h"
#include "uio.h"
#include "ujobs.h"
#include "ufor.h"
#include "ugenv_ov.h"
#include "ulman.h"
#include "ulsimple.h"
#include "unst.h"
#include "upack.h"
#include "untinput.h"
#include "uprint.h"
#include "usst.h"
#include "ustr.h"
#include "ustrfn.h"
#include "ustring.h"
#include "ublk_stmt.h"
#include "ukeyed_stmt.h"
#include "ulf_stmt.h"
#include "uio_stmt.h"
#include "ufilestmt.h"
#include "usort.h"
#include "usvld.h"
#include "utaball.h"
#include "utabinter.h"
#include "uswap.h"
#include "uvman.h"
#include "service_hooks.h"

namespace {

// Lines between two polls of the terminal layer (keys, signals, throttle).
constexpr uint32_t kPollInterval = 256;

struct EngineState {
    uint8_t* cells = nullptr;          // value-cell table base
    uint32_t ncells = 0;
    uint8_t* code_base = nullptr;      // CODE table base
    int64_t code_size = 0;
    uint8_t* lines_base = nullptr;     // LINES table base (LineTableEntry records)
    int32_t lines_capacity = 0;
    // Bounds for one unsigned comparison each: entry i lies in the table when
    // i - 1 < line_limit (i >= 1), code offset c lies in CODE with its LBEG
    // when c < code_limit (c >= 0 and c + 1 < the table's size).
    uint32_t line_limit = 0;
    uint32_t code_limit = 0;
    uint8_t* names_base = nullptr;     // NUMERIC COUNT table base (NumericNameEntry records)
    int32_t names_capacity = 0;
    uint8_t* strings_base = nullptr;   // STRING COUNT table base (StringVarEntry records)
    int32_t strings_capacity = 0;
    uint8_t* string_data = nullptr;    // the string area
    int64_t string_data_size = 0;
    uint32_t string_limit = 0;         // a data offset o lies in the area when o - 1 < string_limit
    // Line numbers looked up by jumps: number and index, checked against the
    // entry before use, so that a changed table only costs a new lookup.
    struct LineCache {
        int32_t number = 0;
        int32_t index = -1;
    } line_cache[256];
    bool lend_checks = false;          // an input timer runs or string verification is on
    bool lend_slow = false;            // lend_checks or immediate: LEND takes its general path
    bool tables_dirty = true;          // the pool told of a change of layout
    EscapeState* escape = nullptr;
    const int32_t* for_cache_var = nullptr;
    const int* for_cache_entry = nullptr;
    ForStackEntry* for_table = nullptr;
    ForJumps* jumps = nullptr;
    ErrorHandlerState* handler = nullptr;
    // The line store's current index and entry count, and the count of numeric
    // names, read and written in place by the line steps and decimal loads.
    int32_t* current_line = nullptr;
    const int32_t* line_count = nullptr;
    const int* name_count = nullptr;
    const uint8_t* line_start = nullptr;
    // The line last written to the job record (while the job has one).
    bool publish_lines = false;
    int32_t published_line = -1;
    bool immediate = false;
    bool trace = false;
    bool watch = false;
    bool instruction_trace = false;
    bool in_store = false;
    bool b32 = false;
    bool b32_ux = false;       // the B32 module's UX flag: ASC reads up to 8 bytes
    bool ascx = false;
    int32_t entry_line = -1;
    uint32_t poll_countdown = 1;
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
    // Between SLET and SFIX: a string assignment takes the pieces of its list.
    bool target_open = false;
    // Decimal literals (REAL) as their doubles, by the address of their operand
    // bytes; an entry counts only while those bytes are still the literal.
    struct LiteralCache {
        const uint8_t* at = nullptr;
        uint16_t head = 0;       // places and count
        uint64_t digits = 0;
        double value = 0;
    } literals[64];
};
EngineState g;

// The hot steps are forced inline into the dispatch loop.
#define ENGINE_INLINE inline __attribute__((always_inline))

// The tables in the pool read in place through packed views of their in-memory
// records (a table may start at any byte of the pool).
struct __attribute__((packed)) CellView {
    NumericValue value;
};
struct __attribute__((packed)) LineView {
    uint16_t number;
    uint16_t flags;
    int32_t code;
    int32_t next;
    uint32_t ordinal;
};
static_assert(sizeof(LineView) == sizeof(LineTableEntry) && offsetof(LineView, code) == offsetof(LineTableEntry, code) &&
              offsetof(LineView, next) == offsetof(LineTableEntry, next) &&
              offsetof(LineView, flags) == offsetof(LineTableEntry, flags));
struct __attribute__((packed)) NameView {
    int32_t dim3;
    int32_t elements;
    int32_t dim1;
    int32_t dim2;
    int32_t first_cell;
    uint8_t name[12];
};
static_assert(sizeof(NameView) == sizeof(NumericNameEntry) &&
              offsetof(NameView, elements) == offsetof(NumericNameEntry, elements) &&
              offsetof(NameView, dim1) == offsetof(NumericNameEntry, dim1) &&
              offsetof(NameView, dim2) == offsetof(NumericNameEntry, dim2) &&
              offsetof(NameView, first_cell) == offsetof(NumericNameEntry, first_cell));

ENGINE_INLINE const LineView& line_view(int32_t i) {
    return reinterpret_cast<const LineView*>(g.lines_base)[i];
}
ENGINE_INLINE const NameView& name_view(uint32_t i) {
    return reinterpret_cast<const NameView*>(g.names_base)[i];
}

EngineRegisters& R = uENGINE_regs;

void refresh_tables() {
    g.tables_dirty = false;
    // A table that is not there has no entries: every bound below fails for it.
    g.cells = uTabAll_table_ptr(POOL_CELLS);
    g.ncells = g.cells ? static_cast<uint32_t>(uTabAll_table_bytes(POOL_CELLS) / 8) : 0;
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
    g.lines_base = uTabAll_table_ptr(POOL_LINES);
    g.lines_capacity = static_cast<int32_t>(uTabAll_table_bytes(POOL_LINES) / LINE_ENTRY_BYTES);
    g.line_limit = g.lines_capacity > 0 && g.lines_base ? static_cast<uint32_t>(g.lines_capacity - 1) : 0;
    g.code_limit = g.code_size > 0 && g.code_base ? static_cast<uint32_t>(std::min<int64_t>(g.code_size - 1, int64_t{1} << 31)) : 0;
    g.names_base = uTabAll_table_ptr(POOL_NUMERIC);
    g.names_capacity = g.names_base ? static_cast<int32_t>(uTabAll_table_bytes(POOL_NUMERIC) / NST_ENTRY_BYTES) : 0;
    g.strings_base = uTabAll_table_ptr(POOL_STRINGS);
    g.strings_capacity = static_cast<int32_t>(uTabAll_table_bytes(POOL_STRINGS) / SST_ENTRY_BYTES);
    g.string_data = uTabAll_table_ptr(POOL_STRING_DATA);
    g.string_data_size = uTabAll_table_bytes(POOL_STRING_DATA);
    g.string_limit = g.string_data && g.string_data_size > 1
                         ? static_cast<uint32_t>(std::min<int64_t>(g.string_data_size, int64_t{1} << 31) - 1)
                         : 0;
}

// String-table entries read and written in place (their in-memory form).
struct __attribute__((packed)) StringView {
    int32_t flags;
    int32_t length;
    int32_t dim;
    int32_t size;
    int32_t offset;
    uint8_t name[12];
};
static_assert(sizeof(StringView) == sizeof(StringVarEntry) && offsetof(StringView, length) == offsetof(StringVarEntry, length) &&
              offsetof(StringView, dim) == offsetof(StringVarEntry, dim) &&
              offsetof(StringView, offset) == offsetof(StringVarEntry, offset));
ENGINE_INLINE StringView& svar(int32_t v) {
    if (__builtin_expect(v < 0 || v >= g.strings_capacity || !g.strings_base, 0)) {
        refresh_tables();
        if (v < 0 || v >= g.strings_capacity || !g.strings_base) uEXCEP_raise_error(ERR_9141_PROGRAM_DAMAGED);
    }
    return reinterpret_cast<StringView*>(g.strings_base)[v];
}
ENGINE_INLINE uint8_t* svar_data(const StringView& e) {
    const int32_t offset = e.offset;
    if (__builtin_expect(static_cast<uint32_t>(offset) - 1u >= g.string_limit, 0)) uEXCEP_raise_error(ERR_38_NOT_DIMENSIONED);
    return g.string_data + offset;
}

void set_immediate(bool on) {
    g.immediate = on;
    g.lend_slow = g.lend_checks || g.immediate;
}
void refresh_checks() {
    g.lend_checks = uNT_timer_running() != 0 || uSTR_verify() || uMAIN_end_at_line_end();
    g.lend_slow = g.lend_checks || g.immediate;
}

// Line-table entries read in place (the store keeps them in their in-memory form).
inline bool entry_at(int32_t i, LineTableEntry* e) {
    if (__builtin_expect(i <= 0 || i >= g.lines_capacity || !g.lines_base, 0)) return false;
    std::memcpy(e, g.lines_base + size_t(i) * LINE_ENTRY_BYTES, sizeof *e);
    return true;
}

[[noreturn]] void bad_cell() { uEXCEP_raise_error(ERR_9141_PROGRAM_DAMAGED); }

// The jump to a line whose entry is at hand: current line and code pointer.
inline void enter_entry(int32_t index, const LineTableEntry& e) {
    if (__builtin_expect(e.code < 0 || e.code + 1 >= g.code_size, 0)) {
        uENGINE_goto_line(index);
        return;
    }
    *g.current_line = index;
    R.cp = g.code_base + e.code + 1;
}

// The code of entry i when it is a line with code inside CODE (where its LBEG
// is), nullptr otherwise: the line steps' test before they enter a line.
ENGINE_INLINE bool line_in_table(int32_t i) { return static_cast<uint32_t>(i) - 1u < g.line_limit; }
ENGINE_INLINE const uint8_t* live_code(int32_t i) {
    if (__builtin_expect(!line_in_table(i), 0)) return nullptr;
    const int32_t code = line_view(i).code;
    if (__builtin_expect(static_cast<uint32_t>(code) >= g.code_limit, 0)) return nullptr;
    return g.code_base + code + 1;
}

// From the entry in *e, the next entry along the links that holds code: its
// index (its record in *e), -1 at the end. At most the capacity of steps: a
// broken chain cannot hang the walk.
inline int32_t step_to_live(LineTableEntry* e) {
    for (int32_t steps = 0; steps < g.lines_capacity; ++steps) {
        int32_t n = e->next;
        if (n <= 0 || !entry_at(n, e)) return -1;
        if (e->code >= 0) return n;
    }
    return -1;
}

// The next entry along the links that holds code; false at the end.
inline bool next_live(int32_t index, int32_t* next, LineTableEntry* e) {
    int32_t n;
    if (__builtin_expect(!entry_at(index, e), 0)) {
        n = uENGINE_next_live_line(index);
        if (n < 0) return false;
        *next = n;
        return entry_at(n, e);
    }
    n = step_to_live(e);
    if (n < 0) return false;
    *next = n;
    return true;
}


ENGINE_INLINE NumericValue cell(uint32_t i) {
    if (__builtin_expect(i >= g.ncells, 0)) {
        refresh_tables();
        if (i >= g.ncells) bad_cell();
    }
    return reinterpret_cast<const CellView*>(g.cells)[i].value;
}

ENGINE_INLINE void put_cell(uint32_t i, NumericValue v) {
    if (__builtin_expect(i >= g.ncells, 0)) {
        refresh_tables();
        if (i >= g.ncells) bad_cell();
    }
    reinterpret_cast<CellView*>(g.cells)[i].value = v;
}

// The cell of element (i) or (i, j) of a dimensioned one- or two-dimensional
// array; false sends the access through the array module (implicit DIM,
// errors, more dimensions).
ENGINE_INLINE bool array_cell(uint32_t array, NumericValue i, NumericValue j, uint32_t* out) {
    if (__builtin_expect(array >= static_cast<uint32_t>(g.names_capacity), 0)) return false;
    const NameView& e = name_view(array);
    const int32_t elements = e.elements, dim1 = e.dim1, dim2 = e.dim2;
    if (elements <= 0 || i < 0 || i > dim1 || j < 0 || j > dim2) return false;
    if ((int64_t{dim1} + 1) * (int64_t{dim2} + 1) != elements) return false;
    int64_t offset = i * (int64_t{dim2} + 1) + j;
    uint64_t c = offset == 0 ? array : static_cast<uint64_t>(static_cast<int64_t>(e.first_cell)) + static_cast<uint64_t>(offset);
    if (c >= g.ncells) return false;
    *out = static_cast<uint32_t>(c);
    return true;
}

ENGINE_INLINE void range_test_store(NumericValue v) {
    if (g.range_mask && !u64inC_in_range(v, g.range_mask)) uEXCEP_raise_error(ERR_16_NUMERIC_OVERFLOW);
}

// NEXT of the loop the FOR cache names: the 32-bit fast addition, the end test
// and the jump back to the body; false when the general path must run.
// NEXT of the loop the FOR cache names while the loop goes on: the step added
// (wrapping, as the general path adds), the end test, the store and the jump
// back to the body. Returns the body's code (at its LBEG), nullptr when the
// general path must run.
ENGINE_INLINE const uint8_t* next_fast(int32_t variable) {
    const int slot = *g.for_cache_entry;
    if (*g.for_cache_var != variable || slot < 0 || static_cast<uint32_t>(variable) >= g.ncells) return nullptr;
    ForStackEntry* e = g.for_table + slot;
    const NumericValue step = e->step, limit = e->limit;
    const NumericValue v = numeric_wrap_add(cell(static_cast<uint32_t>(variable)), step);
    if (step > 0 ? v > limit : v < limit) return nullptr;
    const int32_t body_line = e->body_line;
    const uint8_t* body = live_code(body_line);
    if (!body) return nullptr;
    g.handler->branch_state = 0;
    e->value = v;
    e->next_line = *g.current_line;
    range_test_store(v);
    reinterpret_cast<CellView*>(g.cells)[variable].value = v;
    *g.current_line = body_line;
    return body;
}

// The same for one subscript; mostly the array has one dimension.
ENGINE_INLINE bool array_cell1(uint32_t array, NumericValue i, uint32_t* out) {
    if (__builtin_expect(array >= static_cast<uint32_t>(g.names_capacity), 0)) return false;
    const NameView& e = name_view(array);
    const int32_t elements = e.elements, dim1 = e.dim1;
    if (__builtin_expect(e.dim2 != 0, 0)) return array_cell(array, i, 0, out);
    if (elements <= 0 || int64_t{dim1} + 1 != elements || static_cast<uint64_t>(i) > static_cast<uint64_t>(dim1)) return false;
    uint64_t c = i == 0 ? array : static_cast<uint64_t>(static_cast<int64_t>(e.first_cell)) + static_cast<uint64_t>(i);
    if (c >= g.ncells) return false;
    *out = static_cast<uint32_t>(c);
    return true;
}

ENGINE_INLINE bool element_cell(uint32_t array, NumericValue i, NumericValue j, bool two, uint32_t* out) {
    return two ? array_cell(array, i, j, out) : array_cell1(array, i, out);
}

ENGINE_INLINE void array_load(uint32_t array, NumericValue i, NumericValue j, bool two) {
    uint32_t c;
    if (__builtin_expect(element_cell(array, i, j, two, &c), 1)) {
        R.a = reinterpret_cast<const CellView*>(g.cells)[c].value;
        return;
    }
    R.a = two ? uARRAY_numeric_element_2(static_cast<int32_t>(array), i, j)
              : uARRAY_numeric_element_1(static_cast<int32_t>(array), i);
    refresh_tables();
}

ENGINE_INLINE void array_store(uint32_t array, NumericValue i, NumericValue j, bool two) {
    uint32_t c;
    if (__builtin_expect(element_cell(array, i, j, two, &c), 1)) {
        range_test_store(R.element);
        reinterpret_cast<CellView*>(g.cells)[c].value = R.element;
    } else {
        if (two) uARRAY_store_element_2(static_cast<int32_t>(array), i, j, R.element);
        else uARRAY_store_element_1(static_cast<int32_t>(array), i, R.element);
        refresh_tables();
    }
    R.a = R.element;
}

inline int fetch() { return *R.cp++; }
inline int fetch16() {
    int v = load_be16(R.cp);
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
    if (b == 0) uEXCEP_raise_error(ERR_16_NUMERIC_OVERFLOW);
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
        uEXCEP_raise_error(ERR_16_NUMERIC_OVERFLOW);
    R.a = acc;
}

void do_mod() {
    if (R.b == 0) {
        if (uCONFIG_dialect_sorvex() || g.b32) uEXCEP_raise_error(ERR_16_NUMERIC_OVERFLOW);
        R.a = 0;
        return;
    }
    NumericValue rem = R.b == -1 ? 0 : R.a % R.b;
    NumericValue mag = static_cast<NumericValue>(numeric_magnitude(rem));
    if (uCONFIG_dialect_sorvex() && ((R.a < 0) != (R.b < 0))) mag = numeric_wrap_neg(mag);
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
    return is_signed ? load_be_n_signed(p, n) : static_cast<NumericValue>(load_be_n(p, n));
}

void do_asc() {
    int32_t len = R.s1.length;
    const uint8_t* d = R.s1.data;
    if (len <= 0 || !d) {
        R.a = 0;
        return;
    }
    int ap = g.ascii_precision;
    if (g.ascx || (g.b32_ux && len > ap)) {
        int n = len < 8 ? len : 8;
        R.a = be_bytes(d + len - n, n, true);
    } else if (len >= ap) {
        R.a = be_bytes(d + len - ap, ap, true);
    } else {
        R.a = be_bytes(d, len, false);
    }
}

// --- Strings --------------------------------------------------------------------

uint8_t* var_data(int32_t v) { return svar_data(svar(v)); }

// The variable a string opcode designates: a popped subscript selects an
// element of a string array (0 = the variable itself).
int32_t select_element(int32_t v) {
    int32_t k = R.subs[--R.subcount];
    if (k == 0) return v;
    int32_t count = uSST_array_count(v);
    if (k < 0 || k > count) uEXCEP_raise_error(ERR_31_OUT_OF_RANGE);
    return uSST_array_first(v) + k - 1;
}
ENGINE_INLINE int32_t select_var(int32_t v) {
    if (v < 0 || v >= g.strings_capacity) uEXCEP_raise_error(ERR_9141_PROGRAM_DAMAGED);
    if (__builtin_expect(R.subcount <= 0, 1)) return v;
    return select_element(v);
}

inline int32_t lo(NumericValue v) { return static_cast<int32_t>(numeric_low_word(v)); }

// Checks of a position pair against the current length; 31 on failure.
ENGINE_INLINE void check_position(NumericValue a, int32_t len) {
    if (a < 0 || a > int64_t{len} + 1) uEXCEP_raise_error(ERR_31_OUT_OF_RANGE);
}

ENGINE_INLINE void slet(int form, int32_t v0) {
    int32_t v = select_var(v0);
    const StringView& ent = svar(v);
    uint8_t* d = svar_data(ent);
    int32_t len = ent.length;
    int32_t dim = ent.dim;
    StringTarget& t = R.target;
    t.variable = v;
    t.kind = form;
    g.target_open = true;
    g.target_base = d;
    g.target_length = len;
    g.snapshot_taken = false;
    if (form == 0) {
        t.ptr = d;
        t.room = dim;
        return;
    }
    NumericValue a = R.a;
    if (a < 0) uEXCEP_raise_error(ERR_31_OUT_OF_RANGE);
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
    if (b < 0) uEXCEP_raise_error(ERR_31_OUT_OF_RANGE);
    if (b == 0) b = dim;
    if (b > dim) uEXCEP_raise_error(ERR_31_OUT_OF_RANGE);
    t.ptr = d + (a - 1);
    t.room = a > b ? 0 : static_cast<int32_t>(b - a + 1);
    t.end = static_cast<int32_t>(b);
    R.start_sel = static_cast<int32_t>(a);
    R.end_sel = static_cast<int32_t>(b);
}

// memmove for n >= 1 bytes; the short pieces of string assignments are moved
// inline (every byte loaded before any is stored, so the pieces may overlap).
ENGINE_INLINE void move_bytes(uint8_t* to, const uint8_t* from, int32_t n) {
    if (n > 16) {
        std::memmove(to, from, static_cast<size_t>(n));
    } else if (n >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else {
        const uint8_t first = from[0], middle = from[n / 2], last = from[n - 1];
        to[0] = first;
        to[n / 2] = middle;
        to[n - 1] = last;
    }
}

ENGINE_INLINE void copy_to_target(const uint8_t* src, int32_t n) {
    StringTarget& t = R.target;
    if (n > t.room) n = t.room;
    if (n <= 0) return;
    if (src == t.ptr) {
        t.ptr += n;
        t.room -= n;
        return;
    }
    if (!g.snapshot_taken && t.variable >= 0 && t.ptr < g.target_base + g.target_length && g.target_base) {
        const size_t length = static_cast<size_t>(g.target_length);
        if (g.snapshot.size() < length) g.snapshot.resize(length);
        std::memcpy(g.snapshot.data(), g.target_base, length);
        g.snapshot_taken = true;
    }
    move_bytes(t.ptr, src, n);
    t.ptr += n;
    t.room -= n;
}

// A source piece of variable v: form 0 whole, 1 from A, 2 from A to B.
ENGINE_INLINE void source_piece(int form, int32_t v0, bool output, StringOperand* out) {
    int32_t v = select_var(v0);
    const StringView& ent = svar(v);
    uint8_t* d = svar_data(ent);
    int32_t len = output ? ent.dim : ent.length;
    out->variable = v;
    out->kind = form;
    if (form == 0) {
        out->data = d;
        out->length = len;
        out->start = 1;
        return;
    }
    NumericValue a = R.a;
    if (a < 0) uEXCEP_raise_error(ERR_31_OUT_OF_RANGE);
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
    if (b < 0) uEXCEP_raise_error(ERR_31_OUT_OF_RANGE);
    if (b == 0 || b > len) b = len;
    out->length = a > b ? 0 : static_cast<int32_t>(b - a + 1);
    R.end_sel = static_cast<int32_t>(b);
}

ENGINE_INLINE void cat(int form, int32_t v) {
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

ENGINE_INLINE void sfix() {
    g.snapshot_taken = false;
    g.target_open = false;
    StringTarget& t = R.target;
    int32_t v = t.variable;
    if (v < 0) return;
    StringView& ent = svar(v);
    uint8_t* d = svar_data(ent);
    int32_t len = ent.length;
    int32_t newlen = static_cast<int32_t>(t.ptr - d);
    if (!(t.kind == 2 && t.room == 0 && t.end <= len)) ent.length = newlen;
    if (t.room > 0) *t.ptr = 0;
}

ENGINE_INLINE int compare_strings() { return uSTRFN_compare(R.s1, R.sb); }

// --- Between lines ----------------------------------------------------------------

// The job record shows the line that runs: its number, or for a line without
// one its place among the numbered lines. That place takes a walk of the line
// table, so it is found only on the slow poll (every kPollInterval lines).
void publish_line(bool slow) {
    const int32_t index = *g.current_line;
    const int32_t number = index > 0 ? uLSIMPLE_line_number(index) : 0;
    if (number <= 0 && index > 0 && !slow) return;
    g.published_line = index;
    uJOBS_update_line(number, number > 0 || index <= 0 ? 0 : uLSIMPLE_line_ordinal(index));
}

void slow_line_poll() {
    g.poll_countdown = kPollInterval;
    if (g.publish_lines && *g.current_line != g.published_line) publish_line(true);
    if (uEXCEP_hangup_is_pending()) uEXCEP_handle_hangup();
    uNT_scan_interrupt_keys();
    uNT_line_hook();
}

// The checks of LBEG that are rarely due: the trace hook, the poll of the
// terminal layer (`poll`: the countdown ran out) and a pending interrupt. The
// code pointer is past the LBEG byte.
void lbeg_checks(bool poll) {
    if (g.trace) {
        const uint8_t* keep = R.cp;
        R.cp = g.line_start;
        ovfixes_line_trace_hook_engine();
        R.cp = keep;
    }
    if (poll) slow_line_poll();
    if (g.escape->pending) {
        if (uEXCEP_hangup_is_pending()) uEXCEP_handle_hangup();
        uEXCEP_check_interrupt(0);
    }
}

// The job record's line once the line run has changed: a numbered line's
// number is taken from its entry here; the other lines go through publish_line.
ENGINE_INLINE void publish_if_moved() {
    const int32_t index = *g.current_line;
    if (__builtin_expect(!g.publish_lines || index == g.published_line, 1)) return;
    if (index > 0) {
        const LineView& v = line_view(index);
        if (v.number != 0 && !(v.flags & LINE_LABEL)) {
            g.published_line = index;
            uJOBS_update_line(int32_t{v.number} + ((v.flags & LINE_BIT16) ? 65536 : 0), 0);
            return;
        }
    }
    publish_line(false);
}

// LBEG with the code pointer past its byte: the line start, the checks between
// lines, the job record's line, and the three stacks emptied.
ENGINE_INLINE void lbeg() {
    g.line_start = R.cp - 1;
    publish_if_moved();
    const bool poll = --g.poll_countdown == 0;
    if (__builtin_expect(g.trace | poll | g.escape->pending, 0)) lbeg_checks(poll);
    // The line number (or, for a label line, the label id) of the entry run.
    const int32_t index = *g.current_line;
    if (index > 0) {
        const LineView& v = line_view(index);
        if (v.number != 0) {
            if (v.flags & LINE_LABEL) R.label_id = v.number;
            else R.line_number = v.number | ((v.flags & LINE_BIT16) ? 0x10000 : 0);
        }
    }
    R.subcount = 0;
    R.sbcount = 0;
    R.bcount = 0;
}

// --- Jumps on the inline path ------------------------------------------------------
// Each returns the target's code (at its LBEG) after doing what the general
// call does, or nullptr, having changed nothing, when the general call must run
// (a typed line, a target without code, a full stack, a branch in progress).

ENGINE_INLINE const uint8_t* jump_fast(int32_t index) {
    if (__builtin_expect(g.immediate || index > *g.line_count, 0)) return nullptr;
    const uint8_t* at = live_code(index);
    if (__builtin_expect(!at, 0)) return nullptr;
    uFOR_note_jump(*g.jumps, *g.current_line, index);
    g.handler->branch_state = 0;
    *g.current_line = index;
    return at;
}

ENGINE_INLINE const uint8_t* gosub_fast(int32_t index) {
    ForJumps& j = *g.jumps;
    if (__builtin_expect(j.gosub_depth >= GOSUB_DEPTH || g.handler->branch_state != 0, 0)) return nullptr;
    const int32_t from = *g.current_line;
    const uint8_t* at = jump_fast(index);
    if (at) j.gosub[j.gosub_depth++] = from;
    return at;
}

// The line after line i's statements: the next live entry that is not a
// continuation of i (-1 at the end).
int32_t statement_line_after(int32_t i) {
    if (i < 0) return -1;
    for (int32_t steps = 0; steps <= g.lines_capacity; ++steps) {
        const int32_t n = uENGINE_next_live_line(i);
        if (n < 0 || n > *g.line_count || !(line_view(n).flags & LINE_UNNUMBERED)) return n;
        i = n;
    }
    return -1;
}

ENGINE_INLINE const uint8_t* return_fast() {
    ForJumps& j = *g.jumps;
    if (__builtin_expect(j.gosub_depth <= 0, 0)) return nullptr;
    // A subroutine run by a statement hands back through uFOR_return.
    if (__builtin_expect(j.gosub_depth - 1 == j.return_floor, 0)) return nullptr;
    const int32_t line = j.gosub[j.gosub_depth - 1];
    int32_t next = -1;
    if (line_in_table(line)) {
        // Mostly the next entry along the links is the next line itself.
        const int32_t n = line_view(line).next;
        if (line_in_table(n) && n <= *g.line_count && line_view(n).code >= 0 &&
            !(line_view(n).flags & LINE_UNNUMBERED))
            next = n;
    }
    if (next < 0) next = statement_line_after(line);
    const uint8_t* at = live_code(next);
    if (__builtin_expect(!at, 0)) return nullptr;
    --j.gosub_depth;
    g.handler->branch_state = 0;
    *g.current_line = next;
    return at;
}

// --- Decimals on the inline path ---------------------------------------------------

// The places of a decimal variable, read from its name entry (0 for any other).
ENGINE_INLINE int decimal_places(uint32_t v) {
    if (v >= static_cast<uint32_t>(*g.name_count) || v >= static_cast<uint32_t>(g.names_capacity)) return 0;
    const NameView& e = name_view(v);
    return e.elements < 0 ? e.dim2 : 0;
}

ENGINE_INLINE double da() { return numeric_as_double_bits(R.a); }
ENGINE_INLINE double db() { return numeric_as_double_bits(R.b); }
ENGINE_INLINE void set_da(double d) { R.a = numeric_from_double_bits(d); }

// A variable as a double (divided by 10^p when it has places).
ENGINE_INLINE double decimal_load(uint32_t v) { return uFLOAT_load_scaled(cell(v), decimal_places(v)); }

// FSTORE: x into the variable with its places, range-tested as STORE.
ENGINE_INLINE void decimal_store(uint32_t v, double x) {
    const NumericValue c = uFLOAT_store_scaled_checked(x, decimal_places(v), g.overflow);
    range_test_store(c);
    put_cell(v, c);
}

// REAL: the literal's value, converted once while its bytes (places, count,
// digits) stay at `at`.
ENGINE_INLINE double decimal_literal(const uint8_t* at) {
    const int n = at[1];
    if (__builtin_expect(n > 8, 0)) return uFLOAT_real(at[0], at + 2, n);
    const uintptr_t key = reinterpret_cast<uintptr_t>(at);
    EngineState::LiteralCache& c = g.literals[(key ^ (key >> 6)) & 63];
    const uint16_t head = load_be16(at);
    const uint64_t digits = load_be_n(at + 2, n);
    if (c.at == at && c.head == head && c.digits == digits) return c.value;
    c.at = at;
    c.head = head;
    c.digits = digits;
    c.value = uFLOAT_real(at[0], at + 2, n);
    return c.value;
}

ENGINE_INLINE void decimal_compare(double x, double y, int sub) { R.a = uFLOAT_compare(x, y, sub) ? 1 : 0; }

void layout_changed(int64_t, int64_t, bool) { g.tables_dirty = true; }

// Extended opcodes that neither start timers nor change the options the line
// end checks: after them the checks need not be looked at again.
constexpr std::array<bool, 256> light_slots() {
    std::array<bool, 256> t{};
    for (int code : {OPC_GOTOKELM, OPC_GOSUBKELM, OPC_ONGOTOKELM, OPC_ONGOSUBKELM, OPC_GOTOKELM2, OPC_GOSUBKELM2,
                     OPC_NRES2, OPC_NRES3, OPC_NRES4, OPC_NRES5, OPC_ASSAVE, OPC_ASRESTORE, OPC_INIT, OPC_INITX,
                     OPC_CHECK, OPC_CHECKX, OPC_SVAL, OPC_FP_GROUP, OPC_DEF, OPC_FN, OPC_FRTN, OPC_LDUM, OPC_TILDE,
                     OPC_INT, OPC_POS, OPC_SQR, OPC_VAL, OPC_RND, OPC_CHR, OPC_CHR2, OPC_FILL, OPC_FILL2, OPC_TRUN,
                     OPC_TRUN2, OPC_SCANU, OPC_SCANW, OPC_STRPOS, OPC_VALUE, OPC_ASUB, OPC_A1DIMX, OPC_A2DIMX,
                     OPC_READ, OPC_READS, OPC_RESTORE, OPC_RESTORE1, OPC_QLOAD, OPC_QSTORE, OPC_QADD, OPC_QSUB,
                     OPC_QMUL, OPC_QDIV, OPC_QDIV1, OPC_SRC_GROUP, OPC_NOP})
        t[static_cast<size_t>(code - PCODE_EXTENDED_FIRST)] = true;
    return t;
}
constexpr std::array<bool, 256> kLightSlot = light_slots();

void enter_common() {
    g.escape = &uESCOP_state();
    g.for_cache_var = uFOR_cache_variable_ptr();
    g.for_cache_entry = uFOR_cache_entry_ptr();
    g.for_table = uFOR_table();
    g.handler = &uEXCEP_state();
    g.jumps = &uFOR_jumps();
    g.current_line = uLSIMPLE_current_line_slot();
    g.line_count = uLSIMPLE_entry_count_slot();
    g.name_count = uNST_count_slot();
    static bool listening = false;
    if (!listening) {
        uENGINE_register_handlers();
        uTabInter_add_listener(layout_changed);
        uENGINE_install_sys_hooks();
        listening = true;
    }
    refresh_tables();
    uENGINE_setup_precision();
    // The studio hears that the engine runs; trace level 4 traces every operation.
    if (__builtin_expect(gui_studio_attached(), 0)) debug_hooks().notify_state(2, -1, -1);
    g.instruction_trace = ovfixes_trace_level() >= 4;
    g.b32 = uCONFIG_dialect_b32();
    g.b32_ux = g.b32 && package_hooks().b32_ux() != 0;
    g.ascx = uCONFIG_settings().ascx;
    R.subcount = 0;
    g.entry_line = uLSIMPLE_current_line();
    g.publish_lines = uJOBS_has_record();
    g.published_line = -1;
    refresh_checks();
}

// The open-assignment flag belongs to one run of the engine: every run starts
// without one (an assignment an error left is over) and a run inside another
// gives the outer one back, also when it ends by an exception. A user
// function's line runs in its caller's run and keeps it.
class TargetOpenScope {
public:
    TargetOpenScope() : outer_(g.target_open) { g.target_open = false; }
    ~TargetOpenScope() { g.target_open = outer_; }
    TargetOpenScope(const TargetOpenScope&) = delete;
    TargetOpenScope& operator=(const TargetOpenScope&) = delete;

private:
    bool outer_;
};

// A numeric variable was stored while watching: the debugger's watch check.
void watch_report(int32_t variable) { uDBG_watch_check(variable); }

}  // namespace

// ---------------------------------------------------------------------------------

int uENGINE_run() {
    const TargetOpenScope target_scope;
    enter_common();
    EngineRegisters& r = R;
    // The code pointer lives in a local while the engine runs; it is written
    // back around every call that reads or moves it (CALL) and on return.
    const uint8_t* cp = r.cp;
#define FETCH() (*cp++)
#define FETCH16() (cp += 2, int{load_be16(cp - 2)})
#define CALL(x)     \
    do {            \
        r.cp = cp;  \
        x;          \
        cp = r.cp;  \
    } while (0)
    int op;
#define DISPATCH()              \
    do {                        \
        op = *cp++;             \
        goto* labels[op];       \
    } while (0)
    // Continues at a line's code (its LBEG): the LBEG step runs here without a dispatch.
#define ENTER_AT(at)                                \
    do {                                            \
        cp = (at);                                  \
        if (__builtin_expect(*cp == OPC_LBEG, 1)) { \
            ++cp;                                   \
            CALL(lbeg());                           \
        }                                           \
        DISPATCH();                                 \
    } while (0)
    // Threaded dispatch: one indirect jump per opcode, each from its own place.
    // Every inline opcode of the opcode list has its label L_<name> below.
    void* labels[256];
    for (auto& l : labels) l = &&L_BAD;
    for (int code = OPC_LD0; code <= OPC_LD99; ++code) labels[code] = &&L_LD;
    for (int code = OPC_L0; code <= OPC_L10; ++code) labels[code] = &&L_L;
#define KELM_ENGINE_LABEL(id, code, name, a, b, c, names) labels[code] = &&L_##id;
    KELM_INLINE_OPCODES(KELM_ENGINE_LABEL)
#undef KELM_ENGINE_LABEL
    labels[OPC_ESCAPE] = &&L_ESCAPE;
    // Extended opcodes run inline while their slot holds the engine's own
    // handler (a module that registers its own is called through the table).
    void* ext_labels[256];
    for (auto& l : ext_labels) l = &&L_EXT_CALL;
    auto inline_slot = [&](int code, EngineHandler own, void* label) {
        const size_t slot = static_cast<size_t>(code - PCODE_EXTENDED_FIRST);
        if (EngineOpcodeTable[slot].handler == own) ext_labels[slot] = label;
    };
    ext_labels[OPC_SELEM - PCODE_EXTENDED_FIRST] = &&L_X_SELEM;
    inline_slot(OPC_FP_GROUP, uOP_FP_GROUP, &&L_X_FP);
    inline_slot(OPC_GOTOKELM, uOP_GOTOKELM, &&L_X_GOTOKELM);
    inline_slot(OPC_GOSUBKELM, uOP_GOSUBKELM, &&L_X_GOSUBKELM);
    inline_slot(OPC_GOTOKELM2, uOP_GOTOKELM2, &&L_X_GOTOKELM2);
    inline_slot(OPC_GOSUBKELM2, uOP_GOSUBKELM2, &&L_X_GOSUBKELM2);
    inline_slot(OPC_ASSAVE, uOP_ASSAVE, &&L_X_ASSAVE);
    inline_slot(OPC_ASRESTORE, uOP_ASRESTORE, &&L_X_ASRESTORE);
    inline_slot(OPC_INT, uOP_INT, &&L_X_INT);
    // The decimal sub-operations run inline; the others go to the group's handler.
    void* fp_labels[256];
    for (auto& l : fp_labels) l = &&L_FP_CALL;
    fp_labels[FP_FLOAD] = &&L_FP_FLOAD;
    fp_labels[FP_FLOADX] = &&L_FP_FLOADX;
    fp_labels[FP_FSTORE] = &&L_FP_FSTORE;
    fp_labels[FP_FSTOREX] = &&L_FP_FSTOREX;
    fp_labels[FP_FADD] = &&L_FP_FADD;
    fp_labels[FP_FSUB] = &&L_FP_FSUB;
    fp_labels[FP_FMUL] = &&L_FP_FMUL;
    fp_labels[FP_FDIV] = &&L_FP_FDIV;
    for (int sub : {FP_FEQ, FP_FNE, FP_FLS, FP_FGR, FP_FLE, FP_FGE}) fp_labels[sub] = &&L_FP_COMPARE;
    fp_labels[FP_FNEG] = &&L_FP_FNEG;
    fp_labels[FP_FIX] = &&L_FP_FIX;
    fp_labels[FP_REAL] = &&L_FP_REAL;
    fp_labels[FP_FATOB] = &&L_FP_FATOB;
    fp_labels[FP_FPUSH] = &&L_FP_FPUSH;
    fp_labels[FP_FPOP] = &&L_FP_FPOP;
    fp_labels[FP_AFLT] = &&L_FP_AFLT;
    fp_labels[FP_BFLT] = &&L_FP_BFLT;
    fp_labels[FP_FADDV] = &&L_FP_FADDV;
    fp_labels[FP_FADDVX] = &&L_FP_FADDVX;
    fp_labels[FP_FSUBV] = &&L_FP_FSUBV;
    fp_labels[FP_FSUBVX] = &&L_FP_FSUBVX;
    fp_labels[FP_FMULV] = &&L_FP_FMULV;
    fp_labels[FP_FMULVX] = &&L_FP_FMULVX;
    fp_labels[FP_FDIVV] = &&L_FP_FDIVV;
    fp_labels[FP_FDIVVX] = &&L_FP_FDIVVX;
    fp_labels[FP_FADDI] = &&L_FP_FADDI;
    fp_labels[FP_FSUBI] = &&L_FP_FSUBI;
    fp_labels[FP_FMULI] = &&L_FP_FMULI;
    fp_labels[FP_FDIVI] = &&L_FP_FDIVI;
    // The instruction trace: every dispatch passes L_ITRACE first.
    void* traced[256];
    if (__builtin_expect(g.instruction_trace, 0)) {
        std::memcpy(traced, labels, sizeof labels);
        for (auto& l : labels) l = &&L_ITRACE;
    }
    DISPATCH();
L_ITRACE:
    r.cp = cp - 1;
    debug_hooks().instruction_trace();
    goto* traced[op];
L_LD:
    r.a = cell(static_cast<uint32_t>(op));
    DISPATCH();
    {
        L_L:
            r.a = op - OPC_L0;
            DISPATCH();
        L_LOAD: r.a = cell(100u + static_cast<uint32_t>(FETCH())); DISPATCH();
        L_LOADX: r.a = cell(static_cast<uint32_t>(FETCH16())); DISPATCH();
        L_LNI: r.a = FETCH(); DISPATCH();
        L_LNI2: r.a = FETCH16(); DISPATCH();
        L_LNI3: {
            if (g.overflow == NUMERIC_MASK_32) uEXCEP_raise_error(ERR_16_NUMERIC_OVERFLOW);
            r.a = static_cast<NumericValue>(load_be_n(cp, 3));
            cp += 3;
            DISPATCH();
        }
        L_LNIV: {
            if (g.overflow) uEXCEP_raise_error(ERR_16_NUMERIC_OVERFLOW);
            int n = FETCH();
            r.a = static_cast<NumericValue>(load_be_n(cp, n));
            cp += n;
            DISPATCH();
        }
        L_STORE:
        L_STOREX: {
            uint32_t i = op == OPC_STORE ? static_cast<uint32_t>(FETCH()) : static_cast<uint32_t>(FETCH16());
            range_test_store(r.a);
            put_cell(i, r.a);
            if (__builtin_expect(g.watch, 0)) {
                g.in_store = true;
                CALL(watch_report(static_cast<int32_t>(i)));
                g.in_store = false;
            }
            DISPATCH();
        }
        L_ADDV: r.var = cell(static_cast<uint32_t>(FETCH())); r.a = add(r.a, r.var); DISPATCH();
        L_ADDVX: r.var = cell(static_cast<uint32_t>(FETCH16())); r.a = add(r.a, r.var); DISPATCH();
        L_SUBV: r.var = cell(static_cast<uint32_t>(FETCH())); r.a = sub(r.a, r.var); DISPATCH();
        L_SUBVX: r.var = cell(static_cast<uint32_t>(FETCH16())); r.a = sub(r.a, r.var); DISPATCH();
        L_MULV: r.var = cell(static_cast<uint32_t>(FETCH())); r.r = mul(r.a, r.var); r.a = r.r; DISPATCH();
        L_MULVX: r.var = cell(static_cast<uint32_t>(FETCH16())); r.r = mul(r.a, r.var); r.a = r.r; DISPATCH();
        L_DIVV: r.var = cell(static_cast<uint32_t>(FETCH())); r.a = divide(r.a, r.var); DISPATCH();
        L_DIVVX: r.var = cell(static_cast<uint32_t>(FETCH16())); r.a = divide(r.a, r.var); DISPATCH();
        L_ADDI: r.a = add(r.a, FETCH()); DISPATCH();
        L_SUBI: r.a = sub(r.a, FETCH()); DISPATCH();
        L_MULI: r.t0 = mul(r.a, FETCH()); r.a = r.t0; DISPATCH();
        L_DIVI: {
            NumericValue d = FETCH();
            r.a = divide(r.a, d);
            r.t1 = r.t0;
            r.t0 = r.a;
            DISPATCH();
        }
        L_ADD: r.a = add(r.a, r.b); DISPATCH();
        L_SUB: r.a = sub(r.a, r.b); DISPATCH();
        L_MUL: r.r = mul(r.a, r.b); r.a = r.r; DISPATCH();
        L_DIV: r.a = divide(r.a, r.b); DISPATCH();
        L_PWR: do_pwr(); DISPATCH();
        L_EQ: r.a = r.a == r.b; DISPATCH();
        L_NE: r.a = r.a != r.b; DISPATCH();
        L_LS: r.a = r.a < r.b; DISPATCH();
        L_GR: r.a = r.a > r.b; DISPATCH();
        L_LE: r.a = r.a <= r.b; DISPATCH();
        L_GE: r.a = r.a >= r.b; DISPATCH();
        L_EQV: r.var = cell(static_cast<uint32_t>(FETCH())); r.a = r.a == r.var; DISPATCH();
        L_EQVX: r.var = cell(static_cast<uint32_t>(FETCH16())); r.a = r.a == r.var; DISPATCH();
        L_NEV: r.var = cell(static_cast<uint32_t>(FETCH())); r.a = r.a != r.var; DISPATCH();
        L_NEVX: r.var = cell(static_cast<uint32_t>(FETCH16())); r.a = r.a != r.var; DISPATCH();
        L_EQI: r.a = r.a == FETCH(); DISPATCH();
        L_NEI: r.a = r.a != FETCH(); DISPATCH();
        L_NEG:
            if (!g.overflow) r.a = numeric_wrap_neg(r.a);
            else u64inC_negate(&r.a, g.overflow);
            DISPATCH();
        L_NOT: r.a = r.a == 0; DISPATCH();
        L_LOGOR: r.a = (r.a != 0 || r.b != 0); DISPATCH();
        L_LOGAND: r.a = (r.a != 0 && r.b != 0); DISPATCH();
        L_ABS: if (r.a < 0) r.a = numeric_wrap_neg(r.a); DISPATCH();
        L_AND: r.a &= r.b; DISPATCH();
        L_ASC: do_asc(); DISPATCH();
        L_LEN: r.a = r.s1.length; DISPATCH();
        L_MAX: if (r.b > r.a) r.a = r.b; DISPATCH();
        L_MIN: if (r.b < r.a) r.a = r.b; DISPATCH();
        L_MOD: do_mod(); DISPATCH();
        L_OR: r.a |= r.b; DISPATCH();
        L_SGN: r.a = r.a < 0 ? -1 : (r.a > 0 ? 1 : 0); DISPATCH();
        L_SHFT: do_shft(); DISPATCH();
        L_A1: array_load(FETCH(), r.a, 0, false); DISPATCH();
        L_A1X: array_load(FETCH16(), r.a, 0, false); DISPATCH();
        L_A2: array_load(FETCH(), r.a, r.b, true); DISPATCH();
        L_A2X: array_load(FETCH16(), r.a, r.b, true); DISPATCH();
        L_A1B: array_store(FETCH(), r.a, 0, false); DISPATCH();
        L_A1BX: array_store(FETCH16(), r.a, 0, false); DISPATCH();
        L_A2B: array_store(FETCH(), r.a, r.b, true); DISPATCH();
        L_A2BX: array_store(FETCH16(), r.a, r.b, true); DISPATCH();
        L_SDIM:
        L_SDIMX: {
            int32_t v = op == OPC_SDIM ? FETCH() : FETCH16();
            int32_t n = r.subcount > 0 ? r.subs[--r.subcount] : 0;
            if (r.a < 0 || r.a > INT32_MAX) uEXCEP_raise_error(ERR_31_OUT_OF_RANGE);
            if (v >= uSST_var_count()) uEXCEP_raise_error(ERR_9141_PROGRAM_DAMAGED);
            uSTRING_dim(v, static_cast<int32_t>(r.a), n);
            refresh_tables();
            DISPATCH();
        }
        L_SLET0: slet(0, FETCH()); DISPATCH();
        L_SLET0X: slet(0, FETCH16()); DISPATCH();
        L_SLET1: slet(1, FETCH()); DISPATCH();
        L_SLET1X: slet(1, FETCH16()); DISPATCH();
        L_SLET2: slet(2, FETCH()); DISPATCH();
        L_SLET2X: slet(2, FETCH16()); DISPATCH();
        L_CAT0: cat(0, FETCH()); DISPATCH();
        L_CAT0X: cat(0, FETCH16()); DISPATCH();
        L_CAT1: cat(1, FETCH()); DISPATCH();
        L_CAT1X: cat(1, FETCH16()); DISPATCH();
        L_CAT2: cat(2, FETCH()); DISPATCH();
        L_CAT2X: cat(2, FETCH16()); DISPATCH();
        L_CATLIT: {
            int n = FETCH();
            r.src_ptr = cp;
            r.src_len = n;
            copy_to_target(cp, n);
            cp += n;
            DISPATCH();
        }
        L_SFIX: sfix(); DISPATCH();
        L_SEQ: r.a = compare_strings() == 0; DISPATCH();
        L_SNE: r.a = compare_strings() != 0; DISPATCH();
        L_SLS: r.a = compare_strings() < 0; DISPATCH();
        L_SGR: r.a = compare_strings() > 0; DISPATCH();
        L_SLE: r.a = compare_strings() <= 0; DISPATCH();
        L_SGE: r.a = compare_strings() >= 0; DISPATCH();
        L_ATOB: r.b = r.a; DISPATCH();
        L_PUSHB:
            if (r.bcount >= ENGINE_BSTACK_DEPTH) uEXCEP_raise_error(ERR_9141_PROGRAM_DAMAGED);
            r.bstack[r.bcount++] = r.b;
            r.b = r.a;
            DISPATCH();
        L_POPB:
            if (r.bcount <= 0) uEXCEP_raise_error(ERR_9141_PROGRAM_DAMAGED);
            r.b = r.bstack[--r.bcount];
            DISPATCH();
        L_SATOB: r.sb = r.s1; DISPATCH();
        L_SPUSHB:
            if (r.sbcount >= ENGINE_SBSTACK_DEPTH) uEXCEP_raise_error(ERR_9141_PROGRAM_DAMAGED);
            r.sbstack[r.sbcount++] = r.sb;
            r.sb = r.s1;
            DISPATCH();
        L_SPOPB:
            if (r.sbcount <= 0) uEXCEP_raise_error(ERR_9141_PROGRAM_DAMAGED);
            r.sb = r.sbstack[--r.sbcount];
            DISPATCH();
        L_NARG2: L_NARG3: L_NARG4: L_NARG5:
            r.arg[op - OPC_NARG2 + 2] = r.a;
            DISPATCH();
        L_SARG2: L_SARG3: L_SARG4: L_SARG5:
            r.sarg[op - OPC_SARG2 + 2] = r.s1;
            DISPATCH();
        L_ASAVE: r.element = r.a; DISPATCH();
        L_MSAVE: r.saved_a = r.a; DISPATCH();
        L_MRESTORE: r.a = r.saved_a; DISPATCH();
        L_SIN0: source_piece(0, FETCH(), false, &r.s1); DISPATCH();
        L_SIN0X: source_piece(0, FETCH16(), false, &r.s1); DISPATCH();
        L_SIN1: source_piece(1, FETCH(), false, &r.s1); DISPATCH();
        L_SIN1X: source_piece(1, FETCH16(), false, &r.s1); DISPATCH();
        L_SIN2: source_piece(2, FETCH(), false, &r.s1); DISPATCH();
        L_SIN2X: source_piece(2, FETCH16(), false, &r.s1); DISPATCH();
        L_SOUT0: source_piece(0, FETCH(), true, &r.s1); DISPATCH();
        L_SOUT0X: source_piece(0, FETCH16(), true, &r.s1); DISPATCH();
        L_SOUT1: source_piece(1, FETCH(), true, &r.s1); DISPATCH();
        L_SOUT1X: source_piece(1, FETCH16(), true, &r.s1); DISPATCH();
        L_SOUT2: source_piece(2, FETCH(), true, &r.s1); DISPATCH();
        L_SOUT2X: source_piece(2, FETCH16(), true, &r.s1); DISPATCH();
        L_LEND: {
            // The next line along the links when it has code: entered here.
            if (__builtin_expect(!g.lend_slow, 1)) {
                const int32_t cur = *g.current_line;
                if (__builtin_expect(line_in_table(cur), 1)) {
                    const int32_t n = line_view(cur).next;
                    if (const uint8_t* at = live_code(n)) {
                        g.handler->branch_state = 0;
                        g.handler->one_step = false;
                        *g.current_line = n;
                        ENTER_AT(at);
                    }
                }
            }
            if (__builtin_expect(g.lend_checks, 0)) {
                if (uNT_timer_running() != 0) uNT_timer_stop();
                if (uMAIN_end_at_line_end()) uexcep2_bye();
                if (uSTR_verify()) uSTR_verify_chain();
                refresh_checks();
            }
            if (g.immediate) {
                r.cp = cp;
                return 0;
            }
            int32_t next;
            LineTableEntry e;
            if (__builtin_expect(!next_live(*g.current_line, &next, &e), 0)) {
                r.cp = cp;
                // Held back at the last line by the one-step flag: the level ends all the same.
                if (!uLMAN_run_next_line()) uSWAP_end_program();
                cp = r.cp;
                DISPATCH();
            }
            g.handler->branch_state = 0;
            g.handler->one_step = false;
            CALL(enter_entry(next, e));
            // A line begins with LBEG: its step runs here without a dispatch.
            if (__builtin_expect(*cp == OPC_LBEG, 1)) {
                ++cp;
                CALL(lbeg());
            }
            DISPATCH();
        }
        L_ELSE: CALL(uLMAN_run_next_line()); DISPATCH();
        L_B_IF:
            if (r.a == 0) CALL(uLMAN_skip_block(true));
            DISPATCH();
        L_B_ELSE: CALL(uLMAN_skip_block(false)); DISPATCH();
        L_B_ENDIF: L_BISTART: L_PAREN: DISPATCH();
        L_INTTY: CALL(uINPNEW_input_from_terminal(uIO_timeout_seconds())); DISPATCH();
        L_FOR: { int32_t v = FETCH(); CALL(uFOR_for(v)); if (g.watch) CALL(watch_report(v)); } DISPATCH();
        L_FORX: { int32_t v = FETCH16(); CALL(uFOR_for(v)); if (g.watch) CALL(watch_report(v)); } DISPATCH();
#define NEXT_STEP(v)                                                           \
    do {                                                                       \
        const int32_t var_ = (v);                                              \
        if (__builtin_expect(!g.watch, 1))                                     \
            if (const uint8_t* body = next_fast(var_)) ENTER_AT(body);         \
        CALL(uFOR_next(var_));                                                 \
        if (g.watch) CALL(watch_report(var_));                                 \
        DISPATCH();                                                            \
    } while (0)
        L_NEXT: NEXT_STEP(FETCH());
        L_NEXTX: NEXT_STEP(FETCH16());
#undef NEXT_STEP
        L_IF: {
            int n = FETCH();
            if (r.a == 0) cp += n;
            DISPATCH();
        }
        L_GOTO: {
            int number = FETCH16();
            if (const uint8_t* at = jump_fast(uENGINE_find_line(number))) ENTER_AT(at);
            CALL(uFOR_goto_number(number));
            DISPATCH();
        }
        L_GOSUB: {
            int number = FETCH16();
            if (const uint8_t* at = gosub_fast(uENGINE_find_line(number))) ENTER_AT(at);
            CALL(uFOR_gosub_number(number));
            DISPATCH();
        }
        L_RETURN:
            if (const uint8_t* at = return_fast()) ENTER_AT(at);
            CALL(uFOR_return());
            DISPATCH();
        L_ONGOTO:
        L_ONGOSUB: {
            int n = FETCH();
            const uint8_t* list = cp;
            cp += 2 * n;
            if (r.a >= 1 && r.a <= n) {
                int number = load_be16(list + 2 * (r.a - 1));
                if (op == OPC_ONGOTO) CALL(uFOR_goto_number(number));
                else CALL(uFOR_gosub_number(number));
            }
            DISPATCH();
        }
        L_PRINT: uPRINT_select(lo(r.a), false); DISPATCH();
        L_OUTTTY: uPRINT_outtty(); DISPATCH();
        L_PAT1: uPRINT_at1(r.a); DISPATCH();
        L_PAT2: uPRINT_at2(r.a, r.arg[2]); DISPATCH();
        L_PSEMICO: uPRINT_semicolon(); DISPATCH();
        L_PCOMMA: uPRINT_comma(); DISPATCH();
        L_PSTR: uPRINT_string(r.s1.data, r.s1.length); DISPATCH();
        L_PEXP: uPRINT_number(r.a); DISPATCH();
        L_PUSE: uPRINT_using(); DISPATCH();
        L_PEND: uPRINT_end(cp - 2 >= g.line_start && cp[-2] == OPC_PCOMMA); DISPATCH();
        L_PTAB: uPRINT_tab(r.a); DISPATCH();
        L_PROMPT: uINPNEW_show_prompt(); DISPATCH();
        L_SLIT: {
            int n = FETCH();
            r.s1.data = const_cast<uint8_t*>(cp);
            r.s1.length = n;
            r.s1.kind = STR_TEMPORARY;
            r.s1.variable = -1;
            r.s1.start = 1;
            cp += n;
            DISPATCH();
        }
        L_A1DIM: uARRAY_dimension(FETCH(), r.a, 0, 0, 0); refresh_tables(); DISPATCH();
        L_A2DIM: uARRAY_dimension(FETCH(), r.a, r.b, 0, 0); refresh_tables(); DISPATCH();
        L_LBEG: CALL(lbeg()); DISPATCH();
        L_ESCAPE: goto* ext_labels[FETCH()];
        L_EXT_CALL: {
            const size_t slot = cp[-1];
            EngineHandler h = EngineOpcodeTable[slot].handler;
            r.cp = cp;
            int result = h ? h() : uENGINE_unavailable();
            if (g.tables_dirty) refresh_tables();
            if (!kLightSlot[slot]) refresh_checks();
            cp = r.cp;
            if (slot == OPC_LDPRG - PCODE_EXTENDED_FIRST) return result;
            DISPATCH();
        }
        L_X_SELEM:
            if (r.subcount >= ENGINE_SUBSCRIPT_DEPTH) uEXCEP_raise_error(ERR_9141_PROGRAM_DAMAGED);
            r.subs[r.subcount++] = lo(r.a);
            DISPATCH();
        L_X_GOTOKELM: {
            const int32_t index = static_cast<int32_t>(load_be32(cp));
            cp += 4;
            if (const uint8_t* at = jump_fast(index)) ENTER_AT(at);
            CALL(uFOR_goto_index(index));
            DISPATCH();
        }
        L_X_GOSUBKELM: {
            const int32_t index = static_cast<int32_t>(load_be32(cp));
            cp += 4;
            if (const uint8_t* at = gosub_fast(index)) ENTER_AT(at);
            CALL(uFOR_gosub_index(index));
            DISPATCH();
        }
        L_X_GOTOKELM2: {
            const int32_t index = FETCH16();
            if (const uint8_t* at = jump_fast(index)) ENTER_AT(at);
            CALL(uFOR_goto_index(index));
            DISPATCH();
        }
        L_X_GOSUBKELM2: {
            const int32_t index = FETCH16();
            if (const uint8_t* at = gosub_fast(index)) ENTER_AT(at);
            CALL(uFOR_gosub_index(index));
            DISPATCH();
        }
        L_X_ASSAVE: r.ssave = r.s1; DISPATCH();
        L_X_ASRESTORE: r.s1 = r.ssave; DISPATCH();
        L_X_INT: DISPATCH();
        // The decimal group: the sub-operation byte, then its operands.
        L_X_FP: goto* fp_labels[FETCH()];
        L_FP_CALL:
            r.cp = cp - 1;
            uOP_FP_GROUP();
            if (g.tables_dirty) refresh_tables();
            cp = r.cp;
            DISPATCH();
        L_FP_FLOAD: set_da(decimal_load(FETCH())); DISPATCH();
        L_FP_FLOADX: set_da(decimal_load(static_cast<uint32_t>(FETCH16()))); DISPATCH();
        L_FP_FSTORE: {
            const uint32_t v = FETCH();
            decimal_store(v, da());
            if (__builtin_expect(g.watch, 0)) CALL(watch_report(static_cast<int32_t>(v)));
            DISPATCH();
        }
        L_FP_FSTOREX: {
            const uint32_t v = static_cast<uint32_t>(FETCH16());
            decimal_store(v, da());
            if (__builtin_expect(g.watch, 0)) CALL(watch_report(static_cast<int32_t>(v)));
            DISPATCH();
        }
        L_FP_FADD: set_da(da() + db()); DISPATCH();
        L_FP_FSUB: set_da(da() - db()); DISPATCH();
        L_FP_FMUL: set_da(da() * db()); DISPATCH();
        L_FP_FDIV: set_da(uFLOAT_divide(da(), db())); DISPATCH();
        L_FP_COMPARE: decimal_compare(da(), db(), cp[-1]); DISPATCH();
        L_FP_FNEG: set_da(-da()); DISPATCH();
        L_FP_FIX: r.a = uFLOAT_fix_checked(da(), g.overflow); DISPATCH();
        L_FP_REAL:
            set_da(decimal_literal(cp));
            cp += 2 + cp[1];
            DISPATCH();
        L_FP_FATOB: r.b = r.a; DISPATCH();
        L_FP_FPUSH:
            if (r.bcount >= ENGINE_BSTACK_DEPTH) uEXCEP_raise_error(ERR_9141_PROGRAM_DAMAGED);
            r.bstack[r.bcount++] = r.b;
            r.b = r.a;
            DISPATCH();
        L_FP_FPOP:
            if (r.bcount <= 0) uEXCEP_raise_error(ERR_9141_PROGRAM_DAMAGED);
            r.b = r.bstack[--r.bcount];
            DISPATCH();
        L_FP_AFLT: set_da(uFLOAT_from_int(r.a)); DISPATCH();
        L_FP_BFLT: r.b = numeric_from_double_bits(uFLOAT_from_int(r.b)); DISPATCH();
        L_FP_FADDV: set_da(decimal_load(FETCH()) + da()); DISPATCH();
        L_FP_FADDVX: set_da(decimal_load(static_cast<uint32_t>(FETCH16())) + da()); DISPATCH();
        L_FP_FSUBV: set_da(da() - decimal_load(FETCH())); DISPATCH();
        L_FP_FSUBVX: set_da(da() - decimal_load(static_cast<uint32_t>(FETCH16()))); DISPATCH();
        L_FP_FMULV: set_da(decimal_load(FETCH()) * da()); DISPATCH();
        L_FP_FMULVX: set_da(decimal_load(static_cast<uint32_t>(FETCH16())) * da()); DISPATCH();
        L_FP_FDIVV: set_da(uFLOAT_divide(da(), decimal_load(FETCH()))); DISPATCH();
        L_FP_FDIVVX: set_da(uFLOAT_divide(da(), decimal_load(static_cast<uint32_t>(FETCH16())))); DISPATCH();
        L_FP_FADDI: set_da(FETCH() + da()); DISPATCH();
        L_FP_FSUBI: set_da(da() - FETCH()); DISPATCH();
        L_FP_FMULI: set_da(FETCH() * da()); DISPATCH();
        L_FP_FDIVI: set_da(uFLOAT_divide(da(), FETCH())); DISPATCH();
    }
L_BAD:
    uEXCEP_raise_error(ERR_9141_PROGRAM_DAMAGED);
#undef ENTER_AT
#undef DISPATCH
#undef FETCH
#undef FETCH16
#undef CALL
}

void uENGINE_run_immediate(const uint8_t* code) {
    uFOR_drop_function_calls();
    R.cp = code;
    set_immediate(true);
    uENGINE_run();
}

void uENGINE_continue() {
    uFOR_drop_function_calls();
    set_immediate(false);
    uENGINE_run();
}

bool uENGINE_immediate() { return g.immediate; }
void uENGINE_set_immediate(bool on) { set_immediate(on); }

void uENGINE_end_typed_statement() {
    static const uint8_t lend = OPC_LEND;
    R.cp = &lend;
}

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
    if (!g.code_base || offset < 0 || offset + 1 >= g.code_size) uEXCEP_raise_error(ERR_13_NO_SUCH_LINE);
    R.cp = g.code_base + offset + 1;
}

void uENGINE_enter_line(int32_t index, int skip) {
    // Entering a branch target consumes the error path's one-step hold.
    uEXCEP_state().one_step = false;
    int32_t off = uLSIMPLE_line_code(index);
    if (off < 0) uEXCEP_raise_error(ERR_13_NO_SUCH_LINE);
    uLSIMPLE_set_current_line(index);
    uENGINE_goto_stored_line(off);
    if (skip > 0) {
        g.line_start = R.cp;
        R.cp += skip;
    }
}

const uint8_t* uENGINE_line_start() { return g.line_start; }

int uENGINE_position_in_line(int32_t index) {
    if (uENGINE_immediate()) return -1;
    const int32_t off = uLSIMPLE_line_code(index);
    if (off < 0 || !g.code_base || off + 1 >= g.code_size) return -1;
    const uint8_t* lbeg = g.code_base + off + 1;
    const int length = pcode_stored_code_length(g.code_base[off]);
    if (R.cp <= lbeg || R.cp >= lbeg + length) return -1;
    return static_cast<int>(R.cp - lbeg);
}

int32_t uENGINE_next_live_line(int32_t index) {
    LineTableEntry e;
    if (index == 0) {
        if (!g.lines_base) refresh_tables();
        if (!g.lines_base) return -1;
        std::memcpy(&e, g.lines_base, sizeof e);
    } else if (!entry_at(index, &e)) {
        refresh_tables();
        if (!entry_at(index, &e)) return -1;
    }
    return step_to_live(&e);
}

int32_t uENGINE_next_statement_line(int32_t index) { return statement_line_after(index); }

int32_t uENGINE_find_line(int32_t number) {
    EngineState::LineCache& c = g.line_cache[static_cast<uint32_t>(number) & 255];
    LineTableEntry e;
    if (c.number == number && c.index > 0 && entry_at(c.index, &e) && e.code >= 0 && !(e.flags & LINE_FREE)) {
        int32_t n = (e.flags & LINE_LABEL) ? -int32_t{e.number} : int32_t{e.number} + ((e.flags & LINE_BIT16) ? 65536 : 0);
        if (n == number) return c.index;
    }
    int32_t index = uLSIMPLE_find_line(number);
    c.number = number;
    c.index = index;
    return index;
}

int32_t uENGINE_line_code(int32_t index) {
    LineTableEntry e;
    if (!entry_at(index, &e)) {
        refresh_tables();
        if (!entry_at(index, &e)) return -1;
    }
    return e.code;
}

void uENGINE_goto_line(int32_t index) {
    int32_t off = uENGINE_line_code(index);
    if (off < 0) uEXCEP_raise_error(ERR_13_NO_SUCH_LINE);
    uLSIMPLE_set_current_line(index);
    uENGINE_goto_stored_line(off);
}
void uENGINE_tables_moved() { refresh_tables(); }
void uENGINE_set_trace(bool on) { g.trace = on; }
void uENGINE_set_watch(bool on) { g.watch = on; }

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
double uENGINE_decimal_value(int32_t index) { return decimal_load(static_cast<uint32_t>(index)); }
void uENGINE_store_decimal(int32_t index, double x) { decimal_store(static_cast<uint32_t>(index), x); }

uint8_t* uENGINE_string1(int32_t* length) {
    if (length) *length = R.s1.length;
    return R.s1.data;
}

std::string uENGINE_string1_text(size_t max) {
    if (!R.s1.data || R.s1.length <= 0) return {};
    const size_t n = static_cast<size_t>(R.s1.length);
    return std::string(reinterpret_cast<const char*>(R.s1.data), n < max ? n : max);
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
bool uENGINE_string_target_open() { return g.target_open; }

void uENGINE_put_string_piece(const uint8_t* bytes, int32_t n) {
    if (g.target_open) copy_to_target(bytes, n);
    else uPRINT_string(bytes, n);
}

int32_t uENGINE_string_room() { return uENGINE_operand_content(R.s1); }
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

[[noreturn]] int uENGINE_unavailable() { uEXCEP_raise_error(ERR_9054_NOT_SUPPORTED); }
int uOP_NRES2() { R.a = R.res[2]; return 0; }
int uOP_NRES3() { R.a = R.res[3]; return 0; }
int uOP_NRES4() { R.a = R.res[4]; return 0; }
int uOP_NRES5() { R.a = R.res[5]; return 0; }
int uOP_ASSAVE() { R.ssave = R.s1; return 0; }
int uOP_ASRESTORE() { R.s1 = R.ssave; return 0; }
int uOP_TILDE() { R.a = ~R.a; return 0; }
int uOP_INT() { return 0; }

namespace {
int init_mark(int32_t v, bool check) {
    if (!uCONFIG_settings().init_check) return 0;
    if (check) {
        if (!uNST_initialised(v)) uEXCEP_raise_error(ERR_17_NOT_INITIALISED);
    } else {
        uNST_set_initialised(v, true);
    }
    return 0;
}
}  // namespace

int uOP_INIT() { return init_mark(fetch(), false); }
int uOP_INITX() { return init_mark(fetch16(), false); }
int uOP_CHECK() { return init_mark(fetch(), true); }
int uOP_CHECKX() { return init_mark(fetch16(), true); }

int uOP_SRC_GROUP() {
    int sub = fetch();
    if (sub == SRC_LITERAL || sub == SRC_DOLLAR || sub == SRC_DGOP || sub == SRC_REM || sub == SRC_QMARK) R.cp += 1 + R.cp[0];
    return 0;
}

int uOP_RECORD_GROUP() {
    int sub = fetch();
    if (sub == DM_SORT) uSORT_sort();
    return 0;
}

void uENGINE_register_handlers() {
    uENGINE_add_handlers({{OPC_NOP, KZWeb_hook_none}, ENGINE_HANDLER(NRES2), ENGINE_HANDLER(NRES3), ENGINE_HANDLER(NRES4),
                          ENGINE_HANDLER(NRES5), ENGINE_HANDLER(ASSAVE), ENGINE_HANDLER(ASRESTORE), ENGINE_HANDLER(INIT),
                          ENGINE_HANDLER(INITX), ENGINE_HANDLER(CHECK), ENGINE_HANDLER(CHECKX), ENGINE_HANDLER(TILDE),
                          ENGINE_HANDLER(INT), ENGINE_HANDLER(FP_GROUP), ENGINE_HANDLER(SRC_GROUP),
                          ENGINE_HANDLER(RECORD_GROUP), ENGINE_HANDLER(QLOAD), ENGINE_HANDLER(QSTORE),
                          ENGINE_HANDLER(QADD), ENGINE_HANDLER(QSUB), ENGINE_HANDLER(QMUL), ENGINE_HANDLER(QDIV),
                          ENGINE_HANDLER(QDIV1), ENGINE_HANDLER(POS), ENGINE_HANDLER(SQR), ENGINE_HANDLER(SYS),
                          ENGINE_HANDLER(VAL), ENGINE_HANDLER(RANDOM), ENGINE_HANDLER(RND),
                          // POPERR does nothing; SELEM runs inline and never reaches its slot.
                          {OPC_POPERR, KZWeb_hook_none}, {OPC_SELEM, KZWeb_hook_none}});
    uARRAY_register_handlers();
    uEXCEPst_register_handlers();
    uFOR_register_handlers();
    uIO_register_record_handlers();
    uSTRFN_register_handlers();
    uSVLD_register_handlers();
    uSWAP_register_handlers();
    ovfixes_register_handlers();
    uLOCK_register_handlers();
    uFILESTMT_register_handlers();
    uPACK_register_handlers();
    uSTMA_register_handlers();
    uSTMB_register_handlers();
    uSTMC_register_handlers();
    uSTME_register_handlers();
    uINPNEW_register_handlers();
    uKEYED_register_handlers();
    uLF_register_handlers();
    uBLK_register_handlers();
    uDOLLAR_register_handlers();
}
