// mldfuncs: loading the database-integration library. The path is
// KELMNTMLDBB, else libMLDBB.so beside the kelm program. Calls the
// user-library loader and the start-up log.
#include "mldfuncs.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "untsetup.h"
#include "userdll.h"

namespace {

struct LoadState {
    bool tried = false;
    int result = -1;
    MldEntries entries{};
};
LoadState g;

void* bind(void* library, const char* name) {
    void* p = ::dlsym(library, name);
    if (!p) std::fprintf(stderr, "Failed get function: %s\n", name);
    return p;
}

}  // namespace

int mldfuncs_load_library() {
    if (g.tried) return g.result;
    g.tried = true;
    const std::string path = UserDll_library_path("KELMNTMLDBB", "libMLDBB.so");
    std::string reason;
    void* library = UserDll_open_library(path, &reason);
    if (!library) {
        uNT_startup_log(("Database-integration library not loaded: " + path + ": " + reason).c_str());
        std::fprintf(stderr, "\nFailed to load dynamic library: %s\n", path.c_str());
        return g.result;
    }
    uNT_startup_log(("Database-integration library loaded: " + path).c_str());
    g.entries.send = reinterpret_cast<decltype(g.entries.send)>(bind(library, "SendMLDMessage"));
    g.entries.set_id = reinterpret_cast<decltype(g.entries.set_id)>(bind(library, "MLD_BB_SETIDSTRING"));
    g.result = 0;
    return g.result;
}

const MldEntries& mldfuncs_entries() { return g.entries; }
