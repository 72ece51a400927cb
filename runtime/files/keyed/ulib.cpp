// The program-library table: emptied at start-up, files closed at shut-down.
#include "ulib.h"

#include <unistd.h>

#include <string>
#include <vector>

namespace {

struct LibEntry {
    int fd = -1;
    std::string name;
};
struct LibState {
    std::vector<LibEntry> entries;
};
LibState g;

}  // namespace

void uLIB_clear() { g.entries.clear(); }

void uLIB_close_all() {
    for (LibEntry& e : g.entries)
        if (e.fd >= 0) ::close(e.fd);
    g.entries.clear();
}

int uLIB_count() { return static_cast<int>(g.entries.size()); }
