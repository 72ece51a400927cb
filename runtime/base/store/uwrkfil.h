// The work file: one scratch file per process, BBWRK<pid> in BBTMP (else the
// current directory), through which a table can be written out and read back
// packed. A failure to make it, or a transfer that moves fewer bytes than
// asked, is fatal error 9133.
#pragma once
#include <cstddef>
#include <string>

#include "basic_errors.h"

// Opens the file on first use (made exclusively, owner-only, never through a
// link, and unlinked at once so that it goes with the process); its descriptor.
int uWRKFIL_open();
void uWRKFIL_rewind();
void uWRKFIL_read(void* buffer, size_t size);
void uWRKFIL_write(const void* buffer, size_t size);
void uWRKFIL_close();
// The name the file is made under.
std::string uWRKFIL_path();
