// uBUILTIN's functions on the shared runtime tables: SIGNAL (only to a job of
// the same user and process owner), JOBCOUNT, INQUIRE "users", "tables"
// (jobs, locks, files; big-endian records read under the table's guard) and
// "tdf" (an entry of the loaded terminal definition, never a file), and the
// shared data block (SHMREAD, SHMWRITE, SHMSIZE; the write under the jobs
// guard so that two writers do not interleave). Calls the argument interface,
// the job, lock and file control tables, the shared storage, the terminal
// definition reader and posixlayer.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "bytes.h"
#include "pxsignal.h"
#include "tdf.h"
#include "ubuiltin.h"
#include "ucallnew.h"
#include "uexcep.h"
#include "ujobs.h"
#include "ushm.h"
#include "ushm_layout.h"

namespace {

constexpr int kJobRecord = 94;
constexpr int kLockRecord = 28;
constexpr int kLockRecordLarge = 36;
constexpr int kUserRecord = 64;
constexpr int kFileJobsMax = 1024;
constexpr int kTerminalEntryMax = 500;
constexpr int kRuntimeKill = 50;   // signal 9 travels as the runtime's own 50

// Output bytes cut to a capacity; whether anything was left out.
struct Output {
    std::vector<uint8_t> bytes;
    size_t capacity;
    bool cut = false;
    // Appends a whole record, or marks the output cut when it does not fit.
    bool add(const std::vector<uint8_t>& record) {
        if (bytes.size() + record.size() > capacity) {
            cut = true;
            return false;
        }
        bytes.insert(bytes.end(), record.begin(), record.end());
        return true;
    }
};

// A table's answer: the slot count and the records written, then the records.
int finish_table(Output& out, const Output& body, uint16_t slots, uint16_t written) {
    std::vector<uint8_t> head(4);
    store_be16(head.data(), slots);
    store_be16(head.data() + 2, written);
    out.add(head);
    out.add(body.bytes);
    out.cut = out.cut || body.cut;
    return 0;
}

void put_text(std::vector<uint8_t>& r, size_t at, const char* text, size_t n) {
    std::memcpy(r.data() + at, text, strnlen(text, n));
}

bool same_owner(int32_t pid) {
    if (::geteuid() == 0) return true;
    struct stat st {};
    const std::string proc = "/proc/" + std::to_string(pid);
    return ::stat(proc.c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

void set_status_if_given(int i, int status) {
    if (uCALLnew_arg_count() >= i) uCALLnew_set_number(i, status);
}

// ---- Tables -------------------------------------------------------------------------------

std::vector<uint8_t> job_record(const JobSlot& s) {
    std::vector<uint8_t> r(kJobRecord, 0);
    store_be32(r.data(), static_cast<uint32_t>(s.pid));
    store_be16(r.data() + 4, static_cast<uint16_t>(s.kind & ~0x80u));
    put_text(r, 6, s.user, sizeof s.user);
    put_text(r, 22, s.program, sizeof s.program);
    std::memcpy(r.data() + 38, s.device, sizeof s.device);
    store_be16(r.data() + 48, static_cast<uint16_t>(s.terminal));
    store_be16(r.data() + 52, s.line);
    put_text(r, 54, s.bbuser, sizeof s.bbuser);
    put_text(r, 64, s.machine, sizeof s.machine);
    store_be32(r.data() + 74, s.status);
    if (s.kind & 0x80u) store_be16(r.data() + 78, s.line_or_position);
    std::memcpy(r.data() + 80, s.shlib_name, sizeof s.shlib_name);
    return r;
}

int jobs_table(Output& out) {
    ShmGuard guard(SEM_JOBS);
    const uint32_t jobs = uSHM_layout().jobs;
    std::vector<uint8_t> records;
    uint16_t written = 0;
    Output body{{}, out.capacity >= 4 ? out.capacity - 4 : 0};
    for (uint32_t n = 1; n <= jobs; ++n) {
        JobSlot s;
        uSHM_load_job_slot(uSHM_slot_record(static_cast<int32_t>(n)), &s);
        if (!s.in_use) continue;
        if (!body.add(job_record(s))) break;
        ++written;
    }
    return finish_table(out, body, static_cast<uint16_t>(jobs), written);
}

int locks_table(Output& out) {
    ShmGuard guard(SEM_LOCKS);
    const SharedLayout& l = uSHM_layout();
    uint8_t* area = uSHM_lock_area();
    Output body{{}, out.capacity >= 4 ? out.capacity - 4 : 0};
    uint16_t written = 0;
    const uint32_t total = l.locks * l.lock_tables();
    bool full = false;
    for (uint32_t table = 0; area && table < l.lock_tables() && !full; ++table)
        for (uint32_t i = 0; i < l.locks && !full; ++i) {
            LockSlot s;
            uint8_t* high = l.large_files ? uSHM_in_area(area, l.lock_area, l.lock_high(table, i)) : nullptr;
            uSHM_load_lock_slot(uSHM_in_area(area, l.lock_area, l.lock_slot(table, i)), high, &s);
            if (!s.in_use) continue;
            const bool wide = s.start_high != 0 || s.end_high != 0;
            std::vector<uint8_t> r(wide ? kLockRecordLarge : kLockRecord, 0);
            store_be32(r.data(), s.pid);
            store_be32(r.data() + 4, static_cast<uint32_t>(s.id));
            store_be32(r.data() + 8, s.start);
            store_be32(r.data() + 12, static_cast<uint32_t>(s.end));
            store_be16(r.data() + 16, s.job);
            put_text(r, 18, s.name, sizeof s.name);
            if (wide) {
                store_be32(r.data() + 28, static_cast<uint32_t>(s.start_high));
                store_be32(r.data() + 32, static_cast<uint32_t>(s.end_high));
            }
            full = !body.add(r);
            if (!full) ++written;
        }
    return finish_table(out, body, static_cast<uint16_t>(total), written);
}

int files_table(Output& out) {
    const SharedLayout& l = uSHM_layout();
    if (l.jobs > kFileJobsMax) return 4;
    ShmGuard guard(SEM_FILES);
    uint8_t* area = uSHM_file_area();
    Output body{{}, out.capacity >= 4 ? out.capacity - 4 : 0};
    uint16_t written = 0;
    for (uint32_t i = 0; area && i < l.files; ++i) {
        FileControlSlot s;
        uSHM_load_file_slot(uSHM_in_area(area, l.file_area, l.file_slot(i)), &s);
        if (s.jobs == 0) continue;
        const uint8_t* bits = uSHM_in_area(area, l.file_area, l.file_bitmap(i));
        std::vector<uint16_t> holders;
        for (uint32_t job = 1; job <= l.jobs; ++job)
            if (uSHM_job_bit(bits, job)) holders.push_back(static_cast<uint16_t>(job));
        std::vector<uint8_t> r(32 + 2 * holders.size(), 0);
        store_be32(r.data(), s.inode_low);
        store_be32(r.data() + 4, s.device);
        store_be16(r.data() + 8, s.exclusive);
        put_text(r, 10, s.name, sizeof s.name);
        store_be16(r.data() + 30, static_cast<uint16_t>(holders.size()));
        for (size_t k = 0; k < holders.size(); ++k) store_be16(r.data() + 32 + 2 * k, holders[k]);
        if (!body.add(r)) break;
        ++written;
    }
    return finish_table(out, body, static_cast<uint16_t>(l.files), written);
}

int users_list(Output& out) {
    ShmGuard guard(SEM_JOBS);
    const uint32_t jobs = uSHM_layout().jobs;
    std::vector<JobSlot> used;
    for (uint32_t n = 1; n <= jobs; ++n) {
        JobSlot s;
        uSHM_load_job_slot(uSHM_slot_record(static_cast<int32_t>(n)), &s);
        if (s.in_use) used.push_back(s);
    }
    std::vector<uint8_t> head(2);
    store_be16(head.data(), static_cast<uint16_t>(used.size()));
    out.add(head);
    for (const JobSlot& s : used) {
        std::vector<uint8_t> r(kUserRecord, 0);
        store_be16(r.data(), static_cast<uint16_t>(s.pid & 0xFFFF));
        put_text(r, 2, s.user, sizeof s.user);
        put_text(r, 18, s.program, sizeof s.program);
        // A record is written while it ends before the variable's capacity
        // (the list has no status for the records left out).
        if (out.bytes.size() + r.size() >= out.capacity) break;
        out.add(r);
    }
    return 0;
}

// An entry of the loaded terminal definition by its name (a keyword, "atN" or
// "@(-n"): at most kTerminalEntryMax bytes, cut to the variable; the reader's
// refusal (unknown name, too long, a key entry) as a positive status, with an
// empty answer.
int terminal_entry(Output& out, const std::string& name) {
    unsigned char entry[kTerminalEntryMax] = {};
    const int n = tdf_get_entry(name.c_str(), entry, kTerminalEntryMax);
    if (n < 0) {
        out.bytes.clear();
        return -n;
    }
    const size_t kept = std::min(static_cast<size_t>(n), out.capacity);
    out.bytes.assign(entry, entry + kept);
    out.cut = kept < static_cast<size_t>(n);
    return 0;
}

}  // namespace

void uBUILTIN_signal() {
    uCALLnew_check_args("EEEN");
    // Beyond 32 bits: no job (1) and no signal (4), never the low word.
    const int32_t job = uCALLnew_arg_int32(1, 0), signal = uCALLnew_arg_int32(2, 0);
    auto done = [](int status) {
        uCALLnew_set_number(3, status);
        uCALLnew_return();
    };
    if (job < 1 || job == uJOBS_own_slot()) done(1);
    const int32_t pid = uJOBS_read_live_slot(job);
    if (pid == -70) done(1);
    if (signal != 2 && signal != 9 && signal != 15 && signal != 53) done(4);
    if (pid == -51 || pid <= 0) done(2);
    // Only the jobs of the same user, run by the same account: a job of
    // another user is "no permission".
    if (uJOBS_slot_user(job) != uJOBS_slot_user(uJOBS_own_slot()) || !same_owner(pid)) done(3);
    errno = 0;
    if (px::kill(pid, signal == 9 ? kRuntimeKill : signal) != 0) {
        if (errno == ESRCH) done(2);
        if (errno == EPERM) done(3);
        done(-errno);
    }
    done(0);
}

void uBUILTIN_jobcount() {
    uCALLnew_check_args("ENNNN");
    int foreground = 0, background = 0;
    uJOBS_count_jobs(&foreground, &background);
    const int32_t size = uSHM_layout().jobs;
    // The tables keep no reserved slots.
    uCALLnew_set_number(1, 0);
    uCALLnew_set_number(2, foreground);
    uCALLnew_set_number(3, size - foreground);
    uCALLnew_set_number(4, background);
    uCALLnew_return();
}

void uBUILTIN_inquire() {
    if (uCALLnew_arg_count() < 3) uCALLnew_too_few_arguments();
    uCALLnew_check_args("EXXS");
    const std::string category = uCALLnew_arg_text(1).c_str(), subject = uCALLnew_arg_text(2).c_str();
    if (category != "users" && category != "tables" && category != "tdf") {
        set_status_if_given(4, 1);
        uCALLnew_return();
    }
    const int32_t capacity = uCALLnew_arg_string_var(3);
    Output out{{}, static_cast<size_t>(capacity > 0 ? capacity : 0)};
    int status = 0;
    const bool tables = uSHM_mode() == SharedStorageMode::shared_memory || uSHM_mode() == SharedStorageMode::shared_file;
    if (category == "users") {
        if (tables) status = users_list(out);
        else out.add({0, 0});
    } else if (category == "tables") {
        if (subject != "jobs" && subject != "locks" && subject != "files") status = 2;
        else if (!tables) out.add({0, 0, 0, 0});
        else if (subject == "jobs") status = jobs_table(out);
        else if (subject == "locks") status = locks_table(out);
        else status = files_table(out);
    } else {
        status = terminal_entry(out, subject);
    }
    if (status == 0 && out.cut) status = 3;
    if (status == 0 || status == 3 || category == "tdf")
        uCALLnew_write_string(3, out.bytes.data(), static_cast<int32_t>(out.bytes.size()));
    set_status_if_given(4, status);
    uCALLnew_return();
}

void uBUILTIN_shared_data() {
    const int function = uCALLnew_function_code();
    uint8_t* block = uSHM_shared_data_block();
    const int32_t size = block ? static_cast<int32_t>(uSHM_layout().data_size) : 0;
    if (function == BUILTIN_SHMSIZE) {
        uCALLnew_check_args("EN");
        uCALLnew_set_number(1, size);
        uCALLnew_return();
    }
    if (function == BUILTIN_SHMREAD) {
        uCALLnew_check_args("ES");
        if (block) uSHM_load_shared_data();
        block = uSHM_shared_data_block();
        uCALLnew_write_string(1, block ? block + 4 : nullptr, block ? size : 0);
        uCALLnew_return();
    }
    uCALLnew_check_args("EX");
    const std::string text = uCALLnew_arg_text(1);
    if (block) {
        ShmGuard guard(SEM_JOBS);
        block = uSHM_shared_data_block();
        const size_t n = text.size() < static_cast<size_t>(size) ? text.size() : static_cast<size_t>(size);
        std::memcpy(block + 4, text.data(), n);
        uSHM_store_shared_data();
    }
    uCALLnew_return();
}
