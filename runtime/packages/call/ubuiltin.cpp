// uBUILTIN: the built-in package's name table, registration and dispatcher.
// A function whose module is not part of this build answers BASIC error 9054
// (not available); REMOTE and LOCAL are not provided (error 37); ISAM2 and
// MOUSE have no effect. Calls the registry, the argument interface, uCOMM and
// the engine's code-pointer reads.
#include "ubuiltin.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "channel.h"
#include "ucallnew.h"
#include "ucomm.h"
#include "ubuiltin_gui.h"
#include "unewhelp_show.h"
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
    BI_CHFREEZE = 0,
    BI_CHREOPEN = 1,
    BI_EVAL = 2,
    BI_INQUIRE = 8,
    BI_SSTORE = 6,
    BI_SLOAD = 7,
    BI_HANDLE = 3,
    BI_SORVEX = 32,
    BI_LIST = 40,
    BI_RAWKBD = 27,
    BI_INTERRUPT = 38,
    BI_MTDIO = 14,
    BI_FCLEAR = 17,
    BI_PREVPROG = 24,
    BI_HANGUP = 42,
    BI_SIGNAL = 30,
    BI_KBDRECORD = 35,
    BI_KBDPLAY = 36,
    BI_KBDCLOSE = 37,
    BI_JOBCOUNT = 31,
    BI_REMOTE = 25,
    BI_LOCAL = 26,
    BI_ISAM2 = 29,
    BI_MOUSE = 39,
    BI_COMMREAD = 19,
    BI_COMMGET = 15,
    BI_COMMSET = 16,
    BI_COMMWRITE = 20,
    BI_GUIX = 43,
    BI_HOT = 9,
    BI_HELP = 18,
    BI_HELP_SET = 22,
    BI_STORE_BY_HANDLE = 4,
    BI_FETCH_BY_HANDLE = 5,
    BI_SIZE = 21,
    BI_SECURE = 33,
    BI_GET27BUF = 34,
};

void not_provided() {
    uCALLnew_trace_message(ERR_9835_NO_BUILTIN_FUNCTION);
    uEXCEP_raise_error(CALL_ERROR_BAD_ARGUMENTS);
}

void no_effect() {}

// HELP and HELP_SET: [item [, topic]], string expressions.
void help_names(std::string* item, std::string* topic) {
    const int n = uCALLnew_arg_count();
    if (n > 2) uEXCEP_raise_error(CALL_ERROR_BAD_PARAMETER);
    if (n > 0) uCALLnew_check_args(n == 2 ? "EXX" : "EX");
    if (n >= 1) *item = uCALLnew_arg_text(1).c_str();
    if (n >= 2) *topic = uCALLnew_arg_text(2).c_str();
}

void help_call() {
    std::string item, topic;
    help_names(&item, &topic);
    uNEWHELP_help_for(item, topic);
    uCALLnew_return();
}

void help_set_call() {
    std::string item, topic;
    help_names(&item, &topic);
    uNEWHELP_set_names(item, topic);
    uCALLnew_return();
}

struct BuiltinState {
    int function = 0;   // the function the dispatcher runs
    CallDispatcher installed[BUILTIN_FUNCTION_COUNT] = {};   // handlers put in by their owners
};
BuiltinState g;

// The handlers by function number; empty: not part of this build.
CallDispatcher handler_of(int function) {
    switch (function) {
    case BI_CHFREEZE: return uBUILTIN_chfreeze;
    case BI_CHREOPEN: return uBUILTIN_chreopen;
    case BI_EVAL: return uBUILTIN_eval;
    case BI_INQUIRE: return uBUILTIN_inquire;
    case BUILTIN_SHMREAD:
    case BUILTIN_SHMWRITE:
    case BUILTIN_SHMSIZE: return uBUILTIN_shared_data;
    case BI_SIGNAL: return uBUILTIN_signal;
    case BI_FCLEAR: return uBUILTIN_fclear;
    case BI_HOT: return uBUILTIN_hot;
    case BI_MTDIO: return uBUILTIN_mtdio;
    case BI_HANDLE: return uBUILTIN_handle;
    case BI_SORVEX: return uBUILTIN_sorvex;
    case BI_LIST: return uBUILTIN_list;
    case BI_RAWKBD: return uBUILTIN_rawkbd;
    case BI_INTERRUPT: return uBUILTIN_interrupt;
    case BI_SSTORE: return uBUILTIN_sstore;
    case BI_SLOAD: return uBUILTIN_sload;
    case BI_PREVPROG: return uBUILTIN_prevprog;
    case BI_HANGUP: return uBUILTIN_hangup;
    case BI_KBDRECORD: return uBUILTIN_kbdrecord;
    case BI_KBDPLAY: return uBUILTIN_kbdplay;
    case BI_KBDCLOSE: return uBUILTIN_kbdclose;
    case BI_JOBCOUNT: return uBUILTIN_jobcount;
    case BI_COMMREAD: return uCOMM_read;
    case BI_COMMGET: return uCOMM_get;
    case BI_COMMSET: return uCOMM_set;
    case BI_COMMWRITE: return uCOMM_write;
    case BI_GUIX: return uBUILTIN_guix;
    case BI_HELP: return help_call;
    case BI_HELP_SET: return help_set_call;
    case BUILTIN_INDEXEXTEND: return uBUILTIN_indexextend;
    case BUILTIN_INDEXCREATE: return uBUILTIN_indexcreate;
    case BUILTIN_INDEXINIT: return uBUILTIN_indexinit;
    case BUILTIN_RDXGETREC: return uBUILTIN_rdxgetrec;
    case BUILTIN_RDXDELREC: return uBUILTIN_rdxdelrec;
    case BUILTIN_RDXSETFLOPT: return uBUILTIN_rdxsetflopt;
    case BUILTIN_RDXUSEAQ: return uBUILTIN_rdxuseaq;
    case BUILTIN_RDXDISUSEAQ: return uBUILTIN_rdxdisuseaq;
    case BUILTIN_GETRINGBUF: return uBUILTIN_getringbuf;
    case BUILTIN_SETMREC: return uBUILTIN_setmrec;
    case BUILTIN_STMA9: return uBUILTIN_stma9;
    case BI_STORE_BY_HANDLE: return uBUILTIN_store_by_handle;
    case BI_FETCH_BY_HANDLE: return uBUILTIN_fetch_by_handle;
    case BI_SIZE: return uBUILTIN_size;
    case BI_SECURE: return uBUILTIN_secure;
    case BI_GET27BUF: return uBUILTIN_get27buf;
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
    uNEWHELP_install();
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
