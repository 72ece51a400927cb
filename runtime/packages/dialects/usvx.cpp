// uSVX, switch and package: owns the Sorvex mode flag, the error state
// (#ERRJMP, the last error), both frozen name tables, the registration of the
// main package (opcode 449) and the mapping package (opcode 472), their
// dispatch and the Sorvex error path. Calls the CALL registry and argument
// interface, the engine's registers and opcode table, the name tables and the
// error raiser; the families of subroutines live in the other usvx files.
#include "usvx.h"

#include <algorithm>
#include <cstring>

#include "basic_errors.h"
#include "dialect_hooks.h"
#include "engine.h"
#include "kelm_control.h"
#include "opcodes.h"
#include "uconfig.h"
#include "ucallnew.h"
#include "uengine.h"
#include "unst.h"
#include "uvman.h"

namespace {

constexpr int kMainCount = 119;
constexpr int kMapCount = 40;
constexpr int kUnimplementedMessage = 9837;
constexpr int kRegistrationMessage = 9772;

// The function number is compiled into programs: the order is frozen.
constexpr const char* kMainNames[kMainCount] = {
    "",          "ALLOC",      "AUTOLOCK",   "CHECK",      "COMMON",     "COMSTAT",    "COMTAB",
    "COMWAIT",   "CREATE",     "DEALLOC",    "DGCOMP",     "FILELOCK",   "FLUSH",      "FORCE",
    "GETALLOC",  "GETCMD",     "GETPORT",    "GETRNO",     "GETSEA",     "INIT",       "JOBBYE",
    "JOBIKEY",   "JOBINT",     "PORTASG",    "PORTSTAT",   "QEDIT",      "RADD",       "RDEL",
    "READLOCK",  "RECV",       "REPLY",      "RINGBUF",    "RKADD",      "RKDEL",      "RKNEXT",
    "RKPREV",    "RKREAD",     "RREAD",      "RRNEXT",     "RWNEXT",     "RWRITE",     "SECURITY",
    "SEND",      "SETPORT",    "SETSEA",     "SHRINK",     "SLOCK",      "SUNLOCK",    "XCALL",
    "XLOAD",     "@ACTION",    "@BLANK",     "@DESC",      "@DIM",       "@DISPSUB",   "@EDITSUB",
    "@FORMAT",   "@GET",       "@GETFLD",    "@INPUT",     "@OFFSET",    "@PACK",      "@PRINT",
    "@PUTFLD",   "@REV",       "@SET",       "@SETFD",     "@SETSD",     "@UNPACK",    "#ERRJMP",
    "GETMEM",    "GETSEC",     "GETSYSA",    "GETTSKA",    "PUTMEM",     "PUTSEC",     "FCB",
    "@GETTABLE", "@PUTTABLE",  "_-",         "_-",         "_-",         "_-",         "_-",
    "_-",        "_-",         "EXT_UNPEND", "SLDISPLAY",  "SCREEN_BOX", "INCLUDE",    "OBJSIZE",
    "SCREEN_INFO", "FROMJULIAN", "TOJULIAN", "YESIKEY",    "SETIKEY1",   "SETIKEY2",   "CLEARINP",
    "GETPROG",   "NOTIKEY",    "RESETIKEY",  "SETCOM1",    "SETCRAM",    "FLOCK",      "FUNLOCK",
    "SETUNPEND1", "SETUNPEND2", "SETUNPEND3", "SETUNPEND4", "SETCOM2",   "SETCOM3",    "GETACCT",
    "GETCOM1",   "GETCOM2",    "GETCOM3",    "RSTACKS",    "TRANSLATE",  "SETECHOFF",  "SETECHON",
};
static_assert(sizeof kMainNames / sizeof kMainNames[0] == kMainCount);

constexpr const char* kMapNames[kMapCount] = {
    "CONTROL",    "CONVERT",    "FORCERR",    "GETDELKEY",  "GETIKEY1",   "GETIKEY2",   "GETINMAX",
    "GETLINECAN", "GETPRTKIND", "GETQUEUE",   "GETSWAPLEV", "GETSYSBITS", "GETTABSZ",   "GETTYPE",
    "GETUNPEND1", "GETUNPEND2", "GETUNPEND3", "GETUNPEND4", "LOWERCASE",  "NOCONTROL",  "NOFILLC",
    "RGSTACK",    "SETDELKEY",  "SETFILLC",   "SETINMAX",   "SETLINECAN", "SETPRTKIND", "SETQUEUE",
    "SETSWAPLEV", "SETSYSBITS", "SETTABSZ",   "SETTYPE",    "STATCASE",   "STATCONTROL", "STATECHO",
    "STATFILLC",  "STATIKEY",   "STRMATCH",   "UPPERCASE",  "RFSTACK",
};

enum : int {
    F_AUTOLOCK = 2, F_CHECK = 3, F_COMMON = 4, F_CREATE = 8, F_FILELOCK = 11, F_GETCMD = 15, F_GETRNO = 17, F_GETSEA = 18,
    F_INIT = 19, F_RADD = 26, F_RDEL = 27, F_READLOCK = 28, F_REPLY = 30, F_RINGBUF = 31, F_RKADD = 32,
    F_RKDEL = 33, F_RKNEXT = 34, F_RKPREV = 35, F_RKREAD = 36, F_RREAD = 37, F_RRNEXT = 38, F_RWNEXT = 39,
    F_RWRITE = 40, F_SETSEA = 44, F_SLOCK = 46, F_SUNLOCK = 47, F_ERRJMP = 69, F_FCB = 76,
    F_KEYWORD_FIRST = 79, F_KEYWORD_LAST = 85, F_SLDISPLAY = 87,
};

struct SvxState {
    int mode = 0;
    int error_jump = 1;
    int last_error = 0;
    int foreign = 0;       // an always-allowed subroutine runs with the mode off
    int function = 0;      // the number being run
    int err_index = -1;    // #ERR's entry in the name table, checked before each use
};
SvxState svx;

bool no_handler(int f) {
    switch (f) {
    case 0: case 1: case 5: case 6: case 7: case 9: case 10: case 14: case 16: case 23: case 29: case 42:
    case 49: case 50: case 70: case 71: case 73: case 74: case 75:
        return true;
    default: return f > 118;
    }
}

bool does_nothing(int f) {
    switch (f) {
    case 12: case 24: case 45: case 64: case 72: case 90: case 103: case 104: return true;
    default: return false;
    }
}

// The subroutines of a Sorvex CALL, behind the CALL's return point.
void run_function() {
    const int f = svx.function;
    if (no_handler(f)) {
        uCALLnew_trace_message(kUnimplementedMessage);
        uCALLnew_bad_function();
    }
    if (does_nothing(f)) return;
    switch (f) {
    case F_AUTOLOCK: uSVX_lock_flag(SVX_AUTOLOCK); break;
    case F_FILELOCK: uSVX_lock_flag(SVX_FILELOCK); break;
    case F_READLOCK: uSVX_lock_flag(SVX_READLOCK); break;
    case F_CHECK: uSVX_check(); break;
    case F_CREATE: uSVX_create(); break;
    case F_GETCMD: uSVX_getcmd(); break;
    case F_INIT: uSVX_init_file(); break;
    case F_FCB: uSVX_fcb(); break;
    case F_GETRNO: uSVX_getrno(); break;
    case F_GETSEA: uSVX_getsea(); break;
    case F_SETSEA: uSVX_setsea(); break;
    case F_RADD: uSVX_radd(); break;
    case F_RDEL: uSVX_rdel(); break;
    case F_RKADD: uSVX_rkadd(); break;
    case F_RKDEL: uSVX_rkdel(); break;
    case F_RKREAD: uSVX_rkread(3); break;
    case F_RKNEXT: uSVX_rkread(4); break;
    case F_RKPREV: uSVX_rkread(5); break;
    case F_RREAD: uSVX_rread(); break;
    case F_RRNEXT: uSVX_rrnext(); break;
    case F_RWNEXT: uSVX_rwnext(); break;
    case F_RWRITE: uSVX_rwrite(); break;
    case F_SLOCK: uSVX_slock(); break;
    case F_SUNLOCK: uSVX_sunlock(); break;
    case F_SLDISPLAY: uSVX_sldisplay(); break;
    case F_COMMON: uSVX_common(); break;
    case 20: uSVX_signal_job(50); break;   // JOBBYE
    case 21: uSVX_signal_job(15); break;   // JOBIKEY
    case 22: uSVX_signal_job(2); break;    // JOBINT
    case 41: uSVX_security(); break;
    case 43: uSVX_setport(); break;
    case 48: uSVX_xcall(); break;
    case F_RINGBUF: uSVX_ringbuf(); break;
    case 13: uSVX_force(); break;
    case F_REPLY: uSVX_reply(); break;
    case F_ERRJMP:
        uCALLnew_check_args("EE");
        svx.error_jump = uCALLnew_arg_number64(1) != 0 ? 1 : 0;
        break;
    default:
        // The screen, job and port families are not part of this build.
        if (!uSVX_run_field_subroutine(f) && !uSVX_run_utility(f)) uEXCEP_raise_error(ERR_9054_NOT_SUPPORTED);
        break;
    }
    // Returning ends the call as the return point's normal end does.
}

// Engine handler of opcode 449.
int uOP_SVX_CALL_GROUP() {
    const int f = uENGINE_next_byte();
    const bool allowed_off = f == F_GETCMD || f == F_REPLY || f == F_RINGBUF;
    if (!svx.mode && !allowed_off) uEXCEP_raise_error(ERR_9054_NOT_SUPPORTED);
    if (f >= F_KEYWORD_FIRST && f <= F_KEYWORD_LAST) {
        // The function keywords work on the registers, without a CALL frame.
        if (f == F_KEYWORD_FIRST) uSVX_fcb_function();
        else uSVX_keyword(f);
        return 0;
    }
    struct Foreign {
        explicit Foreign(bool on) { svx.foreign = on ? 1 : 0; }
        ~Foreign() { svx.foreign = 0; }
    } foreign(!svx.mode);
    if (f != F_ERRJMP) {
        uSVX_set_error(0);
        svx.last_error = 0;
    }
    svx.function = f;
    const CallOutcome out = uCALLnew_run_handler(run_function, f < kMainCount ? kMainNames[f] : "SORVEX", false);
    if (out.resumption == CALL_ARGUMENT_ERROR) uEXCEP_raise_error(ERR_37_BAD_CALL);
    return 0;
}

void run_map_function() { uSVX_ma_run(svx.function); }

// Engine handler of opcode 472.
int uOP_SVX_MAP_GROUP() {
    const int f = uENGINE_next_byte();
    if (!svx.mode) uEXCEP_raise_error(ERR_9054_NOT_SUPPORTED);
    uSVX_set_error(0);
    svx.last_error = 0;
    if (f >= kMapCount) {
        uCALLnew_trace_message(kUnimplementedMessage);
        uEXCEP_raise_error(ERR_37_BAD_CALL);
    }
    svx.function = f;
    const CallOutcome out = uCALLnew_run_handler(run_map_function, kMapNames[f], false);
    if (out.resumption == CALL_ARGUMENT_ERROR) uEXCEP_raise_error(ERR_37_BAD_CALL);
    return 0;
}

int mode() { return svx.mode; }

int get_comm(int index) { return std::max(uSVX_get_comm(index), 0); }

void reset_state() {
    uSVX_reset_fields();
    uSVX_reset_input();
    uSVX_close_ports();
}
void park_level(int level) {
    uSVX_park_fields(level);
    uSVX_park_input(level);
}
void restore_level(int level) {
    uSVX_restore_fields(level);
    uSVX_restore_input(level);
}
int strict_arguments() { return svx.mode || svx.foreign; }

void registration_failed() {
    uCALLnew_trace_message(kRegistrationMessage);
    if (svx.mode) uCALLnew_init_failure("\nThe Sorvex support module cannot register its names\n");
}

}  // namespace

int uSVX_mode() { return svx.mode; }
void uSVX_set_mode(int on) { svx.mode = on ? 1 : 0; }

void uSVX_init() {
    svx.mode = uCONFIG_extension_names("SVX") ? 1 : 0;
    uENGINE_add_handlers({ENGINE_HANDLER(SVX_CALL_GROUP), ENGINE_HANDLER(SVX_MAP_GROUP)});
    if (uCALLnew_register_opcode_package(CALL_OPCODE_SORVEX, nullptr, kMainCount, kMainNames) != 0) {
        registration_failed();
        return;
    }
    if (uCALLnew_register_opcode_package(CALL_OPCODE_SORVEX_MAP, nullptr, kMapCount, kMapNames) != 0) {
        registration_failed();
        return;
    }
    if (svx.mode && !uCONFIG_is_N("BBEXTMESS")) uCALLnew_put_string("\nSorvex Support Module Loaded\n");
}

void uSVX_install_hooks() {
    dialect_hooks_install(DialectHooks{mode, uSVX_set_mode, strict_arguments, uSVX_setup_channel,
                                       uSVX_channel_header_flag, uSVX_data_start, uSVX_scan_program_name,
                                       uSVX_save_common, uSVX_restore_common, uSVX_common_size, reset_state,
                                       park_level, restore_level, get_comm, uSVX_set_comm,
                                       uSVX_set_max_records, uSVX_job_user, uSVX_read_ring,
                                       uSVX_channel_name, uSVX_channel_sizes, uSVX_raise_error,
                                       uSVX_channel_kind, uSVX_ext_unpend_present, uSVX_read_key,
                                       uSVX_ext_unpend_match, uSVX_channel_may_park, uSVX_keep_revision,
                                       uSVX_field_flags, uSVX_set_field_flags});
}

// ---- Errors -------------------------------------------------------------------------------

int uSVX_mapped_error(int n) {
    switch (n) {
    case 2: return -5;
    case 8: return -135;
    case 10: return -137;
    case 15: return -142;
    case 24: return -151;
    case 30: return -157;
    case 39: return -166;
    case 54: case 55: case 90: return -78;
    case 82: case 89: return -89;
    default: return n;
    }
}

void uSVX_set_error(int n) {
    // The remembered entry holds while it still names #ERR (the tables are
    // reset under it at NEW, LOAD and CLEAR).
    int index = svx.err_index;
    if (index < 0 || index >= uNST_count() || !uNST_field_is(uNST_entry(index).name, "#ERR")) {
        index = uNST_find("#ERR");
        svx.err_index = index;
    }
    if (index < 0 || uNST_element_count(index) > 0) return;
    uVMAN_put(uNST_value_index(index), n);
}

void uSVX_raise_error(int n) {
    uSVX_set_error(n);
    svx.last_error = n;
    if (svx.error_jump) uEXCEP_raise_error(uSVX_mapped_error(n));
}

void uSVX_fail(int n) {
    uSVX_raise_error(n);
    uCALLnew_return();
}

int uSVX_error_jump() { return svx.error_jump; }

// ---- Names and parser properties -----------------------------------------------------------

const char* uSVX_function_name(int f) { return f >= 0 && f < kMainCount ? kMainNames[f] : nullptr; }
const char* uSVX_ma_function_name(int f) { return f >= 0 && f < kMapCount ? kMapNames[f] : nullptr; }
