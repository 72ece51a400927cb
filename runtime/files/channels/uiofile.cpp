// File opening by BASIC names: the access of an OPEN mode, the device class of
// a name, the open with its retry rules, the spool file of a spooled printer
// and the errno mapping to BASIC errors. Calls the path layer, posixlayer's
// open and fstat, the terminal flush, the temporary names, the settings and
// the output sink.
#include "uiofile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "basic_errors.h"
#include "output_sink.h"
#include "platfile.h"
#include "pxfiles.h"
#include "textutil.h"
#include "ucc.h"
#include "uconfig.h"
#include "ugenv_ov.h"
#include "untinput.h"
#include "untsetup.h"
#include "upath.h"
#include "uunix.h"

namespace {

bool starts_ci(const std::string& s, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

bool serial_name(const std::string& s) {
    if (starts_ci(s, "!com")) return true;
    if (!starts_ci(s, "com") || s.size() == 3) return false;
    for (size_t i = 3; i < s.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// The printer type file (BBPTYPE) and the printer list file (BBPER): read on
// each use; a file that cannot be read is not tried again.
struct PrinterFiles {
    bool type_disabled = false;
    bool list_disabled = false;
};
PrinterFiles printers;

std::string setting(const std::string& configured, const char* name) {
    if (!configured.empty()) return configured;
    const char* v = uGENV_ov_getenv(name);
    return v ? v : "";
}

bool spooling() {
    const char* spool = uGENV_ov_getenv("BBSPOOL");
    return spool && *spool;
}

// -1 when the name is not in the printer files, else its class.
int printer_file_class(const std::string& name) {
    const std::string ptype = setting(uCONFIG_settings().ptype, "BBPTYPE");
    if (!ptype.empty() && !printers.type_disabled) {
        FILE* f = std::fopen(ptype.c_str(), "r");
        if (!f) {
            printers.type_disabled = true;
        } else {
            char pname[258], spool[258];
            int type = 0;
            char line[1024];
            int found = -1;
            while (found < 0 && std::fgets(line, sizeof line, f)) {
                spool[0] = 0;
                if (std::sscanf(line, "%257s %d %257s", pname, &type, spool) >= 2 && name == pname)
                    found = ((spooling() && std::strcmp(spool, "spooled") == 0) ? DEV_SPOOLED : DEV_PRINTER) | (type & 0xff);
            }
            std::fclose(f);
            return found;
        }
    }
    const std::string per = setting(uCONFIG_settings().per, "BBPER");
    if (!per.empty() && !printers.list_disabled) {
        FILE* f = std::fopen(per.c_str(), "r");
        if (!f) {
            printers.list_disabled = true;
        } else {
            char word[258];
            int found = -1;
            while (found < 0 && std::fscanf(f, "%257s", word) == 1)
                if (name == word) found = spooling() ? DEV_SPOOLED : DEV_PRINTER;
            std::fclose(f);
            return found;
        }
    }
    return -1;
}

}  // namespace

int uIO_device_kind(const std::string& given) {
    const size_t last = given.find_last_of(":/\\");
    const std::string name = last == std::string::npos ? given : given.substr(last + 1);
    if (serial_name(given) || serial_name(name)) return DEV_CONSOLE;
    const int listed = printer_file_class(name);
    if (listed >= 0) return listed;
    if (starts_ci(name, "@CON")) return DEV_CONSOLE;
    if (!name.empty() && (name[0] == '@' || name[0] == '$')) return spooling() ? DEV_SPOOLED : DEV_PRINTER;
    return DEV_PLAIN;
}

int uIO_mode_access(int mode) {
    switch (mode) {
    case 0: case 6: case 1: return OACC_RDWR | OACC_EXCL;
    case 2: return OACC_RDWR | OACC_APPEND | OACC_EXCL;
    case 3: case 4: return OACC_READ;
    case 5: return OACC_RDWR;
    default: return -1;
    }
}

int uIO_io_error(int err, bool writing) {
    switch (err) {
    case ENOENT: return ERR_NEG10_CANNOT_OPEN;
    case ENXIO: return ERR_NEG30_NO_DEVICE;
    case EACCES: case EBUSY: case EPERM: return ERR_NEG48_HELD_ELSEWHERE;
    case ENOTDIR: return ERR_NEG43_BAD_PATH;
    case EISDIR: return ERR_NEG46_IS_DIRECTORY;
    case ENFILE: return ERR_NEG23_FILE_TABLE_FULL;
    case EMFILE: return ERR_9137_NO_CHANNEL_TO_CLOSE;
    case ENAMETOOLONG: return ERR_NEG1_FILE_FAILURE;
    case EROFS: return writing ? ERR_NEG8_REPLACE_REFUSED : ERR_9151_CANNOT_EXAMINE;
    default: return ERR_9151_CANNOT_EXAMINE;
    }
}


namespace {

constexpr int kOpenAttempts = 11;
constexpr int kPseudoLinks = 3;

bool pseudo_links() { return uCONFIG_settings().link_type == kPseudoLinks; }

// The last component of a path.
std::string last_component(const std::string& path) {
    const size_t cut = path.find_last_of(":/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// A spooled printer's spool file: a new temporary file in BBTMP (else the
// current directory), created exclusively for this process alone.
int open_spool_file(OpenedFile* out, int* error) {
    const char* tmp = uGENV_ov_getenv("BBTMP");
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = uUNIX_temp_name(tmp, "LPT");
        const int fd = px::NTopen(name.c_str(), plat::OPEN_RDWR | plat::OPEN_CREAT | plat::OPEN_EXCL | plat::OPEN_BINARY,
                                  0600);
        if (fd >= 0) {
            out->native = name;
            return fd;
        }
        if (errno != EEXIST) break;
    }
    const int err = errno;
    if (error) *error = uIO_io_error(err, true);
    errno = err;
    return -1;
}

// The file's status after a successful open.
void note_status(int fd, OpenedFile* out) {
    out->fd = fd;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        out->char_device = S_ISCHR(st.st_mode);
        out->fifo = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
    }
}

}  // namespace

std::string uNT_truncate_83(const std::string& path) {
    const size_t cut = path.find_last_of('/');
    const std::string dir = cut == std::string::npos ? "" : path.substr(0, cut + 1);
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    while (!name.empty() && name.back() == '.') name.pop_back();
    std::string lead;
    if (!name.empty() && (name[0] == '%' || name[0] == '#')) {
        lead = name.substr(0, 1);
        name.erase(0, 1);
    }
    const size_t dot = name.find('.');
    if (dot == std::string::npos) return dir + lead + name.substr(0, 8);
    return dir + lead + name.substr(0, dot).substr(0, 8) + "." + name.substr(dot + 1).substr(0, 3);
}

int uIO_open_file(const std::string& given, int access, int permission, int klass, OpenedFile* out, int* error) {
    uNT_flush_terminal();
    *out = OpenedFile{};
    std::string native = given;
    const StartupSettings& s = uCONFIG_settings();
    int cls = klass;
    if ((klass & DEV_CLASS_MASK) != DEV_CONSOLE) {
        const int named = uIO_device_kind(native);
        if (s.device == 0 || (s.device == 2 && klass == DEV_PLAIN)) cls = named;
    }
    out->klass = cls;
    const bool trace = (s.trace & 4) != 0;
    int flags = access;
    bool device = false;
    std::string device_path;
    if ((cls & DEV_CLASS_MASK) == DEV_CONSOLE) {
        // A console or serial name opens its device.
        std::string dev = last_component(native);
        if (starts_ci(dev, "@CON")) dev = "CON";
        if (!dev.empty() && dev[0] == '!') dev.erase(0, 1);
        if (!plat::device_path(dev, device_path)) device_path = "/dev/" + dev;
        device = true;
    } else if ((cls & DEV_CLASS_MASK) == DEV_SPOOLED) {
        std::string printer = last_component(native);
        if (!uCONFIG_is_Y("BBNOSTRIP") && !printer.empty() && (printer[0] == '$' || printer[0] == '@'))
            printer.erase(0, 1);
        if (trace) sink_message_crlf("\nOpening '%s' omode=%d\n", native.c_str(), access);
        const int fd = open_spool_file(out, error);
        if (fd < 0) {
            if (trace) sink_message_crlf("Open failed. errno=%d\n", errno);
            return -1;
        }
        out->printer = printer;
        out->access = plat::OPEN_RDWR | plat::OPEN_CREAT | plat::OPEN_TRUNC;
        note_status(fd, out);
        px::NTfstatLFS(fd, &out->st);
        return fd;
    } else if ((cls & DEV_CLASS_MASK) == DEV_PRINTER) {
        flags = (access & ~(OACC_RDWR | OACC_WRITE | OACC_CREATE | OACC_EXCL | OACC_TRUNC)) |
                (pseudo_links() ? OACC_RDWR : OACC_WRITE);
    }
    if (native.compare(0, 5, "/dev/") == 0) {
        device = true;
        device_path = native;
    }
    const size_t limit = s.long_fname ? 336 : 258;
    if (native.size() >= limit || (s.long_fname && last_component(native).size() >= 258)) {
        if (error) *error = ERR_NEG1_FILE_FAILURE;
        errno = ENAMETOOLONG;
        return -1;
    }
    // The exclusive request is a share mode; together with create it also
    // refuses a file that exists already.
    int linux_flags = flags;
    if (!(linux_flags & OACC_CREATE)) linux_flags &= ~OACC_EXCL;
    if (trace) sink_message_crlf("\nOpening '%s' omode=%d\n", native.c_str(), access);
    int fd = device ? plat::open_device(device_path.c_str(), linux_flags & ~OACC_EXCL)
                    : px::NTopen(native.c_str(), linux_flags | plat::OPEN_BINARY, permission ? permission : 0666);
    if (fd < 0 && device) fd = plat::open_device(device_path.c_str(), OACC_RDWR);
    // A directory: the process layer refuses it as no access. Read-only it
    // opens for a directory listing; any other access is "is a directory".
    struct stat dir_st {};
    if (fd < 0 && !device && ::stat(native.c_str(), &dir_st) == 0 && S_ISDIR(dir_st.st_mode)) {
        if ((flags & 3) == OACC_READ && !(flags & OACC_CREATE)) {
            fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } else {
            errno = EISDIR;
        }
    }
    if (fd < 0) {
        const int err = errno;
        if (trace) sink_message_crlf("Open failed. errno=%d\n", err);
        if (error) *error = uIO_io_error(err, (access & 3) != OACC_READ);
        errno = err;
        return -1;
    }
    out->native = device ? device_path : native;
    out->access = flags;
    note_status(fd, out);
    px::NTfstatLFS(fd, &out->st);
    return fd;
}

namespace {

constexpr int kNoLink = 1;

// Steps 1-2 of an open: the native path of a name (serial names as they are).
int native_name(const std::string& n, bool serial, std::string* native) {
    if (serial) {
        *native = n;
        return 0;
    }
    std::string resolved = n;
    const int r = uPATH_resolve_for_open(resolved);
    if (r != 0) return r;
    *native = resolved.substr(1);
    return 0;
}

// A name that says where it starts: native, from the root, "=" or "^".
bool has_origin(const std::string& n) {
    return !n.empty() && (n[0] == '!' || n[0] == ':' || n[0] == '=' || n[0] == '\\' || n[0] == '^' || n[0] == '/');
}

// A link-table lookup of the name; on a hit the target becomes the name to
// open, resolved and checked as any name (and reclassified unless BBDEVICE
// keeps the caller's class). 0 with native/klass replaced, kNoLink when the
// table has no such name, else the error of a target that is no acceptable name.
int take_table_link(const std::string& name, std::string* native, int* klass) {
    std::string target = name;
    if (uPATH_resolve_via_table(target) != 0) return kNoLink;
    target = trim_blanks(target);
    const bool serial = serial_name(target);
    std::string resolved;
    const int r = native_name(target, serial, &resolved);
    if (r != 0) return r;
    *native = resolved;
    if (serial) *klass = DEV_CONSOLE;
    else if (uCONFIG_settings().device == 0) *klass = uIO_device_kind(resolved);
    return 0;
}

}  // namespace

bool uDGfile_path(const std::string& given, std::string* native) {
    std::string n = trim_blanks(given);
    if (n.empty() || serial_name(n)) return false;
    n = uIO_apply_case(n);
    while (!n.empty() && n.back() == ' ') n.pop_back();
    if (native_name(n, false, native) != 0 || native->empty()) return false;
    // Devices, pipes and directories are never files of a library.
    struct stat st {};
    return ::stat(native->c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

int uDGopen(const std::string& given, int mode, OpenedFile* out) {
    *out = OpenedFile{};
    std::string n = trim_blanks(given);
    const bool serial = serial_name(n);
    int klass = serial ? DEV_CONSOLE : DEV_PLAIN;
    n = uIO_apply_case(n);
    while (!n.empty() && n.back() == ' ') n.pop_back();
    std::string native;
    const int named = native_name(n, serial, &native);
    if (named != 0) return named;
    const int base_access = uIO_mode_access(mode);
    if (base_access < 0) return ERR_27_BAD_CHANNEL;
    if (!serial) klass = uIO_device_kind(n);
    // With PSEUDO links a link file opens the file at the end of its chain.
    if (!serial && pseudo_links()) {
        std::string followed = n;
        if (uPATH_follow_link_chain(followed) == 0) {
            const int r = native_name(followed, false, &native);
            if (r != 0) return r;
        }
    }
    // With BBRESOLVE the link table is asked once before the first open.
    bool looked_up = false;
    if (uCONFIG_settings().resolve) {
        looked_up = true;
        const int r = take_table_link(n, &native, &klass);
        if (r != 0 && r != kNoLink) return r;
    }
    if (!serial && uCONFIG_settings().device == 0) klass = uIO_device_kind(native);
    const bool os_exclusion = uNT_os_exclusion();
    int access = base_access | (mode == 1 && os_exclusion ? OACC_TRUNC : 0);
    int error = 0;
    bool searched = false;
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        std::string path = native;
        if (uCC_patch_83()) path = uNT_truncate_83(path);
        const int permission = uCONFIG_settings().def_acl ? uCONFIG_settings().def_acl : 0666;
        const int fd = uIO_open_file(path, access, permission, klass, out, &error);
        if (fd >= 0) {
            if (px::NTfstatLFS(fd, &out->st) != 0 && !out->char_device) {
                std::fputs("uDGopen, fstat(): cannot take the status of the file\n", stderr);
                px::NTclose(fd);
                *out = OpenedFile{};
                return ERR_NEG10_CANNOT_OPEN;
            }
            return 0;
        }
        const int err = errno;
        if (err == ENAMETOOLONG) return ERR_NEG1_FILE_FAILURE;
        if (err == ENOENT || err == ENOTDIR) {
            // A name of no origin that is missing here may be in a BBSEARCH directory.
            if (!searched && mode != 1 && !serial && !has_origin(n)) {
                searched = true;
                std::string found;
                if (uPATH_search_along(n, &found)) {
                    native = found;
                    if (uCONFIG_settings().device == 0) klass = uIO_device_kind(native);
                    continue;
                }
            }
            if (!looked_up) {
                looked_up = true;
                const int r = take_table_link(n, &native, &klass);
                if (r == 0) continue;
                if (r != kNoLink) return r;
            }
            if (mode >= 3 && !os_exclusion) return ERR_NEG10_CANNOT_OPEN;
            if (mode <= 2 && err == ENOENT) {
                if (access & OACC_CREATE) return error;
                access |= OACC_CREATE | OACC_EXCL | (mode == 1 ? OACC_TRUNC : 0);
                continue;
            }
            return error;
        }
        if (err == EEXIST) {
            access = base_access;
            continue;
        }
        if (err == EROFS && pseudo_links() && (access & 3) == OACC_RDWR) {
            access &= ~3;
            continue;
        }
        if (err == EACCES) {
            if ((mode == 1 || mode == 2) && (access & 3) == OACC_RDWR) {
                access = (access & ~3) | OACC_WRITE;
                continue;
            }
            if (pseudo_links() && (access & 3) == OACC_RDWR) {
                access &= ~3;
                continue;
            }
            if (os_exclusion) return ERR_NEG48_HELD_ELSEWHERE;
        }
        return error ? error : ERR_NEG10_CANNOT_OPEN;
    }
    return error ? error : ERR_NEG10_CANNOT_OPEN;
}
