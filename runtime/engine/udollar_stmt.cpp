// The operating-system command statements: $EXECUTE with and without output
// capture, and $HOT (an event key's command text); the step every command takes
// first (pending channel output written out, files parked with BBSHUTDOWN=Y);
// the engine's side of the event keys (a routine entered as a GOSUB, a "!"
// program run at a new level). Offers udollar_stmt.h; calls uDOLLAR, the line
// editor, the jumps (uFOR), the program levels (uCHSW, uSWAP), the labels, the
// COMMON block, the channel layer and the settings.
#include "udollar_stmt.h"

#include <cstring>
#include <string>

#include "basic_errors.h"
#include "engine.h"
#include "kelm_control.h"
#include "lbl.h"
#include "ublk.h"
#include "uchsw_run.h"
#include "ucc.h"
#include "uconfig.h"
#include "uengine.h"
#include "ugenv_ov.h"
#include "udollar.h"
#include "ufor.h"
#include "uinpnew.h"
#include "uinpnew_stmt.h"
#include "scr.h"
#include "ulsimple.h"
#include "scr.h"
#include "usst.h"
#include "ustr.h"
#include "uiofile.h"
#include "channel.h"
#include "untchan.h"
#include "untinput.h"
#include "use.h"
#include "uswap.h"

namespace {

EngineRegisters& R = uENGINE_regs;

// The INPUT an event program interrupted, taken up again when the program's
// level ends: the item's place, its string operand, the seconds its timer had
// left (at least 1 when one ran) and the cursor.
struct InterruptedInput {
    bool held = false;
    int32_t line = -1;
    int skip = 0;
    StringOperand s1{};
    int seconds = 0;
    int row = 1, column = 1;
};

struct EventKeyState {
    bool command_input = false;   // the command level reads its line
    int program_level = -1;       // the level an event program returns to
    InterruptedInput input;
};
EventKeyState g;

constexpr size_t kCommandTextMax = 511;

std::string operand_text(const StringOperand& s) {
    if (!s.data || s.length <= 0) return "";
    return std::string(reinterpret_cast<const char*>(s.data), static_cast<size_t>(s.length));
}

// BBEXECRETURN: value 2 gives the $-statement's exit code x 256; value 1 gives
// the capturing form the raw status.
int execute_result(int exit_code) {
    if (exit_code < 0 || exit_code == ERR_9873_OSCALLS_REFUSED) return exit_code;
    return (uCONFIG_settings().exec_return & 2) ? exit_code * 256 : exit_code;
}

int capture_result(int status) {
    if (status < 0 || status == ERR_9873_OSCALLS_REFUSED) return status;
    return (uCONFIG_settings().exec_return & 1) ? status : (status / 256) & 0xff;
}

void before_command() {
    uNT_flush_pending_channel();
    const char* shutdown = uGENV_ov_getenv("BBSHUTDOWN");
    if (shutdown && *shutdown == 'Y') uCC_close_all_files();
}

// The line being typed becomes the next INPUT's default; the " ? " prompt is
// not repeated for it and the timer stops: its seconds left (at least 1 when
// it ran).
int leave_typed_line() {
    uSE_typed_to_default();
    uINPNEW_set_event_returned();
    const bool ran = uNT_timer_running() != 0;
    const int left = uNT_timer_stop();
    return ran && left < 1 ? 1 : left;
}

int resolve_label(int reference, const char* name) {
    const int id = name && *name ? lbl_find(name) : -1;
    return id >= 0 ? -id : reference;
}

// The routine is entered as a GOSUB from the line that read the key; its
// RETURN goes on after that line. At the command level (no program line
// runs) the key is used up with nothing done.
void run_routine(int reference, int from_editor) {
    if (g.command_input || uENGINE_immediate() || uLSIMPLE_current_line() < 0) return;
    const int32_t index = uENGINE_find_line(reference);
    if (index < 0 || uENGINE_line_code(index) < 0) uEXCEP_raise_error(ERR_13_NO_SUCH_LINE);
    if (!from_editor) leave_typed_line();
    uFOR_goto_line(index);
    UNITRAN_resume_execution(RESUME_CURRENT_POSITION);
}

bool in_input() { return g.command_input || uINPNEW_reading_item(); }

// The argument text in the COMMON block as the command-line words are put
// there at start-up; COMMON is left alone when there is none.
void put_arguments(const std::string& args) {
    if (args.empty()) return;
    char word[] = "";
    std::string text = args;
    char* argv[] = {word, text.data(), nullptr};
    uBLK_init_common_from_args(2, argv, nullptr);
}

// Loads the program at a new level above the waiting one and runs it; returns
// only when it cannot be found. At the command level its END comes back to
// the prompt; from an INPUT the waiting program goes on after the INPUT's line.
void run_program(const std::string& typed_name, const std::string& args) {
    const std::string name = uNT_truncate_83(typed_name);
    const int fd = uCHSW_find_program(name);
    if (fd < 0) return;
    InterruptedInput in;
    if (!g.command_input) in.held = uINPNEW_item_position(&in.line, &in.skip);
    in.s1 = R.s1;
    scr_get_cursor(&in.row, &in.column);
    in.seconds = leave_typed_line();
    g.input = in;
    if (g.command_input) uENGINE_set_immediate(true);
    g.program_level = uSWAP_level();
    put_arguments(args);
    uCHSW_call_program(fd, name);
    UNITRAN_resume_execution(RESUME_CURRENT_POSITION);
}

}  // namespace

void uDOLLAR_set_command_input(bool reading) { g.command_input = reading; }

namespace {

// The interrupted INPUT item runs again where it stood: its string operand
// (its data where the variable's text lies now), its timer with the seconds it
// had left, terminal input begun again with the typed text as default, the
// cursor where it was.
[[noreturn]] void resume_input(const InterruptedInput& in) {
    uENGINE_enter_line(in.line, in.skip);
    R.s1 = in.s1;
    if (R.s1.kind != STR_TEMPORARY && R.s1.variable >= 0 && uSST_var_offset(R.s1.variable) != 0)
        R.s1.data = uSTR_address(uSST_var_offset(R.s1.variable)) + (R.s1.start > 1 ? R.s1.start - 1 : 0);
    if (in.seconds > 0) uNT_timer_start(in.seconds);
    uINPNEW_start(CHANNEL_TERMINAL, false);
    scr_goto(in.row, in.column);
    uNT_flush_terminal();
    UNITRAN_resume_execution(RESUME_CURRENT_POSITION);
}

}  // namespace

void uDOLLAR_level_ended() {
    if (uDOLLAR_event_program_running() && uSWAP_level() <= g.program_level) {
        const bool back = uSWAP_level() == g.program_level;
        uDOLLAR_end_event_program();
        g.program_level = -1;
        const InterruptedInput in = g.input;
        g.input = InterruptedInput{};
        if (back && in.held) resume_input(in);
    }
}

int uOP_EXECUTE() {
    const std::string command = operand_text(R.s1);
    uNT_flush_terminal();
    // A longer text is refused, never cut to another command.
    R.a = command.size() > kCommandTextMax ? -1 : execute_result(uDOLLAR_run_os_command(command.c_str()));
    return 0;
}

int uOP_EXECPIPE() {
    const std::string command = operand_text(R.s1);
    StringOperand& out = R.sarg[2];
    std::string captured;
    int status = -1;
    if (command.size() <= kCommandTextMax) {
        uNT_flush_terminal();
        status = uDOLLAR_run_capture(command.c_str(), &captured, out.length > 0 ? out.length : 0);
    }
    int32_t n = static_cast<int32_t>(captured.size());
    if (n > out.length) n = out.length > 0 ? out.length : 0;
    if (n > 0 && out.data) std::memcpy(out.data, captured.data(), static_cast<size_t>(n));
    uENGINE_set_string_target2_length(n);
    R.a = capture_result(status);
    return 0;
}

int uOP_HOT() {
    if (R.a >= 1 && R.a <= DOLLAR_EVENT_SLOTS) uDOLLAR_set_event_text(static_cast<int>(R.a), operand_text(R.sarg[2]));
    return 0;
}

void uDOLLAR_register_handlers() {
    uENGINE_add_handlers({ENGINE_HANDLER(EXECUTE), ENGINE_HANDLER(EXECPIPE), ENGINE_HANDLER(HOT)});
    uDOLLAR_install_event_hooks(
        {resolve_label, run_routine, in_input, run_program, before_command, scr_save_screen, scr_restore_screen});
}
