// The immediate-mode command loop: owns the command-file stack, the first-pass
// and prompt state, and the command restart point to which every return to
// command level comes. Offers drask.h; calls the translator, the line input and
// terminal output, operating-system commands and the start-up state.
#include "drask.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kelm_control.h"
#include "opcodes.h"
#include "ucc.h"
#include "uconfig.h"
#include "sm.h"
#include "udollar.h"
#include "udollar_stmt.h"
#include "ublk.h"
#include "ubrep.h"
#include "remstuesc.h"
#include "uchsw_run.h"
#include "udbg.h"
#include "uengine.h"
#include "uexcep2.h"
#include "ugenv_ov.h"
#include "uinpnew.h"
#include "ukbd.h"
#include "umain.h"
#include "uprint.h"
#include "usvld.h"
#include "uswap.h"
#include "ulman.h"
#include "unitran.h"
#include "usvx.h"
#include "untinput.h"
#include "untio.h"
#include "use.h"
#include "ursvdwd.h"
#include "kzweb.h"

namespace {

struct CommandFile {
    FILE* file;
    std::string name;
};

struct LoopState {
    std::vector<CommandFile> files;
    int saved_suppress = 0;          // the studio's listing switch before the command files
    int function_key = 0;            // the key that ended the debugger's line (0 Return)
    bool first_pass = true;
    bool service_started = false;   // the service request's program was started
    int argc = 0;
    char** argv = nullptr;
};
LoopState g_loop;

// The terminal column counts from 1: at 1 (or 0, nothing shown yet) the cursor
// is at the start of a line.
constexpr int kLineStart = 1;
bool at_line_start() { return uPRINT_terminal_column() <= kLineStart; }

// The loop's own output: every "\n" goes out as "\r\n".
void out(const std::string& text) {
    if (text.empty()) return;
    std::string t;
    t.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\n') t += '\r';
        t += c;
    }
    uNT_write(t.data(), static_cast<int>(t.size()));
    size_t nl = text.rfind('\n');
    uPRINT_set_terminal_column(nl == std::string::npos ? uPRINT_terminal_column() + static_cast<int>(text.size())
                                                       : kLineStart + static_cast<int>(text.size() - nl - 1));
}

std::string centred(const std::string& text, size_t width) {
    return std::string((width - text.size()) / 2, ' ') + text;
}

void banner() {
    const std::string product = DRASK_product_line();
    const std::string help = "Enter  ?  for On-line Help ";
    size_t width = std::max({size_t{64}, product.size(), help.size()});
    out("\n\n" + centred(product, width) + "\n");
    uNT_flush_terminal();
    out(centred(help, width) + "\n\n");
    uNT_flush_terminal();
}

const char* skip_blanks(const char* p) {
    while (*p == ' ' || *p == '\t') p++;
    return p;
}

void run_os_command(const char* text) {
    // The command may use the channels' files: every file is parked first and
    // reopened at its position on its channel's next use.
    uCC_close_all_files();
    int rc = uDOLLAR_run_os_command(text);
    if (rc == ERR_9873_OSCALLS_REFUSED) out("BBOSCALLS disallowed this statement\n");
    else if (rc == -1) out("The command could not be run\n");
    if (!uCONFIG_settings().windows_off) {
        // The command wrote where the screen manager cannot know: its cursor goes to the last row.
        int rows = 0, cols = 0;
        sm_get_size(&rows, &cols);
        if (rows > 0) sm_move(rows - 1, 0);
        uNT_flush_terminal();
    }
    uPRINT_set_terminal_column(kLineStart);
}

// One line of a command file: at most 255 characters; the rest of a longer line
// is skipped (never read as a command of its own). False at the end of the file.
bool read_command_file_line(FILE* f, char* buf) {
    std::string line;
    int c;
    bool any = false, too_long = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (line.size() < 255) line += static_cast<char>(c);
        else too_long = true;
    }
    if (!any) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (too_long) out("Line too long :-\n" + line + "\n");
    std::snprintf(buf, UNITRAN_LINE_MAX + 1, "%s", line.c_str());
    return true;
}

// The next line of the open command files, the ended ones closed; false when
// none is left. Terminal INPUT reads its lines here too while command files are
// open; when the last one ends the keyboard answers.
bool input_line_from_command_file(char* line, int size) {
    char buf[UNITRAN_LINE_MAX + 1];
    while (!g_loop.files.empty()) {
        CommandFile& cf = g_loop.files.back();
        if (read_command_file_line(cf.file, buf)) {
            std::snprintf(line, static_cast<size_t>(size), "%s", buf);
            return true;
        }
        std::fclose(cf.file);
        g_loop.files.pop_back();
        if (g_loop.files.empty()) {
            // The studio gets the listing the command files made.
            RemStuEsc_exchange_suppress_flag(g_loop.saved_suppress);
            RemStuEsc_send_listing();
        }
    }
    uKBD_set_command_file_input(0);
    return false;
}

// Arrival at the restart point.
void arrive(int reason) {
    if (reason == RESUME_AFTER_INTERRUPT) reason = RESUME_COMMAND_MODE;
    if (reason == RESUME_STORED_AS_10) reason = RESUME_CURRENT_POSITION;
    switch (reason) {
        case RESUME_COMMAND_MODE:
            if (!at_line_start()) out("\n");
            // A stopped program's input state (and escape mask) waits for CON.
            if (UNITRAN_get_mode_flags() & UNITRAN_MODE_RUNNING) uINPNEW_save_state();
            if (!(uCONFIG_settings().return_option && uSWAP_level() > 0)) uINPNEW_reset_limits();
            UNITRAN_close_source();
            DRASK_close_command_files();
            break;
        case RESUME_AT_BRANCH:
        case RESUME_CURRENT_POSITION:
            // The engine goes on where the branch or the interrupted line put it.
            uENGINE_continue();
            break;
        case RESUME_NEXT_LINE:
            uNT_timer_take();
            if (uLMAN_run_next_line()) uENGINE_continue();
            break;
        default:
            // After a reported error or NEW: back to the prompt, the command
            // files stay open.
            break;
    }
    UNITRAN_set_mode_flags(0);
}

// The restart point: an arrival that continues the program may itself end in
// another jump back here, which is taken the same way.
void resume(int reason) {
    for (;;) {
        try {
            arrive(reason);
            return;
        } catch (const ResumeExecution& r) {
            reason = r.reason;
        } catch (const TranslationError&) {
            reason = RESUME_COMMAND_MODE;
        }
    }
}

// Whether a program named "cli" can be found.
bool cli_exists() {
    int fd = uCHSW_find_program("cli");
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// The name of a key for the help text: ESC, DEL, Ctrl-<letter> or the character.
std::string key_name(int key) {
    if (key == 27) return "ESC";
    if (key == 127) return "DEL";
    if (key >= 1 && key < 32) return std::string("Ctrl-") + static_cast<char>('@' + key);
    if (key > 32 && key < 127) return std::string(1, static_cast<char>(key));
    return "none";
}

// The help text of the message file, the interrupt key put in place of its "%s".
void show_help() {
    constexpr int kHelpText = 9990;
    char buf[500];
    uexcep2_error_text(kHelpText, buf, sizeof buf, true);
    std::string text = buf;
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, key_name(uNT_interrupt_key()));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    out(text + "\n");
}

// The line becomes a run of the program "cli", which finds the command in COMMON.
void run_cli(char* line) { std::snprintf(line, UNITRAN_LINE_MAX + 1, "RUN \"cli\""); }

void dispatch(char* line, bool dot_allowed = true) {
    const char* p = skip_blanks(line);
    if (!*p) return;   // an empty line does nothing
    if (*p == '^') {
        run_os_command(p + 1);
        return;
    }
    if (*p == '!') {
        // Without a program "cli" the rest runs as an operating-system command.
        if (!cli_exists()) {
            run_os_command(p + 1);
            return;
        }
        uBLK_common_cli_shell(p + 1);
        run_cli(line);
    } else if (*p == '?' && UNITRAN_get_mode_flags() == 0) {
        // Without a program "cli" a short help text of the message file.
        if (!cli_exists()) {
            show_help();
            return;
        }
        uBLK_common_cli_query(p + 1);
        run_cli(line);
    } else if (*p == '.' && dot_allowed) {
        // A recall command; one that gives a line to run has put it into line.
        if (uSE_dot_command(line) != 0) return;
        dispatch(line, false);
        return;
    }
    if (*p == '@') {
        std::string name = skip_blanks(p + 1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        if (DRASK_push_command_file(name.c_str())) return;
    }
    UNITRAN_translate_typed_line();
}

// Loads and runs the program: RUNF with its name as the string result.
void run_program(const char* name) {
    static const uint8_t run_line[] = {PCODE_ESCAPE, OPC_RUNF - PCODE_EXTENDED_FIRST, OPC_LEND};
    uENGINE_set_string_result_text(name);
    UNITRAN_set_mode_flags(UNITRAN_MODE_IMMEDIATE);
    UNITRAN_set_immediate_marker(1);
    uENGINE_run_immediate(run_line);
    UNITRAN_set_immediate_marker(0);
}

void pass() {
    UNITRAN_set_mode_flags(0);
    char* line = UNITRAN_line_buffer();
    if (g_loop.first_pass) {
        g_loop.first_pass = false;
        int16_t start = uMAIN_start_arg_index();
        if (start > 0 && start < g_loop.argc && g_loop.argv[start]) {
            const char* arg = g_loop.argv[start];
            if (arg[0] == '@') {
                uBREP_open_report("kelmrep");
                std::snprintf(line, UNITRAN_LINE_MAX + 1, "%s", arg);
                dispatch(line);
                return;
            }
            // The arguments after the program name are its command tail.
            std::string all;
            for (int i = start; i < g_loop.argc; ++i)
                if (g_loop.argv[i] && g_loop.argv[i][0] != '-') all += std::string(i > start ? " " : "") + g_loop.argv[i];
            uSVX_start_arguments(all);
            // Any other start argument is run as a program: RUNF with its name.
            run_program(arg);
            return;
        }
    }
    if (uMAIN_service_mode()) {
        // Service mode runs the request's program once; when the loop wants
        // its next line, the process ends.
        if (g_loop.service_started) uMAIN_exit(0);
        g_loop.service_started = true;
        KZWeb_send_input_keys();
        const KzProgramRequest& r = KZWeb_program_request();
        if (!r.refusal.empty()) {
            KZWeb_send_message_line(("Program not started: " + r.refusal).c_str());
            uMAIN_exit(0);
        }
        if (r.name.empty()) uMAIN_exit(0);
        uSVX_start_arguments(r.arguments);
        // A load-and-run of the name, never a typed line built from it.
        run_program(r.name.c_str());
        return;
    }
    uNT_flush_terminal();
    // BBRETURN: a called program level goes back to its caller instead of the prompt.
    if (uCONFIG_settings().return_option && uSWAP_level() > 0) uSWAP_end_program();
    uINPNEW_reset_limits();
    if (uCONFIG_settings().bye) uMAIN_exit(0);
    // The debugger's prompt comes with its menu bar, when the line is read.
    const bool studio_done = RemStuEsc_take_request_result() != 0;
    if (!studio_done && !(uDBG_prompt_active() && !DRASK_command_file_input())) DRASK_show_prompt();
    if (!UNITRAN_keep_default_text()) {
        std::memset(line, 0, UNITRAN_LINE_MAX + 1);
        // In the B32 dialect the recall line is offered as the next input.
        uINPNEW_set_default_text(uCONFIG_dialect_b32() ? uSE_recall_buffer() : nullptr);
    }
    UNITRAN_set_keep_default_text(false);
    g_loop.function_key = 0;
    const int rc = RemStuEsc_link_active() ? RemStuEsc_read_command(line, UNITRAN_LINE_MAX + 1)
                                           : main_read_command(line, 1);
    if (rc != 0) return;
    // A line ended by a function key belongs to the debugger.
    if (g_loop.function_key != 0) {
        const int key = g_loop.function_key;
        g_loop.function_key = 0;
        uDBG_input_dispatch(line, key);
        return;
    }
    // An empty line ends ".N" stepping.
    if (!*skip_blanks(line)) uSE_clear_step_flag();
    if (uCONFIG_dialect_b32() && *skip_blanks(line) != '.') uSE_set_recall(line);
    dispatch(line);
    RemStuEsc_send_pending_ready();
}

}  // namespace

void DRASK_write(const std::string& text) { out(text); }

std::string DRASK_product_line() {
    char buf[64];
    std::snprintf(buf, sizeof buf, "Kelm Rev %d.%02d.%02d ", 5, 30, 0);
    return buf;
}

std::string DRASK_prompt_text() {
    const char* p = nullptr;
    if (uSE_pending_line() >= 0) {
        p = uGENV_ov_getenv("BBPROMPTM");
        if (!p) p = "Modify> ";
    } else if (uSE_step_flag()) {
        p = uGENV_ov_getenv("BBPROMPTN");
        if (!p) p = "    > ";
    }
    if (!p && uCONFIG_settings().new_list) p = uGENV_ov_getenv("BBPROMPTP");
    if (uCONFIG_settings().new_list && !p) p = "% ";
    if (!p) p = uGENV_ov_getenv("BBPROMPTL");
    if (!p) p = uGENV_ov_getenv("BBPROMPT");
    if (!p) p = "* ";
    std::string s = p;
    if (!s.empty() && s.front() == '_') s.front() = ' ';
    if (!s.empty() && s.back() == '_') s.back() = ' ';
    return s;
}

void DRASK_show_prompt() {
    if (!at_line_start()) out("\n");
    if (uSWAP_visible_level() > 0) out(std::to_string(uSWAP_visible_level()));
    std::string prompt = DRASK_prompt_text();
    uNT_printf("%s", prompt.c_str());
    uNT_flush_terminal();
    uPRINT_set_terminal_column(uPRINT_terminal_column() + static_cast<int>(prompt.size()));
}

int main_read_command(char* buf, int allow_debugger) {
    if (!g_loop.files.empty()) {
        if (!input_line_from_command_file(buf, UNITRAN_LINE_MAX + 1)) UNITRAN_resume_execution(RESUME_COMMAND_MODE);
        out(std::string(buf) + "\n");
        uNT_flush_terminal();
        return 0;
    }
    if (allow_debugger && uDBG_prompt_active()) {
        uDBG_show_menu();
        DRASK_show_prompt();
        g_loop.function_key = uDBG_read_line(buf, UNITRAN_LINE_MAX + 1);
        return 0;
    }
    {
        // Event keys may start a "!" program from the command line's input.
        struct CommandInput {
            CommandInput() { uDOLLAR_set_command_input(true); }
            ~CommandInput() { uDOLLAR_set_command_input(false); }
        } reading;
        uINPNEW_edit_line();
    }
    uPRINT_set_terminal_column(kLineStart);
    const char* in = uINPNEW_line_buffer();
    size_t n = 0;
    while (n < UNITRAN_LINE_MAX && in[n] && in[n] != '\n') {
        buf[n] = in[n];
        n++;
    }
    buf[n] = 0;
    return 0;
}

bool DRASK_push_command_file(const char* name) {
    if (static_cast<int>(g_loop.files.size()) >= DRASK_COMMAND_FILES || !name || !*name) return false;
    FILE* f = UNITRAN_open_text_file(name);
    if (!f) return false;
    // The studio's listings wait while command files run.
    if (g_loop.files.empty()) g_loop.saved_suppress = RemStuEsc_exchange_suppress_flag(1);
    g_loop.files.push_back(CommandFile{f, name});
    uKBD_set_command_file_input(1);
    return true;
}

bool DRASK_command_file_input() { return !g_loop.files.empty(); }
int DRASK_command_file_depth() { return static_cast<int>(g_loop.files.size()); }

void DRASK_close_command_files() {
    const bool had = !g_loop.files.empty();
    for (auto& cf : g_loop.files) std::fclose(cf.file);
    g_loop.files.clear();
    if (had) RemStuEsc_exchange_suppress_flag(g_loop.saved_suppress);
    uKBD_set_command_file_input(0);
}

int DRASK_immediate_mode() { return (UNITRAN_get_mode_flags() & UNITRAN_MODE_RUNNING) ? 0 : 1; }

void DRASK_MainLoop(int argc, char** argv) {
    uINPNEW_set_command_lines(input_line_from_command_file);
    g_loop.argc = argc;
    g_loop.argv = argv;
    if (uMAIN_no_terminal()) uCONFIG_settings().bye = false;
    int16_t start = uMAIN_start_arg_index();
    bool has_start = start > 0 && start < argc;
    if (!has_start && !uMAIN_service_mode()) banner();
    uRSVDWD_build();
    RemStuEsc_start();
    const int suppress = RemStuEsc_exchange_suppress_flag(1);
    uSVLD_clear_program();
    RemStuEsc_exchange_suppress_flag(suppress);
    for (;;) {
        try {
            pass();
        } catch (const ResumeExecution& r) {
            resume(r.reason);
            RemStuEsc_send_pending_ready();
            uDOLLAR_end_event_program();
        } catch (const TranslationError&) {
            resume(RESUME_COMMAND_MODE);
            RemStuEsc_send_pending_ready();
            uDOLLAR_end_event_program();
        }
    }
}
