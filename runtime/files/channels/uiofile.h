// File opening by BASIC names: the open access of a mode, the device classes of
// names (console, serial, direct and spooled printers), the open with its retry
// rules and the errno mapping. Calls the path layer and the large-file layer.
#pragma once
#include <cstdint>
#include <string>
#include <sys/stat.h>

enum DeviceClass : int { DEV_PLAIN = 0, DEV_PRINTER = 256, DEV_SPOOLED = 512, DEV_CONSOLE = 1024 };

// Access flags of the system's own numbering.
constexpr int OACC_READ = 0, OACC_WRITE = 1, OACC_RDWR = 2, OACC_APPEND = 8, OACC_CREATE = 256,
              OACC_TRUNC = 512, OACC_EXCL = 1024;

int uIO_device_kind(const std::string& name);
// The access of an OPEN mode digit; -1 for an invalid mode (error 27).
int uIO_mode_access(int mode);
// The BASIC error of an errno of a failed open.
int uIO_io_error(int err, bool writing);
// Opens a native path; a descriptor, or -1 with *error set.
int uIO_open_file(const std::string& native, int access, int permission, int klass, int* device_class, int* error);
// The file-level half of OPEN: 0 with *fd open, else the BASIC error.
int uDGopen(std::string& name, std::string& native, int mode, int* fd, struct stat* st, int* device_class);
