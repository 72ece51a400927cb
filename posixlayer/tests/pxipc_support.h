// Shared by posixlayer's IPC tests: starting the library in a child role (with or
// without the signal thread) and small helpers.
#pragma once

#include "pxbase.h"
#include "pxipc.h"
#include "pxsignal.h"
#include "tests/child_process.h"

#include "../../runtime/include/bytes.h"

#include <cerrno>
#include <functional>
#include <cstring>
#include <string>

namespace pxtest {

// Starts posixlayer in this process with the given flags (0x20: signal thread).
inline void start_library(std::uint32_t flags) {
  static px::PosixLayerConfig block;
  std::memset(&block, 0, sizeof block);
  block.flags = flags;
  px::posix_init(&block);
}

// "<result> <errno>" of a call, as a child reports it (errno 0 after a success).
inline std::string outcome(long long result) {
  return std::to_string(result) + " " + std::to_string(result == -1 ? errno : 0);
}

}  // namespace pxtest
