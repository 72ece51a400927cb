// uB32run: the B32 support module. Holds the module flag, the values of
// $GET_VALUE and $SET_VALUE, the options of $TURN_ON and $TURN_OFF, the DO-loop
// flag and the screen save buffer; the handler of opcode 448 runs each
// operation on the engine's registers. Calls the engine, the variable block,
// the channel and logical file tables, the queue file, the date formats, the
// screen image and the graphical client.
#include "ub32run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "b32qfile.h"
#include "basic_errors.h"
#include "bytes.h"
#include "engine.h"
#include "kelm_control.h"
#include "kfe.h"
#include "opcodes.h"
#include "ovfixes.h"
#include "package_hooks.h"
#include "pxbase.h"
#include "session_services.h"
#include "textutil.h"
#include "ub32date.h"
#include "ub32screen.h"
#include "ucallnew.h"
#include "ucc.h"
#include "uchsw.h"
#include "uconfig.h"
#include "uengine.h"
#include "ugenv_ov.h"
#include "uio.h"
#include "uiofile.h"
#include "ulf.h"
#include "ulsimple.h"
#include "unst.h"
#include "upath.h"
#include "uprint.h"
#include "usst.h"
#include "ustma.h"
#include "ustr.h"
#include "uvman.h"

namespace {

enum Value : int {
    V_NL1 = 1, V_NL2 = 2, V_DATE_IN = 3, V_DATE_OUT = 4, V_DATE_EDIT = 5, V_ACCOUNT = 6, V_U_SCD = 7,
    V_U_USR1 = 8, V_U_USR2 = 9, V_LINE_LEN = 10, V_TERMINAL_ID = 11, V_CEO_IKEY = 12, V_COUNT = 13,
};

enum Option : int { O_DOUBLE = 2, O_OVERWRITE = 13, O_SCREEN_RECORD = 18, O_SEQUENCE = 19, O_VERBOSE = 24 };

constexpr int kChannelTerminal = 16;
constexpr int kAccountChars = 6;
constexpr int kBannerPause = 2;
constexpr int kQueueNotAvailable = 86;
constexpr int64_t kSortCountMax = 65535;

struct B32State {
    int started = 0;   // uB32run_init has run: the flag below is the truth
    int mode = 1;
    int ux = 0;
    int64_t values[V_COUNT] = {};
    int account_set = 0;
    char precision_digit = '8';
    int loop_flag = 0;
    int64_t saved_keys[2] = {};   // unpend keys 1 and 2 (input settings 4 and 5)
};
B32State st;

void reset_values() {
    std::fill(std::begin(st.values), std::end(st.values), 0);
    st.values[V_NL1] = 10;
    st.values[V_NL2] = 13;
    st.values[V_LINE_LEN] = 132;
}

EngineRegisters& regs() { return uENGINE_registers(); }

int64_t clamp_int(NumericValue v) { return static_cast<int64_t>(v); }

void set_entry(const std::string& entry) { uGENV_ov_setenv(entry.c_str(), 0); }

// ---- Functions ---------------------------------------------------------------------------------

void op_asx() {
    EngineRegisters& R = regs();
    const int32_t n = std::min<int32_t>(R.s1.length, 8);
    R.a = n <= 0 ? 0 : static_cast<NumericValue>(load_be_n_signed(R.s1.data + (R.s1.length - n), n));
}

void op_sex() {
    EngineRegisters& R = regs();
    const int64_t n = std::clamp<int64_t>(clamp_int(R.b), 1, 8);
    uint8_t img[8];
    store_be64(img, static_cast<uint64_t>(R.a));
    R.a = static_cast<NumericValue>(load_be_n_signed(img + 8 - n, static_cast<int>(n)));
}

// A number that names the string's storage, not its address: the variable
// and the start within it (0 for a temporary text).
void op_address() {
    const StringOperand& s = regs().s1;
    regs().a = s.variable >= 0 && s.kind != STR_TEMPORARY ? (int64_t{s.variable} + 1) * 0x10000 + s.start : 0;
}

int channel_of(NumericValue v) {
    if (v < 0 || v >= uIO_channel_count()) return -1;
    return static_cast<int>(v);
}

void op_aoschan() {
    const int ch = channel_of(regs().a);
    regs().a = ch < 0 || ch == kChannelTerminal ? -1 : uIO_channel_descriptor(ch);
}

void op_chn() {
    for (int ch = 0; ch < uIO_channel_count(); ++ch) {
        if (ch != kChannelTerminal && !uIO_channel_open(ch)) {
            regs().a = ch;
            return;
        }
    }
    regs().a = -1;
}

void op_mde() {
    const int ch = channel_of(regs().a);
    const ChannelRecord* c = ch < 0 ? nullptr : uIO_channel(ch);
    regs().a = c && uIO_channel_open(ch) ? c->kind % 10 : -1;
}

// The file is made afresh: never an existing file or through a link.
void op_create() {
    std::string name = uENGINE_string1_text();
    while (!name.empty() && name.back() == ' ') name.pop_back();
    std::string native;
    if (name.empty() || uPATH_resolve_for_open(name) != 0 || uPATH_to_full_native(name, native) != 0) {
        regs().a = -1;
        return;
    }
    if (uCC_patch_83()) native = uNT_truncate_83(native);
    struct stat sb {};
    if (::lstat(native.c_str(), &sb) == 0) {
        regs().a = 22;
        return;
    }
    const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        regs().a = errno == EEXIST ? 22 : -1;
        return;
    }
    ::close(fd);
    regs().a = 0;
}

// ---- Dates -------------------------------------------------------------------------------------

int64_t or_default(NumericValue v, int value) { return v == -1 ? st.values[value] : clamp_int(v); }

void op_date() {
    EngineRegisters& R = regs();
    const std::string text = uB32date_text(clamp_int(R.a), or_default(R.b, V_DATE_IN), or_default(R.arg[3], V_DATE_OUT),
                                           uB32date_rules());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto n = static_cast<int32_t>(text.size());
    uENGINE_put_string_piece(bytes, n);
}

void op_vdate() {
    EngineRegisters& R = regs();
    const StringOperand& s = R.sarg[2];
    const std::string text(reinterpret_cast<const char*>(s.data), s.data ? static_cast<size_t>(s.length) : 0);
    int64_t value = 0;
    const int status = uB32date_validate(text, or_default(R.arg[2], V_DATE_EDIT), or_default(R.arg[3], V_DATE_IN),
                                         uB32date_rules(), &value);
    R.a = status;
    R.res[2] = status == 0 ? value : 0;
}

// ---- Values and options ------------------------------------------------------------------------

void op_get_value() {
    const int n = uENGINE_next_byte();
    const bool readable = n >= 1 && n < V_COUNT && n != V_ACCOUNT && n != V_LINE_LEN && n != V_TERMINAL_ID;
    regs().a = readable ? st.values[n] : -1;
}

void op_set_value() {
    const int n = uENGINE_next_byte();
    if (n == V_ACCOUNT) {
        set_entry("BBUSER=" + uENGINE_string1_text(kAccountChars));
        st.account_set = 1;
        return;
    }
    if (n >= 1 && n < V_COUNT && n != V_TERMINAL_ID) st.values[n] = clamp_int(regs().a);
}

void yes_no(const char* name, bool on) { set_entry(std::string(name) + (on ? "=Y" : "=N")); }

void op_turn(bool on) {
    const int n = uENGINE_next_byte();
    switch (n) {
    case O_DOUBLE: {
        if (on) {
            const char* p = uGENV_ov_getenv("BBPRECISION");
            if (p && *p && *p != '4') st.precision_digit = *p;
            set_entry("BBPRECISION=4");
        } else {
            set_entry(std::string("BBPRECISION=") + st.precision_digit);
        }
        uENGINE_setup_precision();
        break;
    }
    case O_OVERWRITE: yes_no("BBOVERWRITE", on); break;
    case O_SCREEN_RECORD: uB32screen_set_recording(on); break;
    case O_SEQUENCE: yes_no("BBSEQUENCE", on); break;
    case O_VERBOSE: yes_no("BBVERBOSE", on); break;
    default: break;
    }
}

// ---- DO loops ----------------------------------------------------------------------------------

enum LoopLine { L_OTHER, L_DO, L_END };

// What the line's first operation makes of it; *lend the offset of its LEND.
LoopLine loop_line(int32_t index, int* lend) {
    const int32_t offset = uLSIMPLE_line_code(index);
    if (offset < 0) return L_OTHER;
    uint8_t code[PCODE_BUFFER_SIZE];
    const int n = uCHSW_line_bytes(offset, code, sizeof code);
    if (n <= 0) return L_OTHER;
    PcodeWalker walker(code, code + n);
    PcodeOp op, first{};
    bool have_first = false;
    while (walker.next(op)) {
        if (op.code == OPC_LBEG) continue;
        if (!have_first) first = op;
        have_first = true;
        if (op.code == OPC_LEND) {
            if (lend) *lend = op.offset;
            break;
        }
    }
    if (!have_first || first.code != OPC_B32_GROUP) return L_OTHER;
    if (first.sub == 11 || first.sub == 47) return L_DO;
    return first.sub == 13 ? L_END : L_OTHER;
}

// Leaving a loop goes on behind the END_DO line, entered at its LEND: with
// tracing on that line is traced as the jump's target (the jump back enters
// its DO line at the start, where the line start traces it).
void enter_behind(int32_t index, int lend) {
    uENGINE_enter_line(index, lend);
    if (ovfixes_trace_level() >= 2) ovfixes_line_trace_hook(1, index, 0);
}

// The code pointer onto the current line's LEND: the engine goes on with the next line.
void skip_rest_of_line() {
    const uint8_t* p = regs().cp;
    PcodeWalker walker(p, p + PCODE_BUFFER_SIZE);
    PcodeOp op;
    while (walker.next(op)) {
        if (op.code == OPC_LEND) {
            regs().cp = op.at;
            return;
        }
    }
}

void leave_loop() {
    st.loop_flag = 0;
    int depth = 0;
    for (int32_t i = uLSIMPLE_next_line(uLSIMPLE_current_line()); i >= 0; i = uLSIMPLE_next_line(i)) {
        int lend = 0;
        const LoopLine k = loop_line(i, &lend);
        if (k == L_DO) ++depth;
        if (k != L_END) continue;
        if (depth-- > 0) continue;
        enter_behind(i, lend);
        return;
    }
    uEXCEP_raise_error(ERR_13_NO_SUCH_LINE);
}

void loop_back() {
    int depth = 0;
    for (int32_t i = uLSIMPLE_prev_line(uLSIMPLE_current_line()); i >= 0; i = uLSIMPLE_prev_line(i)) {
        const LoopLine k = loop_line(i, nullptr);
        if (k == L_END) ++depth;
        if (k != L_DO) continue;
        if (depth-- > 0) continue;
        uENGINE_enter_line(i, 0);
        st.loop_flag = 1;
        return;
    }
    uEXCEP_raise_error(ERR_13_NO_SUCH_LINE);
}

// ---- Queues ------------------------------------------------------------------------------------

class QueueLock {
public:
    QueueLock(const uint8_t* name, int64_t start, int32_t length) {
        const int r = kfe_lock_take(0, reinterpret_cast<const char*>(name), LF_NAME_SIZE, start, length);
        if (r != 0 && r != 1) uEXCEP_raise_error(ERR_56_RECORD_LOCKED);
        held_ = r == 0;
    }
    ~QueueLock() {
        if (held_) kfe_lock_release(0);
    }
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;

private:
    bool held_ = false;
};

void op_queue(bool put) {
    EngineRegisters& R = regs();
    const int64_t f = clamp_int(R.a);
    if (uLF_type(f) != 'Q') {
        R.a = kQueueNotAvailable;
        return;
    }
    const LfFields lf = uLF_record_fields(f);
    if (lf.channel < 0 || lf.channel == kChannelTerminal || !uIO_channel_open(lf.channel)) {
        R.a = kQueueNotAvailable;
        return;
    }
    const int fd = uCC_channel_fd(lf.channel);
    const int32_t size = lf.record_length;
    int result;
    if (put) {
        // The record head goes over the first four bytes of a copy, never of the variable.
        std::vector<uint8_t> data(R.s1.data, R.s1.data + std::max<int32_t>(R.s1.length, 0));
        QueueLock lock(lf.name, lf.position, size);
        result = b32qfile_put(fd, lf.position, data.data(), static_cast<int32_t>(data.size()), size);
    } else {
        const int32_t room = std::max<int32_t>(R.s1.length, 0);
        std::vector<uint8_t> slot(static_cast<size_t>(std::max(room, size)));
        {
            QueueLock lock(lf.name, lf.position, size);
            result = b32qfile_get(fd, lf.position, slot.data(), room, size);
        }
        if (result == 0) {
            std::memcpy(R.s1.data, slot.data(), static_cast<size_t>(size));
            uENGINE_set_string_result_length(size);
        }
    }
    R.a = result;
}

// ---- Formatted text ----------------------------------------------------------------------------

// $FORMAT's end: the captured line into the target (at most its room).
void op_format_end() {
    const std::string text = uPRINT_capture_take();
    EngineRegisters& R = regs();
    const int32_t n = std::min<int32_t>(std::max<int32_t>(R.s1.length, 0), static_cast<int32_t>(text.size()));
    if (R.s1.data && n > 0) std::memcpy(R.s1.data, text.data(), static_cast<size_t>(n));
    uENGINE_set_string_result_length(n);
}

// $PARSE: the text in S1 translated and thrown away; 1 when it had a translation error.
void op_parse() {
    const std::string text = uENGINE_string1_text();
    regs().a = session_services().translate_operand(text.c_str()) != 0 ? 1 : 0;
}

// ---- Sort --------------------------------------------------------------------------------------

void op_sort() {
    EngineRegisters& R = regs();
    const int64_t count = clamp_int(R.a);
    const StringOperand& key = R.sarg[2];
    const StringOperand& records = R.sarg[4];
    const StringOperand& target = R.sarg[3];
    R.a = 1;
    // 1. Count, description and room; counts a 16-bit word cannot number are refused.
    if (count <= 0 || count > kSortCountMax || key.length < 10 || target.length < count * 2) return;
    // 2. The description.
    const int64_t size = load_be16(key.data);
    const int64_t first = load_be16(key.data + 2), last = load_be16(key.data + 4);
    const int channel = load_be16s(key.data + 8);
    const int64_t key_length = last - first + 1;
    if (size <= 0 || first < 1 || first > size || key_length <= 0 || key_length > size || first - 1 + key_length > size)
        return;
    if (channel != -1 && (channel < 0 || channel == kChannelTerminal || !uIO_channel_open(channel))) return;
    // 3. The records.
    if (count * size > INT32_MAX || records.length < count * size) return;
    // 4. The record numbers by key.
    std::vector<uint16_t> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), uint16_t{1});
    const uint8_t* base = records.data;
    std::stable_sort(order.begin(), order.end(), [&](uint16_t a, uint16_t b) {
        return std::memcmp(base + (a - 1) * size + first - 1, base + (b - 1) * size + first - 1,
                           static_cast<size_t>(key_length)) < 0;
    });
    // 5. The records to the channel in that order.
    if (channel != -1) {
        const int fd = uIO_channel_descriptor(channel);
        for (uint16_t r : order) {
            const ssize_t n = ::write(fd, base + (r - 1) * size, static_cast<size_t>(size));
            if (n != size) uEXCEP_raise_error(ERR_9148_SHORT_WRITE);
        }
    }
    // 6. The index.
    for (size_t i = 0; i < order.size(); ++i) store_be16(target.data + 2 * i, order[i]);
    uENGINE_set_string_operand3_length(static_cast<int32_t>(count * 2));
    R.a = 0;
}

// ---- Saving ------------------------------------------------------------------------------------

// $ISAVE: the program saved without its variables under the name in S1
// (blanks removed) or under its own name.
void save_program(bool named) {
    const std::string name = named ? trim_blanks(uENGINE_string1_text()) : session_services().program_name();
    session_services().save_file(false, name);
}

// REPLACE as the statement runs it (the name, when there is one, in S1).
void run_statement(Opcode code) {
    const EngineHandler h = uENGINE_handler(code);
    if (!h) uEXCEP_raise_error(ERR_9054_NOT_SUPPORTED);
    h();
}

// $IREPLACE: REPLACE, then every variable cleared as RUN clears them (values
// zeroed, the string area emptied, dimensions forgotten, the names kept).
void replace_and_clear(Opcode code) {
    run_statement(code);
    uVMAN_reset();
    uSTR_reset();
    uNST_reset_all();
    uSST_clear_values();
    uENGINE_tables_moved();
}

int package_mode() { return uB32run_mode(); }
int ux_flag() { return st.ux; }
int user_switch() { return uB32run_user_switch(); }

}  // namespace

int uB32run_mode() {
    if (!st.started) return uCONFIG_extension_names("B32") ? 1 : 0;
    return st.mode;
}

void uB32run_set_precision_digit(const char* digit) { st.precision_digit = digit && *digit == '6' ? '6' : '8'; }

int uB32run_user_switch() { return st.account_set; }

void uB32run_save_input_keys() {
    for (int k = 0; k < 2; ++k) st.saved_keys[k] = uSTMA_input_setting(4 + k);
}

void uB32run_restore_input_keys() {
    for (int k = 0; k < 2; ++k) {
        if (st.saved_keys[k] != 0) uSTMA_set_input_setting(4 + k, st.saved_keys[k]);
        st.saved_keys[k] = 0;
    }
}

int uB32run_file_exists(const std::string& name) {
    std::string n = uIO_apply_case(name);
    std::replace(n.begin(), n.end(), ':', '\\');
    const bool cut = uCC_patch_83();
    std::string native, found;
    struct stat sb {};
    if (uPATH_to_full_native(n, native) == 0) {
        if (cut) native = uNT_truncate_83(native);
        if (::stat(native.c_str(), &sb) == 0) return 1;
    }
    std::replace(n.begin(), n.end(), '\\', '/');
    if (cut) n = uNT_truncate_83(n);
    return uPATH_search_along(n, &found) ? 1 : 0;
}

void uB32run_init() {
    reset_values();
    uENGINE_add_handlers({ENGINE_HANDLER(B32_GROUP)});
    st.started = 1;
    if (!uCONFIG_extension_names("B32")) {
        st.mode = 0;
        return;
    }
    st.mode = 1;
    st.ux = uGENV_ov_yes("BBUXB32") ? 1 : 0;
    uNST_set_long_names_allowed(true);
    if (!uCONFIG_is_N("BBEXTMESS")) {
        uCALLnew_put_string("\n\rB32 Support Module Loaded\n\r");
        px::sleep(kBannerPause);
    }
}

void uB32run_install_hooks() {
    reset_values();
    PackageHooks hooks = package_hooks();
    hooks.set_precision_digit = uB32run_set_precision_digit;
    hooks.b32_mode = package_mode;
    hooks.b32_ux = ux_flag;
    hooks.b32_user_switch = user_switch;
    hooks.b32_save_input_keys = uB32run_save_input_keys;
    hooks.b32_restore_input_keys = uB32run_restore_input_keys;
    package_hooks_install(hooks);
}

int uOP_B32_GROUP() {
    const int code = uENGINE_next_byte();
    switch (code) {
    case 1: op_aoschan(); break;
    case 2: op_asx(); break;
    case 3: break;   // $B32ERR: A keeps its value
    case 4:
    case 42: op_address(); break;
    case 5: op_chn(); break;
    case 7: op_create(); break;
    case 8: op_date(); break;
    case 9: op_queue(false); break;
    case 11: st.loop_flag = 0; break;
    case 12:
        if (regs().a == 0) leave_loop();
        break;
    case 13: loop_back(); break;
    case 14: op_queue(true); break;
    case 15: uPRINT_using_start(1); break;
    case 44: op_format_end(); break;
    case 16: op_get_value(); break;
    case 17: replace_and_clear(OPC_REPLACE); break;
    case 45: replace_and_clear(OPC_REPLACE1); break;
    case 18: save_program(true); break;
    case 46: save_program(false); break;
    case 29: op_set_value(); break;
    case 21: op_mde(); break;
    case 23: op_parse(); break;
    case 25: regs().a = uB32screen_init(); break;
    case 26: regs().a = uB32screen_load(); break;
    case 27: regs().a = uB32screen_paint(); break;
    case 28: regs().a = uB32screen_store(); break;
    case 30: op_sex(); break;
    case 31: op_sort(); break;
    case 35: op_turn(true); break;
    case 36: op_turn(false); break;
    case 38: op_vdate(); break;
    case 43: regs().a = static_cast<NumericValue>(static_cast<uint64_t>(regs().a) ^ static_cast<uint64_t>(regs().b)); break;
    case 47:
        if (!st.loop_flag) skip_rest_of_line();
        st.loop_flag = 0;
        break;
    case 48:
        if (regs().a != 0) leave_loop();
        break;
    default:
        // The codes without behaviour.
        uEXCEP_raise_error(ERR_9054_NOT_SUPPORTED);
    }
    return 0;
}
