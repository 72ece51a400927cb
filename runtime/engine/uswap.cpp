// Program levels: owns the ProgramLevelStack (records of the levels below the
// current one, links, immediate flags) and the swap file. Offers uswap.h; calls
// the execution environment (uENV), the pool's level push and pop, the owners of
// the table counts, the translator's mode (procstate) and resume, the
// session's scratch name, the terminal output and the error raise.
#include "uswap.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "debug_hooks.h"
#include "dialect_hooks.h"
#include "engine.h"
#include "kelm_control.h"
#include "lbl.h"
#include "library_hooks.h"
#include "output_sink.h"
#include "ovfixes.h"
#include "procstate.h"
#include "pxbase.h"
#include "session_services.h"
#include "uchsw.h"
#include "uconfig.h"
#include "udbg_engine.h"
#include "udollar.h"
#include "udollar_stmt.h"
#include "uengine.h"
#include "uexcep.h"
#include "ufor.h"
#include "ugenv_ov.h"
#include "ujobs.h"
#include "ulman.h"
#include "ulsimple.h"
#include "unst.h"
#include "ushm.h"
#include "untinput.h"
#include "usst.h"
#include "ustr.h"
#include "usvld.h"
#include "utaball.h"
#include "uvman.h"

namespace {

struct SwapState {
    ProgramLevelStack stack;
    int swap_fd = -1;
    bool pending = false;   // a level was pushed and its program is not loaded yet
};
SwapState g;

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* format, ...) {
    if ((uCONFIG_settings().trace & CONFIG_TRACE_LEVELS) == 0) return;
    char buf[200];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    sink_message_crlf("%s", buf);
    uNT_flush_terminal();
}

LevelTableCounts capture_counts() {
    LevelTableCounts c;
    c.workspace_top = uCHSW_workspace_top();
    c.line_entries = uLSIMPLE_entry_count();
    c.current_line = uLSIMPLE_current_line();
    c.sorted_count = uLSIMPLE_sorted_count();
    c.npool_used = uSST_npool_used();
    c.numeric_names = uNST_count();
    c.string_vars = uSST_var_count();
    c.string_extra = uSST_extra_count();
    c.cells_used = uVMAN_used_count();
    c.scalar_cells = uVMAN_scalar_count();
    c.string_next_free = uSTR_next_free();
    c.label_bytes = lbl_used_size();
    return c;
}

void restore_counts(const LevelTableCounts& c) {
    uCHSW_set_workspace_top(c.workspace_top);
    uLSIMPLE_set_entry_count(c.line_entries);
    uLSIMPLE_set_sorted_count(c.sorted_count);
    uSST_set_npool_used(c.npool_used);
    uNST_set_count(c.numeric_names);
    uSST_set_var_count(c.string_vars);
    uSST_set_extra_count(c.string_extra);
    uVMAN_set_scalar_count(c.scalar_cells);
    uVMAN_set_used_count(c.cells_used);
    uSTR_set_next_free(c.string_next_free);
    lbl_set_used_size(c.label_bytes);
    uLSIMPLE_set_current_line(c.current_line);
}

// A fresh level's run-time state: no loops, subroutines, functions or handlers.
void clear_level_runtime() {
    uFOR_clear_for();
    uFOR_reset();
    uFOR_clear_fn();
    uFOR_restore();
    uEXCEP_state() = ErrorHandlerState{};
}

int saved_pool_levels() { return uTabAll_levels_in_memory() + uTabAll_levels_swapped(); }

// The level's tables could not be given back: the program at this level is
// lost; an empty program takes its place and the error is raised.
[[noreturn]] void lose_level(const char* why) {
    trace("\nSWAP_ERR5: %s\n", why);
    if (uTabAll_pool_init() != 0) uEXCEP_raise_error(ERR_14_OUT_OF_MEMORY);
    clear_level_runtime();
    session_services().set_scratch_name();
    uENGINE_tables_moved();
    uEXCEP_raise_error(ERR_65_TOO_MANY_LEVELS);
}

}  // namespace

const ProgramLevelStack& uSWAP_stack() { return g.stack; }
int uSWAP_level() { return g.stack.count; }

int uSWAP_visible_level() {
    int n = g.stack.count;
    for (int l = 1; l <= g.stack.count; ++l)
        if (library_hooks().is_call_level(l)) --n;
    return n;
}
void uSWAP_set_pending_level(bool pending) { g.pending = pending; }

std::string uSWAP_swap_file_path() {
    const char* tmp = uGENV_ov_getenv("BBTMP");
    std::string name = "BBSWAP" + std::to_string(getpid());
    if (tmp == nullptr || *tmp == '\0') return name;
    std::string dir = tmp;
    if (dir.back() != '/') dir += '/';
    return dir + name;
}

int uSWAP_open_swap_file() {
    if (g.swap_fd >= 0) {
        if (uTabAll_swap_fd() != g.swap_fd) uTabAll_set_swap_fd(g.swap_fd);
        return g.swap_fd;
    }
    std::string path = uSWAP_swap_file_path();
    // Exclusive and owner-only: the file holds the data of swapped-out levels.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        trace("\nSWAP_ERR4: open failed  fd=%d  errno=%d\n", fd, errno);
        uEXCEP_raise_error(ERR_65_TOO_MANY_LEVELS);
    }
    // Unlinked at once: it goes with the process, however the process ends.
    ::unlink(path.c_str());
    g.swap_fd = fd;
    uTabAll_set_swap_fd(fd);
    return fd;
}

bool uSWAP_counts_fit(const LevelTableCounts& c) {
    auto fits = [](int64_t n, PoolTableId id, int64_t unit) {
        return n >= 0 && n * unit <= uTabAll_table_bytes(id);
    };
    return fits(c.workspace_top, POOL_CODE, 1) && fits(int64_t{c.line_entries} + 1, POOL_LINES, LINE_ENTRY_BYTES) &&
           c.current_line >= -1 && c.current_line <= c.line_entries && c.sorted_count >= 0 &&
           c.sorted_count <= c.line_entries + 1 && fits(c.npool_used, POOL_NPOOL, 1) &&
           c.numeric_names >= 0 && c.numeric_names <= uNST_capacity() && fits(c.string_vars, POOL_STRINGS, 32) &&
           fits(c.string_extra, POOL_STRING_EXTRA, 12) && fits(c.cells_used, POOL_CELLS, 8) &&
           c.scalar_cells >= 0 && c.scalar_cells <= c.cells_used && fits(c.string_next_free, POOL_STRING_DATA, 1) &&
           fits(c.label_bytes, POOL_LABELS, 1);
}

void uSWAP_push_level() {
    ProgramLevelStack& s = g.stack;
    if (s.count + 1 >= SWAP_MAX_LEVELS) {
        trace("\nSWAP_ERR2: swaplev (%d)  >= MAX_SWAP (%d)\n", s.count, SWAP_MAX_LEVELS);
        uEXCEP_raise_error(ERR_65_TOO_MANY_LEVELS);
    }
    uSWAP_cut_back(s.count);
    uSWAP_open_swap_file();

    auto rec = std::make_unique<ProgramLevelRecord>();
    uENV_capture(&rec->env);
    rec->counts = capture_counts();
    rec->program_key = ovfixes_program_key();
    rec->mode_flags = UNITRAN_get_mode_flags();
    rec->stopped = uSVLD_stopped();
    std::snprintf(rec->swaplev, sizeof rec->swaplev, "SWAPLEV=%02d", s.count);
    if (uTabAll_push_level() != 0) uEXCEP_raise_error(ERR_14_OUT_OF_MEMORY);
    ovfixes_watch_save(rec->watch.data());
    uDBG_update_hooks();
    if ((uCONFIG_settings().trace & CONFIG_TRACE_LEVELS) != 0) {
        trace("memory swap out.\n");
        px::sleep(2);
    }
    s.immediate[s.count] = uENGINE_immediate() ? 1 : 0;
    s.records[s.count] = std::move(rec);
    dialect_hooks().svx_push_level(s.count);
    s.count++;
    s.link[s.count] = static_cast<int8_t>(s.count - 1);
    UNITRAN_set_mode_flags(UNITRAN_MODE_RUNNING);
    if (uTabAll_pool_init() != 0) {
        uSWAP_pop_level();
        uEXCEP_raise_error(ERR_14_OUT_OF_MEMORY);
    }
    clear_level_runtime();
    uENGINE_tables_moved();
    g.pending = true;
}

int uSWAP_cut_back(int level) {
    ProgramLevelStack& s = g.stack;
    (void)level;
    // The program an event key started keeps the levels below it.
    if (uDOLLAR_event_program_running()) return s.count;
    // A level whose link lies more than one below it no longer needs the levels
    // between: they are dropped and the current level moves down.
    while (s.count > 0 && s.link[s.count] >= 0 && s.count > s.link[s.count] + 1) {
        if (uTabAll_drop_level() < 0) break;
        int below = s.count - 1;
        s.records[below].reset();
        s.immediate[below] = s.immediate[s.count];
        s.link[below] = s.link[s.count];
        s.count = below;
    }
    return s.count;
}

void uSWAP_pop_level() {
    ProgramLevelStack& s = g.stack;
    if (s.count < 1) {
        trace("\nSWAP_ERR3: swaplev (%d) < 1\n", s.count);
        uEXCEP_raise_error(ERR_65_TOO_MANY_LEVELS);
    }
    int target = s.link[s.count] < 0 ? 0 : s.link[s.count];
    // The called program's #COMM$ goes back to its caller.
    dialect_hooks().svx_save_common();
    for (int l = s.count; l > target; --l) {
        if (l - 1 > target) s.records[l - 1].reset();
    }
    s.count = target;
    g.pending = false;
    std::unique_ptr<ProgramLevelRecord> rec = std::move(s.records[target]);
    bool read_back = true;
    while (saved_pool_levels() > target) {
        if (uTabAll_pop_level() < 0) {
            read_back = false;
            break;
        }
    }
    if (!read_back || !rec) lose_level("level tables not read back");
    if (!uSWAP_counts_fit(rec->counts)) lose_level("level counts do not fit its tables");
    restore_counts(rec->counts);
    uENV_restore(rec->env);
    uLSIMPLE_set_current_line(rec->counts.current_line);
    ovfixes_set_program_key(rec->program_key.c_str());
    ovfixes_watch_restore(rec->watch.data());
    uDBG_update_hooks();
    UNITRAN_set_mode_flags(rec->mode_flags);
    uSVLD_set_stopped(rec->stopped);
    uENGINE_tables_moved();
    dialect_hooks().svx_pop_level(target);
    dialect_hooks().svx_restore_common();
    uSWAP_level_names();
}

void uSWAP_drop_level() {
    if (!g.pending || g.stack.count < 1) return;
    uSWAP_pop_level();
}

void uSWAP_reset_level_state(int f) {
    (void)f;
    uFOR_clear_fn();
    dialect_hooks().svx_reset_state();   // the Sorvex field state and ports
}

void uSWAP_set_level_link(int level) {
    if (level >= -1 && level < SWAP_MAX_LEVELS) g.stack.link[g.stack.count] = static_cast<int8_t>(level);
}

void uSWAP_end_level(int f) {
    // END inside an entry called from the outermost program ends the run: back
    // below the calls, then to the command level.
    if (f == 0 && uSWAP_visible_level() == 0 && library_hooks().is_call_level(g.stack.count))
        library_hooks().reset_call_stack(1);
    uSWAP_reset_level_state(f);
    uSWAP_cut_back(g.stack.count);
    if (g.stack.count == 0) {
        uTabAll_reset_marker();
        uLSIMPLE_set_current_line(-1);
        UNITRAN_resume_execution(RESUME_COMMAND_MODE);
    }
    uSWAP_pop_level();
    uDOLLAR_level_ended();
    debug_hooks().send_listing();
    // The caller goes on after its SWAP statement, unless the SWAP was typed or
    // the caller had been stopped.
    if (g.stack.immediate[g.stack.count] != 0) UNITRAN_resume_execution(RESUME_COMMAND_MODE);
    if (uDBG_get_trace_level() >= 1) {
        // A traced return stops in the caller, after its SWAP.
        uLSIMPLE_set_current_line(uLMAN_next_live_line(uLSIMPLE_current_line()));
        uDBG_trace_return(session_services().program_name());
    }
    if (uSVLD_stopped()) {
        uLSIMPLE_set_current_line(uLMAN_next_live_line(uLSIMPLE_current_line()));
        UNITRAN_resume_execution(RESUME_COMMAND_MODE);
    }
    uENGINE_set_immediate(false);
    UNITRAN_resume_execution(RESUME_NEXT_LINE);
}

void uSWAP_end_program() { uSWAP_end_level(0); }

int uOP_END() { uSWAP_end_program(); }

void uSWAP_register_handlers() { uENGINE_add_handlers({ENGINE_HANDLER(END)}); }

std::string uSWAP_previous_program() {
    const ProgramLevelStack& s = g.stack;
    if (s.count == 0 || !s.records[s.count - 1]) return "";
    std::string name = s.records[s.count - 1]->env.program_name;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

void uSWAP_level_names() {
    if (!uSHM_name_table_present()) return;
    const int32_t job = uJOBS_own_slot();
    if (job < 1) return;
    const ProgramLevelStack& s = g.stack;
    for (int l = 0; l < SWAP_MAX_LEVELS; ++l) {
        std::string name;
        if (l <= s.count) {
            if (library_hooks().is_call_level(l)) name = library_hooks().call_level_text(l, "", "");
            else if (l == s.count) name = "1" + session_services().program_name();
            else if (s.records[l]) name = "1" + s.records[l]->env.program_name;
        }
        uSHM_set_level_name(job, l, name);
    }
}

std::string uSWAP_list_stack() {
    const ProgramLevelStack& s = g.stack;
    std::string out = "SWAP stack:\n";
    char line[400];
    int shown = 0;   // levels of entry calls are listed by their entry, unnumbered
    for (int l = 0; l <= s.count; ++l) {
        if (library_hooks().is_call_level(l)) {
            out += library_hooks().call_level_text(l, " Shared Proc: ", "\n");
            continue;
        }
        std::string name;
        if (l == s.count) {
            ExecutionEnvironment now;
            uENV_capture(&now);
            name = now.program_name;
        } else if (s.records[l]) {
            name = s.records[l]->env.program_name;
        }
        std::snprintf(line, sizeof line, "%2d)  Program: %s\n", shown++, name.c_str());
        out += line;
    }
    return out;
}

void uSWAP_reset_for_tests() {
    for (auto& r : g.stack.records) r.reset();
    g.stack.count = 0;
    g.pending = false;
    if (g.swap_fd >= 0) {
        ::close(g.swap_fd);
        if (uTabAll_swap_fd() == g.swap_fd) uTabAll_set_swap_fd(-1);
        g.swap_fd = -1;
    }
}
