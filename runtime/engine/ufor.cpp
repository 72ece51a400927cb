// Control structures of a program level: owns the FOR/NEXT table with its
// one-entry cache, the GOSUB stack, the jump history, the DEF FN table with its
// call stack and the DATA pointer. Calls the engine's registers and code
// pointer, the line store and line manager, and the error raise.
#include "ufor.h"

#include <cstring>

#include "bytes.h"
#include "engine.h"
#include "kelm_control.h"
#include "opcodes.h"
#include "procstate.h"
#include "u64inc.h"
#include "uchsw.h"
#include "uengine.h"
#include "uexcep.h"
#include "ulman.h"
#include "ulsimple.h"
#include "uswap.h"

namespace {

struct FnFrame {
    bool in_workspace = false;
    int32_t offset = 0;               // CODE offset of the return position
    const uint8_t* address = nullptr; // return address outside the workspace
    NumericValue argument = 0;
    int32_t calling_line = -1;
    int32_t line_number = 0;
    int32_t label_id = 0;
};

struct ForState {
    ForStackEntry table[FOR_TABLE_SIZE];
    int32_t cache_var = -1;
    int cache_entry = -1;
    ForJumps jumps;
    FnTable fn;
    FnFrame frames[FN_DEPTH];
    int32_t data_line = 0;
    int32_t data_item = 0;
};
ForState g;

EngineRegisters& R = uENGINE_regs;

void clear_cache() {
    g.cache_var = -1;
    g.cache_entry = -1;
}

// A jump from an immediate line starts the program running.
void leave_immediate() {
    if (uENGINE_immediate()) {
        uENGINE_set_immediate(false);
        UNITRAN_set_mode_flags(UNITRAN_MODE_RUNNING);
    }
}

void jump(int32_t index) {
    // A target without code fails before the branch state is reset: inside the
    // ON ERR statement that is an error in the handler, not a fresh error.
    if (uENGINE_line_code(index) < 0) uEXCEP_raise_error(ERR_13_NO_SUCH_LINE);
    uFOR_note_jump(g.jumps, uLSIMPLE_current_line(), index);
    uEXCEP_state().branch_state = 0;
    uENGINE_goto_line(index);
    leave_immediate();
}

int32_t find_number(int32_t number) {
    int32_t index = uENGINE_find_line(number);
    if (index < 0) uEXCEP_raise_error(ERR_13_NO_SUCH_LINE);
    return index;
}

// The end test of entry e on the value v; true when the loop goes on.
bool loop_continues(const ForStackEntry& e, NumericValue v) {
    if (e.step > 0) return v <= e.limit;
    return v >= e.limit;
}

void finish_loop(int slot) {
    ForStackEntry& e = g.table[slot];
    int32_t next_line = e.next_line;
    int32_t variable = e.variable;
    e.variable = -1;
    clear_cache();
    if (next_line > 0) {
        uLSIMPLE_set_current_line(next_line);
        uLMAN_run_next_line();
    } else {
        uLMAN_skip_to_next(variable);
    }
}

int find_entry(int32_t variable) {
    for (int i = 0; i < FOR_TABLE_SIZE; ++i)
        if (g.table[i].variable == variable) return i;
    return -1;
}

// DATA items of a line: calls fn(op) for each; stops when fn returns false.
template <typename F>
void for_each_item(int32_t index, F fn) {
    int32_t off = uLSIMPLE_line_code(index);
    if (off < 0) return;
    const uint8_t* p = uCHSW_workspace_address(off);
    if (!p) return;
    int len = pcode_stored_code_length(p[0]);
    PcodeWalker w(p + 1, p + 1 + len);
    PcodeOp op;
    while (w.next(op)) {
        if (op.code == OPC_DATA || op.code == OPC_DATAM || op.code == OPC_DATAS)
            if (!fn(op)) return;
    }
}

int item_count(int32_t index) {
    int n = 0;
    for_each_item(index, [&](const PcodeOp&) {
        ++n;
        return true;
    });
    return n;
}

// The next DATA item: its opcode, bytes and length.
PcodeOp next_item() {
    g.data_item++;
    if (g.data_line <= 0) {
        g.data_line = uLSIMPLE_first_line();
        g.data_item = 1;
        if (g.data_line < 0) {
            g.data_line = 0;
            uEXCEP_raise_error(ERR_15_NO_MORE_DATA);
        }
    }
    while (item_count(g.data_line) < g.data_item) {
        int32_t n = uLMAN_next_live_line(g.data_line);
        if (n < 0) uEXCEP_raise_error(ERR_15_NO_MORE_DATA);
        g.data_line = n;
        g.data_item = 1;
    }
    PcodeOp found{};
    int k = 0;
    for_each_item(g.data_line, [&](const PcodeOp& op) {
        if (++k == g.data_item) {
            found = op;
            return false;
        }
        return true;
    });
    return found;
}

// A typed line has no program line to loop on or to define a function in: FOR
// and DEF there would take the stored program's current line for their own.
void refuse_typed() {
    if (uENGINE_immediate()) uEXCEP_raise_error(ERR_12_MISPLACED_STATEMENT);
}

}  // namespace

// --- FOR / NEXT ------------------------------------------------------------------

void uFOR_for(int32_t variable) {
    refuse_typed();
    int slot = find_entry(variable);
    if (slot < 0) {
        for (int i = 0; i < FOR_TABLE_SIZE && slot < 0; ++i)
            if (g.table[i].variable == -1) slot = i;
        if (slot < 0) uEXCEP_raise_error(ERR_20_FOR_TOO_DEEP);
    }
    if (R.arg[3] == 0) uEXCEP_raise_error(ERR_59_STEP_ZERO);
    ForStackEntry& e = g.table[slot];
    e.variable = variable;
    e.start = R.a;
    e.limit = R.arg[2];
    e.step = R.arg[3];
    e.value = R.a;
    e.for_line = uLSIMPLE_current_line();
    e.next_line = 0;
    e.body_line = uLMAN_next_live_line(e.for_line);
    uENGINE_set_cell(variable, R.a);
    g.cache_var = variable;
    g.cache_entry = slot;
    if (!loop_continues(e, e.value)) finish_loop(slot);
}

void uFOR_next(int32_t variable) {
    int slot;
    if (g.cache_var == variable) {
        slot = g.cache_entry;
    } else {
        slot = find_entry(variable);
        if (slot < 0) uEXCEP_raise_error(ERR_22_VARIABLE_NOT_FOUND);
    }
    ForStackEntry& e = g.table[slot];
    NumericValue v = uENGINE_cell(variable);
    bool exact = false;
    if (numeric_high_word(v) == 0 && numeric_high_word(e.step) == 0) {
        uint64_t sum = uint64_t{numeric_low_word(v)} + numeric_low_word(e.step);
        if (sum <= 0xFFFFFFFFu) {
            v = static_cast<NumericValue>(sum);
            exact = numeric_high_word(e.limit) == 0 && v == e.limit;
        } else {
            v = numeric_wrap_add(v, e.step);
        }
    } else {
        v = numeric_wrap_add(v, e.step);
    }
    uEXCEP_state().branch_state = 0;
    e.value = v;
    e.next_line = uLSIMPLE_current_line();
    if (!exact && !loop_continues(e, v)) {
        finish_loop(slot);
        return;
    }
    uENGINE_set_cell(variable, v);
    if (e.body_line < 0) {
        // The FOR was the last line: the body is empty.
        uLSIMPLE_set_current_line(e.for_line);
        uLMAN_run_next_line();
        return;
    }
    uENGINE_goto_line(e.body_line);
}

const ForStackEntry& uFOR_entry(int i) { return g.table[i]; }

const int32_t* uFOR_cache_variable_ptr() { return &g.cache_var; }
const int* uFOR_cache_entry_ptr() { return &g.cache_entry; }
ForStackEntry* uFOR_table() { return g.table; }
ForJumps& uFOR_jumps() { return g.jumps; }

ForStackEntry* uFOR_cached_entry(int32_t variable) {
    return g.cache_var == variable && g.cache_entry >= 0 ? &g.table[g.cache_entry] : nullptr;
}

void uFOR_clear_for() {
    for (auto& e : g.table) e.variable = -1;
    clear_cache();
}

void uFOR_copy_for_out(ForStackEntry out[FOR_TABLE_SIZE]) {
    for (int i = 0; i < FOR_TABLE_SIZE; ++i) out[i] = g.table[i];
}

void uFOR_copy_for_in(const ForStackEntry in[FOR_TABLE_SIZE]) {
    for (int i = 0; i < FOR_TABLE_SIZE; ++i) g.table[i] = in[i];
    clear_cache();
}

// --- Jumps and subroutines -------------------------------------------------------------

void uFOR_goto_number(int32_t number) { jump(find_number(number)); }

void uFOR_push_gosub() {
    if (g.jumps.gosub_depth >= GOSUB_DEPTH) uEXCEP_raise_error(ERR_18_GOSUB_TOO_DEEP);
    const ErrorHandlerState& h = uEXCEP_state();
    int32_t line = uLSIMPLE_current_line();
    if (h.branch_state != 0 && h.handler_entry.line_index >= 0) line = h.handler_entry.line_index;
    g.jumps.gosub[g.jumps.gosub_depth++] = line;
}

void uFOR_gosub_number(int32_t number) {
    int32_t index = find_number(number);
    uFOR_push_gosub();
    jump(index);
}

void uFOR_goto_index(int32_t index) {
    if (index < 0 || index > uLSIMPLE_entry_count()) uEXCEP_raise_error(ERR_13_NO_SUCH_LINE);
    jump(index);
}

void uFOR_gosub_index(int32_t index) {
    if (index < 0 || index > uLSIMPLE_entry_count() || uLSIMPLE_line_code(index) < 0) uEXCEP_raise_error(ERR_13_NO_SUCH_LINE);
    uFOR_push_gosub();
    jump(index);
}

void uFOR_goto_line(int32_t index) { uFOR_gosub_index(index); }

namespace {
// Thrown by the RETURN that ends a subroutine run by a statement.
struct SubroutineReturned {};
}  // namespace

void uFOR_return() {
    if (g.jumps.gosub_depth <= 0) uEXCEP_raise_error(ERR_19_RETURN_WITHOUT_GOSUB);
    int32_t line = g.jumps.gosub[--g.jumps.gosub_depth];
    uEXCEP_state().branch_state = 0;
    if (g.jumps.gosub_depth == g.jumps.return_floor) throw SubroutineReturned{};
    int32_t next = uENGINE_next_statement_line(line);
    if (next < 0) {
        uLSIMPLE_set_current_line(-1);
        uSWAP_end_program();
    }
    uENGINE_goto_line(next);
}

void uFOR_run_subroutine(int32_t index) {
    EngineRegisters& r = uENGINE_registers();
    const EngineRegisters saved = r;
    const int32_t line = uLSIMPLE_current_line();
    const bool immediate = uENGINE_immediate();
    struct Restore {
        int32_t floor;
        ~Restore() { g.jumps.return_floor = floor; }
    } restore{g.jumps.return_floor};
    g.jumps.return_floor = g.jumps.gosub_depth;
    uFOR_gosub_index(index);
    try {
        uENGINE_run();
    } catch (const SubroutineReturned&) {
    }
    r = saved;
    uLSIMPLE_set_current_line(line);
    uENGINE_set_immediate(immediate);
}

void uFOR_pop_gosub() {
    if (g.jumps.gosub_depth <= 0) return;
    uLSIMPLE_set_current_line(g.jumps.gosub[--g.jumps.gosub_depth]);
}

void uFOR_reset() {
    g.jumps.gosub_depth = 0;
    for (auto& h : g.jumps.history) h = -1;
}

int32_t uFOR_gosub_top() { return g.jumps.gosub_depth; }
void uFOR_set_gosub_top(int32_t depth) {
    if (depth >= 0 && depth <= GOSUB_DEPTH) g.jumps.gosub_depth = depth;
}
void uFOR_copy_gosub_stack_out(int32_t out[GOSUB_DEPTH]) { std::memcpy(out, g.jumps.gosub, sizeof g.jumps.gosub); }
void uFOR_copy_gosub_stack_in(const int32_t in[GOSUB_DEPTH]) { std::memcpy(g.jumps.gosub, in, sizeof g.jumps.gosub); }
int32_t uFOR_jump_history(int which) { return which >= 0 && which < 4 ? g.jumps.history[which] : -1; }
int32_t uFOR_cache_variable() { return g.cache_var; }
void uFOR_set_jump_history(int which, int32_t index) {
    if (which >= 0 && which < 4) g.jumps.history[which] = index;
}

// --- DEF FN ------------------------------------------------------------------------------

void uFOR_def(int letter) {
    refuse_typed();
    if (letter >= 0 && letter < 26) g.fn.line[letter] = uLSIMPLE_current_line();
    uLMAN_run_next_line();
}

void uFOR_fn(int letter) {
    if (g.fn.depth >= FN_DEPTH) uEXCEP_raise_error(ERR_33_FN_TOO_DEEP);
    if (R.cp[0] == 204) return;
    if (letter < 0 || letter >= 26 || g.fn.line[letter] <= 0) uEXCEP_raise_error(ERR_32_FN_NOT_DEFINED);
    FnFrame& f = g.frames[g.fn.depth];
    f.in_workspace = uCHSW_in_workspace(R.cp);
    if (f.in_workspace) f.offset = static_cast<int32_t>(R.cp - uCHSW_workspace_address(0));
    else f.address = R.cp;
    f.argument = R.a;
    f.calling_line = uLSIMPLE_current_line();
    f.line_number = R.line_number;
    f.label_id = R.label_id;
    g.fn.depth++;
    if (R.bcount >= ENGINE_BSTACK_DEPTH) uEXCEP_raise_error(ERR_9141_PROGRAM_DAMAGED);
    R.bstack[R.bcount++] = R.b;
    // Past LBEG, the DEF opcode (2 bytes), its letter and its 2-byte operand.
    uENGINE_enter_line(g.fn.line[letter], 6);
}

void uFOR_frtn() {
    if (g.fn.depth <= 0) uEXCEP_raise_error(ERR_9141_PROGRAM_DAMAGED);
    FnFrame& f = g.frames[--g.fn.depth];
    R.cp = f.in_workspace ? uCHSW_workspace_address(f.offset) : f.address;
    uLSIMPLE_set_current_line(f.calling_line);
    R.line_number = f.line_number;
    R.label_id = f.label_id;
    if (R.bcount > 0) R.b = R.bstack[--R.bcount];
}

NumericValue uFOR_fn_argument() { return g.fn.depth > 0 ? g.frames[g.fn.depth - 1].argument : 0; }
int uFOR_fn_depth() { return g.fn.depth; }

void uFOR_unwind_functions() {
    if (g.fn.depth <= 0) return;
    // Back at the outermost call: its code position, line and line number; each
    // level pushed operand B once.
    const FnFrame& f = g.frames[0];
    R.cp = f.in_workspace ? uCHSW_workspace_address(f.offset) : f.address;
    uLSIMPLE_set_current_line(f.calling_line);
    R.line_number = f.line_number;
    R.label_id = f.label_id;
    for (int level = g.fn.depth; level > 0 && R.bcount > 0; --level) R.b = R.bstack[--R.bcount];
    g.fn.depth = 0;
}

void uFOR_clear_fn() { g.fn = FnTable{}; }
void uFOR_drop_function_calls() { g.fn.depth = 0; }
void uFOR_copy_fn_out(FnTable* out) { *out = g.fn; }
void uFOR_copy_fn_in(const FnTable& in) { g.fn = in; }

// --- DATA ----------------------------------------------------------------------------------

void uFOR_read() {
    PcodeOp op = next_item();
    if (op.code == OPC_DATAS) uEXCEP_raise_error(ERR_3_WRONG_TYPE);
    const int n = op.operands[0];
    R.a = static_cast<NumericValue>(load_be_n(op.operands + 1, n < 8 ? n : 8));
    if (op.code == OPC_DATAM) uENGINE_acc_negate_checked();
}

void uFOR_reads() {
    PcodeOp op = next_item();
    if (op.code != OPC_DATAS) uEXCEP_raise_error(ERR_3_WRONG_TYPE);
    int n = op.operands[0];
    if (n > R.s1.length) n = R.s1.length;
    if (n > 0 && R.s1.data) std::memmove(R.s1.data, op.operands + 1, static_cast<size_t>(n));
    uENGINE_set_string_result_length(n);
}

void uFOR_restore() {
    g.data_line = 0;
    g.data_item = 0;
}

void uFOR_restore_to(int32_t index) {
    g.data_line = index;
    g.data_item = 0;
}

void uFOR_data_pointer(int32_t* line, int32_t* item) {
    *line = g.data_line;
    *item = g.data_item;
}
void uFOR_set_data_pointer(int32_t line, int32_t item) {
    g.data_line = line;
    g.data_item = item;
}

// --- Handlers of the extended table ---------------------------------------------------------

int uOP_READ() { uFOR_read(); return 0; }
int uOP_READS() { uFOR_reads(); return 0; }
int uOP_RESTORE() { uFOR_restore(); return 0; }

// The operand is a two-byte line number, or a four-byte line index whose first
// two bytes are zero (the emitter's and the lister's reading of the same bytes).
int uOP_RESTORE1() {
    int32_t index;
    if (uENGINE_peek_byte(0) != 0 || uENGINE_peek_byte(1) != 0) {
        index = uLSIMPLE_find_line_at_or_after(uENGINE_next_word());
        if (index < 0) uEXCEP_raise_error(ERR_13_NO_SUCH_LINE);
    } else {
        index = uENGINE_next_line_ref();
    }
    uFOR_restore_to(index);
    return 0;
}

int uOP_DEF() {
    int letter = uENGINE_next_byte();
    uENGINE_next_word();
    uFOR_def(letter);
    return 0;
}
int uOP_FN() { uFOR_fn(uENGINE_next_byte()); return 0; }
int uOP_FRTN() { uFOR_frtn(); return 0; }
int uOP_LDUM() { R.a = uFOR_fn_argument(); return 0; }
// DATA items and format lines are data, not statements: the rest of the line is
// skipped (a typed one simply ends; its next line would be the program's).
int uOP_DATA() {
    if (uENGINE_immediate()) uENGINE_end_typed_statement();
    else uLMAN_run_next_line();
    return 0;
}

namespace {
int32_t resolve_ref(int32_t v) {
    if (v < 0) return find_number(-v);
    return v;
}
void on_list(bool gosub) {
    int n = uENGINE_next_byte();
    const uint8_t* list = R.cp;
    R.cp += 4 * n;
    if (R.a < 1 || R.a > n) return;
    int32_t index = resolve_ref(load_be32s(list + 4 * (R.a - 1)));
    if (gosub) uFOR_gosub_index(index);
    else uFOR_goto_index(index);
}
}  // namespace

int uOP_GOTOKELM() { uFOR_goto_index(uENGINE_next_line_ref()); return 0; }
int uOP_GOSUBKELM() { uFOR_gosub_index(uENGINE_next_line_ref()); return 0; }
int uOP_ONGOTOKELM() { on_list(false); return 0; }
int uOP_ONGOSUBKELM() { on_list(true); return 0; }
int uOP_GOTOKELM2() { uFOR_goto_index(uENGINE_next_index2()); return 0; }
int uOP_GOSUBKELM2() { uFOR_gosub_index(uENGINE_next_index2()); return 0; }

void uFOR_register_handlers() {
    uENGINE_add_handlers({ENGINE_HANDLER(READ), ENGINE_HANDLER(READS), ENGINE_HANDLER(RESTORE),
                          ENGINE_HANDLER(RESTORE1), ENGINE_HANDLER(DEF), ENGINE_HANDLER(FN), ENGINE_HANDLER(FRTN),
                          ENGINE_HANDLER(LDUM), ENGINE_HANDLER(GOTOKELM), ENGINE_HANDLER(GOSUBKELM),
                          ENGINE_HANDLER(ONGOTOKELM), ENGINE_HANDLER(ONGOSUBKELM), ENGINE_HANDLER(GOTOKELM2),
                          ENGINE_HANDLER(GOSUBKELM2), ENGINE_HANDLER(DATA),
                          // The other statements that only carry text for READ step over it as DATA does.
                          {OPC_DATAM, uOP_DATA}, {OPC_DATAS, uOP_DATA}, {OPC_RFORM, uOP_DATA}});
}
