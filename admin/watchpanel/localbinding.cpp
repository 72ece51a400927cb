// The local binding over dlopen.
#include "localbinding.h"

#include <dlfcn.h>
#include <unistd.h>

#include <vector>

namespace watch {

std::string LocalLibraryPath() {
    std::vector<char> buf(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return "";
    std::string exe(buf.data(), static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return "";
    const std::string dir = exe.substr(0, slash);
    const size_t up = dir.rfind('/');
    return (up == std::string::npos ? std::string(".") : dir.substr(0, up)) + "/lib/libgatehost.so";
}

LocalBinding::~LocalBinding() {
    if (handle_) ::dlclose(handle_);
}

bool LocalBinding::Load(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) return false;
    auto* s = reinterpret_cast<char (*)(const char*)>(::dlsym(h, "gatehostSendLine"));
    auto* g = reinterpret_cast<char (*)(char*, unsigned)>(::dlsym(h, "gatehostGetLine"));
    if (!s || !g) {
        ::dlclose(h);
        return false;
    }
    handle_ = h;
    send_ = s;
    get_ = g;
    return true;
}

bool LocalBinding::SendLine(const std::string& line) {
    if (!send_) return false;
    std::string l = line;
    if (!l.empty() && l.back() == '\n') l.pop_back();
    return send_(l.c_str()) != 0;
}

// An empty line reads as no line, as the library's first character says.
bool LocalBinding::GetLine(std::string& line, size_t maximum) {
    if (!get_) return false;
    std::vector<char> buf(maximum + 1);
    if (get_(buf.data(), static_cast<unsigned>(buf.size())) == 0) return false;
    line = buf.data();
    return true;
}

}  // namespace watch
