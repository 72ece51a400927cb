// uSVX: the Sorvex compatibility package. For now its process-wide switch (the
// Sorvex mode flag that the tokeniser, parsers and other core modules read),
// the user name of a job slot, and stand-ins answering "not available" for the
// calls that need the package itself (record counts of its files, its serial
// port rings). The package (names, dispatch, start-up) builds on this.
#pragma once
#include <cstdint>
#include <string>

// Non-zero while the Sorvex dialect is on.
int uSVX_mode();
void uSVX_set_mode(int on);

// Raises the record count of a Sorvex file on the channel (usvx_files.cpp).
// Nothing outside the Sorvex mode; in it BASIC error 9054 while the package's
// file view is not part of this build.
void uSVX_set_max_records(int64_t count, int32_t channel);

// The user name of a job slot, upper-cased (usvx_jobs.cpp): mode 2 reads the
// slot's job record ("" for a free slot; a slot outside 1 to the number of job
// slots is BASIC error 54); the other modes name the package's own records,
// BASIC error 9054 while it is not part of this build.
std::string uSVX_job_user(int32_t slot, int32_t mode);

// Reads what a serial port delivered into its ring variable (usvx_jobs.cpp):
// BASIC error 9054 while the package's port table is not part of this build.
void uSVX_read_ring(int32_t port);
