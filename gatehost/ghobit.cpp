// The obituary (see ghobit.h). It works on the server's own attachment of the
// tables through the table library's checked record routines; liveness is
// posixlayer's mailbox test, never kill(2). The control word at 2008 names the
// obituary's process while it runs and is cleared when it stops; the server's
// own process id there is not another obituary. Test-and-set tables are never
// taken (the take would end the server): the pass skips them.
#include "ghobit.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "bytes.h"
#include "ghenv.h"
#include "ghmonitor.h"
#include "ghreports.h"
#include "ghserver.h"
#include "ghstrings.h"
#include "platipc.h"
#include "platmisc.h"
#include "platproc.h"
#include "pxipc.h"
#include "pxsignal.h"
#include "rttables.h"
#include "usem.h"
#include "ushm_layout.h"

namespace gh {

namespace {

constexpr int kStopWaitMs = 30000;
const char* const kLabels[] = {"LOCK", "JOB", "DATAKEY", "FILE", "SIGN", "MESSAGE"};

struct ObitState {
    std::mutex lock;
    int thread = 0;
    int stop = 0;
    bool log_on = false;
    std::string log_file;
    std::string consolidated;
    std::string command;
    bool verbose = false;
    std::vector<int> dead;
};
ObitState os;

std::string time_text() {
    const std::time_t now = std::time(nullptr);
    char buf[32];
    ::ctime_r(&now, buf);
    std::string t = buf;
    if (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
}

void append(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0640);
    if (fd < 0) return;
    const ssize_t n = ::write(fd, text.data(), text.size());
    (void)n;
    ::close(fd);
}

bool dead(int32_t pid) { return pid > 0 && px::posix_process_has_signal_event(pid) == 2; }

void run_command() {
    if (os.command.empty()) return;
    plat::spawn_shell(os.command);
}

bool take(int index) {
    return !RuntimeTestAndSet() &&
           uSEM_take(index, RuntimeSemaphoreArea(), plat::process_id(), false, RuntimeSemaphoreSet(), kSemUndo) == 0;
}
void give(int index) {
    uSEM_give(index, RuntimeSemaphoreArea(), plat::process_id(), false, RuntimeSemaphoreSet(), kSemUndo);
}

void header_once(bool* written) {
    if (*written) return;
    *written = true;
    ObitLogPrintf("\r\n\r\n ****************************************************************************\r\n");
    ObitLogPrintf("      ********  %s  Obituary Cleanup Report   *******\r\n", time_text().c_str());
    ObitLogPrintf(" ****************************************************************************\r\n");
}

void remove_dead_jobs(bool* header) {
    os.dead.clear();
    if (!take(SEM_JOBS)) return;
    for (int i = 0; i < static_cast<int>(RuntimeJobs()); ++i) {
        uint8_t r[kJobSlotSize];
        if (!ReadJobSlot(i, r) || load_le16(r + JOB_IN_USE) != 1) continue;
        const int32_t pid = load_le32s(r + JOB_PID);
        if (!dead(pid)) continue;
        header_once(header);
        const int slot = i + 1;
        std::string lt = JobLineText(r);
        lt.erase(0, lt.find_first_not_of(' '));
        ObitLogPrintf("\r\nRemoving entry for job : %d\r\n", slot);
        ObitLogPrintf(" UNIX Pid     : %d\r\n", pid);
        ObitLogPrintf(" Login name   : %s\r\n", RecordText(r + JOB_USER, 16).c_str());
        ObitLogPrintf(" Program name : %s\r\n", RecordText(r + JOB_PROGRAM, 14).c_str());
        ObitLogPrintf(" Device name  : %s\r\n", RecordText(r + JOB_DEVICE, 10).c_str());
        ObitLogPrintf(" SYS(4)       : %d\r\n", load_le16s(r + JOB_TERMINAL));
        ObitLogPrintf(" SYS(9)       : %d\r\n", slot);
        ObitLogPrintf(" Line Number  : %s\r\n", lt.c_str());
        ObitLogPrintf(" BBUSER       : %s\r\n", RecordText(r + JOB_BBUSER, 10).c_str());
        ObitLogPrintf(" BBMACHINE    : %s\r\n", RecordText(r + JOB_MACHINE, 10).c_str());
        if (!os.consolidated.empty()) {
            char line[128];
            std::snprintf(line, sizeof line, "*OBIT*: Removing entry for job in Slot %d (pid: %d)\n", slot, pid);
            append(os.consolidated, line);
        }
        ObitJobTableDump("before removing job");
        os.dead.push_back(slot);
        store_le32(r + JOB_STATUS, 0);
        store_le16(r + JOB_IN_USE, 0);
        WriteJobSlot(i, r);
        ObitJobTableDump("after removing job");
    }
    give(SEM_JOBS);
}

bool is_dead_job(int job) {
    for (int d : os.dead)
        if (d == job) return true;
    return false;
}

void remove_dead_locks() {
    if (!take(SEM_LOCKS)) return;
    const SharedLayout& l = RuntimeLayout();
    uint8_t counts[4];
    ReadTableBytes(l.lock_area, counts, 4);
    int kept = load_le16(counts + 2);
    int in_use = 0;
    for (int i = 0; i < static_cast<int>(RuntimeLocks()); ++i) {
        uint8_t r[kLockSlotSize], high[kLockHighSize];
        if (!ReadLockSlot(i, r, high) || load_le16(r + LOCK_IN_USE) == 0) continue;
        if (!is_dead_job(load_le16(r + LOCK_JOB))) {
            ++in_use;
            continue;
        }
        int64_t start, end;
        LockRange(r, high, &start, &end);
        ObitLogPrintf("\r\nRemoving Locks for Job : %d\r\n", load_le16(r + LOCK_JOB));
        ObitLogPrintf(" Lock Name    : %s\r\n", RecordText(r + LOCK_NAME, kLockNameSize).c_str());
        ObitLogPrintf(" UNIX Pid     : %u\r\n", load_le32(r + LOCK_PID));
        ObitLogPrintf(" Lock id      : %d\r\n", load_le32s(r + LOCK_ID));
        ObitLogPrintf(" Start        : %lld\r\n", static_cast<long long>(start));
        ObitLogPrintf(" Stop         : %lld\r\n", static_cast<long long>(end));
        store_le16(r + LOCK_IN_USE, 0);
        WriteLockSlot(i, r);
        if (kept > 0) --kept;
    }
    if (kept != in_use) {
        ObitLogPrintf("\r\n %s Warning re-ajusting active lock count from %d to %d\r\n", time_text().c_str(), kept, in_use);
        kept = in_use;
    }
    store_le16(counts + 2, static_cast<uint16_t>(kept));
    WriteTableBytes(l.lock_area + 2, counts + 2, 2);
    give(SEM_LOCKS);
}

void remove_dead_files() {
    if (!take(SEM_FILES)) return;
    std::vector<uint8_t> bits(RuntimeLayout().bitmap_size());
    for (int i = 0; i < static_cast<int>(RuntimeFiles()); ++i) {
        uint8_t r[kFileSlotSize];
        if (!ReadFileSlot(i, r) || load_le16(r + FCS_JOBS) == 0 || !ReadFileJobBits(i, bits.data())) continue;
        bool changed = false;
        for (int job : os.dead) {
            const size_t byte = static_cast<size_t>(job) / 8;
            const uint8_t bit = static_cast<uint8_t>(1u << (job % 8));
            if (byte >= bits.size() || !(bits[byte] & bit)) continue;
            bits[byte] = static_cast<uint8_t>(bits[byte] & ~bit);
            ObitLogPrintf("\r\nRemoving Files for job : %d\r\n", job);
            ObitLogPrintf(" File Name      : %s\r\n", RecordText(r + FCS_NAME, kFileNameSize).c_str());
            ObitLogPrintf(" Mode           : %s\r\n", load_le16(r + FCS_EXCLUSIVE) ? "EXCLUSIVE" : "SHARED");
            store_le16(r + FCS_EXCLUSIVE, 0);
            uint32_t count = load_le16(r + FCS_JOBS);
            count = count > 0 ? count - 1 : 0;
            if (count > RuntimeFiles()) count = 0;
            store_le16(r + FCS_JOBS, static_cast<uint16_t>(count));
            changed = true;
        }
        if (changed) {
            WriteFileSlot(i, r);
            WriteFileJobBits(i, bits.data());
        }
    }
    give(SEM_FILES);
}

void clear_semaphore(int index) {
    ObitLogPrintf("\r\n%s Clearing %s semaphore\r\n", time_text().c_str(), kLabels[index]);
    px::PosixSemOp op{};
    op.sem_num = static_cast<uint16_t>(index);
    op.sem_op = 1;
    op.sem_flg = px::PX_IPC_NOWAIT;
    px::semop(RuntimeSemaphoreSet(), &op, 1);
    ObitLogPrintf("%s Setting semaphore value to 1.\r\n", time_text().c_str());
}

void cleanup_pass() {
    if (!RuntimeRunning() || RuntimeFileMode()) return;
    if (os.verbose) ObitLogPrintf("%s Obit is still running\r\n", time_text().c_str());
    if (!RuntimeTestAndSet()) {
        for (int i = 0; i < 6; ++i) {
            if (uSEM_ctl(false, RuntimeSemaphoreSet(), i, 5, RuntimeSemaphoreArea()) != 0) continue;
            const int pid = uSEM_ctl(false, RuntimeSemaphoreSet(), i, 4, RuntimeSemaphoreArea());
            if (dead(pid)) {
                clear_semaphore(i);
                ObitLogPrintf("Semaphore %s in use by non-existant pid %d - Semaphore cleared\r\n", kLabels[i], pid);
            } else if (take(i)) {
                give(i);
                run_command();
            }
        }
    }
    bool header = false;
    remove_dead_jobs(&header);
    if (os.dead.empty()) return;
    remove_dead_locks();
    remove_dead_files();
    ObitLogPrintf("\r\n\r\n ****************************************************************************\r\n");
    ObitLogPrintf(" ****************************************************************************\r\n");
    run_command();
}

// The obituary's start on the tables; "" or the reason it cannot run.
std::string obituary_init() {
    if (!RuntimeRunning() || RuntimeFileMode()) return "Kelm run-time not installed";
    uint8_t word[4];
    ReadControlBytes(CTL_OBITUARY_PID, word, 4);
    const int32_t other = static_cast<int32_t>(load_be32(word));
    if (other > 0 && other != plat::process_id() && !dead(other)) return "kelmobit already running";
    store_be32(word, static_cast<uint32_t>(plat::process_id()));
    WriteControlBytes(CTL_OBITUARY_PID, word, 4);
    const char* cmd = std::getenv("OBITCMD");
    os.command = cmd ? cmd : "";
    const int period = static_cast<int>(ReadSettingDword("ObitPeriod", 60000));
    if (RuntimeLargeFiles()) ObitLogPrintf("Large File Support runtime selected for examination.\n\n");
    ObitLogPrintf("%s kelmobit starting: pid = %u retry = %d seconds\r\n", time_text().c_str(),
                  static_cast<unsigned>(plat::process_id()), period / 1000);
    ObitLogPrintf(RuntimeTestAndSet() ? "%s Using Test & Set Semaphores\r\n" : "%s Using Operating System Semaphores\r\n",
                  time_text().c_str());
    os.consolidated.clear();
    if (const char* c = uGENV_ov_getenv("BBCONSOLIDATEDLOG"); c && std::strlen(c) < 256) os.consolidated = c;
    return "";
}

void obituary_thread(void*) {
    const int period = static_cast<int>(ReadSettingDword("ObitPeriod", 60000));
    const std::string why = obituary_init();
    if (!why.empty()) {
        ObitLogPrintf("%s", why.c_str());
        return;
    }
    const int stop_fd = plat::event_fd(os.stop);
    for (;;) {
        pollfd p{stop_fd, POLLIN, 0};
        const int n = ::poll(&p, 1, period > 0 ? period : 60000);
        if (n > 0) break;
        if (n == 0) cleanup_pass();
    }
    ObitLogPrintf("%s Obit terminating\r\n", time_text().c_str());
    uint8_t zero[4] = {};
    WriteControlBytes(CTL_OBITUARY_PID, zero, 4);
}

}  // namespace

int StartObituary() {
    std::lock_guard<std::mutex> g(os.lock);
    if (os.thread) return 1;
    const uint32_t log = ReadSettingDword("ObitLog", 0);
    const std::optional<std::string> file = ReadSettingString("ObitLogFile", 256);
    os.log_on = log != 0 && file && !file->empty();
    os.log_file = file.value_or("");
    os.verbose = ReadSettingYesNo("ObitVerbose", 0) != 0;
    os.stop = plat::event_create(nullptr, true, false, nullptr);
    if (os.stop <= 0) return 0;
    os.thread = plat::thread_start(obituary_thread, nullptr);
    if (os.thread <= 0) {
        plat::close_handle(os.stop);
        os.thread = os.stop = 0;
        return 0;
    }
    return 1;
}

int StopObituary() {
    std::lock_guard<std::mutex> g(os.lock);
    if (!os.thread) return 0;
    plat::event_set(os.stop);
    if (plat::thread_join(os.thread, kStopWaitMs) != 0)
        HostMessage(2, "The obituary did not stop in time and is left to end on its own");
    plat::close_handle(os.thread);
    plat::close_handle(os.stop);
    os.thread = os.stop = 0;
    os.consolidated.clear();
    return 1;
}

int ObituaryStarted() {
    std::lock_guard<std::mutex> g(os.lock);
    return os.thread ? 1 : 0;
}

int ObitLogPrintf(const char* format, ...) {
    char buf[257];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (os.log_on) append(os.log_file, buf);
    return 0;
}

void ObitConsolidatedLine(const char* text) {
    if (os.consolidated.empty()) return;
    append(os.consolidated, std::string("*OBIT*: ") + text + "\n");
}

void ObitJobTableDump(const char* title) {
    if (os.consolidated.empty()) return;
    std::string t = std::string("*OBIT*: Job Table - ") + title +
                    "\n        slot  type   pid sys4  line  stat user       program    machine tty             bbuser\n";
    for (int i = 0; i < static_cast<int>(RuntimeJobs()); ++i) {
        uint8_t r[kJobSlotSize];
        if (!ReadJobSlot(i, r)) continue;
        const uint16_t kind = load_le16(r + JOB_KIND);
        if (!(kind & 0x5F)) continue;
        std::string k;
        if (kind & 0x1) k = " FG ";
        if (kind & 0x4) k = " BG ";
        if (kind & 0x8) k = "FOC ";
        if (kind & 0x10) k = "WBX";
        if (kind & 0x2) k = "RPQ";
        if (kind & 0x40) k = "PLX ";
        const uint32_t status = load_le32(r + JOB_STATUS);
        const char* st = status & 0x1 ? "  KBD" : status & 0x2 ? " LOCK" : "     ";
        std::string device = RecordText(r + JOB_DEVICE, 10);
        if (!device.empty() && device[0] == 'I') {
            char ip[20];
            std::snprintf(ip, sizeof ip, "%d.%d.%d.%d", r[50], r[51], r[52], r[53]);
            device = ip;
        }
        char line[300];
        if (load_le16(r + JOB_IN_USE) == 0)
            std::snprintf(line, sizeof line, "        (%3d) reus %5ld %4d             %-10s %-10s %-7s %-15s %-6s\n", i + 1,
                          static_cast<long>(load_le32(r + JOB_PID)), load_le16s(r + JOB_TERMINAL),
                          RecordText(r + JOB_USER, 16).c_str(), RecordText(r + JOB_PROGRAM, 14).c_str(),
                          RecordText(r + JOB_MACHINE, 10).c_str(), device.c_str(), RecordText(r + JOB_BBUSER, 10).c_str());
        else
            std::snprintf(line, sizeof line, "         %3d  %4s %5ld %4d %5s %5s %-10s %-10s %-7s %-15s %-6s\n", i + 1,
                          k.c_str(), static_cast<long>(load_le32(r + JOB_PID)), load_le16s(r + JOB_TERMINAL),
                          JobLineText(r).c_str(), st, RecordText(r + JOB_USER, 16).c_str(),
                          RecordText(r + JOB_PROGRAM, 14).c_str(), RecordText(r + JOB_MACHINE, 10).c_str(),
                          device.c_str(), RecordText(r + JOB_BBUSER, 10).c_str());
        t += line;
    }
    t += "*OBIT*: ------ End Job Table\n";
    append(os.consolidated, t);
}

}  // namespace gh
