// uBUILTIN: the built-in package's name table, registration and dispatcher.
// A function whose module is not part of this build answers BASIC error 9054
// (not available); REMOTE and LOCAL are not provided (error 37); ISAM2 and
// MOUSE have no effect. Calls the registry, the argument interface, uCOMM and
// the engine's code-pointer reads.
#include "ubuiltin.h"

#include "channel.h"
#include "ucallnew.h"
#include "ucomm.h"
#include "ubuiltin_gui.h"
#include "uengine.h"
#include "uexcep.h"

namespace {

const char* const kNames[BUILTIN_FUNCTION_COUNT] = {
    "CHFREEZE",  "CHREOPEN",   "EVAL",        "_&",          "_*",        "_!",        "SSTORE",
    "SLOAD",     "INQUIRE",    "HOT",         "SHMREAD",     "SHMWRITE",  "SHMSIZE",   "GETRINGBUF",
    "MTDIO",     "COMMGET",    "COMMSET",     "FCLEAR",      "HELP",      "COMMREAD",  "COMMWRITE",
    "_SIZE",     "HELP_SET",   "SETMREC",     "PREVPROG",    "REMOTE",    "LOCAL",     "RAWKBD",
    "STMA9",     "ISAM2",      "SIGNAL",      "JOBCOUNT",    "SORVEX",    "SECURE",    "GET27BUF",
    "KBDRECORD", "KBDPLAY",    "KBDCLOSE",    "INTERRUPT",   "MOUSE",     "_LIST",     "EDIT",
    "HANGUP",    "GUIX",       "INDEXEXTEND", "INDEXCREATE", "INDEXINIT", "RDXGETREC", "RDXDELREC",
    "RDXSETFLOPT", "RDXUSEAQ", "RDXDISUSEAQ",
};

enum BuiltinFunction : int {
    BI_REMOTE = 25,
    BI_LOCAL = 26,
    BI_ISAM2 = 29,
    BI_MOUSE = 39,
    BI_COMMREAD = 19,
    BI_COMMWRITE = 20,
    BI_GUIX = 43,
};

void not_provided() {
    uCALLnew_trace_message(ERR_9835_NO_BUILTIN_FUNCTION);
    uEXCEP_raise_error(CALL_ERROR_BAD_ARGUMENTS);
}

void no_effect() {}

struct BuiltinState {
    int function = 0;   // the function the dispatcher runs
    CallDispatcher installed[BUILTIN_FUNCTION_COUNT] = {};   // handlers put in by their owners
};
BuiltinState g;

// The handlers by function number; empty: not part of this build.
CallDispatcher handler_of(int function) {
    switch (function) {
    case BI_COMMREAD: return uCOMM_read;
    case BI_COMMWRITE: return uCOMM_write;
    case BI_GUIX: return uBUILTIN_guix;
    case BI_REMOTE:
    case BI_LOCAL: return not_provided;
    case BI_ISAM2:
    case BI_MOUSE: return no_effect;
    default: return g.installed[function];
    }
}

void run_function() {
    CallDispatcher h = handler_of(g.function);
    if (!h) uEXCEP_raise_error(CALL_ERROR_NOT_AVAILABLE);
    h();
}

}  // namespace

const char* const* uBUILTIN_names() { return kNames; }

void uBUILTIN_set_handler(int function, CallDispatcher handler) {
    if (function >= 0 && function < BUILTIN_FUNCTION_COUNT) g.installed[function] = handler;
}

void uBUILTIN_register() {
    ChannelBridge bridge = channel_bridge();
    bridge.open_device = uBUILTIN_open_device;
    channel_bridge_install(bridge);
    if (uCALLnew_register_opcode_package(CALL_OPCODE_BUILTIN, nullptr, BUILTIN_FUNCTION_COUNT, kNames) != 0)
        uCALLnew_init_failure("\nError in initialisation of the built-in CALL package. Inform Tech. Support\n");
}

int uBUILTIN_dispatch() {
    const int function = uENGINE_next_byte();
    if (function >= BUILTIN_FUNCTION_COUNT) {
        uCALLnew_trace_message(ERR_9835_NO_BUILTIN_FUNCTION);
        uEXCEP_raise_error(CALL_ERROR_BAD_ARGUMENTS);
    }
    g.function = function;
    const CallOutcome out = uCALLnew_run_handler(run_function, kNames[function], false);
    if (out.resumption == CALL_ARGUMENT_ERROR) uEXCEP_raise_error(CALL_ERROR_BAD_ARGUMENTS);
    return 0;
}

int uOP_BUILTIN_CALL_GROUP() { return uBUILTIN_dispatch(); }
