// uOPEN, the OPEN statement: a channel opened on a file, a device, a pipe or a
// printer, with its recorded name, the file control table's registration,
// truncation and positioning by mode, and the printer start (form feed, open
// string, spool file).
#pragma once
#include <string>

#include "pxfiles.h"

// The OPEN core, with channel, mode and name from the engine's operands
// (numeric registers 2 and 3, string operand 1). With return_error (OPENE) the
// error number is the numeric result (0 success) instead of being raised.
void uOPEN_open_channel(bool return_error);
// The name a channel records for a native path: its BASIC form under the root,
// else "!" and the path.
std::string uOPEN_record_name(const std::string& native);
// The BBLOGEXFAIL report of a refused exclusive open: the channel, the file,
// its file control table entry and the jobs using it, appended to the report
// file (never through a link). Nothing without BBLOGEXFAIL.
void uOPEN_log_exclusive_failure(int channel, int fd, const std::string& name, const px::PosixStat& st);
