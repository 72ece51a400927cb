// Job and lock control and the operation log (see ghjobs.h). Signals go only to
// processes with a signal mailbox (posixlayer's kill; never kill(2)). The log is
// created 0640 without following a link (others may read what the server did but
// not forge it), lines end in CR LF, each record is one open-append-close.
#include "ghjobs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "bytes.h"
#include "ghenv.h"
#include "ghobit.h"
#include "ghreports.h"
#include "platmisc.h"
#include "pxsignal.h"
#include "pxbase.h"
#include "rttables.h"
#include "usem.h"
#include "ushm_layout.h"

namespace gh {

namespace {

constexpr int kSigDelete = 50, kSigTerminate = 15, kSigInterrupt = 51;
constexpr const char* kDefaultLog = "/var/log/kelm/WATCHPANEL.LOG";

const char* message_of(int code) {
    switch (code) {
    case 1: return "Created shared file";
    case 2: return "Created shared memory";
    case 3: return "Error deleting the shared file ";
    case 4: return "Deleted the shared file";
    case 5: return "Error deleting the shared memory ";
    case 6: return "Error removing the semaphores ";
    case 7: return "Deleted the shared memory";
    case 13: return "Fatal MONITOR error, code = ";
    case 14: return "Error deleting job number ";
    case 15: return "Deleted job number ";
    case 16: return "Error interrupting job number ";
    case 17: return "Interrupted job number ";
    case 18: return "Error terminating job number ";
    case 19: return "Terminated job number ";
    case 20: return "Deleted lock number ";
    default: return "";
    }
}

std::string field(const uint8_t* p, size_t n) { return RecordText(p, n); }

std::string printf_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printf_text(const char* format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

std::string job_details(int job) {
    uint8_t r[kJobSlotSize];
    ReadJobSlot(job - 1, r);
    const std::string k = JobKindText(load_le16(r + JOB_KIND), true);
    const std::string lt = JobLineText(r);
    return "JOB details are:\n\n"
           "Job Type  PID  Sys_4 Stmt Stat User       Program    Machine Device   BBUSER\n"
           "--- ----  ---  ----- ---- ---- ----       -------    ------- ------   ------\n\n" +
           printf_text("%3d %4s %5ld %3d %5s %5ld %-10s %-10s %-7s %-10s %-6s\n\n", job, k.c_str(),
                       static_cast<long>(load_le32(r + JOB_PID)), load_le16s(r + JOB_TERMINAL), lt.c_str(),
                       static_cast<long>(load_le32(r + JOB_STATUS)), field(r + JOB_USER, 16).c_str(),
                       field(r + JOB_PROGRAM, 14).c_str(), field(r + JOB_MACHINE, 10).c_str(),
                       field(r + JOB_DEVICE, 10).c_str(), field(r + JOB_BBUSER, 10).c_str());
}

std::string lock_details(int lock) {
    uint8_t r[kLockSlotSize], high[kLockHighSize];
    ReadLockSlot(lock - 1, r, high);
    int64_t start, end;
    LockRange(r, high, &start, &end);
    return "LOCK details are:\n\n\nFile-Name Start-Pos Last-Byte Ident. SYS(9)  PID  No.\n"
           "--------- --------- --------- ------ ------ ----- ---\n\n" +
           printf_text("%-10s%8lld  %8lld  %6ld  %3d   %5ld  %3d\n\n", field(r + LOCK_NAME, kLockNameSize).c_str(),
                       static_cast<long long>(start), static_cast<long long>(end),
                       static_cast<long>(load_le32s(r + LOCK_ID)), load_le16(r + LOCK_JOB),
                       static_cast<long>(load_le32(r + LOCK_PID)), lock);
}

// An area's guard, held while the object lives (shared-memory mode; the
// test-and-set form is never taken by the server).
class AreaGuard {
public:
    explicit AreaGuard(int index) : index_(index) {
        taken_ = !RuntimeFileMode() && !RuntimeTestAndSet() &&
                 uSEM_take(index_, RuntimeSemaphoreArea(), plat::process_id(), false, RuntimeSemaphoreSet(), 0) == 0;
    }
    ~AreaGuard() {
        if (taken_) uSEM_give(index_, RuntimeSemaphoreArea(), plat::process_id(), false, RuntimeSemaphoreSet(), 0);
    }
    AreaGuard(const AreaGuard&) = delete;
    AreaGuard& operator=(const AreaGuard&) = delete;

private:
    int index_;
    bool taken_ = false;
};

void remove_job_entries(int job) {
    {
        AreaGuard g(SEM_LOCKS);
        for (int i = 0; i < static_cast<int>(RuntimeLocks()); ++i) {
            uint8_t r[kLockSlotSize];
            if (!ReadLockSlot(i, r, nullptr) || load_le16(r + LOCK_IN_USE) == 0 || load_le16(r + LOCK_JOB) != job) continue;
            store_le16(r + LOCK_IN_USE, 0);
            WriteLockSlot(i, r);
        }
    }
    {
        AreaGuard g(SEM_FILES);
        std::vector<uint8_t> bits(RuntimeLayout().bitmap_size());
        const size_t byte = static_cast<size_t>(job) / 8;
        const uint8_t bit = static_cast<uint8_t>(1u << (job % 8));
        for (int i = 0; i < static_cast<int>(RuntimeFiles()); ++i) {
            uint8_t r[kFileSlotSize];
            if (!ReadFileSlot(i, r) || !ReadFileJobBits(i, bits.data())) continue;
            const uint16_t count = load_le16(r + FCS_JOBS);
            if (count != 0) {
                if (byte >= bits.size() || !(bits[byte] & bit)) continue;
                bits[byte] = static_cast<uint8_t>(bits[byte] & ~bit);
                store_le16(r + FCS_EXCLUSIVE, 0);
                store_le16(r + FCS_JOBS, static_cast<uint16_t>(count - 1));
            } else {
                store_le16(r + FCS_EXCLUSIVE, 0);
                std::fill(bits.begin(), bits.end(), 0);
            }
            WriteFileSlot(i, r);
            WriteFileJobBits(i, bits.data());
        }
    }
    {
        AreaGuard g(SEM_JOBS);
        uint8_t r[kJobSlotSize];
        if (ReadJobSlot(job - 1, r)) {
            store_le16(r + JOB_IN_USE, 0);
            WriteJobSlot(job - 1, r);
        }
    }
}

void SignalJob(int job, int sig) {
    if (!RuntimeRunning() || job < 1 || job > static_cast<int>(RuntimeJobs())) return;
    uint8_t r[kJobSlotSize];
    if (!ReadJobSlot(job - 1, r) || load_le16(r + JOB_IN_USE) == 0) return;
    const int32_t pid = load_le32s(r + JOB_PID);
    const int fail_code = sig == kSigTerminate ? 18 : sig == kSigDelete ? 14 : 16;
    const int done_code = fail_code + 1;
    char text[96];
    if (sig == kSigTerminate) {
        std::snprintf(text, sizeof text, "sending SIGTERM (watchpanel \"Terminate\") to job %d", job);
        ObitConsolidatedLine(text);
    } else if (sig == kSigDelete) {
        std::snprintf(text, sizeof text, "before sending SIGKILL (watchpanel \"Delete\") to job %d", job);
        ObitJobTableDump(text);
    }
    // A forged slot may hold any number: only a process's own mailbox is signalled.
    errno = px::PX_ESRCH;
    const int rc = pid > 0 ? px::kill(pid, sig) : -1;
    if (rc != 0 && errno != px::PX_ESRCH) {
        WriteOperationLog(fail_code, job);
        return;
    }
    WriteOperationLog(done_code, job);
    if (sig == kSigDelete) {
        remove_job_entries(job);
        std::snprintf(text, sizeof text, "after sending SIGKILL to job %d", job);
        ObitJobTableDump(text);
    }
}

}  // namespace

void DeleteJob(int job) { SignalJob(job, kSigDelete); }
void TerminateJob(int job) { SignalJob(job, kSigTerminate); }
void InterruptJob(int job) { SignalJob(job, kSigInterrupt); }

void DeleteLock(int lock) {
    if (!RuntimeRunning() || lock < 1 || lock > static_cast<int>(RuntimeLocks())) return;
    uint8_t r[kLockSlotSize];
    if (!ReadLockSlot(lock - 1, r, nullptr) || load_le16(r + LOCK_IN_USE) == 0) return;
    WriteOperationLog(20, lock);
    AreaGuard g(SEM_LOCKS);
    if (ReadLockSlot(lock - 1, r, nullptr)) {
        store_le16(r + LOCK_IN_USE, 0);
        WriteLockSlot(lock - 1, r);
    }
}

void WriteOperationLog(int code, int number) {
    const int saved = errno;
    const char* env = std::getenv("KELMNTMONLOG");
    const std::string path = env && *env ? std::string(env).substr(0, 255) : kDefaultLog;
    std::string t;
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    t += printf_text("WATCHPANEL operation at %2d:%2d:%2d on %2d/%3s/%4d.\n", tm.tm_hour, tm.tm_min, tm.tm_sec,
                     tm.tm_mday, months[tm.tm_mon % 12], tm.tm_year + 1900);
    const std::string who = plat::user_name();
    const char* bbuser = uGENV_ov_getenv("BBUSER");
    t += "Actioned by " + (who.empty() ? std::string(bbuser ? bbuser : "?????") : who) + " ";
    if (!who.empty() && bbuser) t += std::string("(") + bbuser + ") ";
    const char* tty = uGENV_ov_getenv("BBTTYNO");
    t += std::string("at terminal ") + (tty ? tty : "?") + " ";
    if (const char* m = uGENV_ov_getenv("BBMACHINE")) t += std::string("on ") + m;
    t += "\n";
    const std::string msg = message_of(code);
    if (code == 1 || code == 2 || code == 4 || code == 7) t += msg + "\n";
    else if (code == 3 || code == 5 || code == 6) t += msg + printf_text("(Errno = %d)\n", saved);
    else if (code == 13 || code == 14 || code == 16 || code == 18) t += msg + printf_text("%d (Errno = %d)\n", number, saved);
    else if (code == 15 || code == 17 || code == 19) t += msg + std::to_string(number) + "\n" + job_details(number);
    else if (code == 20) t += msg + std::to_string(number) + "\n" + lock_details(number);
    t += "\n";
    std::string crlf;
    for (char c : t) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0640);
    if (fd >= 0) {
        const ssize_t n = ::write(fd, crlf.data(), crlf.size());
        (void)n;
        ::close(fd);
    }
    errno = saved;
}

}  // namespace gh
