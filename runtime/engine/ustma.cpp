// uSTMA: the STMA system statement (ustma.h). Owns the program values, the
// runtime flags that no other module keeps, the output device name and the
// reload flag; dispatches the subcodes onto the date library, PRINT's settings,
// the input settings of the terminal layer, the stacks, the escape state, the
// channels and the terminal definition. STMA 16 and 17 go to uSTMC.
#include "ustma.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstring>
#include <vector>

#include "dialect_hooks.h"
#include "kelm_control.h"
#include "package_hooks.h"
#include "pxbase.h"
#include "session_services.h"
#include "sm.h"
#include "tdf.h"
#include "gui.h"
#include "scr.h"
#include "win.h"
#include "uconfig.h"
#include "ucrm.h"
#include "udate.h"
#include "uengine.h"
#include "uengine_operand.h"
#include "uescop.h"
#include "uexcep.h"
#include "ufor.h"
#include "ugenv_ov.h"
#include "ucc.h"
#include "uio.h"
#include "ukbd.h"
#include "ulib.h"
#include "ulsimple.h"
#include "untinput.h"
#include "untinput_settings.h"
#include "upath.h"
#include "uprint.h"
#include "ushm.h"
#include "usst.h"
#include "ustmc.h"
#include "uswap.h"
#include "usys.h"
#include "procstate.h"
#include "service_hooks.h"

namespace {

constexpr int kOutputDeviceMax = 20;

struct StmaState {
    int64_t program_values[4] = {};
    bool program_values_read = false;
    int64_t extra_values[3] = {};        // STMA 3/4 selectors 21, 22, 23
    bool input_flags[3] = {};            // selectors 0 (and 8), 1, 2
    bool fill_merge = false;             // selector 7
    bool lister_flag = false;            // selector 9
    std::string output_device;
    bool output_device_set = false;
    int reload_complete = 1;
};
StmaState g;

EngineRegisters& R() { return uENGINE_registers(); }

int32_t low_int(NumericValue v) { return static_cast<int32_t>(v); }

void read_program_values() {
    if (g.program_values_read) return;
    g.program_values_read = true;
    g.program_values[0] = uCONFIG_settings().ttype;
}

// ---- STMA 8 --------------------------------------------------------------------

void clear_stacks(int selector) {
    switch (selector) {
    case 0:
    case 2:
        uFOR_clear_for();
        uFOR_set_gosub_top(0);
        return;
    case 1: uFOR_clear_for(); return;
    case 3: uESCOP_state().pending = false; return;
    case 4:
        uNT_flush_input();
        uKBD_reset_match();
        return;
    case 5:
        uPRINT_flush_terminal();
        uNT_flush_terminal();
        return;
    case 6:
        uSYS_reset_call_count();
        if (uSYS_options().rdos && uSHM_mode() == SharedStorageMode::shared_memory) uSHM_reset_sequence();
        return;
    default: return;
    }
}

// ---- STMA 9 texts ---------------------------------------------------------------

std::string cased(std::string s, const char* option) {
    const char* v = uGENV_ov_getenv(option);
    if (!v || !*v) return s;
    if (*v == 'L' || *v == 'l')
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    else if (*v == 'U' || *v == 'u')
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The B32 module takes the login name until $SET_VALUE ACCOUNT has set BBUSER
// (its user switch); with the switch on the sixth character stays.
std::string user_field(int32_t room) {
    const bool b32 = uCONFIG_dialect_b32();
    const bool b32_user = b32 && package_hooks().b32_user_switch() != 0;
    const char* user = uGENV_ov_getenv("BBUSER");
    std::string name = user && *user ? std::string(user) : std::string("AAAAAA");
    if (b32 && !b32_user) {
        const char* login = px::cuserid(nullptr);
        name = login && *login ? login : "AAAAAA";
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    name = cased(name, "BBSTMA9_0");
    name.resize(6, ' ');
    read_program_values();
    const int64_t type = g.program_values[0];
    if (room >= 6 && type != 32 && !b32_user) name[5] = static_cast<char>(type + 48);
    return name;
}

std::string program_name_text() {
    const std::string& full = session_services().program_name();
    size_t cut = full.find_last_of("^:");
    std::string name;
    if (cut != std::string::npos) name = full.substr(cut + 1);
    else name = !full.empty() && full[0] == '%' ? full.substr(1) : full;
    const char* lower = uGENV_ov_getenv("BBSTMA9_2");
    const bool to_lower = lower && (*lower == 'L' || *lower == 'l');
    for (char& c : name)
        c = static_cast<char>(to_lower ? std::tolower(static_cast<unsigned char>(c))
                                       : std::toupper(static_cast<unsigned char>(c)));
    return name;
}

std::string shown_name_text() {
    std::string name = session_services().shown_name();
    size_t slash = name.find_last_of("/\\:^");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// ---- STMA 10 --------------------------------------------------------------------

// Another terminal definition: selector 99 reloads plainly (the screen cleared
// and set up again); 98 keeps the screen outside GUI mode: the image and the
// base window's contents are kept and put back at the new size (a failed load
// drops the kept image). Then, as at start-up, the character windows start
// again and the GUI lead character is read from the new definition.
void reload_definition(const std::string& path, bool keep) {
    if (path.empty() || path.size() > 100) return;
    const bool gui = scr_gui_mode();
    const bool keep_screen = keep && !gui;
    if (keep) g.reload_complete = 0;
    uNT_flush_terminal();   // what the screen shows is sent before the screen manager starts again
    if (keep_screen) {
        sm_save_image();
        scr_save_base();
        tdf_set_reload_keeps_screen(1);
    }
    const int loaded = tdf_reload(path.data(), static_cast<int>(path.size()));
    tdf_set_reload_keeps_screen(0);
    if (loaded == 0) {
        if (!gui && !scr_windows_inactive()) win_init(0);
        gui_take_lead_character();
        if (keep_screen) scr_restore_base();
    } else if (keep_screen) {
        sm_free_saved_image();
    }
    g.reload_complete = 1;
}

// ---- STMA 20 --------------------------------------------------------------------

void channel_to_library(int64_t channel) {
    if (channel < 0 || channel >= uIO_channel_count() || channel == 16 || channel == 17)
        uEXCEP_raise_error(ERR_27_BAD_CHANNEL);
    if (!uIO_channel_open(static_cast<int>(channel))) uEXCEP_raise_error(ERR_44_CHANNEL_NOT_OPEN);
    // The library keeps a duplicate of the file; the channel is closed.
    const int fd = uCC_channel_fd(static_cast<int>(channel));
    const int copy = fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    uIO_close(static_cast<int>(channel), false, false);
    if (copy < 0) uEXCEP_raise_error(ERR_NEG10_CANNOT_OPEN);
    if (const int r = uLIB_add_descriptor(copy); r != 0) uEXCEP_raise_error(r);
}

// ---- The EBCDIC table --------------------------------------------------------------

constexpr uint8_t kEbcdicToAscii[256] = {
    0,   1,   2,   3,   156, 9,   134, 127, 151, 141, 142, 11,  12,  13,  14,  15,
    16,  17,  18,  19,  157, 133, 8,   135, 24,  25,  146, 143, 28,  29,  30,  31,
    128, 129, 130, 131, 132, 10,  23,  27,  136, 137, 138, 139, 140, 5,   6,   7,
    144, 145, 22,  147, 148, 149, 150, 4,   152, 153, 154, 155, 20,  21,  158, 26,
    32,  160, 161, 162, 163, 164, 165, 166, 167, 168, 91,  46,  60,  40,  43,  33,
    38,  169, 170, 171, 172, 173, 174, 175, 176, 177, 93,  36,  42,  41,  59,  94,
    45,  47,  178, 179, 180, 181, 182, 183, 184, 185, 124, 44,  37,  95,  62,  63,
    186, 187, 188, 189, 190, 191, 192, 193, 194, 96,  58,  35,  64,  39,  61,  34,
    195, 97,  98,  99,  100, 101, 102, 103, 104, 105, 196, 197, 198, 199, 200, 201,
    202, 106, 107, 108, 109, 110, 111, 112, 113, 114, 203, 204, 205, 206, 207, 208,
    209, 126, 115, 116, 117, 118, 119, 120, 121, 122, 210, 211, 212, 213, 214, 215,
    216, 217, 218, 219, 220, 221, 222, 223, 224, 225, 226, 227, 228, 229, 230, 231,
    123, 65,  66,  67,  68,  69,  70,  71,  72,  73,  232, 233, 234, 235, 236, 237,
    125, 74,  75,  76,  77,  78,  79,  80,  81,  82,  238, 239, 240, 241, 242, 243,
    92,  159, 83,  84,  85,  86,  87,  88,  89,  90,  244, 245, 246, 247, 248, 249,
    48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  250, 251, 252, 253, 254, 255,
};

const std::array<uint8_t, 256>& ascii_to_ebcdic_table() {
    static const std::array<uint8_t, 256> t = [] {
        std::array<uint8_t, 256> inv{};
        for (int e = 0; e < 256; ++e) inv[kEbcdicToAscii[e]] = static_cast<uint8_t>(e);
        return inv;
    }();
    return t;
}

uint8_t case_of(uint8_t c, bool upper) {
    const bool high = c >= 128;
    int b = high ? c - 128 : c;
    b = upper ? std::toupper(b) : std::tolower(b);
    return static_cast<uint8_t>(high ? b + 128 : b);
}

}  // namespace

void uSTMA_clear_stacks(int selector) { clear_stacks(selector); }

// ---- String operands -----------------------------------------------------------------

StringOperand& uSTMA_string_register(int reg) { return reg <= 1 ? R().s1 : R().sarg[reg]; }

std::string uSTMA_operand_text(const StringOperand& s, bool nul_ends) {
    if (!s.data || s.length <= 0) return "";
    int32_t n = s.length;
    if (nul_ends) {
        const void* z = std::memchr(s.data, 0, static_cast<size_t>(n));
        if (z) n = static_cast<int32_t>(static_cast<const uint8_t*>(z) - s.data);
    }
    return std::string(reinterpret_cast<const char*>(s.data), static_cast<size_t>(n));
}

int32_t uSTMA_room(const StringOperand& s) {
    if (!s.data || s.kind == STR_TEMPORARY || s.variable < 0) return 0;
    // A source operand carries its current length: its room is the DIM length.
    int32_t room = s.length;
    if (s.kind == STR_WHOLE) room = uSST_var_dim(s.variable);
    else if (s.kind == STR_FROM) room = uSST_var_dim(s.variable) - s.start + 1;
    return room < s.length ? s.length : room;
}

int32_t uSTMA_put_output(int reg, const uint8_t* bytes, int32_t n) {
    StringOperand& s = uSTMA_string_register(reg);
    const int32_t room = uSTMA_room(s);
    if (room <= 0) return 0;
    if (n > room) n = room;
    if (n < 0) n = 0;
    if (n > 0) std::memmove(s.data, bytes, static_cast<size_t>(n));
    switch (reg) {
    case 1: uENGINE_set_string_result_length(n); break;
    case 2: uENGINE_set_string_target2_length(n); break;
    case 3: uENGINE_set_string_operand3_length(n); break;
    default: break;
    }
    return n;
}

int32_t uSTMA_put_output_text(int reg, const std::string& text) {
    return uSTMA_put_output(reg, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
}

// ---- Entry points -----------------------------------------------------------------

int64_t uSTMA_date_to_day_number(int32_t year, int32_t month, int32_t day) {
    const StartupSettings& s = uCONFIG_settings();
    int64_t result = 0;
    date_to_day_number(year, month, day, s.century_base, DATE_EPOCH, s.date_flags, s.pivot_year, &result);
    return result;
}

void uSTMA_day_to_date(int64_t day_number, int32_t* year, int32_t* month, int32_t* day) {
    const StartupSettings& s = uCONFIG_settings();
    date_from_day_number(day_number, s.century_base, DATE_EPOCH, s.date_flags, s.pivot_year, year, month, day);
}

int uSTMA_reload_complete() { return g.reload_complete; }
int uSTMA_interrupt_key() { return uNT_input_setting(INPSET_INTERRUPT_KEY); }
int uSTMA_break_key() { return uNT_input_setting(INPSET_BREAK_KEY); }
void uSTMA_set_interrupt_key(int key) { uNT_set_input_setting(INPSET_INTERRUPT_KEY, key); }
void uSTMA_set_break_key(int key) { uNT_set_input_setting(INPSET_BREAK_KEY, key); }

int64_t uSTMA_program_value(int selector) {
    read_program_values();
    return selector >= 0 && selector <= 3 ? g.program_values[selector] : 0;
}

void uSTMA_set_program_value(int selector, int64_t value) {
    read_program_values();
    if (selector >= 0 && selector <= 3) g.program_values[selector] = value;
}

namespace {
// Selectors 16 and 17 reach the Sorvex COMM entries in the dialect or with BBSVXSTMT.
bool svx_comm_selectors() { return dialect_sorvex() || uCONFIG_settings().svx_stmt; }
}  // namespace

int64_t uSTMA_input_setting(int selector) {
    switch (selector) {
    case 8: return uPRINT_wrap_column();
    case 9: return uPRINT_tab_width();
    case 11: return uSWAP_visible_level();
    case 16:
    case 17: return svx_comm_selectors() ? dialect_hooks().svx_get_comm(selector - 14) : 0;   // COMM 2 and 3
    case 18:
        if (dialect_sorvex()) return dialect_hooks().svx_field_flags();
        return uNT_input_setting(selector);
    case 21:
    case 22:
    case 23: return g.extra_values[selector - 21];
    default: return uNT_input_setting(selector);
    }
}

void uSTMA_set_input_setting(int selector, int64_t value) {
    const int32_t v = low_int(value);
    switch (selector) {
    case 8:
        if (value >= 14 && value <= 132) uPRINT_set_wrap_column(v);
        return;
    case 9:
        if (value >= 0) uPRINT_set_tab_width(v);
        return;
    case 11: uSWAP_set_level_link(v); return;   // the level END of this program returns to
    case 16:
    case 17:
        if (svx_comm_selectors()) dialect_hooks().svx_set_comm(selector - 14, v);
        return;
    case 18:
        if (dialect_sorvex()) {
            dialect_hooks().svx_set_field_flags(v);
            return;
        }
        if (uNT_input_setting_known(selector)) uNT_set_input_setting(selector, v);
        return;
    case 21:
    case 22:
    case 23: g.extra_values[selector - 21] = value; return;
    case 101:
        uNT_flush_terminal();
        if (v != 0) sm_cursor_on();
        else sm_cursor_off();
        uNT_flush_terminal();
        return;
    default:
        if (uNT_input_setting_known(selector)) uNT_set_input_setting(selector, v);
        // In the Sorvex dialect the unpend keys are COMM entries 0 and 1 as well.
        if ((selector == 4 || selector == 5) && dialect_sorvex()) dialect_hooks().svx_set_comm(selector - 4, v);
        // Service mode: the client hears of new terminator and interrupt keys.
        if (selector >= 4 && selector <= 7 && uMAIN_service_mode()) service_hooks().send_input_keys();
        return;
    }
}

int64_t uSTMA_flag(int selector) {
    switch (selector) {
    case 0:
    case 8: return g.input_flags[0] ? 1 : 0;
    case 1: return g.input_flags[1] ? 1 : 0;
    case 2: return g.input_flags[2] ? 1 : 0;
    case 3: return uPRINT_fit_check();
    case 5: return uESCOP_state().mask ? 1 : 0;
    case 7: return g.fill_merge ? 1 : 0;
    case 9: return g.lister_flag ? 1 : 0;
    case 13: return uPRINT_line_width() > 132 ? 1 : 0;
    case 100: return package_hooks().blank_fill();
    case 102: return uPRINT_redirect_mode() == 1 ? 1 : 0;
    case 103: return uPRINT_redirect_mode() == 2 ? 1 : 0;
    default: return 0;
    }
}

namespace {
void change_flag(int selector, bool on) {
    switch (selector) {
    case 0:
    case 8: g.input_flags[0] = on; return;
    case 1: g.input_flags[1] = on; return;
    case 2: g.input_flags[2] = on; return;
    case 3: uPRINT_set_fit_check(on ? 1 : 0); return;
    case 5:
        uEXCEP_set_mask(on);
        // Unmasked with an interrupt waiting: act on it now, at this line.
        if (!on && uESCOP_state().pending) uEXCEP_check_interrupt(0);
        return;
    case 7: g.fill_merge = on; return;
    case 9: g.lister_flag = on; return;
    case 13: uPRINT_set_line_width(on ? 255 : 132); return;
    case 100:
        if (!on) package_hooks().set_blank_fill(0);
        return;
    case 102: uPRINT_set_redirect_mode(on ? 1 : 0); return;
    case 103: uPRINT_set_redirect_mode(on ? 2 : 0); return;
    default: return;
    }
}
}  // namespace

void uSTMA_set_flag(int selector) { change_flag(selector, true); }
void uSTMA_clear_flag(int selector) { change_flag(selector, false); }

const std::string& uSTMA_output_device() {
    if (!g.output_device_set) {
        g.output_device_set = true;
        const char* v = uGENV_ov_getenv("BBOUTDEV");
        g.output_device = v && *v ? std::string(v) : std::string("@LPT");
        if (g.output_device.size() > kOutputDeviceMax) g.output_device.resize(kOutputDeviceMax);
    }
    return g.output_device;
}

void uSTMA_set_output_device(const std::string& name) {
    g.output_device_set = true;
    g.output_device = name.substr(0, kOutputDeviceMax);
    const size_t nul = g.output_device.find('\0');
    if (nul != std::string::npos) g.output_device.resize(nul);
}

std::string uSTMA_text(int selector, int32_t room) {
    switch (selector) {
    case 0: return user_field(room);
    case 1: return uIO_current_dir();
    case 2: return program_name_text();
    case 3: return uSTMA_output_device();
    case 6: return shown_name_text();
    case 7: {
        uint8_t sp[4] = {};
        uCRM_get_specials(sp, 4);
        return std::string(reinterpret_cast<const char*>(sp), 4);
    }
    case 20: {
        const int32_t label = R().label_id;
        if (label <= 0) return "";
        std::string t = uLSIMPLE_line_number_text(-label);
        const size_t nul = t.find('\0');
        if (nul != std::string::npos) t.resize(nul);
        return t;
    }
    case 99: {
        // The terminal's name as the session gives it in TTY; the process layer
        // names no terminal.
        const char* t = uGENV_ov_getenv("TTY");
        if (!t || !*t) t = px::ttyname(0);
        return t ? std::string(t) : std::string();
    }
    default: return "";
    }
}

void uSTMA_translate(uint8_t* data, int32_t length, const uint8_t* table, int32_t table_length) {
    if (!data || !table || table_length <= 0) return;   // no table: nothing to map to
    for (int32_t i = 0; i < length; ++i) {
        const int32_t at = data[i] < table_length ? data[i] : table_length - 1;
        data[i] = table[at];
    }
}

uint8_t uSTMA_ebcdic_to_ascii(uint8_t c) { return kEbcdicToAscii[c]; }
uint8_t uSTMA_ascii_to_ebcdic(uint8_t c) { return ascii_to_ebcdic_table()[c]; }

void uSTMA_convert(int kind, uint8_t* data, int32_t length) {
    if (!data) return;
    for (int32_t i = 0; i < length; ++i) {
        uint8_t& c = data[i];
        switch (kind) {
        case 0: c = case_of(c, true); break;
        case 1: c = uSTMA_ebcdic_to_ascii(c); break;
        case 2: c = uSTMA_ascii_to_ebcdic(c); break;
        case 3: c = case_of(c, false); break;
        case 6: c = static_cast<uint8_t>(c & 0x7f); break;
        case 7: c = static_cast<uint8_t>(c | 0x80); break;
        default: return;
        }
    }
}

bool uSTMA_match(const uint8_t* pattern, int32_t plen, const uint8_t* text, int32_t tlen) {
    if (plen < 0) plen = 0;
    if (tlen < 0) tlen = 0;
    if (const void* z = pattern ? std::memchr(pattern, 0, static_cast<size_t>(plen)) : nullptr)
        plen = static_cast<int32_t>(static_cast<const uint8_t*>(z) - pattern);
    if (const void* z = text ? std::memchr(text, 0, static_cast<size_t>(tlen)) : nullptr)
        tlen = static_cast<int32_t>(static_cast<const uint8_t*>(z) - text);
    // reach[t]: the pattern read so far can use up exactly the first t text
    // characters. One row per pattern character: time plen x tlen, no backtracking.
    std::vector<char> reach(static_cast<size_t>(tlen) + 1, 0), next(reach.size(), 0);
    reach[0] = 1;
    for (int32_t p = 0; p < plen; ++p) {
        const uint8_t c = pattern[p];
        std::fill(next.begin(), next.end(), 0);
        if (c == '+' || c == '-') {
            bool run = false;
            for (int32_t t = 0; t <= tlen; ++t) {
                if (c == '-' && t > 0 && text[t - 1] == '.') run = false;   // "-" skips no "."
                run = run || reach[t];
                next[t] = run;
            }
        } else {
            for (int32_t t = 0; t < tlen; ++t)
                if (reach[t] && (c == '*' || text[t] == c)) next[t + 1] = 1;
        }
        reach.swap(next);
    }
    return reach[tlen] != 0;
}

FieldLookup uSTMA_field_lookup(const uint8_t* table, int32_t length, int64_t index, int64_t row) {
    FieldLookup r;
    const int32_t entries = table && length > 0 ? length / 3 : 0;
    auto empty = [&](int32_t e) { return table[3 * e] == 0 && table[3 * e + 1] == 0 && table[3 * e + 2] == 0; };
    auto take = [&](int32_t e, int64_t at_row) {
        r.row = at_row;
        r.position = int64_t{3} * e + 1;
        std::memcpy(r.bytes, table + 3 * e, 3);
    };
    if (index < 0) {
        // The k-th non-empty entry of the whole table.
        const int64_t k = -index;
        int64_t seen = 0, at_row = 1;
        for (int32_t e = 0; e < entries && at_row <= 24; ++e) {
            if (empty(e)) {
                ++at_row;
                continue;
            }
            if (++seen == k) {
                take(e, at_row);
                return r;
            }
        }
        r.row = row;
        return r;
    }
    int64_t want_row = row, want = index;
    if (index > 100) {
        want_row = index / 100;
        want = index % 100;
    }
    r.row = want_row;
    int64_t at_row = 1, in_row = 0;
    for (int32_t e = 0; e < entries && at_row <= 24; ++e) {
        if (empty(e)) {
            ++at_row;
            in_row = 0;
            continue;
        }
        ++in_row;
        if (at_row == want_row && in_row == want) {
            take(e, at_row);
            return r;
        }
    }
    return r;
}

// ---- The statement ------------------------------------------------------------------

int uOP_STMA() {
    EngineRegisters& r = R();
    const int sub = uENGINE_next_byte();
    const int sel = low_int(r.a);
    switch (sub) {
    case 1: r.a = uSTMA_program_value(sel); return 0;
    case 2: uSTMA_set_program_value(sel, r.arg[2]); return 0;
    case 3: r.a = uSTMA_input_setting(sel); return 0;
    case 4: uSTMA_set_input_setting(sel, r.arg[2]); return 0;
    case 5: r.a = uSTMA_flag(sel); return 0;
    case 6: uSTMA_set_flag(sel); return 0;
    case 7: uSTMA_clear_flag(sel); return 0;
    case 8: clear_stacks(sel); return 0;
    case 9: {
        const StringOperand& s = r.sarg[2];
        uSTMA_put_output_text(2, uSTMA_text(sel, s.length));
        return 0;
    }
    case 10: {
        const std::string text = uSTMA_operand_text(r.sarg[2]);
        if (sel == 0) uCRM_set_specials(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
        else if (sel == 1) uSTMA_set_output_device(text);
        else if (sel == 98 || sel == 99) reload_definition(text, sel == 98);
        return 0;
    }
    case 11: {
        int32_t y = 0, m = 0, d = 0;
        uSTMA_day_to_date(r.a, &y, &m, &d);
        r.a = m;
        r.res[2] = d;
        r.res[3] = y;
        return 0;
    }
    case 12:
        r.a = uSTMA_date_to_day_number(low_int(r.arg[3]), low_int(r.a), low_int(r.arg[2]));
        return 0;
    case 13: {
        StringOperand& t = r.s1;
        uSTMA_translate(t.data, uENGINE_operand_content(t), r.sarg[2].data, r.sarg[2].length);
        return 0;
    }
    case 14: {
        StringOperand& s = r.sarg[2];
        uSTMA_convert(sel, s.data, uENGINE_operand_content(s));
        return 0;
    }
    case 15: r.a = uSTMA_match(r.s1.data, r.s1.length, r.sarg[2].data, r.sarg[2].length) ? 1 : 0; return 0;
    case 16: uSTMC_release_port(sel); return 0;
    case 17: r.a = uSTMC_take_port(sel); return 0;
    case 19: uEXCEP_raise_error(static_cast<BasicErrorNumber>(sel));
    case 20: channel_to_library(r.a); return 0;
    case 21: {
        const FieldLookup f = uSTMA_field_lookup(r.sarg[2].data, r.sarg[2].length, r.a, r.arg[2]);
        r.a = f.row;
        r.res[2] = f.position;
        r.res[3] = f.bytes[0];
        r.res[4] = f.bytes[1];
        r.res[5] = f.bytes[2];
        return 0;
    }
    default: return 0;
    }
}

void uSTMA_register_handlers() { uENGINE_add_handlers({ENGINE_HANDLER(STMA)}); }

void uSTMA_reset_for_tests() {
    g = StmaState{};
    uNT_reset_input_settings();
}
