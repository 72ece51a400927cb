// Test support: which descriptors a child process got from its parent. Counts what the
// child has open, leaving out what it opened itself (targets under /proc/<child>).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fdcheck {

// Descriptors a process has open.
inline std::vector<int> open_fds(pid_t pid) {
    std::vector<int> fds;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
        fds.push_back(std::stoi(e.path().filename().string()));
    std::sort(fds.begin(), fds.end());
    return fds;
}

// Descriptors the child holds that it did not open itself.
inline std::vector<int> inherited_fds(pid_t child) {
    const std::string own = "/proc/" + std::to_string(child);
    std::vector<int> got;
    for (int f : open_fds(child)) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(own + "/fd/" + std::to_string(f), ec).string();
        if (target.rfind(own + "/", 0) != 0) got.push_back(f);
    }
    return got;
}

// What a child of this process may inherit besides `channel`: the descriptors this
// program itself got without close-on-exec.
inline std::vector<int> allowed_fds(std::vector<int> channel) {
    for (int f : open_fds(::getpid()))
        if (std::find(channel.begin(), channel.end(), f) == channel.end() && f > 2 &&
            (::fcntl(f, F_GETFD) & FD_CLOEXEC) == 0)
            channel.push_back(f);
    std::sort(channel.begin(), channel.end());
    return channel;
}

}  // namespace fdcheck
