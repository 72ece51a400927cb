// The operating-system command statements: $EXECUTE with and without output
// capture, and $HOT (an event key's command text); the step every command takes
// first (pending channel output written out, files parked with BBSHUTDOWN=Y).
// Offers udollar_stmt.h; calls uDOLLAR, the channel layer and the settings.
#include "udollar_stmt.h"

#include <cstring>
#include <string>

#include "basic_errors.h"
#include "engine.h"
#include "ucc.h"
#include "uconfig.h"
#include "uengine.h"
#include "ugenv_ov.h"
#include "udollar.h"
#include "untchan.h"
#include "untinput.h"

namespace {

EngineRegisters& R = uENGINE_regs;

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

}  // namespace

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
    uDOLLAR_install_event_hooks({nullptr, nullptr, nullptr, nullptr, before_command});
}
