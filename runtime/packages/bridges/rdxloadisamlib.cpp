// rdxloadisamlib: loading the ISAM library and binding its entry points. The
// path is KELMNTRDXISAM, else libRDXisam.so beside the kelm program; the checks
// and the load through the file's descriptor are the user libraries'. Calls the
// user-library loader and the start-up log.
#include "rdxloadisamlib.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "untsetup.h"
#include "userdll.h"

namespace {

constexpr const char* kNames[] = {
    "isopen",    "isclose",  "isread",   "iswrite",      "isrewrite",           "isdelete",
    "isrewrec",  "isdelrec", "isindexinfo", "isdelcurr", "isstart",             "is_recnum",
    "is_errno",  "is_setrecnum", "is_rdx_use_altquery", "is_rdx_disuse_altquery", "is_rdx_set_file_opt2",
};
static_assert(sizeof kNames / sizeof kNames[0] * sizeof(void*) == sizeof(RdxIsamEntries));

struct LoadState {
    bool tried = false;
    int result = -1;
    RdxIsamEntries entries{};
};
LoadState g;

}  // namespace

int rdxloadisamlib_load() {
    if (g.tried) return g.result;
    g.tried = true;
    const std::string path = UserDll_library_path("KELMNTRDXISAM", "libRDXisam.so");
    std::string reason;
    void* library = UserDll_open_library(path, &reason);
    if (!library) {
        uNT_startup_log(("ISAM library not loaded: " + path + ": " + reason).c_str());
        std::fprintf(stderr, "\nFailed to load dynamic library: %s\n", path.c_str());
        return g.result;
    }
    uNT_startup_log(("ISAM library loaded: " + path).c_str());
    void** slots = reinterpret_cast<void**>(&g.entries);
    for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
        slots[i] = ::dlsym(library, kNames[i]);
        if (!slots[i]) {
            std::fprintf(stderr, "Failed get function: %s\n", kNames[i]);
            break;
        }
    }
    g.result = g.entries.isopen ? 0 : -1;
    return g.result;
}

const RdxIsamEntries& rdxloadisamlib_entries() { return g.entries; }
