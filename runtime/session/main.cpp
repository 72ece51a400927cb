// The kelm program: the process entry point, the runtime's main routine with the
// process restart point, and the first start-up steps. Calls the wiring of the
// layers (connect.h), the set-up layer, start-up parts 1 and 2, the logon of
// multiple sessions and the command loop.
#include <signal.h>

#include <cstdlib>
#include <new>

#include "kelm_control.h"
#include "connect.h"
#include "drask.h"
#include "uexcep.h"
#include "uexcep2.h"
#include "umain.h"
#include "procstate.h"
#include "ubrep.h"
#include "untio.h"
#include "untsession.h"
#include "untsetup.h"

namespace {

void main_part1(int argc, char** argv) {
    uNT_startup_log("About to uMAIN_part1");
    uMAIN_part1(argc, argv);
    uNT_startup_log("About to uMAIN_part2");
    uMAIN_part2();
}

void GenInit(int argc, char** argv) {
    uNT_startup_log("About to main_part1");
    uMAIN_set_terminal_number(0);
    uMAIN_keep_args(argc, argv);
    if (!uNT_is_interactive()) {
        uMAIN_set_no_terminal(true);
        if (!std::getenv("BBKEEPSYS4")) uMAIN_set_terminal_number(-1);
    }
    main_part1(argc, argv);
}

int NTmain(int argc, char** argv) {
    uNT_startup_log("NTmain");
    if (uNT_session_count() > 1) {
        // The logon exchange is repeated, but not without end: the last refusal
        // ends the process.
        int refused = 0;
        while (!uNT_logon())
            if (++refused >= kLogonAttempts) uNT_logon_refused();
    }
    // The process restart point: every end of the process arrives here.
    try {
        uNT_startup_log("About to GenInit");
        GenInit(argc, argv);
        uNT_startup_log("About to DRASK_MainLoop");
        uMAIN_startup_finished();
        DRASK_MainLoop(argc, argv);
        return 1;
    } catch (const ProcessExit& e) {
        return e.code;
    } catch (const FatalTermination&) {
        return 1;
    } catch (const std::bad_alloc&) {
        // Memory exhausted where no caller could report it: the memory condition.
        try {
            uEXCEP_fatal(ERR_14_OUT_OF_MEMORY);
        } catch (const FatalTermination&) {
        }
        return 1;
    } catch (const ResumeExecution&) {
        // A jump to the command loop before it exists: nowhere to go back to.
        try {
            BasicErrorNumber n = uEXCEP_state().err_value;
            uEXCEP_fatal(n ? n : ERR_9000_INTERNAL);
        } catch (const FatalTermination&) {
        }
        return 1;
    }
}

// A write past the file-size limit then fails with EFBIG and is reported as a
// failed write; the signal's default would end the process without a word.
void on_file_size_limit(int) {}

void catch_file_size_limit() {
    struct sigaction sa {};
    sa.sa_handler = on_file_size_limit;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGXFSZ, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    connect_layers();
    catch_file_size_limit();
    uMAIN_register_handlers();
    const int code = uNTSetup(argc, argv, NTmain);
    // Every orderly end has status 0; only a fatal termination and a batch
    // report that cannot be opened end with 1. A service-mode process tells
    // whoever started it how it ended: 0 for a Terminate or a finished
    // program, 1 for a lost application server.
    if (uexcep2_fatal_happened() || uBREP_open_failed()) return 1;
    if (uMAIN_service_mode()) return code == 999 ? 0 : code;
    return 0;
}
