// uENGINE, its handlers of the numeric built-ins, the floating-point group and
// the quad statements: they move the registers in and out of the number
// libraries (uFLOAT, uNUMFN, uSYS, u64inC). Owns nothing.
#include <cmath>
#include <cstring>
#include <ctime>

#include "bytes.h"
#include "channel.h"
#include "dialect_hooks.h"
#include "engine.h"
#include "opcodes.h"
#include "procstate.h"
#include "u64inc.h"
#include "uconfig.h"
#include "uengine.h"
#include "uexcep.h"
#include "ufloat.h"
#include "unst.h"
#include "unumfn.h"
#include "uprint.h"
#include "usst.h"
#include "usys.h"
#include "ufor.h"
#include "lfs.h"
#include "uinpnew.h"
#include "uio.h"
#include "ujobs.h"
#include "utaball.h"
#include "utabinter.h"
#include "ulsimple.h"
#include "uswap.h"
#include "win.h"
#include "wm.h"

namespace {

EngineRegisters& R = uENGINE_regs;

double da() { return numeric_as_double_bits(R.a); }
double db() { return numeric_as_double_bits(R.b); }
void set_da(double d) { R.a = numeric_from_double_bits(d); }

void compare(double x, double y, int sub) { R.a = uFLOAT_compare(x, y, sub) ? 1 : 0; }

double var_double(int32_t v) { return uENGINE_decimal_value(v); }
void fstore(int32_t v) { uENGINE_store_decimal(v, da()); }

NumericValue load_be8_signed(const uint8_t* p) { return numeric_load_be8(p); }

}  // namespace

int uOP_FP_GROUP() {
    int sub = uENGINE_next_byte();
    switch (sub) {
    case FP_FLOAD: set_da(var_double(uENGINE_next_byte())); break;
    case FP_FLOADX: set_da(var_double(uENGINE_next_word())); break;
    case FP_FSTORE: fstore(uENGINE_next_byte()); break;
    case FP_FSTOREX: fstore(uENGINE_next_word()); break;
    case FP_FADD: set_da(da() + db()); break;
    case FP_FSUB: set_da(da() - db()); break;
    case FP_FMUL: set_da(da() * db()); break;
    case FP_FDIV: set_da(uFLOAT_divide(da(), db())); break;
    case FP_FPWR: set_da(uFLOAT_power(da(), db())); break;
    case FP_FEQ: case FP_FNE: case FP_FLS: case FP_FGR: case FP_FLE: case FP_FGE: compare(da(), db(), sub); break;
    case FP_FNEG: set_da(-da()); break;
    case FP_FNOT: R.a = da() == 0.0 ? 1 : 0; break;
    case FP_FLOGAND: R.a = (da() != 0.0 && db() != 0.0) ? 1 : 0; break;
    case FP_FLOGOR: R.a = (da() != 0.0 || db() != 0.0) ? 1 : 0; break;
    case FP_FIX: R.a = uFLOAT_fix(da()); break;
    case FP_REAL: {
        int p = uENGINE_next_byte();
        int n = uENGINE_next_byte();
        const uint8_t* bytes = R.cp;
        R.cp += n;
        set_da(uFLOAT_real(p, bytes, n));
        break;
    }
    case FP_FATOB: R.b = R.a; break;
    case FP_FPUSH:
        if (R.bcount >= ENGINE_BSTACK_DEPTH) uEXCEP_raise_error(ERR_9141_PROGRAM_DAMAGED);
        R.bstack[R.bcount++] = R.b;
        R.b = R.a;
        break;
    case FP_FPOP:
        if (R.bcount <= 0) uEXCEP_raise_error(ERR_9141_PROGRAM_DAMAGED);
        R.b = R.bstack[--R.bcount];
        break;
    case FP_AFLT: set_da(uFLOAT_from_int(R.a)); break;
    case FP_BFLT: R.b = numeric_from_double_bits(uFLOAT_from_int(R.b)); break;
    case FP_FDEC: {
        int v = uENGINE_next_byte();
        uNST_declare_scaled(v, uENGINE_next_byte());
        break;
    }
    case FP_FDECX: {
        int v = uENGINE_next_word();
        uNST_declare_scaled(v, uENGINE_next_byte());
        break;
    }
    case FP_FADDV: set_da(var_double(uENGINE_next_byte()) + da()); break;
    case FP_FADDVX: set_da(var_double(uENGINE_next_word()) + da()); break;
    case FP_FSUBV: set_da(da() - var_double(uENGINE_next_byte())); break;
    case FP_FSUBVX: set_da(da() - var_double(uENGINE_next_word())); break;
    case FP_FMULV: set_da(var_double(uENGINE_next_byte()) * da()); break;
    case FP_FMULVX: set_da(var_double(uENGINE_next_word()) * da()); break;
    case FP_FDIVV: set_da(uFLOAT_divide(da(), var_double(uENGINE_next_byte()))); break;
    case FP_FDIVVX: set_da(uFLOAT_divide(da(), var_double(uENGINE_next_word()))); break;
    case FP_FEQV: compare(da(), var_double(uENGINE_next_byte()), FP_FEQ); break;
    case FP_FEQVX: compare(da(), var_double(uENGINE_next_word()), FP_FEQ); break;
    case FP_FNEV: compare(da(), var_double(uENGINE_next_byte()), FP_FNE); break;
    case FP_FNEVX: compare(da(), var_double(uENGINE_next_word()), FP_FNE); break;
    case FP_FADDI: set_da(uENGINE_next_byte() + da()); break;
    case FP_FSUBI: set_da(da() - uENGINE_next_byte()); break;
    case FP_FMULI: set_da(uENGINE_next_byte() * da()); break;
    case FP_FDIVI: set_da(uFLOAT_divide(da(), uENGINE_next_byte())); break;
    case FP_FEQI: compare(da(), uENGINE_next_byte(), FP_FEQ); break;
    case FP_FNEI: compare(da(), uENGINE_next_byte(), FP_FNE); break;
    case FP_FABS: set_da(std::fabs(da())); break;
    case FP_FMIN: set_da(db() < da() ? db() : da()); break;
    case FP_FMAX: set_da(db() > da() ? db() : da()); break;
    case FP_FMOD: set_da(std::fmod(da(), db())); break;
    case FP_FSQR: set_da(std::sqrt(da())); break;
    case FP_FINT: set_da(std::trunc(da())); break;
    case FP_FPEXP: {
        int p = uENGINE_next_byte();
        // PRINT USING formats the scaled integer through its field.
        if (uPRINT_using_active()) {
            uPRINT_number(uFLOAT_store_scaled(da(), p));
            break;
        }
        char buf[64];
        int n = uFLOAT_format(da(), p, buf, sizeof buf);
        uPRINT_number_text(buf, n);
        break;
    }
    case FP_FPVAL: {
        double d = 0;
        if (uFLOAT_fpval(&d)) set_da(d);
        break;
    }
    default: break;
    }
    return 0;
}

// --- Quad statements -----------------------------------------------------------------

int uOP_QLOAD() {
    StringOperand& out = R.sarg[2];
    if (out.length < 8 || !out.data) uEXCEP_raise_error(ERR_36_STRING_TOO_SHORT);
    numeric_store_be8(out.data, R.a);
    uENGINE_set_string_target2_length(8);
    return 0;
}

int uOP_QSTORE() {
    if (R.s1.length < 8 || !R.s1.data) uEXCEP_raise_error(ERR_36_STRING_TOO_SHORT);
    R.a = load_be8_signed(R.s1.data);
    return 0;
}

namespace {
int quad_op(bool add) {
    if (R.s1.length < 8 || !R.s1.data) uEXCEP_raise_error(ERR_36_STRING_TOO_SHORT);
    const StringOperand& x = R.sarg[2];
    const StringOperand& y = R.sarg[3];
    if (x.length < 8 || y.length < 8 || !x.data || !y.data) uEXCEP_raise_error(ERR_36_STRING_TOO_SHORT);
    NumericValue a = load_be8_signed(x.data), b = load_be8_signed(y.data);
    numeric_store_be8(R.s1.data, add ? numeric_wrap_add(a, b) : numeric_wrap_sub(a, b));
    uENGINE_set_string_result_length(8);
    return 0;
}

int quad_divide(bool raise) {
    const StringOperand& x = R.sarg[2];
    if (x.length < 8 || !x.data) uEXCEP_raise_error(ERR_36_STRING_TOO_SHORT);
    NumericValue a = load_be8_signed(x.data);
    NumericValue q = 0, r = 0;
    int rc = u64inC_divide(&a, &R.a, &q, &r);
    if (rc != 0) {
        if (raise) uEXCEP_raise_error(ERR_16_NUMERIC_OVERFLOW);
        R.res[3] = ERR_16_NUMERIC_OVERFLOW;
        return 0;
    }
    R.res[3] = 0;
    R.res[2] = r;
    R.a = q;
    return 0;
}
}  // namespace

int uOP_QADD() { return quad_op(true); }
int uOP_QSUB() { return quad_op(false); }

int uOP_QMUL() {
    if (R.s1.length < 8 || !R.s1.data) uEXCEP_raise_error(ERR_36_STRING_TOO_SHORT);
    const StringOperand& x = R.sarg[2];
    const StringOperand& y = R.sarg[3];
    if (x.length < 8 || y.length < 8 || !x.data || !y.data) uEXCEP_raise_error(ERR_36_STRING_TOO_SHORT);
    NumericValue a = load_be8_signed(x.data), b = load_be8_signed(y.data), out = 0;
    u64inC_multiply(&a, &b, &out, 0);
    numeric_store_be8(R.s1.data, out);
    uENGINE_set_string_result_length(8);
    return 0;
}

int uOP_QDIV() { return quad_divide(false); }
int uOP_QDIV1() { return quad_divide(true); }

// --- Numeric built-ins ----------------------------------------------------------------

int uOP_POS() {
    R.a = uNUMFN_pos(R.s1.data, R.s1.length, R.sb.data, R.sb.length, R.a);
    return 0;
}

int uOP_SQR() {
    R.a = uNUMFN_sqr(R.a);
    return 0;
}

int uOP_SYS() {
    R.a = uSYS_value(R.a);
    return 0;
}

int uOP_VAL() {
    ValResult v = uNUMFN_val(R.s1.data, R.s1.length, uCONFIG_dialect_sorvex());
    R.res[5] = v.value;
    R.a = v.decimals;
    R.arg[4] = v.decimals;
    return 0;
}

int uOP_RANDOM() {
    uNUMFN_randomize();
    return 0;
}

int uOP_RND() {
    R.a = uNUMFN_rnd(R.a, uCONFIG_dialect_b32());
    return 0;
}

// --- SYS values -------------------------------------------------------------------------

namespace {
int32_t number_of_line(int32_t index) { return index > 0 ? uLSIMPLE_line_number(index) : 0; }
}  // namespace

void uENGINE_install_sys_hooks() {
    SysHooks h;
    h.terminal_number = [] { return int64_t{uMAIN_terminal_number()}; };
    h.processor_time = [] { return static_cast<int64_t>(std::clock() * 100 / CLOCKS_PER_SEC); };
    h.last_error = [] { return int64_t{uEXCEP_state().err_value}; };
    h.error_line_number = [] {
        const ErrorHandlerState& s = uEXCEP_state();
        return int64_t{number_of_line(s.error_position.line_index >= 0 ? s.error_position.line_index : s.error_line)};
    };
    h.program_level = [] { return int64_t{uSWAP_visible_level()}; };
    h.timed_input_left = [] { return int64_t{uINPNEW_time_left_value()}; };
    h.current_line_number = [] { return int64_t{number_of_line(uLSIMPLE_current_line())}; };
    h.jump_history = [](int which) { return int64_t{number_of_line(uFOR_jump_history(which))}; };
    h.on_ikey_line = [] {
        const ErrorHandlerState& s = uEXCEP_state();
        return int64_t{s.on_ikey_set ? number_of_line(s.on_ikey_line) : 0};
    };
    h.on_err_line = [] {
        const ErrorHandlerState& s = uEXCEP_state();
        return int64_t{s.on_err_set ? number_of_line(s.on_err_line) : 0};
    };
    h.error_line_ordinal = [] { return int64_t{uLSIMPLE_line_ordinal(uEXCEP_state().error_line)}; };
    h.current_line_ordinal = [] { return int64_t{uLSIMPLE_line_ordinal(uLSIMPLE_current_line())}; };
    h.channel_count = [] { return int64_t{uIO_channel_count()}; };
    // 34: the lowest channel that is not open (the terminal's never), -1 none.
    h.lowest_closed_channel = [] {
        for (int c = 0; c < uIO_channel_count(); ++c)
            if (c != CHANNEL_TERMINAL && !uIO_channel_open(c)) return int64_t{c};
        return int64_t{-1};
    };
    h.sorvex_length = [] { return dialect_hooks().svx_common_length(); };
    // Memory (17-19), the job slot (9) and large files (30 bit 0x1000).
    h.memory_stats_kept = [] { return true; };
    h.memory_in_use = [] {
        return uTabAll_level_memory_bytes() + uTabAll_program_tables_bytes() + uTabAll_other_tables_bytes();
    };
    h.string_data_bytes = [] { return uTabAll_string_data_bytes(); };
    h.pool_size = [] { return uTabInter_pool_size(); };
    h.job_slot = [] { return int64_t{uJOBS_own_slot()}; };
    h.large_files = [] { return lfs_large_files() != 0; };
    // The windows: named windows in use (50), the window manager's last error (168).
    h.windows_in_use = [] { return int64_t{win_count_named()}; };
    h.terminal_state = [](int selector) { return selector == 168 ? int64_t{wm_last_error()} : int64_t{0}; };
    uSYS_set_hooks(h);

    SysOptions o;
    const StartupSettings& st = uCONFIG_settings();
    o.sorvex = uCONFIG_dialect_sorvex();
    o.rdos = st.rdos;
    o.sys4inc = uCONFIG_is_set("BBSYS4INC") ? uCONFIG_number("BBSYS4INC", -1) : -1;
    o.sys30 = st.sys30;
    o.slevel = uCONFIG_number("BBSLEVEL", 0);
    o.year_offset = st.yr_offset;
    o.julian_flags = st.date_flags;
    uSYS_set_options(o);
}
