// The line manager: owns nothing but the walk from one live line to the next;
// makes entries current and points the engine's code pointer at their code.
// Calls the line store, the engine's code pointer, the program-level end and
// the block skips' trace hook.
#include "ulman.h"

#include "bytes.h"
#include "opcodes.h"
#include "uchsw.h"
#include "uengine.h"
#include "uexcep.h"
#include "ulsimple.h"
#include "untinput.h"
#include "uswap.h"

namespace {

// The next live line after i; past the last line the program level ends.
int32_t next_line_or_end(int32_t i) {
    i = uLMAN_next_live_line(i);
    if (i < 0) {
        uLSIMPLE_set_current_line(-1);
        uSWAP_end_program();
    }
    return i;
}

// The first opcode of a line's code (behind LBEG), -1 when it has none.
int first_opcode(int32_t index, const uint8_t** operands) {
    int32_t off = uLSIMPLE_line_code(index);
    if (off < 0) return -1;
    const uint8_t* p = uCHSW_workspace_address(off);
    if (!p) return -1;
    int len = pcode_stored_code_length(p[0]);
    const uint8_t* code = p + 1;
    if (len < 2 || code[0] != OPC_LBEG) return -1;
    PcodeOp op;
    if (!pcode_decode(code + 1, code + len, op)) return -1;
    if (operands) *operands = op.operands;
    return op.code;
}

void enter(int32_t index) { uENGINE_goto_line(index); }

}  // namespace

int32_t uLMAN_next_live_line(int32_t index) {
    if (index < 0) return -1;
    return uENGINE_next_live_line(index);
}

const uint8_t* uLMAN_run_next_line() {
    if (uNT_timer_running()) uNT_timer_stop();
    ErrorHandlerState& h = uEXCEP_state();
    h.branch_state = 0;
    int32_t next = uLMAN_next_live_line(uLSIMPLE_current_line());
    if (next < 0) {
        if (h.one_step) {
            h.one_step = false;
            return nullptr;
        }
        uLSIMPLE_set_current_line(-1);
        uSWAP_end_program();
    }
    h.one_step = false;
    enter(next);
    return uENGINE_line_start();
}

void uLMAN_run_first_line() {
    int32_t first = uLSIMPLE_first_line();
    if (first < 0) uEXCEP_raise_error(ERR_58_NO_PROGRAM);
    enter(first);
}

void uLMAN_goto_index(int32_t index) {
    if (index < 0 || index > uLSIMPLE_entry_count() || uLSIMPLE_line_code(index) < 0) uEXCEP_raise_error(ERR_13_NO_SUCH_LINE);
    enter(index);
}

void uLMAN_jump_to_index(int32_t index) { uLMAN_goto_index(index); }

void uLMAN_goto_line_number(int32_t number) {
    int32_t index = uLSIMPLE_find_line(number);
    if (index < 0) uEXCEP_raise_error(ERR_13_NO_SUCH_LINE);
    enter(index);
}

void uLMAN_skip_block(bool false_branch) {
    int depth = 0;
    int32_t i = uLSIMPLE_current_line();
    for (;;) {
        i = next_line_or_end(i);
        int op = first_opcode(i, nullptr);
        if (op == OPC_BISTART) {
            ++depth;
        } else if (op == OPC_B_ENDIF) {
            if (depth == 0) break;
            --depth;
        } else if (op == OPC_B_ELSE && false_branch && depth == 0) {
            break;
        }
    }
    uLSIMPLE_set_current_line(i);
    uLMAN_run_next_line();
}

void uLMAN_skip_to_next(int32_t variable) {
    int32_t i = uLSIMPLE_current_line();
    for (;;) {
        i = next_line_or_end(i);
        const uint8_t* operands = nullptr;
        int op = first_opcode(i, &operands);
        if (op == OPC_NEXT && operands[0] == variable) break;
        if (op == OPC_NEXTX && load_be16(operands) == variable) break;
    }
    uLSIMPLE_set_current_line(i);
    uLMAN_run_next_line();
}

void uLMAN_run_line_after(int32_t index) {
    uLSIMPLE_set_current_line(index);
    uLMAN_run_next_line();
}

int uLMAN_save_position(uint8_t out[4]) {
    store_be32(out, static_cast<uint32_t>(uLSIMPLE_current_line()));
    return 4;
}

int uLMAN_restore_position(const uint8_t* in, int version) {
    if (version > 7785 || version == -1) {
        int32_t index = static_cast<int32_t>(load_be32(in));
        if (index > 0) uLMAN_goto_index(index);
        return 4;
    }
    int32_t number = load_be16(in);
    int32_t index = uLSIMPLE_find_line(number);
    if (index >= 0) enter(index);
    return 2;
}
