// The frame of posixlayer: the configuration block, library start and end, the log,
// the failure report, errno in posixlayer's own numbers, the one critical section of
// the process-local lists, and the small helpers (sleep, alarm, cuserid, ttyname,
// version tests, path helpers). Everything below reaches Linux only through plat.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace px {

// ---- posixlayer's errno numbers ---------------------------------------------------
// Calls return -1 (or null) and leave one of these in errno. They equal Linux's
// values except "no message" (50).
inline constexpr int PX_ENOENT = 2;
inline constexpr int PX_ESRCH = 3;
inline constexpr int PX_EINTR = 4;
inline constexpr int PX_E2BIG = 7;
inline constexpr int PX_EBADF = 9;
inline constexpr int PX_EAGAIN = 11;
inline constexpr int PX_EACCES = 13;
inline constexpr int PX_EEXIST = 17;
inline constexpr int PX_ENOTDIR = 20;
inline constexpr int PX_EINVAL = 22;
inline constexpr int PX_ENOTTY = 25;
inline constexpr int PX_ERANGE = 34;
inline constexpr int PX_ENOMSG = 50;

// Sets errno to one of posixlayer's numbers (no native error involved).
void set_errno(int px_errno);
// Sets errno from a failed plat or Linux call's errno (the native error is kept as
// posix_doserrno()): the numbers above pass unchanged, EWOULDBLOCK is EAGAIN, and a
// native number that would read as "no message" becomes EINVAL.
void set_errno_native(int linux_errno);
// The native errno of the last failure mapped by set_errno_native in this thread.
int posix_doserrno();

// ---- record-lock commands (the system's own numbering) --------------------------
inline constexpr int PX_F_TEST = 0;    // lockf: 0 when free, else EACCES
inline constexpr int PX_F_TLOCK = 1;   // lockf: try to lock
inline constexpr int PX_F_LOCK = 2;    // lockf: lock and wait
inline constexpr int PX_F_ULOCK = 3;   // lockf: unlock
inline constexpr int PX_F_DUPFD = 0;   // fcntl
inline constexpr int PX_F_GETLK = 5;
inline constexpr int PX_F_SETLK = 6;
inline constexpr int PX_F_SETLKW = 7;
inline constexpr short PX_F_RDLCK = 1;  // both lock types give the same exclusive lock
inline constexpr short PX_F_WRLCK = 2;
inline constexpr short PX_F_UNLCK = 3;
// IPC flags and commands (PX_IPC_CREAT 0x200, PX_IPC_NOWAIT 0x800, PX_MSG_NOERROR
// 0x1000, PX_IPC_RMID ...) are in pxipc.h.

// ---- configuration block ----------------------------------------------------------
// Flags of PosixLayerConfig::flags.
inline constexpr std::uint32_t PX_FLAG_LOG = 0x2;             // log on (needs a log file)
inline constexpr std::uint32_t PX_FLAG_FAILURE_BOX = 0x10;    // failures also on stderr
inline constexpr std::uint32_t PX_FLAG_SIGNAL_THREAD = 0x20;
inline constexpr std::uint32_t PX_FLAG_LOG_SEM = 0x40;
inline constexpr std::uint32_t PX_FLAG_INTERRUPTIBLE_SLEEP = 0x80;
inline constexpr std::uint32_t PX_FLAG_ALARM = 0x100;
inline constexpr std::uint32_t PX_FLAG_USER_FROM_ENV = 0x400;
inline constexpr std::uint32_t PX_FLAG_LOG_SIGNAL = 0x800;
inline constexpr std::uint32_t PX_FLAG_LOG_FILE = 0x1000;
inline constexpr std::uint32_t PX_FLAG_LOG_MSG = 0x2000;
inline constexpr std::uint32_t PX_FLAG_LOG_PID = 0x4000;
inline constexpr std::uint32_t PX_FLAG_NO_TS_DETECT = 0x8000;
inline constexpr std::uint32_t PX_FLAG_LOG_TICKS = 0x10000;
inline constexpr std::uint32_t PX_FLAG_DO_NOTHING = 0x20000;  // only as the whole word
inline constexpr std::uint32_t PX_FLAG_LOG_TID = 0x40000;

// The block a process hands to posix_init, fields in their fixed order. All programs
// of the system are built together, so the native struct is the exchange form.
struct PosixLayerConfig {
    std::uint16_t major_version;   // written back: 1
    std::uint16_t minor_version;   // written back: 42
    const char* version_text;      // written back: the library's version text
    std::uint32_t context;         // copied, not used
    void* owner_window;            // copied, not used on Linux
    std::uint32_t flags;
    char log_file[256];            // empty: no log
    char group_name[256];          // copied, not used
    std::int32_t poll_interval;    // slice of the interruptible sleep, 100 ms units; 0 = 3
    int (*sleep_callback)();       // 0 from it ends the interruptible sleep; may be null
    char group_name2[256];         // copied, not used
    char user_name_variable[256];  // read by cuserid with PX_FLAG_USER_FROM_ENV
};

// ---- start and end ----------------------------------------------------------------
int posix_init(PosixLayerConfig* block);
int posix_term();
int posix_main(int argc, char** argv, PosixLayerConfig* block, int (*main_fn)(int, char**));

// The library's own copy of the block (all zero before posix_init).
const PosixLayerConfig& posix_config();
// The flags word of the own copy.
std::uint32_t posix_flags();
// The process-wide critical section that guards every process-local list of the
// library (IPC objects, attachments, file-name base). Recursive.
std::recursive_mutex& posix_critical_section();
// Object-name decoration (Terminal Server naming): never in effect on Linux, so the
// name comes back unchanged. Every named object of the library passes through it.
std::string posix_object_name(const std::string& name);

// ---- log --------------------------------------------------------------------------
// A line goes to the log when PX_FLAG_LOG is set and a log file is named.
void posix_log(const char* text);
void posix_logf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// True when a line of that category would be written: category 0 is the general log,
// else one of the PX_FLAG_LOG_* bits (semaphores, signals, files, message queues).
bool log_on(std::uint32_t category);
// posix_logf for one category; nothing is formatted when the category is off.
void logf(std::uint32_t category, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---- failure report ---------------------------------------------------------------
enum PosixFailureKind : int {
    PX_FAIL_NONE = 0,
    PX_FAIL_MEMORY = 1,
    PX_FAIL_THREAD = 2,
    PX_FAIL_UNIMPLEMENTED = 3,
    PX_FAIL_DISK = 4,
    PX_FAIL_NETWORK = 5,
    PX_FAIL_SHARED_MEMORY = 6,
    PX_FAIL_SEMAPHORE = 7,
};
// The kind's text ("Unknown error" for other kinds).
const char* posix_failure_text(int kind);
// Logs the kind's text followed directly by the text (kind 0: the text alone).
void posix_log_error(int kind, const char* text);
// Logs the kind's text; with PX_FLAG_FAILURE_BOX also one line on stderr.
void posix_library_failure(int kind);
// The library's failure report: posix_log_error(kind, text) and, with
// PX_FLAG_FAILURE_BOX, one line "NT Library Failure: <kind text>: <text>" on stderr.
void failure_report(int kind, const char* text);

// ---- helpers ----------------------------------------------------------------------
// Seconds not slept. Interruptible (in slices, with the callback and the alarm) with
// PX_FLAG_INTERRUPTIBLE_SLEEP.
int sleep(int seconds);
// Seconds left of the previous alarm; 0 leaves the alarm as it is. -1 with EINVAL
// without PX_FLAG_ALARM.
int alarm(int seconds);
// The user name in a static 256-byte buffer, also copied into buf (256 bytes) when
// buf is not null.
char* cuserid(char* buf);
// Always null with errno ENOTTY.
char* ttyname(int fd);
// Object security. Named objects of the library always carry the namespace's permission
// policy (plat::allow_all_access applies it again): 1, or 0 after "Security failure: %s".
// posix_allow_user_access checks that the account exists and changes nothing else:
// 1, or 0 after "Invalid user / group name in AllowAccessTo".
int posix_allow_all_access(std::int32_t handle);
int posix_allow_user_access(std::int32_t handle, const char* account);
int posix_is_win9x();
int posix_is_nt351_or_later();
int posix_is_nt4_or_later();
int posix_is_terminal_server();
// Copy of the path (at most 255 characters) in a static buffer with '/' turned into
// '\'; posix_slash_to_backslash does it in place.
char* posix_path_name(const char* path);
void posix_slash_to_backslash(char* buf);

}  // namespace px
