// The source debugger's statements (module uDBG): the handler of extended
// opcode 423 and its sub-operations, line references, the studio's break and
// watch requests, the count of open channels, the line texts and the
// instruction trace given to the engine. Calls the stop state (ovfixes,
// udbg_engine), the reports, the lister, the p-code dump, the line store, the
// name tables, the variable block, the studio link, the terminal and the
// runtime's own help.
#include "udbg.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debug_hooks.h"
#include "drask.h"
#include "engine.h"
#include "kelm_control.h"
#include "lbl.h"
#include "opcodes.h"
#include "ovfixes.h"
#include "pcg.h"
#include "remstuesc.h"
#include "session_services.h"
#include "ublk.h"
#include "uconfig.h"
#include "udbg_engine.h"
#include "udbg_parts.h"
#include "u64inc.h"
#include "uengine.h"
#include "ugenv_ov.h"
#include "uio.h"
#include "ulist.h"
#include "ulsimple.h"
#include "ustmeipc.h"
#include "unewhelp_show.h"
#include "unst.h"
#include "untinput.h"
#include "usmfp.h"
#include "usvld.h"
#include "utabinter.h"

namespace {

bool physical_line_mode() { return uCONFIG_settings().new_list; }

void say(const std::string& text) { udbg_say(text); }

// A report on the terminal; an answer of N at "MORE" ends it quietly.
template <typename Report>
void terminal_report(Report report) {
    DbgOutput out;
    try {
        report(out);
    } catch (const DbgReportEnded&) {
    }
    out.flush();
}

int32_t program_line_current() {
    const int32_t current = uLSIMPLE_current_line();
    return current > 0 && uLSIMPLE_line_code(current) >= 0 ? current : -1;
}

// The entry of a 4-byte reference in the index form: an index, or minus a line number.
int32_t entry_of_ref(int32_t ref) {
    if (ref < 0) return uLSIMPLE_find_line(-ref);
    if (ref == 0 || ref > uLSIMPLE_last_index()) return -1;
    return uLSIMPLE_line_code(ref) >= 0 ? ref : -1;
}

void dbg_break() {
    const int32_t ref = uENGINE_next_line_ref();
    if (physical_line_mode()) {
        say("$B not supported in physical line mode.\nUse $DEBUG to set a break point.\n");
        return;
    }
    if (ref == 0) {
        ovfixes_set_stop_line(-1);
    } else {
        const int32_t index = entry_of_ref(ref);
        if (index < 0) {
            say("No line number found.\n");
            return;
        }
        ovfixes_set_stop_line(index);
    }
    uDBG_update_hooks();
}

void dbg_step() {
    const int count = uENGINE_next_byte();
    if (program_line_current() < 0) {
        say("Must set break point and RUN first.\n");
        return;
    }
    ovfixes_set_steps(count);
    uDBG_update_hooks();
    uOP_CON();
}

void dbg_trace() {
    const int level = uENGINE_next_byte();
    if (level > 2) ovfixes_check_debug_allowed();
    uDBG_set_trace_level(level);
}

void dbg_hex() {
    const int base = uENGINE_next_byte();
    udbg_check_protected();
    udbg_set_dump_base(base);
    int32_t length = 0;
    const uint8_t* data = uENGINE_string1(&length);
    // The operand's bytes may move while the report pauses: a copy is dumped.
    const std::string bytes(reinterpret_cast<const char*>(data), data && length > 0 ? static_cast<size_t>(length) : 0);
    terminal_report([&](DbgOutput& out) {
        udbg_dump(out, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()),
                  udbg_dump_base());
    });
}

void dbg_where() {
    const int32_t current = program_line_current();
    if (current < 0) {
        say("\nImmediate Mode.\n");
        return;
    }
    say("\nAt line " + uESCOP_line_label(current) + " in Program " + session_services().program_name() + "\n");
}

void dbg_toggle(bool ikey) {
    if (ikey) say(uDBG_toggle_on_ikey() ? "\nON IKEY now suppressed.\n" : "\nON IKEY now active.\n");
    else say(uDBG_toggle_on_err() ? "\nON ERR now suppressed.\n" : "\nON ERR now active.\n");
}

void dbg_common() {
    udbg_check_protected();
    const uint8_t* block = uBLK_common();
    const int32_t size = uBLK_common_size();
    if (!block || size <= 0) return;
    const std::string bytes(reinterpret_cast<const char*>(block), static_cast<size_t>(size));
    terminal_report([&](DbgOutput& out) {
        udbg_dump(out, reinterpret_cast<const uint8_t*>(bytes.data()), size, udbg_dump_base());
    });
}

void dbg_newlist() {
    const bool on = !physical_line_mode();
    uGENV_ov_setenv(on ? "BBNEWLIST=Y" : "BBNEWLIST=N", 0);
    uCONFIG_read_newlist();
    ulist_read_newlist();
}

void dbg_size() {
    uTabInter_report(nullptr);
    if (!uGENV_ov_getenv("BBREPREORGS")) udbg_memory_summary();
}

}  // namespace

// ---- The statement -------------------------------------------------------------------

int uOP_DEBUG_GROUP() {
    const int sub = uENGINE_next_byte();
    switch (sub) {
        case DBG_VAR:
            udbg_check_protected();
            terminal_report(udbg_variable_listing);
            break;
        case DBG_HEX: dbg_hex(); break;
        case DBG_UNI:
            ovfixes_check_debug_allowed();
            ulist_list_range(nullptr, true);
            break;
        case DBG_FILE: terminal_report(udbg_channel_listing); break;
        case DBG_TRACE: dbg_trace(); break;
        case DBG_BREAK: dbg_break(); break;
        case DBG_STEP: dbg_step(); break;
        case DBG_STACK: terminal_report(udbg_stack_report); break;
        case DBG_SIZE: dbg_size(); break;
        case DBG_WHERE: dbg_where(); break;
        case DBG_PD:
            udbg_check_protected();
            terminal_report(udbg_full_report);
            break;
        case DBG_ON:
            // Debugging at the keyboard: unkeyed programs may then be listed.
            ovfixes_set_debug_access(true);
            uDBG_set_debug_active(true);
            break;
        case DBG_DUMP:
            udbg_check_protected();
            udbg_write_dump_file();
            break;
        case DBG_IK: dbg_toggle(true); break;
        case DBG_ERR: dbg_toggle(false); break;
        case DBG_COMMON: dbg_common(); break;
        case DBG_HELP: uNEWHELP_show_system_help(); break;
        case DBG_MSG: {
            const int queue = uENGINE_next_byte();
            terminal_report([&](DbgOutput& out) { out.put(uSTMEipc_queue_report(queue)); });
            break;
        }
        case DBG_QID: terminal_report([](DbgOutput& out) { out.put(uSTMEipc_list_ports()); }); break;
        case DBG_STATUS32:
            udbg_check_protected();
            udbg_status_screen();
            break;
        case DBG_NEWLIST: dbg_newlist(); break;
        default: uEXCEP_raise_error(ERR_9141_PROGRAM_DAMAGED);
    }
    return 0;
}

void uDBG_register_handlers() { uENGINE_add_handlers({ENGINE_HANDLER(DEBUG_GROUP)}); }

std::string uDBG_line_text(int32_t index) {
    std::string text;
    int32_t at = index;
    if (index <= 0 || uSMfp_line_text(0, &at, text, false) <= 0) return std::string();
    return text;
}

void uDBG_instruction_trace() {
    const uint8_t* pos = uENGINE_regs.cp;
    const uint8_t* start = uENGINE_line_start();
    if (!pos) return;
    if (!start || start > pos || pos - start > PCODE_CODE_MAX) start = pos;
    int length = 0;
    // The dump line holds the name and operands joined by " , " ("%-22.20s");
    // the trace shows the first four bytes, then that text, then A and B.
    const std::string dump = pcg_dump_line(start, pos, pos + PCODE_CODE_MAX, true, &length);
    std::string name = dump.size() > 7 ? dump.substr(7, 22) : std::string();
    while (!name.empty() && name.back() == ' ') name.pop_back();
    char line[200];
    std::string bytes;
    for (int i = 0; i < 4; ++i) {
        std::snprintf(line, sizeof line, " %02x ", pos[i]);
        bytes += line;
    }
    const uint64_t a = static_cast<uint64_t>(uENGINE_regs.a), b = static_cast<uint64_t>(uENGINE_regs.b);
    std::snprintf(line, sizeof line, "%s %-20s %08x %08x   %08x %08x\n", bytes.c_str(), name.c_str(),
                  static_cast<unsigned>(a >> 32), static_cast<unsigned>(a), static_cast<unsigned>(b >> 32),
                  static_cast<unsigned>(b));
    DRASK_write(line);
    uNT_flush_terminal();
}

void uDBG_install_hooks() {
    debug_hooks_install({uDBG_line_text, uDBG_instruction_trace, RemStuEsc_receive_command, RemStuEsc_notify_state,
                         RemStuEsc_notify_seven, RemStuEsc_notify_line, RemStuEsc_notify_break,
                         RemStuEsc_notify_program_cleared, RemStuEsc_send_listing, RemStuEsc_line_ordinal});
    PoolUsageCounters counters;
    counters.channels_open = uDBG_count_open_channels;
    uTabInter_set_usage_counters(counters);
}

// ---- Line references -----------------------------------------------------------------

int32_t uDBG_parse_line_ref(const std::string& given) {
    std::string text = given;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    size_t lead = text.find_first_not_of(' ');
    text = lead == std::string::npos ? std::string() : text.substr(lead);
    int32_t index = -1;
    if (!text.empty() && text[0] == '@') {
        const int id = lbl_find(text.c_str() + 1);
        if (id > 0) index = uLSIMPLE_find_line(-id);
        if (index < 0 && id > 0) {
            for (int32_t i = uLSIMPLE_first_line(); i >= 0; i = uLSIMPLE_next_line(i))
                if ((uLSIMPLE_flags(i) & LINE_LABEL) && uLSIMPLE_line_number(i) == id) {
                    index = i;
                    break;
                }
        }
    } else if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
        char* end = nullptr;
        const long n = std::strtol(text.c_str(), &end, 10);
        if (end && *end == '.' && std::isdigit(static_cast<unsigned char>(end[1]))) {
            char* end2 = nullptr;
            const long m = std::strtol(end + 1, &end2, 10);
            // Statement 1 is the line itself, statement 2 its first continuation.
            if (end2 && *end2 == 0 && n > 0 && n <= LINE_MAX_NUMBER && m > 0 && m < 1000000)
                index = m == 1 ? uLSIMPLE_find_line(static_cast<int32_t>(n))
                               : uLSIMPLE_nth_statement(static_cast<int32_t>(n), static_cast<int32_t>(m - 1));
        } else if (end && *end == 0 && n > 0 && n <= LINE_MAX_NUMBER) {
            index = physical_line_mode() ? uLSIMPLE_nth_line(static_cast<int32_t>(n))
                                         : uLSIMPLE_find_line(static_cast<int32_t>(n));
        }
    }
    if (index <= 0 || uLSIMPLE_line_code(index) < 0) {
        say("No such line.\n");
        return -1;
    }
    return index;
}

// ---- The studio's requests -----------------------------------------------------------

void uDBG_toggle_break(const std::string& line_text) {
    const int32_t index = uDBG_parse_line_ref(line_text);
    if (index < 0) return;
    if (uLSIMPLE_is_marked(index)) {
        uLSIMPLE_unmark_line(index);
        udbg_notify_break_removed(index);
    } else {
        uLSIMPLE_mark_line(index);
        udbg_notify_break_added(index);
    }
    uDBG_update_hooks();
}

int uDBG_add_watch(const std::string& condition, int* entry) {
    if (entry) *entry = -1;
    std::string name = condition, value;
    const size_t eq = condition.find('=');
    if (eq != std::string::npos) {
        name = condition.substr(0, eq);
        value = condition.substr(eq + 1);
    }
    auto trim = [](std::string s) {
        while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r')) s.pop_back();
        const size_t b = s.find_first_not_of(' ');
        return b == std::string::npos ? std::string() : s.substr(b);
    };
    name = trim(name);
    value = trim(value);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name.size() > 12) name.resize(12);
    const int variable = name.empty() ? -1 : uNST_find(name.c_str());
    if (variable < 0 || uNST_element_count(variable) > 0) return 1;
    WatchEntry w;
    w.variable = variable;
    if (!value.empty()) {
        const bool negative = value[0] == '-';
        NumericValue v = 0;
        u64inC_from_text(value.c_str() + (negative ? 1 : 0), &v, 0);
        w.has_value = 1;
        w.value = negative ? -v : v;
    }
    int slot = -1;
    for (int i = 0; i < OVFIXES_WATCH_ENTRIES && slot < 0; ++i)
        if (ovfixes_watch_entry(i).variable == variable) slot = i;
    for (int i = 0; i < OVFIXES_WATCH_ENTRIES && slot < 0; ++i)
        if (ovfixes_watch_entry(i).variable < 0) slot = i;
    if (slot < 0) return 2;
    ovfixes_watch_entry(slot) = w;
    if (entry) *entry = slot;
    uDBG_update_hooks();
    return 0;
}

int uDBG_delete_watch(int index) {
    if (index < 0 || index >= OVFIXES_WATCH_ENTRIES) return 1;
    if (ovfixes_watch_entry(index).variable < 0) {
        for (int i = 0; i < OVFIXES_WATCH_ENTRIES; ++i) ovfixes_watch_entry(i) = WatchEntry{};
    } else {
        ovfixes_watch_entry(index) = WatchEntry{};
    }
    uDBG_update_hooks();
    return 0;
}

void uDBG_stop() {
    uLSIMPLE_unmark_all();
    ovfixes_set_stop_line(-1);
    ovfixes_set_steps(0);
    udbg_notify_break_removed(-1);
    uDBG_update_hooks();
}

int uDBG_count_open_channels() {
    int open = 0;
    const int count = uIO_channel_count();
    // Kind 0 is also the mode of a file open for reading and writing: a
    // channel is open while it has its descriptor.
    for (int ch = 0; ch < count; ++ch)
        if (ch == CHANNEL_TERMINAL || uIO_channel_open(ch)) ++open;
    return open;
}
