// uSTMC: the STMC system statement and the port operations (ustmc.h). Owns the
// detached-state flag. Files are created with O_EXCL (or O_TRUNC) and
// O_NOFOLLOW; links are those of the operating system when BBLINKTYPE asks for
// symbolic links, otherwise there are none. Calls the path layer, the channel
// table, the job table, the terminal transport, the escape set-up and uSTMA.
#include "ustmc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "bytes.h"
#include "engine.h"
#include "kelm_control.h"
#include "lfs.h"
#include "pxfiles.h"
#include "sm.h"
#include "uconfig.h"
#include "udate.h"
#include "uengine.h"
#include "uescop.h"
#include "ugenv_ov.h"
#include "uio.h"
#include "uiofile.h"
#include "uopen.h"
#include "ujobs.h"
#include "untinput.h"
#include "untio.h"
#include "untpipe.h"
#include "uunix_input.h"
#include "scr.h"
#include "win.h"
#include "upath.h"
#include "ustma.h"

namespace {

struct StmcState {
    bool detached = false;
};
StmcState g;

EngineRegisters& R() { return uENGINE_registers(); }

std::string text_of(int reg) { return uSTMA_operand_text(uSTMA_string_register(reg)); }

mode_t default_mode() {
    if (uGENV_ov_getenv("BBDEFACL")) return static_cast<mode_t>(uCONFIG_settings().def_acl & 0777);
    return 0666;
}

int64_t status_result(int status) { return status == 0 ? -1 : -static_cast<int64_t>(status); }

// DELETE, status form: 0, -1 empty or bad name, -10 not found.
int delete_status(const std::string& name) {
    std::string native;
    if (name.empty() || !uSTMC_native_path(name, &native)) return -1;
    struct stat st;
    if (::lstat(native.c_str(), &st) != 0) return -10;
    if (S_ISDIR(st.st_mode)) return 0;   // a directory is left alone
    return ::unlink(native.c_str()) == 0 ? 0 : -10;
}

// RENAME, status form: 0, -1 empty name, -10 old missing, -9 new exists or
// access denied, -8 other.
int rename_status(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return -1;
    std::string old_native, new_native;
    if (!uSTMC_native_path(from, &old_native)) return -1;
    std::string target = to;
    if (target.find_first_of("/\\:^") == std::string::npos) {
        const size_t cut = old_native.find_last_of('/');
        new_native = (cut == std::string::npos ? std::string() : old_native.substr(0, cut + 1)) + target;
    } else if (!uSTMC_native_path(target, &new_native)) {
        return -1;
    }
    struct stat st;
    if (::lstat(old_native.c_str(), &st) != 0) return -10;
    if (::lstat(new_native.c_str(), &st) == 0) return -9;
    // Never over a file that appeared meanwhile.
    return uNT_rename_file(old_native, new_native);
}

int64_t info_by_channel(int reg, int64_t channel) {
    struct stat st;
    const int ch = uSTMC_channel_stat(channel, &st);
    if (ch < 0) return 0;
    uSTMA_put_output_text(reg, uSTMC_info36(st, uIO_channel_name(ch)));
    return -1;
}

int64_t info_by_path(int reg, const std::string& name) {
    std::string native;
    struct stat st;
    if (!uSTMC_native_path(name, &native) || ::stat(native.c_str(), &st) != 0) return 0;
    uSTMA_put_output_text(reg, uSTMC_info36(st, native));
    return -1;
}

// OPEN through the OPEN core with a fixed access mode: the name (string
// argument 2) as OPEN's name, the channel from numeric register 2. -1 when the
// open reported 0, else the absolute value of its code.
int64_t open_by_mode(int mode) {
    EngineRegisters& r = R();
    r.s1 = r.sarg[2];
    r.arg[3] = mode;
    uOPEN_open_channel(true);
    return r.a == 0 ? -1 : (r.a < 0 ? -r.a : r.a);
}

void put_name(uint8_t* at, size_t room, const std::string& text) {
    std::memset(at, 0, room);
    std::memcpy(at, text.data(), text.size() < room ? text.size() : room);
}

// A link of the configured kind: an entry of the link table, a symbolic link,
// or a link file holding "@LINK:" and the target (PSEUDO).
bool make_link(const std::string& name, const std::string& target) {
    if (name.empty() || target.empty()) return false;
    switch (uCONFIG_settings().link_type) {
    case 1: return uPATH_link_create(name, target) == 0;
    case 2: {
        std::string link, to;
        return uSTMC_native_path(name, &link) && uSTMC_native_path(target, &to) &&
               ::symlink(to.c_str(), link.c_str()) == 0;
    }
    case 3: return uPATH_link_file_create(name, target) == 0;
    default: return false;
    }
}

}  // namespace

// Links made by STMC are symbolic ones when BBLINKTYPE starts with S.
bool uSTMC_symbolic_links() {
    const char* t = uGENV_ov_getenv("BBLINKTYPE");
    return t && (*t == 'S' || *t == 's');
}

bool uSTMC_native_path(const std::string& name, std::string* native) {
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    return uPATH_to_full_native(name, *native) == 0 && !native->empty();
}

int64_t uSTMC_local_day_number(time_t t, int32_t* seconds) {
    struct tm tm{};
    if (!::localtime_r(&t, &tm)) return 0;
    if (seconds) *seconds = tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
    int64_t day = 0;
    date_to_day_number(tm.tm_year, tm.tm_mon + 1, tm.tm_mday, 1900, DATE_EPOCH,
                       uCONFIG_settings().date_flags & ~DATE_WINDOW, 0, &day);
    return day;
}

int uSTMC_channel_stat(int64_t channel, struct stat* st) {
    if (channel < 0 || channel >= uIO_channel_count() || channel == CHANNEL_TERMINAL) return -1;
    const int ch = static_cast<int>(channel);
    if (!uIO_channel_open(ch)) return -1;
    const int fd = uIO_channel_descriptor(ch);
    if (fd < 0 || ::fstat(fd, st) != 0) return -1;
    return ch;
}

std::string uSTMC_info36(const struct stat& st, const std::string& name) {
    uint8_t r[36] = {};
    std::string last = name;
    const size_t slash = last.find_last_of("/\\:");
    if (slash != std::string::npos) last = last.substr(slash + 1);
    std::string ext;
    const size_t dot = last.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
        ext = last.substr(dot + 1);
        last.resize(dot);
    }
    put_name(r, 10, last.substr(0, 10));
    put_name(r + 10, 2, ext.substr(0, 2));
    const uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    store_be16(r + 12, 64);
    store_be16(r + 14, 64);
    store_be16(r + 16, static_cast<uint16_t>(size / 512));
    store_be16(r + 18, static_cast<uint16_t>(size % 512));
    store_be16(r + 22, static_cast<uint16_t>(uSTMC_local_day_number(st.st_atime)));
    int32_t secs = 0;
    store_be16(r + 24, static_cast<uint16_t>(uSTMC_local_day_number(st.st_mtime, &secs)));
    store_be16(r + 26, static_cast<uint16_t>((secs / 3600) * 256 + (secs / 60) % 60));
    store_be16(r + 30, 512);
    if (lfs_large_files()) store_be32(r + 32, static_cast<uint32_t>(size / 512 / 65536));
    return std::string(reinterpret_cast<const char*>(r), sizeof r);
}

std::string uSTMC_info46(const struct stat& st, const std::string& native) {
    uint8_t r[46] = {};
    store_be16(r, S_ISDIR(st.st_mode) ? 10 : 64);
    store_be32(r + 2, 0xffffffffu);
    auto stamp = [&](uint8_t* at, time_t t) {
        int32_t secs = 0;
        store_be16(at, static_cast<uint16_t>(uSTMC_local_day_number(t, &secs)));
        store_be16(at + 2, static_cast<uint16_t>(secs / 2));
    };
    stamp(r + 16, st.st_ctime);
    stamp(r + 20, st.st_atime);
    stamp(r + 24, st.st_mtime);
    const uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    store_be32(r + 34, static_cast<uint32_t>(size));
    store_be32(r + 38, px::posix_pseudo_inode(native.c_str()));
    if (lfs_large_files()) store_be32(r + 42, static_cast<uint32_t>(size >> 32));
    return std::string(reinterpret_cast<const char*>(r), sizeof r);
}

int64_t uSTMC_create_file(const std::string& path, int64_t blocks, bool exclusive) {
    std::string native;
    if (!uSTMC_native_path(path, &native)) return 0;
    const int flags = O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : 0);
    int fd;
    do {
        fd = ::open(native.c_str(), flags, default_mode());
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return exclusive && errno == EEXIST ? 9 : 0;
    int64_t result = -1;
    if (blocks > 0) {
        // One byte at the last position: blocks x 512 bytes (no more than the
        // largest file offset).
        const int64_t last = blocks > INT64_MAX / 512 ? INT64_MAX - 1 : blocks * 512 - 1;
        const char zero = 0;
        if (::pwrite(fd, &zero, 1, static_cast<off_t>(last)) != 1) result = 44;
    }
    ::close(fd);
    return result;
}

int64_t uSTMC_create_empty(const std::string& path) {
    std::string native;
    if (!uSTMC_native_path(path, &native)) return 8;
    int fd;
    do {
        fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, default_mode());
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == EEXIST ? 9 : 8;
    ::close(fd);
    return -1;
}

bool uSTMC_detached() { return g.detached; }

namespace {

// STMA 16 mode 1: a new runtime on the serial port this job gave up, when
// KELMNTCOMMS begins with Y and KELMNTCOMMPORT holds the port's number. The
// command line is split into words; no command interpreter reads it.
void start_runtime_on_freed_port() {
    const char* comms = uGENV_ov_getenv("KELMNTCOMMS");
    const char* port = uGENV_ov_getenv("KELMNTCOMMPORT");
    if (!comms || comms[0] != 'Y' || !port || !*port) return;
    char* end = nullptr;
    const long n = std::strtol(port, &end, 10);
    if (*end != 0 || n < 0 || n > 65535) return;
    const char* exe = uGENV_ov_getenv("KELMNTEXE");
    char line[600];
    std::snprintf(line, sizeof line, "%s -port COM%ld HELLO", exe && *exe ? exe : "kelm", n);
    uNT_spawn_redirected(line);
}

}  // namespace

void uSTMC_release_port(int64_t mode) {
    uNT_flush_terminal();
    uNT_close_transport();
    g.detached = true;
    uJOBS_become_background();
    if (mode == 1) start_runtime_on_freed_port();
}

int64_t uSTMC_take_port(int64_t line) {
    std::string device;
    if (line < INT32_MIN || line > INT32_MAX || !uJOBS_bbttys_device(static_cast<int32_t>(line), &device)) return -1;
    if (uNT_attach_port(device.c_str()) < 0) return -1;
    uESCOP_install_sigint();
    g.detached = false;
    // The screen of the new line: the windows start again with BBWINDOWS, in
    // character mode.
    if (uGENV_ov_getenv("BBWINDOWS")) {
        scr_set_gui_mode(false);
        win_init(0);
    }
    uUNIX_flush_input();
    scr_clear();
    uNT_flush_terminal();
    uJOBS_become_foreground(static_cast<int32_t>(line));
    return 0;
}

int uOP_STMC() {
    EngineRegisters& r = R();
    const int sub = uENGINE_next_byte();
    switch (sub) {
    case 0: r.a = uSTMC_create_file(text_of(2), r.a, true); return 0;
    case 52: r.a = uSTMC_create_file(text_of(2), r.arg[2], true); return 0;
    case 45: r.a = uSTMC_create_file(text_of(2), r.a, false); return 0;
    case 1: {
        std::string native;
        r.a = uSTMC_native_path(text_of(1), &native) && ::mkdir(native.c_str(), 0777) == 0 ? -1 : 0;
        return 0;
    }
    case 2:
    case 3:
    case 20: r.a = -1; return 0;
    case 4: r.a = info_by_channel(2, r.arg[2]); return 0;
    case 5: return 0;
    case 6:
    case 7: r.a = uSTMC_create_empty(text_of(1)); return 0;
    case 46:
    case 47: {
        const std::string path = text_of(2);
        r.a = uSTMC_create_empty(path);
        if (r.a == -1) uSTMA_put_output_text(3, path);
        return 0;
    }
    case 8: r.a = status_result(delete_status(text_of(1))); return 0;
    case 25: r.a = status_result(rename_status(text_of(1), text_of(2))); return 0;
    case 9: {
        std::string native;
        r.a = uSTMC_native_path(text_of(1), &native) && uPATH_enter_directory(native) == 0 ? -1 : 0;
        return 0;
    }
    case 17: uSTMA_put_output_text(2, uIO_current_dir()); r.a = -1; return 0;
    case 21: r.a = make_link(text_of(1), text_of(2)) ? -1 : 9; return 0;
    case 22: uENGINE_set_string_result_length(0); r.a = -1; return 0;
    case 33: r.a = info_by_path(3, text_of(2)); return 0;
    case 51: r.a = info_by_path(3, text_of(2)); return 0;
    case 35: {
        std::string link;
        struct stat st;
        if (uSTMC_symbolic_links() && uSTMC_native_path(text_of(1), &link) && ::lstat(link.c_str(), &st) == 0 &&
            S_ISLNK(st.st_mode) && ::unlink(link.c_str()) == 0)
            r.a = -1;
        else
            r.a = 51;
        return 0;
    }
    case 36:
        std::fflush(nullptr);
        r.a = -1;
        return 0;
    case 39: r.a = open_by_mode(9); return 0;
    case 40: r.a = open_by_mode(6); return 0;
    case 41: r.a = open_by_mode(3); return 0;
    case 42: r.a = open_by_mode(5); return 0;
    case 44: {
        const std::string name = text_of(2);
        if (uIO_device_kind(name) > 0) {
            r.a = open_by_mode(5);
            return 0;
        }
        std::string native;
        struct stat st;
        if (!uSTMC_native_path(name, &native) || ::stat(native.c_str(), &st) != 0) {
            r.a = 10;
            return 0;
        }
        r.a = open_by_mode(S_ISDIR(st.st_mode) ? 3 : 5);
        return 0;
    }
    default: return 0;
    }
}

void uSTMC_register_handlers() { uENGINE_add_handlers({ENGINE_HANDLER(STMC)}); }
