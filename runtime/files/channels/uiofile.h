// File opening by BASIC names: the open access of a mode, the device classes of
// names (console, serial, direct and spooled printers), the open with its retry
// rules and the errno mapping. Calls the path layer, posixlayer's open and the
// large-file layer.
#pragma once
#include <cstdint>
#include <string>

#include "pxfiles.h"

enum DeviceClass : int { DEV_PLAIN = 0, DEV_PRINTER = 256, DEV_SPOOLED = 512, DEV_CONSOLE = 1024 };
constexpr int DEV_CLASS_MASK = 0xff00;   // the low byte carries a printer type

// Access flags of the system's own numbering (the run-time library's open flags).
constexpr int OACC_READ = 0, OACC_WRITE = 1, OACC_RDWR = 2, OACC_APPEND = 8, OACC_CREATE = 256,
              OACC_TRUNC = 512, OACC_EXCL = 1024;

// What an open produced.
struct OpenedFile {
    int fd = -1;
    std::string native;        // the Linux path opened (a spooled printer's spool file)
    int access = 0;            // the access of the open that succeeded
    int klass = DEV_PLAIN;     // the name class, a printer type in the low byte
    std::string printer;       // a spooled printer's name, kept for the spool step
    px::PosixStat st{};
    bool char_device = false;
    bool fifo = false;
};

int uIO_device_kind(const std::string& name);
// The access of an OPEN mode digit; -1 for an invalid mode (error 27).
int uIO_mode_access(int mode);
// The BASIC error of an errno of a failed open.
int uIO_io_error(int err, bool writing);
// Opens a native path with an access of the system's numbering: a descriptor
// (out->fd, the path and the classes in out), or -1 with *error set and errno
// kept from the failure.
int uIO_open_file(const std::string& native, int access, int permission, int klass, OpenedFile* out, int* error);
// The file-level half of OPEN: resolves the name, opens it with the access of
// the mode (0-6, 8 under B32) and the retries. 0 with out filled, else the
// BASIC error (nothing stays open).
int uDGopen(const std::string& name, int mode, OpenedFile* out);
// The Linux path uDGopen's first steps make of a name (blanks trimmed, BBCASE,
// the path language and the root), for a library that keeps files: false for a
// serial line's name, a name the path layer refuses, and a path that names a
// device, pipe or directory (a path that names nothing is taken).
bool uDGfile_path(const std::string& name, std::string* native);
// The last path component cut to the 8.3 form (a leading "%" or "#" kept).
std::string uNT_truncate_83(const std::string& path);
