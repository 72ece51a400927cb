// uSTMC, the STMC system statement: file and channel services that answer with a
// status instead of raising an error (files of a given size, directories, empty
// files, the status forms of DELETE and RENAME, the current directory, links,
// flushes, file-information records, OPEN by mode), and the port operations
// that STMA 16 and 17 reach. Calls the path layer, the channel table, the job
// table, the terminal transport and the date conversions.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <string>

int uOP_STMC();
void uSTMC_register_handlers();

// STMA 16: give up the terminal port and become a background job.
void uSTMC_release_port(int64_t mode);
// STMA 17: take over terminal line k of BBTTYS; 0, or -1 when the line is not in
// BBTTYS (or BBTTYS is unset or unreadable) or its device cannot be opened.
int64_t uSTMC_take_port(int64_t line);
// True while the job has given up its terminal.
bool uSTMC_detached();

// Files created by the system statements: exclusively (or truncating), with the
// runtime's default mode (BBDEFACL; 0666 under the umask when unset), never
// through a link. Results as STMC 0 / 45: -1, 9 exists, 0 other failure, 44
// when the file cannot be extended to blocks x 512 bytes.
int64_t uSTMC_create_file(const std::string& path, int64_t blocks, bool exclusive);
// STMC 6: -1 created, 9 exists, 8 cannot be created.
int64_t uSTMC_create_empty(const std::string& path);

// The status of the file open on a channel (not the terminal): the channel's
// index, or -1 when it is out of range, not open, or without a file to ask.
int uSTMC_channel_stat(int64_t channel, struct stat* st);

// The file-information records (big-endian): 36 bytes and 46 bytes, from a
// status and the file's name; the local day number of a time.
std::string uSTMC_info36(const struct stat& st, const std::string& name);
std::string uSTMC_info46(const struct stat& st, const std::string& native);
int64_t uSTMC_local_day_number(time_t t, int32_t* seconds_since_midnight = nullptr);

// A BASIC name to its native path (the path layer's rules); false when the name
// cannot be resolved.
bool uSTMC_native_path(const std::string& name, std::string* native);
// True when BBLINKTYPE asks for symbolic links.
bool uSTMC_symbolic_links();
