// Internal to the platform layer: retrying a system call that a Unix signal
// interrupted, so that no plat call ever fails with EINTR.
#pragma once

#include <cerrno>

namespace plat {

// Calls f until it returns something other than -1 or fails with another errno.
template <typename F>
auto retry_eintr(F f) {
  for (;;) {
    auto r = f();
    if (r != -1 || errno != EINTR) return r;
  }
}

}  // namespace plat
