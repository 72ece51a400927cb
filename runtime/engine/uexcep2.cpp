// Error reports: the "ERROR %d - " line, printing, the fatal-termination report
// and BYE (the message texts are in uexcep2_text). Calls the message texts, the
// user hook of the CALL packages, the terminal output, the shared storage, the
// session's program name and batch report, the end of the session and uMAIN_exit.
#include "uexcep2.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kelm_control.h"
#include "output_sink.h"
#include "package_hooks.h"
#include "procstate.h"
#include "session_services.h"
#include "uconfig.h"
#include "uexcep2_text.h"
#include "ugenv_ov.h"
#include "ulsimple.h"
#include "untinput.h"
#include "uprint.h"
#include "untsetup.h"
#include "ushm.h"
#include "usys.h"
#include "uunix_out.h"
#include "gui.h"
#include "untio.h"
#include "service_hooks.h"

namespace {

struct Excep2State {
    bool fatal = false;
    bool fatal_running = false;
};
Excep2State g;

std::string strip_line_end(std::string t) {
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    return t;
}

}  // namespace

int uexcep2_error_text_hooked(BasicErrorNumber n, char* buf, size_t size) {
    if (uEXCEP_state().err_value == ERR_83_USER_DEFINED) {
        int r = package_hooks().error_text(n, buf, size);
        if (r >= 0) return r;
    }
    return uexcep2_error_text_length(uSYS_error_code_reverse(n), buf, size);
}

void uexcep2_format_error(BasicErrorNumber n, char* buf) {
    constexpr size_t kMax = 500;
    char head[32];
    std::snprintf(head, sizeof head, "ERROR %d - ", static_cast<int>(n));
    std::string out = head;
    char text[500];
    uexcep2_lookup_message(n, text, sizeof text);
    std::string t = strip_line_end(text);
    if (out.size() + t.size() < kMax) out += t;
    const ErrorHandlerState& st = uEXCEP_state();
    if (st.error_position.line_index >= 0 && UNITRAN_get_mode_flags() != 0) {
        std::string at = " At Line " + uESCOP_line_label(st.error_position.line_index);
        if (out.size() + at.size() < kMax) {
            out += at;
            std::string in = " In " + session_services().program_name();
            if (out.size() + in.size() < kMax) out += in;
        }
    }
    std::snprintf(buf, kMax, "%s", out.c_str());
}

void uexcep2_print_error(BasicErrorNumber n, bool to_screen) {
    char text[500];
    uexcep2_lookup_message(n, text, sizeof text);
    if (to_screen) {
        uUNIX_put_string(text);
    } else {
        sink_write_crlf(text);
        sink_write_crlf("\n");
        uPRINT_set_terminal_column(1);
    }
}

void uexcep2_print_message(const char* text, bool) {
    // A text from the message file keeps its line end: the message ends its
    // line once, not with a blank line after it.
    std::string t = text ? text : "";
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    sink_write_crlf("\n");
    sink_write_crlf(t.c_str());
    sink_write_crlf("\n");
    uNT_flush_terminal();
    uPRINT_set_terminal_column(1);   // the message ended its line
}

bool uexcep2_fatal_happened() { return g.fatal; }

void uexcep2_fatal_termination(BasicErrorNumber n) {
    int os_error = errno;
    // A failure met while the report is written (a lost terminal) ends at once.
    if (g.fatal_running) throw FatalTermination{n};
    g.fatal_running = true;
    g.fatal = true;
    char name[32];
    std::snprintf(name, sizeof name, "ABORT.%d", static_cast<int>(::getpid()));
    // The report is created afresh and never through a link planted under its name.
    ::unlink(name);
    int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    FILE* report = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    if (!report && fd >= 0) ::close(fd);

    char text[500];
    uexcep2_error_text(n, text, sizeof text, true);
    std::string program = session_services().program_name();
    const std::string& detail = uSHM_detail_text();

    sink_message_crlf("\n\nFatal Termination Condition in program %s.\n", program.c_str());
    sink_message_crlf("\t Kelm  Error Code     = %d\n", static_cast<int>(n));
    sink_message_crlf("\t Windows Error Code     = %d\n\r", os_error);
    if (n == ERR_9178_TERMINAL_IN_USE) sink_message_crlf("Illegal SYS(4) value of %d.", static_cast<int>(uMAIN_terminal_number()));
    sink_message_crlf("%s\n\n", text);
    if (!detail.empty()) sink_message_crlf("%s\n\n", detail.c_str());
    uNT_flush_terminal();

    if (report) {
        std::fprintf(report, "Fatal termination in prog %s\n", program.c_str());
        std::fprintf(report, " Kelm Code = %d\n", static_cast<int>(n));
        std::fprintf(report, " O/S Code =%d\n", os_error);
        if (n == ERR_9178_TERMINAL_IN_USE) std::fprintf(report, "Illegal SYS(4) value of %d.", static_cast<int>(uMAIN_terminal_number()));
        std::fprintf(report, " %s ", text);
        if (!detail.empty()) std::fprintf(report, "%s\n\n", detail.c_str());
        std::fclose(report);
    }
    uSHM_clear_detail_text();
    // Service mode tells its client why and ends the request.
    package_hooks().send_message_line(text);
    service_hooks().send_end();
    uSHM_release_pid_semaphores(static_cast<int32_t>(::getpid()));
    if (!uNT_session_lost()) gui_end_session();   // 129 ends a GUI-client session
    uNT_end_session();
    g.fatal_running = false;
    throw FatalTermination{n};
}

void uexcep2_bye() {
    session_services().close_batch_report();
    uMAIN_exit(0);
}
