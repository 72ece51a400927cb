// kzweb_request: the request checks and the library loading shared with KZ.
#include "kzweb_request.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "ugenv_ov.h"
#include "userdll.h"

namespace {

std::string exe_path() {
    if (const char* e = uGENV_ov_getenv("KELMNTEXE"); e && e[0] == '/') return e;
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool label_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

}  // namespace

std::string kzlib_path(const char* variable, const char* file) {
    if (const char* p = uGENV_ov_getenv(variable); p && p[0]) return p;
    const std::string exe = exe_path();
    const size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return "";
    const std::string bin = exe.substr(0, slash);
    const size_t up = bin.rfind('/');
    if (up == std::string::npos) return "";
    return bin.substr(0, up + 1) + "lib/" + file;
}

void* kzlib_open(const std::string& path) {
    if (UserDll_privileged()) return nullptr;
    if (path.empty() || path[0] != '/' || ::access(path.c_str(), F_OK) != 0) return nullptr;
    if (!UserDll_refusal(path).empty()) return nullptr;
    char real[PATH_MAX];
    if (!::realpath(path.c_str(), real)) return nullptr;
    return ::dlopen(real, RTLD_NOW | RTLD_LOCAL);
}

KzProgramRequest kzweb_program_request(const std::string& program_text) {
    KzProgramRequest r;
    const std::string text = program_text.c_str();
    const size_t blank = text.find(' ');
    r.name = text.substr(0, blank);
    if (blank != std::string::npos) r.arguments = text.substr(blank + 1);
    if (r.name.empty()) r.refusal = "no program name";
    else if (r.name[0] == '/') r.refusal = "an absolute path";
    for (unsigned char c : r.name) {
        if (!r.refusal.empty()) break;
        if (c == '"') r.refusal = "a quote in the program name";
        else if (c == '\\') r.refusal = "a backslash in the program name";
        else if (c < 0x20 || c == 0x7F) r.refusal = "a control character in the program name";
    }
    for (size_t at = 0; r.refusal.empty() && at <= r.name.size();) {
        const size_t slash = r.name.find('/', at);
        const std::string part = r.name.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (part == "..") r.refusal = "\"..\" in the program name";
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    for (unsigned char c : r.arguments)
        if (r.refusal.empty() && (c < 0x20 || c == 0x7F)) r.refusal = "a control character in the arguments";
    return r;
}

KzRequestUser kzweb_request_user(const std::string& input_text) {
    KzRequestUser u;
    const std::string text = input_text.c_str();
    const size_t semi = text.find(';');
    // The address names the session's line (the job's device, the BBTTYS line):
    // kept only as 1-64 characters of a host name or an IPv4/IPv6 address.
    const std::string address = text.substr(0, semi);
    bool address_ok = !address.empty() && address.size() <= 64;
    for (char c : address) address_ok = address_ok && (label_char(c) || c == ':');
    if (address_ok) u.address = address;
    if (semi == std::string::npos) return u;
    std::string user = text.substr(semi + 1);
    if (const size_t more = user.find(';'); more != std::string::npos) user.resize(more);
    bool ok = !user.empty() && user.size() <= 64 && user != "." && user != "..";
    for (char c : user) ok = ok && label_char(c);
    if (ok) u.user = user;
    return u;
}

bool kzweb_bind_ezo(EzoCalls& calls) {
    static const char* const names[] = {
        "ezoSetNullTerm",   "ezoInit",           "ezoDebugFile",   "ezoNextService",  "ezoLockService",
        "ezoGetBinParam",   "ezoStoreBinParam",  "ezoLastParamError", "ezoLastParamNumber", "ezoReturnParams",
        "ezoReturnRset",    "ezoReturnError",    "ezoWait",        "ezoEndFetch",
    };
    static_assert(sizeof names / sizeof names[0] * sizeof(void*) == sizeof(EzoCalls));
    calls = EzoCalls{};
    void* library = kzlib_open(kzlib_path("KELMNTSVCKIT", "libsvckit.so"));
    if (!library) return false;
    void** slots = reinterpret_cast<void**>(&calls);
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        slots[i] = ::dlsym(library, names[i]);
        if (!slots[i]) {
            calls = EzoCalls{};
            return false;
        }
    }
    return true;
}
