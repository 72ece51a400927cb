// uJOBS: the own job slot and the job table. Allocation at start-up scans every
// slot under the job table's guard, frees the slots of dead jobs of this machine
// (with their locks and file registrations, each under its own guard taken
// inside the job table's), picks kind, slot and terminal number and writes the
// record; the owner later rewrites its own record without the guard. Calls the
// shared storage, the lock and file control tables, posixlayer's user name and
// liveness test, the variable lookup, the start-up state, its log and the
// error raise.
#include "ujobs.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bytes.h"
#include "kelm_control.h"
#include "output_sink.h"
#include "platmisc.h"
#include "platproc.h"
#include "procstate.h"
#include "pxbase.h"
#include "pxsignal.h"
#include "uconfig.h"
#include "ufctl.h"
#include "ugenv_ov.h"
#include "ulock.h"
#include "umain_log.h"
#include "usem.h"
#include "ushm.h"

namespace {

constexpr size_t kMaxDeadJobs = 100;
constexpr int kBbttysNumbers = 5;

struct JobsState {
    int32_t own_slot = -1;
    int32_t terminal = 0;
    int32_t wanted = -1;
    uint16_t kind = 0;
    bool keep_kind = false;
    int status = 0;                 // local copy (no shared storage)
    std::string user;
    std::string program = "NONE";
    JobSessionFacts facts;
    uint8_t local_live[kJobSlotSize] = {};   // live line fields without shared memory
    uint8_t* live = nullptr;        // the own record's live line fields
    // counts of the last scan
    int foreground = 0, background = 0, service = 0, gui = 0, rpq = 0, wbx = 0, further_on_device = 0;
    bool device_has_foreground = false;
};
JobsState g;

[[noreturn]] void raise_error(int n) { uEXCEP_raise_error(n); }

int32_t own_pid() { return static_cast<int32_t>(plat::process_id()); }
bool stored() {
    return uSHM_mode() == SharedStorageMode::shared_memory || uSHM_mode() == SharedStorageMode::shared_file;
}

std::string env_text(const char* name, size_t max) {
    const char* v = uGENV_ov_getenv(name);
    return v ? std::string(v).substr(0, max) : std::string();
}

// ---- the device field ----------------------------------------------------------

// "a.b.c.d" as four numbers, or false.
bool dotted(const std::string& text, uint8_t out[4]) {
    unsigned v[4];
    char tail;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &v[0], &v[1], &v[2], &v[3], &tail) != 4) return false;
    for (int i = 0; i < 4; ++i) {
        if (v[i] > 255) return false;
        out[i] = static_cast<uint8_t>(v[i]);
    }
    return true;
}

void own_device(uint8_t device[10]) {
    std::memset(device, 0, 10);
    auto text = [&](const std::string& t) { std::memcpy(device, t.data(), t.size() < 10 ? t.size() : 10); };
    uint8_t a[4];
    if (!g.facts.peer_address.empty() && dotted(g.facts.peer_address, a)) {
        const bool numbered = g.facts.gui_session && g.facts.gui_client_number >= 0;
        text((numbered ? "I" : "IP") + std::to_string(a[3]));
        if (numbered) device[5] = static_cast<uint8_t>(g.facts.gui_client_number);
        std::memcpy(device + 6, a, 4);
        return;
    }
    if (g.facts.gui_session) text("TCP");
    else if (uGENV_ov_yes("KELMNTCOMMS") && uGENV_ov_getenv("KELMNTCOMMPORT"))
        text("COM" + std::to_string(uCONFIG_atoi(uGENV_ov_getenv("KELMNTCOMMPORT"))));
    else text("REDIRECT");
}

bool same_device(const uint8_t* a, const uint8_t* b) {
    if (g.facts.gui_session) return std::memcmp(a, b, 10) == 0;
    return uSHM_field_text(reinterpret_cast<const char*>(a), 10) == uSHM_field_text(reinterpret_cast<const char*>(b), 10);
}

// The device field as the listings print it.
std::string device_text(const uint8_t* d) {
    if (d[0] == 'I') {
        char t[20];
        std::snprintf(t, sizeof t, "%u.%u.%u.%u", d[6], d[7], d[8], d[9]);
        return t;
    }
    return uSHM_field_text(reinterpret_cast<const char*>(d), 10);
}

// ---- the listing -----------------------------------------------------------------

const char* kind_label(uint16_t kind) {
    if (kind & JOBKIND_PLX) return "PLX ";
    if (kind & JOBKIND_RPQ) return "RPQ";
    if (kind & JOBKIND_WBX) return "WBX";
    if (kind & JOBKIND_FOC) return "FOC ";
    if (kind & JOBKIND_BG) return " BG ";
    if (kind & JOBKIND_FG) return " FG ";
    return "Free";
}

std::string listing(const char* title) {
    std::string out;
    char line[256];
    std::snprintf(line, sizeof line,
                  "%6d: Job Table - %s\n        slot  type   pid sys4  line  stat user       program    machine tty "
                  "            bbuser\n",
                  static_cast<int>(own_pid()), title);
    out += line;
    for (int32_t n = 1; n <= uSHM_layout().jobs; ++n) {
        JobSlot s;
        uSHM_load_job_slot(uSHM_slot_record(n), &s);
        if (s.kind == 0) continue;
        const std::string user = uSHM_field_text(s.user, sizeof s.user);
        const std::string program = uSHM_field_text(s.program, sizeof s.program);
        const std::string machine = uSHM_field_text(s.machine, sizeof s.machine);
        const std::string bbuser = uSHM_field_text(s.bbuser, sizeof s.bbuser);
        const std::string tty = device_text(s.device);
        if (s.in_use) {
            char lno[16];
            if (s.kind & JOBKIND_LIVE_LINE)
                std::snprintf(lno, sizeof lno, "%u%s", unsigned{s.line_or_position}, s.line_is_position == 1 ? "%" : "");
            else std::snprintf(lno, sizeof lno, "%u", unsigned{s.line});
            const char* stat = (s.status & JOBSTAT_KEYBOARD) ? "  KBD" : (s.status & JOBSTAT_LOCK) ? " LOCK" : "";
            std::snprintf(line, sizeof line, "         %3d  %4s %5ld %4d %5s %5s %-10s %-10s %-7s %-15s %-6s\n",
                          static_cast<int>(n), kind_label(s.kind), static_cast<long>(s.pid), int{s.terminal}, lno, stat,
                          user.c_str(), program.c_str(), machine.c_str(), tty.c_str(), bbuser.c_str());
        } else {
            std::snprintf(line, sizeof line, "        (%3d) reus %5ld %4d             %-10s %-10s %-7s %-15s %-6s\n",
                          static_cast<int>(n), static_cast<long>(s.pid), int{s.terminal}, user.c_str(), program.c_str(),
                          machine.c_str(), tty.c_str(), bbuser.c_str());
        }
        out += line;
    }
    std::snprintf(line, sizeof line, "%6d: ------ End Job Table\n", static_cast<int>(own_pid()));
    out += line;
    return out;
}

void log_line(const char* format, int a, int b = 0) {
    char line[128];
    std::snprintf(line, sizeof line, format, static_cast<int>(own_pid()), a, b);
    uMAIN_log_line(line);
}

// ---- BBTTYS ------------------------------------------------------------------------

std::string bbttys_line_name() {
    if (g.facts.gui_session) return g.facts.gui_line_name.empty() ? "Not defined" : g.facts.gui_line_name;
    if (!g.facts.peer_address.empty()) return g.facts.peer_address;
    if (uGENV_ov_yes("KELMNTCOMMS") && uGENV_ov_getenv("KELMNTCOMMPORT"))
        return "COM" + std::to_string(uCONFIG_atoi(uGENV_ov_getenv("KELMNTCOMMPORT")));
    return "";
}

bool equal_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// One BBTTYS line: the name (ended by a blank or ':') and up to five numbers.
bool parse_bbttys(const char* text, std::string* name, std::vector<int>* numbers) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    const char* s = p;
    while (*p && *p != ' ' && *p != '\t' && *p != ':' && *p != '\n' && *p != '\r') ++p;
    if (p == s) return false;
    name->assign(s, p);
    numbers->clear();
    while (*p == ' ' || *p == '\t' || *p == ':') ++p;
    while (static_cast<int>(numbers->size()) < kBbttysNumbers && std::isdigit(static_cast<unsigned char>(*p))) {
        long v = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            if (v < 100000) v = v * 10 + (*p - '0');
            ++p;
        }
        numbers->push_back(static_cast<int>(v));
        if (*p != ',') break;
        ++p;
    }
    return true;
}

}  // namespace

bool uJOBS_bbttys_device(int32_t line_number, std::string* device) {
    const char* path = uGENV_ov_getenv("BBTTYS");
    if (!path || !*path) return false;
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    char buf[512];
    bool found = false;
    while (!found && std::fgets(buf, sizeof buf, f)) {
        const char* p = buf;
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == '#') continue;
        if (*p == '-') ++p;
        std::string name;
        std::vector<int> numbers;
        if (!parse_bbttys(p, &name, &numbers) || numbers.empty() || numbers[0] != line_number) continue;
        *device = name;
        found = true;
    }
    std::fclose(f);
    return found;
}

namespace {

void bbttys_warning(const std::string& text, ShmGuard& guard) {
    if (!uMAIN_no_terminal()) {
        sink_write_crlf("\a\a");
        sink_write_crlf(text.c_str());
        sink_flush();
        px::sleep(3);
    }
    if (uCONFIG_is_Y("BBTTYSLIMIT")) {
        guard.give(false);
        uMAIN_exit(0);
    }
}

// The wanted slot from the BBTTYS file: the first number of the line of this
// session that no live slot has as its terminal number; -1 when none.
int32_t bbttys_wanted(const char* path, const std::vector<int16_t>& live_terminals, ShmGuard& guard) {
    const std::string line_name = bbttys_line_name();
    FILE* f = std::fopen(path, "r");
    bool found = false;
    int32_t wanted = -1;
    if (f) {
        char buf[512];
        while (!found && std::fgets(buf, sizeof buf, f)) {
            std::string name;
            std::vector<int> numbers;
            if (!parse_bbttys(buf, &name, &numbers) || !equal_ignoring_case(name, line_name)) continue;
            found = true;
            for (int n : numbers) {
                bool used = false;
                for (int16_t t : live_terminals) used = used || t == n;
                if (!used) {
                    wanted = n;
                    break;
                }
            }
        }
        std::fclose(f);
    }
    if (!found) bbttys_warning("WARNING : Terminal line (" + line_name + ") not found in BBTTYS.", guard);
    else if (wanted < 0) bbttys_warning("WARNING : No more free job slots for Terminal Line (" + line_name + ")", guard);
    return wanted;
}

// ---- dead jobs -----------------------------------------------------------------------

bool made_here(const JobSlot& s) {
    const char* machine = uGENV_ov_getenv("BBMACHINE");
    if (machine) return std::string(machine).substr(0, 9) == uSHM_field_text(s.machine, sizeof s.machine);
    return uSHM_mode() == SharedStorageMode::shared_memory;
}

void clear_dead_jobs(const std::vector<int32_t>& dead) {
    log_line("%6d: There are %d dead job(s) to be cleaned up\n", static_cast<int>(dead.size()));
    uJOBS_log_table("before clearing dead job(s)\n");
    for (int32_t n : dead) {
        log_line("%6d: Clearing job in Slot %d\n", n);
        uint8_t rec[kJobSlotSize];
        std::memcpy(rec, uSHM_slot_record(n), kJobSlotSize);
        store_le16(rec + JOB_IN_USE, 0);
        store_le32(rec + JOB_PID, 0);
        uSHM_write_slot(n, rec);
    }
    uLOCK_remove_jobs(dead);
    if (!(g.facts.os_exclusion || uSHM_mode() == SharedStorageMode::shared_file)) uFCTL_remove_jobs(dead);
    uJOBS_log_table("after clearing dead job(s)\n");
}

// ---- own record ----------------------------------------------------------------------

// Reads the own record, lets `change` edit it, writes it back (no guard: only
// the owner writes these fields).
template <class F>
void change_own(F change) {
    if (!stored() || g.own_slot < 1) return;
    JobSlot s;
    uSHM_load_job_slot(uSHM_slot_record(g.own_slot), &s);
    change(s);
    uint8_t rec[kJobSlotSize];
    uSHM_store_job_slot(s, rec);
    uSHM_write_slot(g.own_slot, rec);
}

}  // namespace

void uJOBS_set_session_facts(const JobSessionFacts& facts) { g.facts = facts; }

int32_t uDoSetJob() {
    uint8_t device[10];
    own_device(device);
    g.foreground = g.background = g.service = g.gui = g.rpq = g.wbx = g.further_on_device = 0;
    g.device_has_foreground = false;
    const SharedLayout& layout = uSHM_layout();
    const int32_t J = layout.jobs;

    ShmGuard guard(SEM_JOBS);
    auto fail = [&](int n) {
        guard.give(false);
        raise_error(n);
    };
    uJOBS_log_table("before inserting job");

    // Scan: dead jobs of this machine, counts, the terminal numbers in use.
    std::vector<int32_t> dead;
    std::vector<int16_t> live_terminals;
    std::vector<bool> free_slot(static_cast<size_t>(J) + 1, false);
    for (int32_t n = 1; n <= J; ++n) {
        JobSlot s;
        uSHM_load_job_slot(uSHM_slot_record(n), &s);
        if (!s.in_use) {
            free_slot[static_cast<size_t>(n)] = true;
            continue;
        }
        if (stored() && made_here(s) && uSEM_process_dead(s.pid) && dead.size() < kMaxDeadJobs) {
            log_line("%6d: Job in Slot %d seems to be dead\n", n);
            dead.push_back(n);
            free_slot[static_cast<size_t>(n)] = true;
            continue;
        }
        live_terminals.push_back(s.terminal);
        if (s.kind & JOBKIND_GUI) ++g.gui;
        if (s.kind & JOBKIND_FG) ++g.foreground;
        if (s.kind & JOBKIND_RPQ) ++g.rpq;
        if (s.kind & JOBKIND_WBX) ++g.wbx;
        if (s.kind & (JOBKIND_BG | JOBKIND_FOC)) ++g.background;
        if (same_device(s.device, device)) {
            if (s.kind & JOBKIND_FOC) ++g.further_on_device;
            else g.device_has_foreground = true;
        }
    }
    if (!dead.empty()) clear_dead_jobs(dead);

    // The wanted slot.
    int32_t wanted = -1;
    if (const char* t = uGENV_ov_getenv("BBTTYNO")) {
        const int32_t n = uCONFIG_atoi(t);
        if (n >= 0) wanted = n;
    }
    if (wanted < 0) {
        if (const char* path = uGENV_ov_getenv("BBTTYS")) wanted = bbttys_wanted(path, live_terminals, guard);
    }

    // Kind.
    const int16_t override_number = uMAIN_terminal_override();
    const bool has_terminal = uMAIN_terminal_number() >= 0 || override_number >= 0;
    uint16_t kind;
    if (g.device_has_foreground && g.further_on_device < 4) kind = JOBKIND_FOC;
    else kind = has_terminal ? JOBKIND_FG : JOBKIND_BG;
    if (g.facts.gui_session) kind |= JOBKIND_GUI;
    if (uMAIN_service_mode()) kind |= JOBKIND_SERVICE;
    kind |= JOBKIND_LIVE_LINE;
    if (g.facts.current_session > 0) kind = JOBKIND_FOC | JOBKIND_LIVE_LINE;

    // Slot.
    auto is_free = [&](int32_t n) { return n >= 1 && n <= J && free_slot[static_cast<size_t>(n)]; };
    int32_t slot = -1;
    const int split = uSHM_split();
    if (split > 0) {
        if ((kind & JOBKIND_BG) || wanted < 0) {
            for (int32_t n = J; n > split && slot < 0; --n)
                if (is_free(n)) slot = n;
        } else if (wanted <= J) {
            if (!is_free(wanted)) fail(ERR_9180_JOB_SLOT_IN_USE);
            slot = wanted;
        }
    } else {
        for (int32_t n = 1; n <= J && slot < 0; ++n)
            if (is_free(n)) slot = n;
    }
    if (slot < 0) {
        log_line("%6d: *** ERROR - OUT OF JOB SLOTS\n", 0);
        fail(ERR_9129_NO_JOB_SLOT);
    }
    if (override_number > 0) {
        if (override_number > J) fail(ERR_9181_JOB_SLOT_TOO_LARGE);
        if (!is_free(override_number)) fail(ERR_9180_JOB_SLOT_IN_USE);
        slot = override_number;
    } else if (override_number == -2 && wanted >= 0) {
        if (wanted > J) fail(ERR_9181_JOB_SLOT_TOO_LARGE);
        if (!is_free(wanted)) fail(ERR_9180_JOB_SLOT_IN_USE);
        slot = wanted;
    }

    // Terminal number.
    int32_t terminal = -1;
    if (has_terminal) {
        terminal = wanted >= 0 ? wanted : slot;
        if (!uCONFIG_is_Y("BBDUPSYS4"))
            for (int16_t t : live_terminals)
                if (t == terminal) fail(ERR_9178_TERMINAL_IN_USE);
    }

    // The record.
    log_line("%6d: Job allocated to Slot %d\n", slot);
    JobSlot s;
    s.pid = own_pid();
    s.start_stamp = static_cast<uint32_t>(plat::process_start_stamp(own_pid()));
    s.in_use = 1;
    s.kind = kind;
    s.terminal = static_cast<int16_t>(terminal);
    g.user = px::cuserid(nullptr);
    uSHM_set_field(s.user, sizeof s.user, g.user);
    uSHM_set_field(s.program, sizeof s.program, "NONE");
    std::memcpy(s.device, device, sizeof s.device);
    const std::string machine = env_text("BBMACHINE", 9);
    uSHM_set_field(s.machine, sizeof s.machine, machine.empty() ? "NONE" : machine);
    uSHM_set_field(s.bbuser, sizeof s.bbuser, env_text("BBUSER", 9));
    uint8_t rec[kJobSlotSize];
    uSHM_store_job_slot(s, rec);
    uSHM_write_slot(slot, rec);
    uint8_t* in_segment = uSHM_slot_in_segment(slot);
    g.live = in_segment ? in_segment : g.local_live;
    g.kind = kind;
    g.wanted = wanted;
    g.terminal = terminal;
    uJOBS_log_table("after inserting job");
    guard.give(true);
    if (has_terminal) uMAIN_set_terminal_number(terminal);
    return slot;
}

void uSETjob() {
    g.own_slot = uDoSetJob();
    uLOCK_set_owner(g.own_slot, own_pid());
    if (!(g.facts.os_exclusion || uSHM_mode() == SharedStorageMode::shared_file)) uFCTL_clear_job(g.own_slot);
}

int32_t uJOBS_own_slot() { return g.own_slot < 0 ? 0 : g.own_slot; }
int32_t uJOBS_slot_count() { return uSHM_layout().jobs; }

void uJOBS_remove_own_job() {
    if (g.own_slot < 1 || uSHM_mode() == SharedStorageMode::detached) {
        g.own_slot = -1;
        return;
    }
    ShmGuard guard(SEM_JOBS);
    uJOBS_log_table("before removing job");
    if (stored()) {
        uint8_t rec[kJobSlotSize];
        std::memcpy(rec, uSHM_slot_record(g.own_slot), kJobSlotSize);
        store_le16(rec + JOB_IN_USE, 0);
        uSHM_write_slot(g.own_slot, rec);
    }
    uJOBS_log_table("after removing job");
    guard.give(true);
    g.own_slot = -1;
    g.live = nullptr;
}

void uJOBS_set_program_name(const std::string& name) {
    g.program = name.substr(0, 14);
    change_own([&](JobSlot& s) { uSHM_set_field(s.program, sizeof s.program, name.substr(0, 14)); });
}

void uJOBS_set_shlib_entry_name(const uint8_t* packed14) {
    const char* v = uGENV_ov_getenv("BBSHLIBTRACE");
    if (!v || !(std::strcmp(v, "Y") == 0 || std::strcmp(v, "y") == 0)) return;
    change_own([&](JobSlot& s) { std::memcpy(s.shlib_name, packed14, sizeof s.shlib_name); });
}

void uJOBS_clear_shlib_entry_name() {
    const char* v = uGENV_ov_getenv("BBSHLIBTRACE");
    if (!v || !(std::strcmp(v, "Y") == 0 || std::strcmp(v, "y") == 0)) return;
    change_own([](JobSlot& s) { std::memset(s.shlib_name, 0, sizeof s.shlib_name); });
}

void uJOBS_set_bbuser(const std::string& text) {
    change_own([&](JobSlot& s) { uSHM_set_field(s.bbuser, sizeof s.bbuser, text.substr(0, 9)); });
}

const std::string& uJOBS_user_name() { return g.user; }

// A 16-bit field of the live record, written only when it changes: the engine
// calls this at every new line, and the record is shared memory others read.
static void set_live16(uint8_t* at, uint16_t v) {
    if (load_le16(at) != v) store_le16(at, v);
}

void uJOBS_update_line(int32_t line_number, int32_t position) {
    uint8_t* r = g.live;
    if (!r) return;
    set_live16(r + JOB_LINE, static_cast<uint16_t>(line_number));
    if (line_number > 0) {
        set_live16(r + JOB_LINE_IS_POSITION, 0);
        set_live16(r + JOB_LINE_OR_POSITION, static_cast<uint16_t>(line_number));
    } else {
        set_live16(r + JOB_LINE_IS_POSITION, 1);
        set_live16(r + JOB_LINE_OR_POSITION, static_cast<uint16_t>(position));
    }
}

bool uJOBS_has_record() { return g.live != nullptr; }

int32_t uJOBS_current_line() { return g.live ? load_le16(g.live + JOB_LINE) : 0; }
const std::string& uJOBS_program_name() { return g.program; }

int32_t uJOBS_read_slot(int32_t n, int* status) {
    if (n < 1 || n > uSHM_layout().jobs) return -70;
    JobSlot s;
    uSHM_load_job_slot(uSHM_slot_record(n), &s);
    if (!s.in_use) return -51;
    if (status) *status = s.status;
    return s.pid;
}

int32_t uJOBS_read_live_slot(int32_t n) {
    if (n < 1 || n > uSHM_layout().jobs) return -70;
    JobSlot s;
    uSHM_load_job_slot(uSHM_slot_record(n), &s);
    if (!s.in_use || s.pid <= 0) return -51;
    if (s.pid == own_pid()) return s.pid;
    // A slot whose process is gone, or whose process id now belongs to a later
    // process (another start stamp), holds no live job.
    if (px::posix_process_has_signal_event(s.pid) != 1) return -51;
    const uint32_t now = static_cast<uint32_t>(plat::process_start_stamp(s.pid));
    if (s.start_stamp != 0 && now != 0 && now != s.start_stamp) return -51;
    return s.pid;
}

bool uJOBS_pid_has_live_slot(int32_t pid) {
    if (pid <= 0) return false;
    const int32_t J = static_cast<int32_t>(uSHM_layout().jobs);
    for (int32_t n = 1; n <= J; ++n) {
        JobSlot s;
        uSHM_load_job_slot(uSHM_slot_record(n), &s);
        // The whole process id, and the process the one that took the slot.
        if (s.in_use && s.pid == pid) return uJOBS_read_live_slot(n) == pid;
    }
    return false;
}

bool uJOBS_slot_code_valid(int32_t code) { return code != -70 && code != -51; }

int32_t uJOBS_slot_pid(int32_t n) {
    if (n < 1 || n > uSHM_layout().jobs) return 1;
    JobSlot s;
    uSHM_load_job_slot(uSHM_slot_record(n), &s);
    return s.in_use ? s.pid : 0;
}

std::string uJOBS_slot_user(int32_t n) {
    if (n < 1 || n > uSHM_layout().jobs) return "";
    JobSlot s;
    uSHM_load_job_slot(uSHM_slot_record(n), &s);
    return s.in_use ? uSHM_field_text(s.user, sizeof s.user) : "";
}

int uJOBS_own_status() {
    if (!stored() || g.own_slot < 1) return g.status & 0xff;
    return load_le16(uSHM_slot_record(g.own_slot) + JOB_STATUS) & 0xff;
}

void uJOBS_set_status_bits(bool set, int bits) {
    if (set) g.status |= bits;
    else g.status &= ~bits;
    if (uint8_t* r = uSHM_slot_in_segment(g.own_slot); r && g.own_slot >= 1) {
        // In shared memory the owner changes the one word in place.
        const uint16_t v = load_le16(r + JOB_STATUS);
        store_le16(r + JOB_STATUS, static_cast<uint16_t>(set ? (v | bits) : (v & ~bits)));
        return;
    }
    change_own([&](JobSlot& s) {
        s.status = static_cast<uint16_t>(set ? (s.status | bits) : (s.status & ~bits));
    });
}

void uJOBS_set_kind(int32_t slot, uint16_t kind) {
    if (slot == g.own_slot) g.kind = kind;
    if (!stored() || slot < 1 || slot > uSHM_layout().jobs) return;
    uint8_t rec[kJobSlotSize];
    std::memcpy(rec, uSHM_slot_record(slot), kJobSlotSize);
    store_le16(rec + JOB_KIND, kind);
    uSHM_write_slot(slot, rec);
}

uint16_t uJOBS_own_kind() { return g.kind; }

void uJOBS_count_jobs(int* foreground, int* background) {
    int fg = 0, bg = 0;
    for (int32_t n = 1; n <= uSHM_layout().jobs; ++n) {
        JobSlot s;
        uSHM_load_job_slot(uSHM_slot_record(n), &s);
        if (!s.in_use) continue;
        if (s.kind & (JOBKIND_BG | JOBKIND_FOC)) ++bg;
        else ++fg;
    }
    if (foreground) *foreground = fg;
    if (background) *background = bg;
}

void uJOBS_become_foreground(int32_t terminal_number) {
    g.terminal = terminal_number;
    uint8_t device[10];
    own_device(device);
    g.kind = static_cast<uint16_t>((g.kind & ~(JOBKIND_BG | JOBKIND_FOC)) | JOBKIND_FG);
    change_own([&](JobSlot& s) {
        std::memcpy(s.device, device, sizeof s.device);
        s.terminal = static_cast<int16_t>(terminal_number);
        s.kind = g.kind;
    });
}

void uJOBS_become_background() {
    g.terminal = -1;
    g.kind = static_cast<uint16_t>((g.kind & ~JOBKIND_FG) | JOBKIND_BG);
    change_own([&](JobSlot& s) {
        uSHM_set_field(reinterpret_cast<char*>(s.device), sizeof s.device, "REDIRECT");
        s.terminal = -1;
        s.kind = g.kind;
    });
}

void uJOBS_mark_service() {
    if (g.keep_kind) return;
    g.keep_kind = true;
    g.kind = static_cast<uint16_t>((g.kind & 0xFFF0) | JOBKIND_PLX);
    change_own([&](JobSlot& s) { s.kind = g.kind; });
}

void uJOBS_keep_kind() { g.keep_kind = true; }

void uJOBS_log_table(const char* title) {
    const std::string& log = uCONFIG_settings().consolidated_log;
    if (log.empty() || log.size() >= 256 || uSHM_mode() == SharedStorageMode::detached) return;
    const std::string text = listing(title);
    uMAIN_log_line(text.c_str());
}

std::string uJOBS_device_text(const uint8_t* device10) { return device_text(device10); }

void uJOBS_reset_for_tests() { g = JobsState{}; }
