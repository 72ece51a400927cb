// uCHSW's programs by name: CHAIN, SWAP and RUN "name". Reads the program name
// and start line of the statement, finds the save file (following redirection
// files) through the session's save-file handling, resets the level or pushes a
// new one (uSWAP) and has the save-file loader read the program.
#include "uchsw_run.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "dialect_hooks.h"
#include "engine.h"
#include "lbl.h"
#include "library_hooks.h"
#include "opcodes.h"
#include "procstate.h"
#include "session_services.h"
#include "textutil.h"
#include "uconfig.h"
#include "udbg_engine.h"
#include "uengine.h"
#include "uexcep.h"
#include "ufor.h"
#include "ulman.h"
#include "ulsimple.h"
#include "untinput.h"
#include "usvld.h"
#include "uswap.h"
#include "utaball.h"


namespace {

constexpr size_t PROGRAM_NAME_MAX = 535;

enum class StartKind { FirstLine, GivenLine, SavedPosition };

struct ProgramRequest {
    std::string name;
    std::string start;   // a line number, or "@" and a label
};

// The start line operand of CHAIN1 / SWAP1 as a text: it names a line of the
// program about to be loaded, so it cannot stay an index of this one.
std::string read_start_line(int code) {
    EngineRegisters& R = uENGINE_regs;
    int32_t number;
    if (pcode_ref_is_line_number(code, R.cp, R.cp + 6)) {
        number = uENGINE_next_word();
    } else {
        int32_t index = uENGINE_next_line_ref();
        number = uLSIMPLE_line_number(index);
    }
    if (number < 0) {
        const char* label = lbl_name(-number);
        return std::string("@") + (label ? label : "");
    }
    return std::to_string(number);
}

std::string read_program_name() {
    const EngineRegisters& R = uENGINE_regs;
    std::string name;
    if (R.s1.data && R.s1.length > 0)
        name.assign(reinterpret_cast<const char*>(R.s1.data),
                    std::min(static_cast<size_t>(R.s1.length), PROGRAM_NAME_MAX));
    // The name at the front; what follows it is the program's command tail.
    name = trim_blanks(name);
    dialect_hooks().scan_program_name(name);
    return name;
}

ProgramRequest read_request(int code, bool with_line) {
    ProgramRequest q;
    if (with_line) q.start = read_start_line(code);
    q.name = read_program_name();
    return q;
}

int find_or_raise(const std::string& name) {
    int fd = name.empty() ? -1 : uCHSW_find_program(name);
    if (fd == -2) uEXCEP_raise_error(ERR_89_WRONG_FILE_KIND);
    if (fd < 0) uEXCEP_raise_error(uCONFIG_dialect_sorvex() ? ERR_NEG150_INCLUDE_NOT_FOUND : ERR_NEG10_CANNOT_OPEN);
    return fd;
}

// The line the loaded program starts at, or the BASIC error that stops it
// (58 an empty program, 13 no such start line); *index -1 for the saved position.
int start_line(StartKind kind, const std::string& start, int32_t* index) {
    *index = -1;
    switch (kind) {
    case StartKind::FirstLine:
        *index = uLSIMPLE_first_line();
        return *index < 0 ? ERR_58_NO_PROGRAM : 0;
    case StartKind::GivenLine:
        if (!start.empty() && start[0] == '@') {
            int id = lbl_find(start.c_str() + 1);
            if (id >= 0) *index = uLSIMPLE_find_line(-id);
        } else if (!start.empty()) {
            *index = uLSIMPLE_find_line(std::atoi(start.c_str()));
        }
        return *index < 0 || uLSIMPLE_line_code(*index) < 0 ? ERR_13_NO_SUCH_LINE : 0;
    case StartKind::SavedPosition: {
        int32_t current = uLSIMPLE_current_line();
        if (current > 0 && uLSIMPLE_line_code(current) >= 0) return 0;
        *index = uLSIMPLE_first_line();
        return *index < 0 ? ERR_58_NO_PROGRAM : 0;
    }
    }
    return 0;
}

// The loaded program starts running at its start line.
void start_program(int32_t index) {
    if (index >= 0) uLMAN_goto_index(index);
    else uENGINE_enter_line(uLSIMPLE_current_line(), 0);
    uSVLD_set_stopped(false);
    uENGINE_set_immediate(false);
    UNITRAN_set_mode_flags(UNITRAN_MODE_RUNNING);
}

// A CHAIN or SWAP inside an entry call first goes back to the level below the
// first call: the program it names replaces or follows the caller's program.
void leave_library_calls(int fd) {
    try {
        library_hooks().reset_call_stack(1);
    } catch (...) {
        ::close(fd);
        throw;
    }
}

int chain(int code, StartKind kind) {
    ProgramRequest q = read_request(code, kind == StartKind::GivenLine);
    int fd = find_or_raise(q.name);
    leave_library_calls(fd);
    dialect_hooks().svx_save_common();
    uCHSW_reset_runtime_state(0);
    uCHSW_load_program_file(fd, q.name, kind == StartKind::FirstLine ? 0 : 1, false);
    dialect_hooks().svx_restore_common();
    int32_t index = -1;
    int error = start_line(kind, q.start, &index);
    if (error != 0) uEXCEP_raise_error(error);
    start_program(index);
    uDBG_trace_chain(q.name);
    return 0;
}

void swap_to(int fd, const ProgramRequest& q, StartKind kind) {
    leave_library_calls(fd);
    try {
        uSWAP_push_level();
    } catch (...) {
        ::close(fd);
        throw;
    }
    // A failed load drops the new level again (the loader does it before it
    // raises the error, so that the error is the caller's).
    dialect_hooks().svx_save_common();
    uCHSW_reset_runtime_state(0);
    uCHSW_load_program_file(fd, q.name, kind == StartKind::FirstLine ? 0 : 1, true);
    dialect_hooks().svx_restore_common();
    int32_t index = -1;
    int error = start_line(kind, q.start, &index);
    if (error != 0) {
        uSWAP_drop_level();
        uEXCEP_raise_error(error);
    }
    uSWAP_set_pending_level(false);
    start_program(index);
    uDBG_trace_swap(q.name);
}

int swap(int code, StartKind kind) {
    ProgramRequest q = read_request(code, kind == StartKind::GivenLine);
    swap_to(find_or_raise(q.name), q, kind);
    return 0;
}

}  // namespace

int uCHSW_open_save_file(const std::string& given) {
    std::string name = given;
    if (!name.empty() && (name[0] == '#' || name[0] == '%')) name = trim_blanks(name.substr(1));
    return session_services().open_save_file(name);
}

int uCHSW_find_program(const std::string& name) { return uCHSW_open_save_file(name); }

void uCHSW_call_program(int fd, const std::string& name) { swap_to(fd, ProgramRequest{name, ""}, StartKind::FirstLine); }

void uCHSW_reset_runtime_state(int flag) {
    (void)flag;
    uNT_flush_terminal();
    if (uTabAll_pool_init() != 0) uEXCEP_raise_error(ERR_14_OUT_OF_MEMORY);
    uFOR_restore();
    uFOR_clear_fn();
    // Handlers pointing into the program that is gone (a failed load leaves
    // the store empty).
    uEXCEP_clear_on_err();
    uEXCEP_clear_on_ikey();
    uENGINE_tables_moved();
}

void uCHSW_load_program_file(int fd, const std::string& name, int mode, bool new_level) {
    std::string shown = name;
    session_services().read_save_file(fd, mode, new_level ? 1 : 0, &shown);
    uENGINE_tables_moved();
}

int uOP_CHAIN() { return chain(OPC_CHAIN, StartKind::FirstLine); }
int uOP_CHAIN1() { return chain(OPC_CHAIN1, StartKind::GivenLine); }
int uOP_CHAIN2() { return chain(OPC_CHAIN2, StartKind::SavedPosition); }
int uOP_SWAP() { return swap(OPC_SWAP, StartKind::FirstLine); }
int uOP_SWAP1() { return swap(OPC_SWAP1, StartKind::GivenLine); }
int uOP_SWAP2() { return swap(OPC_SWAP2, StartKind::SavedPosition); }

void uCHSW_register_handlers() {
    uENGINE_add_handlers({ENGINE_HANDLER(CHAIN), ENGINE_HANDLER(CHAIN1), ENGINE_HANDLER(CHAIN2), ENGINE_HANDLER(SWAP),
                          ENGINE_HANDLER(SWAP1), ENGINE_HANDLER(SWAP2)});
}

int uCHSW_h_run_file() {
    std::string name = read_program_name();
    int fd = find_or_raise(name);
    uCHSW_load_program_file(fd, name, 1, false);
    uSVLD_run_program();
    return 0;
}
