// The CALL-package registry, start-up side: registration with the duplicate
// checks, and the run of the start-up package table.
#include "ucallnew.h"

#include <cstring>

#include "usersubs.h"

namespace {

struct CallState {
    std::vector<CallPackageEntry> packages;
};
CallState g;

bool name_taken(const std::string& n) {
    for (const CallPackageEntry& p : g.packages) {
        if (p.name == n) return true;
        for (const std::string& f : p.functions)
            if (f == n) return true;
    }
    return false;
}

}  // namespace

int uCALLnew_register_package(const char* name, CallDispatcher dispatcher, int count, const char* const* names) {
    if (!name || std::strlen(name) > 15 || name_taken(name)) return -1;
    CallPackageEntry e;
    e.name = name;
    e.dispatcher = dispatcher;
    for (int i = 0; i < count && names; ++i) {
        if (!names[i] || name_taken(names[i])) return -1;
        e.functions.emplace_back(names[i]);
    }
    g.packages.push_back(std::move(e));
    return 0;
}

void uCALLnew_run_package_inits() {
    const CallPackageInitTable& t = usersubs_package_table();
    for (int i = 0; i < t.count && t.entries[i]; ++i) t.entries[i]();
}

const std::vector<CallPackageEntry>& uCALLnew_packages() { return g.packages; }
void uCALLnew_clear_packages() { g.packages.clear(); }

int uCALLnew_find_function(const char* name, int* code, int skip_underscore, char* first) {
    if (!name) return 0;
    for (size_t p = 0; p < g.packages.size(); ++p) {
        const std::vector<std::string>& f = g.packages[p].functions;
        for (size_t i = 0; i < f.size(); ++i) {
            if (f[i] != name) continue;
            if (skip_underscore && f[i][0] == '_') continue;
            if (code) *code = static_cast<int>(p * 128 + i);
            if (first) *first = f[i][0];
            return 1;
        }
    }
    return 0;
}

bool uCALLnew_is_svx_package(int index) {
    return index >= 0 && static_cast<size_t>(index) < g.packages.size() && g.packages[static_cast<size_t>(index)].name == "SORVEX";
}

// The CALL statement syntax comes with the CALL package work; until then a
// CALL statement is refused as a syntax error by the caller.
int uCALLnew_parse_call() { return -1; }
int uCALLnew_parse_call_expression() { return -1; }
