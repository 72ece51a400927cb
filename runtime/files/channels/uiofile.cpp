// File opening by BASIC names: the access of an OPEN mode, the device class of
// a name, the open with its retry rules and the errno mapping to BASIC errors.
// Calls the path layer, the large-file layer, the settings and the output sink.
#include "uiofile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "basic_errors.h"
#include "lfs.h"
#include "output_sink.h"
#include "uconfig.h"
#include "upath.h"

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

int to_linux_flags(int access) {
    int f = 0;
    switch (access & 3) {
    case OACC_WRITE: f = O_WRONLY; break;
    case OACC_RDWR: f = O_RDWR; break;
    default: f = O_RDONLY;
    }
    if (access & OACC_APPEND) f |= O_APPEND;
    if (access & OACC_CREATE) f |= O_CREAT;
    if (access & OACC_TRUNC) f |= O_TRUNC;
    return f;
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

int uIO_open_file(const std::string& native, int access, int permission, int klass, int* device_class, int* error) {
    if (device_class) *device_class = klass;
    const size_t limit = uCONFIG_settings().long_fname ? 336 : 258;
    if (native.size() >= limit) {
        if (error) *error = ERR_NEG1_FILE_FAILURE;
        errno = ENAMETOOLONG;
        return -1;
    }
    int flags = to_linux_flags(access);
    if (klass == DEV_PRINTER) flags = (flags & ~(O_RDWR | O_RDONLY | O_CREAT | O_EXCL)) | O_WRONLY;
    const bool trace = (uCONFIG_settings().trace & 4) != 0;
    if (trace) sink_message_crlf("\nOpening '%s' omode=%d\n", native.c_str(), access);
    const int fd = LFS_open(native.c_str(), flags, permission ? permission : 0666);
    if (fd < 0) {
        const int err = errno;
        if (trace) sink_message_crlf("Open failed. errno=%d\n", err);
        if (error) *error = uIO_io_error(err, (access & 3) != OACC_READ);
        errno = err;
    }
    return fd;
}

int uDGopen(std::string& name, std::string& native, int mode, int* fd, struct stat* st, int* device_class) {
    *fd = -1;
    std::string n = name;
    while (!n.empty() && n.back() == ' ') n.pop_back();
    const int klass = serial_name(n) ? DEV_CONSOLE : uIO_device_kind(n);
    if (klass == DEV_PLAIN) n = uIO_apply_case(n);
    if (mode == 9) mode = 6;
    int access = uIO_mode_access(mode);
    if (access < 0) return ERR_27_BAD_CHANNEL;
    if (klass == DEV_CONSOLE && serial_name(n)) {
        native = "/dev/" + std::string(n[0] == '!' ? n.substr(1) : n);
    } else {
        std::string resolved = n;
        const int r = uPATH_resolve_for_open(resolved);
        if (r != 0) return r;
        native = resolved.substr(1);
    }
    int error = 0;
    for (int attempt = 0; attempt < 11; ++attempt) {
        int cls = klass;
        *fd = uIO_open_file(native, access & ~OACC_EXCL, 0666, klass, &cls, &error);
        if (device_class) *device_class = cls;
        if (*fd >= 0) break;
        const int err = errno;
        if (err == ENOENT && mode <= 2 && !(access & OACC_CREATE)) {
            access |= OACC_CREATE | (mode == 1 ? OACC_TRUNC : 0);
            continue;
        }
        if (err == EACCES && (mode == 1 || mode == 2) && (access & 3) == OACC_RDWR) {
            access = (access & ~3) | OACC_WRITE;
            continue;
        }
        return error ? error : ERR_NEG10_CANNOT_OPEN;
    }
    if (*fd < 0) return error ? error : ERR_NEG10_CANNOT_OPEN;
    if (st && LFS_fstat(*fd, st) != 0) {
        ::close(*fd);
        *fd = -1;
        return ERR_NEG10_CANNOT_OPEN;
    }
    name = uPATH_to_basic_form(native);
    return 0;
}
