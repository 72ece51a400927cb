// The program workspace: owns the used length of the CODE table and the packing
// of stored lines. Offers uchsw.h; calls the pool (CODE growth), the line table
// (offsets of the lines) and the p-code table's stored-line form.
#include "uchsw.h"
#include "textutil.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "bytes.h"
#include "engine.h"
#include "lbl.h"
#include "neighbours.h"
#include "opcodes.h"
#include "uconfig.h"
#include "uengine.h"
#include "uexcep.h"
#include "ufor.h"
#include "ulman.h"
#include "ulsimple.h"
#include "unitran.h"
#include "usvld.h"
#include "usvldfile.h"
#include "uswap.h"
#include "utaball.h"

namespace {

struct WorkspaceState {
    int32_t top = 0;
    int32_t largest = 0;
};
WorkspaceState g_ws;

uint8_t* code_table() { return uTabAll_table_ptr(POOL_CODE); }
int64_t code_size() { return uTabAll_table_bytes(POOL_CODE); }

// Bytes a stored line takes from its length byte.
int stored_size(uint8_t length_byte) { return 1 + pcode_stored_code_length(length_byte); }

}  // namespace

int32_t uCHSW_alloc_workspace(int32_t bytes) {
    if (bytes < 0 || !code_table()) uEXCEP_raise_error(ERR_14_OUT_OF_MEMORY);
    if (g_ws.top + int64_t{bytes} >= code_size()) uCHSW_compact_workspace();
    if (g_ws.top + int64_t{bytes} >= code_size()) uTabAll_grow_code(bytes);
    if (g_ws.top + int64_t{bytes} >= code_size()) uEXCEP_raise_error(ERR_14_OUT_OF_MEMORY);
    int32_t off = g_ws.top;
    g_ws.top += bytes;
    if (g_ws.top > g_ws.largest) g_ws.largest = g_ws.top;
    return off;
}

int32_t uCHSW_pack_line(const uint8_t* code, int code_length) {
    if (code_length < 1) code_length = 1;
    if (code_length > PCODE_CODE_MAX) code_length = PCODE_CODE_MAX;
    uint8_t stored[1 + PCODE_CODE_MAX];
    int n = pcode_store_line(code, code_length, stored);
    int32_t off = uCHSW_alloc_workspace(n);
    std::memcpy(code_table() + off, stored, static_cast<size_t>(n));
    return off;
}

int uCHSW_line_bytes(int32_t offset, uint8_t* buf, int size) {
    if (!code_table() || offset < 0 || offset >= g_ws.top) return -1;
    const uint8_t* p = code_table() + offset;
    int len = pcode_stored_code_length(p[0]);
    if (offset + 1 + len > g_ws.top) return -1;
    int n = len < size ? len : size;
    std::memcpy(buf, p + 1, static_cast<size_t>(n));
    return len;
}

int64_t uCHSW_write_workspace(uint8_t* buf, size_t bufsize, const std::function<bool(const uint8_t*, size_t)>& write) {
    if (!code_table() || bufsize == 0) return -1;
    int64_t total = 0;
    size_t used = 0;
    for (int32_t i = uLSIMPLE_first_line(); i >= 0; i = uLSIMPLE_next_line(i)) {
        int32_t off = uLSIMPLE_line_code(i);
        if (off < 0 || off >= g_ws.top) continue;
        const uint8_t* p = code_table() + off;
        size_t n = static_cast<size_t>(stored_size(p[0]));
        for (size_t k = 0; k < n;) {
            size_t take = std::min(n - k, bufsize - used);
            std::memcpy(buf + used, p + k, take);
            used += take;
            k += take;
            if (used == bufsize) {
                if (!write(buf, used)) return -1;
                used = 0;
            }
        }
        total += static_cast<int64_t>(n);
    }
    if (used && !write(buf, used)) return -1;
    return total;
}

int uCHSW_grow_workspace(int32_t bytes) {
    if (bytes <= code_size()) return 0;
    if (uTabAll_grow_code(bytes - code_size()) != 0) return 1;
    return bytes <= code_size() ? 0 : 1;
}

// In memory, in line order: the same result as a pass through the work file.
void uCHSW_compact_workspace() {
    if (!code_table()) return;
    std::vector<uint8_t> image;
    image.reserve(static_cast<size_t>(g_ws.top));
    std::vector<std::pair<int32_t, int32_t>> moved;   // line index, new offset
    for (int32_t i = uLSIMPLE_first_line(); i >= 0; i = uLSIMPLE_next_line(i)) {
        int32_t off = uLSIMPLE_line_code(i);
        if (off < 0 || off >= g_ws.top) continue;
        const uint8_t* p = code_table() + off;
        int n = stored_size(p[0]);
        if (off + n > g_ws.top) continue;
        moved.emplace_back(i, static_cast<int32_t>(image.size()));
        image.insert(image.end(), p, p + n);
    }
    std::memcpy(code_table(), image.data(), image.size());
    g_ws.top = static_cast<int32_t>(image.size());
    for (auto [line, off] : moved) uLSIMPLE_relocate_code(line, off);
}

int32_t uCHSW_workspace_top() { return g_ws.top; }
void uCHSW_set_workspace_top(int32_t top) {
    g_ws.top = top;
    if (top > g_ws.largest) g_ws.largest = top;
}
void uCHSW_clear_workspace_top() { g_ws.top = 0; }
int32_t uCHSW_largest_top() { return g_ws.largest; }

uint8_t* uCHSW_workspace_address(int32_t offset) {
    if (!code_table() || offset < 0 || offset >= code_size()) return nullptr;
    return code_table() + offset;
}

int uCHSW_byte_at(int32_t offset) {
    uint8_t* p = uCHSW_workspace_address(offset);
    return p ? *p : -1;
}

int uCHSW_line_length_byte(int32_t line_index) {
    int32_t off = uLSIMPLE_line_code(line_index);
    return off < 0 ? -1 : uCHSW_byte_at(off);
}

bool uCHSW_in_workspace(const uint8_t* address) {
    const uint8_t* t = code_table();
    return t && address >= t && address < t + code_size();
}

// --- Programs by name: CHAIN, SWAP, RUN "name" -----------------------------------------
// Reads the program name and start line of the statement, finds the save file
// (following redirection files), resets the level or pushes a new one (uSWAP)
// and has the save-file loader read the program.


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
    return trim_blanks(name);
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
        return *index < 0 ? 58 : 0;
    case StartKind::GivenLine:
        if (!start.empty() && start[0] == '@') {
            int id = lbl_find(start.c_str() + 1);
            if (id >= 0) *index = uLSIMPLE_find_line(-id);
        } else if (!start.empty()) {
            *index = uLSIMPLE_find_line(std::atoi(start.c_str()));
        }
        return *index < 0 || uLSIMPLE_line_code(*index) < 0 ? 13 : 0;
    case StartKind::SavedPosition: {
        int32_t current = uLSIMPLE_current_line();
        if (current > 0 && uLSIMPLE_line_code(current) >= 0) return 0;
        *index = uLSIMPLE_first_line();
        return *index < 0 ? 58 : 0;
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

int chain(int code, StartKind kind) {
    ProgramRequest q = read_request(code, kind == StartKind::GivenLine);
    int fd = find_or_raise(q.name);
    uCHSW_reset_runtime_state(0);
    uCHSW_load_program_file(fd, q.name, kind == StartKind::FirstLine ? 0 : 1, false);
    int32_t index = -1;
    int error = start_line(kind, q.start, &index);
    if (error != 0) uEXCEP_raise_error(error);
    start_program(index);
    return 0;
}

void swap_to(int fd, const ProgramRequest& q, StartKind kind) {
    try {
        uSWAP_push_level();
    } catch (...) {
        ::close(fd);
        throw;
    }
    // A failed load drops the new level again (the loader does it before it
    // raises the error, so that the error is the caller's).
    uCHSW_reset_runtime_state(0);
    uCHSW_load_program_file(fd, q.name, kind == StartKind::FirstLine ? 0 : 1, true);
    int32_t index = -1;
    int error = start_line(kind, q.start, &index);
    if (error != 0) {
        uSWAP_drop_level();
        uEXCEP_raise_error(error);
    }
    uSWAP_set_pending_level(false);
    start_program(index);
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
    return uSVLD_open_save_file(name);
}

int uCHSW_find_program(const std::string& name) { return uCHSW_open_save_file(name); }

void uCHSW_call_program(int fd, const std::string& name) { swap_to(fd, ProgramRequest{name, ""}, StartKind::FirstLine); }

void uCHSW_reset_runtime_state(int flag) {
    (void)flag;
    nbr_flush_terminal();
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
    uSVLD_read_save_file(fd, mode, new_level ? 1 : 0, &shown);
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
