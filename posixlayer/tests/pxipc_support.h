// Shared by posixlayer's IPC tests: starting the library in a child role (with or
// without the signal thread) and small helpers.
#pragma once

#include "pxbase.h"
#include "pxipc.h"
#include "pxsignal.h"
#include "tests/child_process.h"

#include "bytes.h"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <cstring>
#include <string>

namespace pxtest {

// Starts posixlayer in this process with the given flags (0x20: signal thread) and,
// when log is not empty, that log file.
inline void start_library(std::uint32_t flags, const std::string& log = "") {
  static px::PosixLayerConfig block;
  std::memset(&block, 0, sizeof block);
  block.flags = flags;
  std::snprintf(block.log_file, sizeof block.log_file, "%s", log.c_str());
  px::posix_init(&block);
}

// "<result> <errno>" of a call, as a child reports it (errno 0 after a success).
inline std::string outcome(long long result) {
  return std::to_string(result) + " " + std::to_string(result == -1 ? errno : 0);
}

// One refused call: what it is, the call, the errno it must leave.
struct Refusal {
  const char* what;
  std::function<long long()> call;
  int err;
};

// Each call must return -1 and leave its errno.
inline void expect_refused(std::initializer_list<Refusal> cases) {
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    errno = 0;
    EXPECT_EQ(c.call(), -1);
    EXPECT_EQ(errno, c.err);
  }
}

}  // namespace pxtest
