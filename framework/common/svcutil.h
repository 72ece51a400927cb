// The component binding utilities: the zero-run encoding of binary values,
// the checksum, the framework log export and the component trace.
#pragma once

#include <string>

#include "kzgexport.h"
#include "svclink.h"

// Bytes the zero-run text of length bytes needs at most, with its NUL.
inline int svc_bin_text_size(int length) { return length > 0 ? 2 * length + 1 : 1; }

// Writes a trace line (message 1057) when the trace switch is on.
void svc_trace(const std::string& text);
// Reads LOGLEVEL once: sets the logger's level and answers whether bit 2 is set.
bool svc_trace_enabled();
