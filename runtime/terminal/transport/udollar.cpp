// Operating-system commands: runs the command line through the command
// interpreter, the terminal back in its normal mode and the read-ahead thread
// suspended while the child runs. Offers udollar.h; calls the transport
// (suspend, terminal modes) and plat's spawn.
#include "udollar.h"

#include "platproc.h"
#include "untinput.h"
#include "untio.h"

int uDOLLAR_run_os_command(const char* command) {
    if (!command) return -1;
    uNT_flush_terminal();
    TermIOContext* ctx = uNT_session_context();
    if (ctx) uNTTermIOSuspend(ctx);
    uNT_restore_terminal();
    const int status = plat::spawn_shell(command);
    uNT_console_raw_enter();
    if (ctx) uNTTermIOResume(ctx);
    return status;
}
