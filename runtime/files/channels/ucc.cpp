// The channel cache's ring of physical slots: start-up sizing from the number
// of files the process can hold open (BBPHYSCHAN, default 240), freeing at exit,
// and the 8.3 flag of BBPATCH. Calls the variable lookup, fatal termination and
// plat's count of free descriptors.
#include "ucc.h"

#include <vector>

#include "platfile.h"
#include "uconfig.h"
#include "kelm_control.h"

namespace {

struct CcState {
    std::vector<PhysicalSlot> slots;
    int head = 0;
    bool patch83 = false;
};
CcState g;

}  // namespace

void uCC_init() {
    int32_t n = uCONFIG_number("BBPHYSCHAN", 240);
    if (n < 1) n = 240;
    // How many more files this process can hold open, up to n + 6.
    const int64_t wanted = static_cast<int64_t>(n) + 6;
    int count = plat::free_descriptors(wanted > INT32_MAX ? INT32_MAX : static_cast<int>(wanted));
    if (count <= 6) uEXCEP_fatal(ERR_9166_TOO_FEW_FILES);
    int size = count - 6;
    g.slots.assign(static_cast<size_t>(size), PhysicalSlot{});
    for (int i = 0; i < size; ++i) {
        PhysicalSlot& s = g.slots[static_cast<size_t>(i)];
        s.next = (i + 1) % size;
        s.previous = (i + size - 1) % size;
        s.fd = -1;
        s.channel = -1;
    }
    g.head = 0;
}

void uCC_free_slots() {
    g.slots.clear();
    g.head = 0;
}

int uCC_slot_count() { return static_cast<int>(g.slots.size()); }
const PhysicalSlot* uCC_slots() { return g.slots.data(); }
int uCC_head() { return g.head; }

void uCC_init_patch_flag() { g.patch83 = (uCONFIG_number("BBPATCH", 0) & 1) != 0; }
bool uCC_patch_83() { return g.patch83; }
