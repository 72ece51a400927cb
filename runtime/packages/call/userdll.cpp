// UserDll: loading user libraries with the path and ownership checks, the
// callback table, and the C boundary. A call into a library runs behind a
// sigsetjmp point in a frame without C++ objects; the callbacks turn the
// runtime's non-local exits (argument errors, the normal end, BASIC errors)
// into a siglongjmp to that point once their own C++ work is finished, and the
// fault guard (SIGSEGV, SIGBUS, SIGFPE, SIGILL, armed only while library code
// runs on the interpreter thread) jumps there too. No C++ exception ever
// crosses a library's frames. Calls the registry and argument interface, the
// channel table, the start-up log and the terminal writer.
#include "userdll.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <glob.h>
#include <pthread.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "ugenv_ov.h"
#include "uio.h"
#include "untsetup.h"

#if UINTPTR_MAX == 0xffffffffffffffffu
static_assert(sizeof(UserDllCallbackTable) == 120, "the published table: a size word and 14 pointers");
#endif

namespace {

// Codes of a jump back to the boundary (besides the resumptions 1 and 2).
constexpr int kJumpPending = 3;   // a BASIC error or other exception waits in the boundary
constexpr int kJumpFault = 4;     // a processor fault in the library

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

struct Boundary {
    sigjmp_buf env;
    std::exception_ptr pending;
};

struct Library {
    void* handle = nullptr;
    int fd = -1;   // kept open: the loader knows the library by its descriptor's name
    std::string path;
};

struct UserDllState {
    std::vector<Library> kept;
    UserDllCallbackTable table{};
    Boundary* boundary = nullptr;       // the innermost call into library code
    int armed = 0;                      // depth of guarded calls
    struct sigaction previous[NSIG] = {};
    pthread_t thread{};
    bool alt_stack = false;
    // UserDllSystemInit's call through the guard.
    int (*system_init)(const UserDllCallbackTable*) = nullptr;
    int system_init_result = 0;
};
UserDllState g;
volatile sig_atomic_t g_guard_on = 0;   // read by the signal handler

void log_line(const std::string& text) { uNT_startup_log(text.c_str()); }

extern "C" void fault_handler(int sig, siginfo_t* info, void*) {
    if (g_guard_on && g.boundary && pthread_equal(pthread_self(), g.thread)) {
        g_guard_on = 0;
        siglongjmp(g.boundary->env, kJumpFault);
    }
    // Not a fault of library code on the interpreter thread: the signal's earlier
    // handling (the instruction faults again; a sent signal is sent again).
    ::sigaction(sig, &g.previous[sig], nullptr);
    if (info && info->si_code <= 0) ::raise(sig);
}

void ensure_alt_stack() {
    if (g.alt_stack) return;
    g.alt_stack = true;
    stack_t old{};
    if (::sigaltstack(nullptr, &old) == 0 && !(old.ss_flags & SS_DISABLE)) return;   // the thread has one
    const size_t size = 64 * 1024;
    void* mem = std::malloc(size);   // kept for the life of the process
    if (!mem) return;
    stack_t ss{};
    ss.ss_sp = mem;
    ss.ss_size = size;
    ss.ss_flags = 0;
    ::sigaltstack(&ss, nullptr);
}

void arm() {
    if (g.armed++ > 0) {
        g_guard_on = 1;
        return;
    }
    ensure_alt_stack();
    g.thread = pthread_self();
    struct sigaction sa{};
    sa.sa_sigaction = fault_handler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kFaultSignals) ::sigaction(sig, &sa, &g.previous[sig]);
    g_guard_on = 1;
}

void disarm() {
    if (--g.armed > 0) return;
    g_guard_on = 0;
    for (int sig : kFaultSignals) ::sigaction(sig, &g.previous[sig], nullptr);
}

// The sigsetjmp point. Nothing in this frame has a destructor, so a jump back
// into it skips no C++ cleanup; the library's and the callbacks' frames it
// leaves hold none either.
[[gnu::noinline]] int guarded_call(CallDispatcher d, Boundary* b) {
    int code = sigsetjmp(b->env, 1);
    if (code == 0) {
        arm();
        d();
    }
    disarm();
    return code;
}

int call_across(CallDispatcher d) {
    Boundary b;
    Boundary* outer = g.boundary;
    g.boundary = &b;
    const int code = guarded_call(d, &b);
    g.boundary = outer;
    // A library may have switched the numeric locale: kelm keeps "C".
    std::setlocale(LC_NUMERIC, "C");
    if (code == kJumpPending && b.pending) std::rethrow_exception(b.pending);
    if (code == kJumpFault) return -1;
    return code == kJumpPending ? CALL_RETURNED : code;
}

// The body of a callback, run on this side of the boundary: a non-local exit
// of the runtime becomes a jump back to the boundary once the body's own
// frames are gone. Without a call in progress (a callback during start-up)
// nothing can jump: the callback answers with its default.
// The guard is off meanwhile: a fault in the runtime's own code is no
// library's fault.
template <class Body>
void in_callback(Body body) {
    const bool guarded = g_guard_on != 0;
    g_guard_on = 0;
    int jump = 0;
    try {
        body();
    } catch (const CallResume& c) {
        jump = c.resumption;
    } catch (...) {
        if (g.boundary) g.boundary->pending = std::current_exception();
        jump = kJumpPending;
    }
    if (guarded) g_guard_on = 1;
    if (jump && g.boundary) siglongjmp(g.boundary->env, jump);
}

// A callback from a library's dispatcher on the interpreter thread (another
// thread of a library must not reach the runtime's state).
bool in_call() {
    return g.boundary != nullptr && g.armed > 0 && pthread_equal(pthread_self(), g.thread) && uCALLnew_depth() > 0;
}

// ---- The callbacks --------------------------------------------------------------------

extern "C" {

int cb_register(const char* name, UserDllDispatcher dispatcher, int count, const char* const* names) {
    int r = -1;
    in_callback([&] { r = uCALLnew_register_outside_package(name, dispatcher, count, names); });
    if (r != 0) log_line(std::string("User library package refused: ") + (name ? name : "(none)"));
    return r;
}

void cb_put_string(const char* text) {
    in_callback([&] { uCALLnew_put_string(text); });
}

int32_t cb_function_code(void) {
    int32_t r = 0;
    if (in_call()) in_callback([&] { r = uCALLnew_function_code(); });
    return r;
}

int32_t cb_arg_count(void) {
    int32_t r = 0;
    if (in_call()) in_callback([&] { r = uCALLnew_arg_count(); });
    return r;
}

int32_t cb_arg_type(int32_t i) {
    int32_t r = 0;
    if (in_call()) in_callback([&] { r = uCALLnew_arg_type(i); });
    return r;
}

int32_t cb_arg_length(int32_t i) {
    int32_t r = 0;
    if (in_call()) in_callback([&] { r = uCALLnew_arg_length(i); });
    return r;
}

char* cb_arg_string(int32_t i) {
    char* r = nullptr;
    if (in_call()) in_callback([&] { r = uCALLnew_arg_string(i); });
    return r;
}

int32_t cb_arg_string_var(int32_t i) {
    int32_t r = 0;
    if (in_call()) in_callback([&] { r = uCALLnew_arg_string_var(i); });
    return r;
}

void cb_set_string_length(int32_t i, int32_t n) {
    if (in_call()) in_callback([&] { uCALLnew_set_string_length(i, n); });
}

int32_t cb_arg_number(int32_t i) {
    int32_t r = 0;
    if (in_call()) in_callback([&] { r = uCALLnew_arg_number(i); });
    return r;
}

void cb_set_number(int32_t i, int32_t value) {
    if (in_call()) in_callback([&] { uCALLnew_set_number(i, value); });
}

void cb_bad_function(void) {
    if (in_call()) in_callback([] { uCALLnew_bad_function(); });
}

void cb_return(void) {
    if (in_call()) in_callback([] { uCALLnew_return(); });
}

int cb_channel_descriptor(int channel) {
    int r = -1;
    in_callback([&] { r = uIO_channel_descriptor(channel); });
    return r;
}

}  // extern "C"

void fill_table() {
    UserDllCallbackTable& t = g.table;
    t.size = sizeof(UserDllCallbackTable);
    t.register_package = cb_register;
    t.put_string = cb_put_string;
    t.function_code = cb_function_code;
    t.arg_count = cb_arg_count;
    t.arg_type = cb_arg_type;
    t.arg_length = cb_arg_length;
    t.arg_string = cb_arg_string;
    t.arg_string_var = cb_arg_string_var;
    t.set_string_length = cb_set_string_length;
    t.arg_number = cb_arg_number;
    t.set_number = cb_set_number;
    t.bad_function = cb_bad_function;
    t.call_return = cb_return;
    t.channel_descriptor = cb_channel_descriptor;
}

// ---- Loading --------------------------------------------------------------------------

bool owner_allowed(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

std::string directory_refusal(const std::string& dir) {
    struct stat st{};
    if (::lstat(dir.c_str(), &st) != 0) return "the directory " + dir + " cannot be examined";
    if (!S_ISDIR(st.st_mode)) return dir + " is not a directory";
    if (!owner_allowed(st.st_uid)) return "the directory " + dir + " belongs to another user";
    const bool others_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // A sticky directory of root (such as /tmp) lets nobody replace another's entries.
    if (others_write && !((st.st_mode & S_ISVTX) && st.st_uid == 0))
        return "the directory " + dir + " is writable by others";
    return "";
}

std::string file_refusal(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (!owner_allowed(st.st_uid)) return "the file belongs to another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return "the file is writable by others";
    return "";
}

// Opens the file when it may be loaded (its descriptor), else -1 with the reason.
int open_checked(const std::string& path, std::string& reason) {
    reason = UserDll_refusal(path);
    if (!reason.empty()) return -1;
    char real[PATH_MAX];
    if (!::realpath(path.c_str(), real)) {
        reason = "the path cannot be resolved";
        return -1;
    }
    int fd = ::open(real, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        reason = std::string("it cannot be opened: ") + std::strerror(errno);
        return -1;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0) reason = "it cannot be examined";
    else reason = file_refusal(st);
    if (!reason.empty()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void call_system_init() { g.system_init_result = g.system_init(&g.table); }

}  // namespace

bool UserDll_privileged() {
    return ::getauxval(AT_SECURE) != 0 || ::getuid() != ::geteuid() || ::getgid() != ::getegid();
}

std::string UserDll_refusal(const std::string& path) {
    if (path.empty() || path[0] != '/') return "the path is not absolute";
    char real[PATH_MAX];
    if (!::realpath(path.c_str(), real)) return "the path cannot be resolved";
    std::string r = real;
    // Every directory from the root down to the file's own.
    std::string reason = directory_refusal("/");
    if (!reason.empty()) return reason;
    for (size_t slash = r.find('/', 1); slash != std::string::npos; slash = r.find('/', slash + 1)) {
        reason = directory_refusal(r.substr(0, slash));
        if (!reason.empty()) return reason;
    }
    struct stat st{};
    if (::stat(real, &st) != 0) return "the file cannot be examined";
    return file_refusal(st);
}

int UserDll_load(const char* pattern) {
    fill_table();
    if (!pattern || !pattern[0]) return 0;
    if (UserDll_privileged()) {
        log_line("User libraries not loaded: the process runs with changed privileges");
        return 0;
    }
    if (pattern[0] != '/') {
        log_line(std::string("User libraries not loaded: the pattern is not an absolute path: ") + pattern);
        return 0;
    }
    glob_t found{};
    if (::glob(pattern, 0, nullptr, &found) != 0) {
        ::globfree(&found);
        return static_cast<int>(g.kept.size());
    }
    std::vector<int> refused_fds;   // closed when loading is over, so no name is reused meanwhile
    for (size_t i = 0; i < found.gl_pathc && g.kept.size() < USERDLL_MAX_LIBRARIES; ++i) {
        const std::string path = found.gl_pathv[i];
        std::string reason;
        const int fd = open_checked(path, reason);
        if (fd < 0) {
            log_line("User library refused: " + path + ": " + reason);
            continue;
        }
        char by_fd[64];
        std::snprintf(by_fd, sizeof by_fd, "/proc/self/fd/%d", fd);
        void* h = ::dlopen(by_fd, RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            const char* e = ::dlerror();
            log_line("User library not loaded: " + path + ": " + (e ? e : "?"));
            refused_fds.push_back(fd);
            continue;
        }
        g.system_init = reinterpret_cast<int (*)(const UserDllCallbackTable*)>(::dlsym(h, "UserDllSystemInit"));
        auto init = reinterpret_cast<void (*)()>(::dlsym(h, "UserDllInit"));
        g.system_init_result = 0;
        if (g.system_init && init) {
            if (call_across(call_system_init) < 0) {
                log_line("User library faulted in UserDllSystemInit: " + path);
                g.system_init_result = 0;
            }
        }
        if (!g.system_init || !init || g.system_init_result == 0) {
            ::dlclose(h);
            refused_fds.push_back(fd);
            continue;
        }
        char real[PATH_MAX];
        g.kept.push_back(Library{h, fd, ::realpath(path.c_str(), real) ? real : path});
        log_line("User library loaded: " + g.kept.back().path);
        uCALLnew_set_outside_registration(true);
        const int r = call_across(init);
        uCALLnew_set_outside_registration(false);
        if (r < 0) log_line("User library faulted in UserDllInit: " + path);
    }
    ::globfree(&found);
    for (int fd : refused_fds) ::close(fd);
    std::setlocale(LC_NUMERIC, "C");
    return static_cast<int>(g.kept.size());
}

void UserDll_unload() {
    for (Library& l : g.kept) {
        ::dlclose(l.handle);
        ::close(l.fd);
    }
    g.kept.clear();
}

namespace {

// The directory of the running program with its final "/" ("" when unknown).
std::string program_directory() {
    std::string exe;
    if (const char* e = uGENV_ov_getenv("KELMNTEXE"); e && e[0] == '/') exe = e;
    if (exe.empty()) {
        char buf[PATH_MAX];
        ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n > 0) exe.assign(buf, static_cast<size_t>(n));
    }
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

}  // namespace

std::string UserDll_pattern() {
    if (const char* p = uGENV_ov_getenv("KELMNTUSERDLL"); p && p[0]) return p;
    const std::string dir = program_directory();
    return dir.empty() ? std::string() : dir + "kelm*.so";
}

std::string UserDll_library_path(const char* variable, const char* file) {
    if (const char* p = uGENV_ov_getenv(variable); p && p[0]) return p;
    const std::string dir = program_directory();
    return dir.empty() ? std::string(file) : dir + file;
}

void* UserDll_open_library(const std::string& path, std::string* reason) {
    if (UserDll_privileged()) {
        *reason = "the process runs with changed privileges";
        return nullptr;
    }
    const int fd = open_checked(path, *reason);
    if (fd < 0) return nullptr;
    char by_fd[64];
    std::snprintf(by_fd, sizeof by_fd, "/proc/self/fd/%d", fd);
    void* h = ::dlopen(by_fd, RTLD_NOW | RTLD_LOCAL);
    std::setlocale(LC_NUMERIC, "C");
    if (!h) {
        const char* e = ::dlerror();
        *reason = e ? e : "it cannot be loaded";
        ::close(fd);
        return nullptr;
    }
    return h;
}

void UserDll_init() {
    const std::string pattern = UserDll_pattern();
    UserDll_load(pattern.c_str());
}

int UserDll_call(CallDispatcher dispatcher) {
    fill_table();
    return call_across(dispatcher);
}

const UserDllCallbackTable& UserDll_callback_table() {
    fill_table();
    return g.table;
}

std::vector<std::string> UserDll_loaded() {
    std::vector<std::string> paths;
    for (const Library& l : g.kept) paths.push_back(l.path);
    return paths;
}
