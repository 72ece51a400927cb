// kfe lock: the engine's record lock around an index or record operation, taken
// in the shared lock table with the engine's id and held until the operation
// ends. A refused lock is tried again when another process releases one (at the
// latest after a second). Calls the lock table (uLOCK, ApplyLock, RemoveLock).
#include "kfe.h"
#include "ulock.h"

namespace {

constexpr int32_t kEngineLockId = -2;

struct KfeLockState {
    bool by_apply = false;   // the last lock was taken through ApplyLock
    bool held = false;
};
KfeLockState g;

bool table_type(int type) { return type == 0 || type == 2 || type == 5; }

}  // namespace

int kfe_lock_take(int type, const char* name, size_t name_length, int64_t start, int32_t length) {
    g.held = false;
    g.by_apply = !table_type(type);
    if (!uLOCK_available()) return 0;   // no tables: the process works alone
    if (!table_type(type)) {
        LockRequest request{std::string(name, name_length), start, length};
        while (ApplyLock(type, request, 0, 0) == -1000) {
            uLOCK_release_wakeups();
            uLOCK_wait_release(uLOCK_release_seen(), 1000);
        }
        g.held = true;
        return 0;
    }
    uLOCK_release_wakeups();
    for (;;) {
        const uint32_t seen = uLOCK_release_seen();
        const int r = drask_lock_timed(kEngineLockId, name, name_length, start, length, 0);
        if (r >= 0) {
            g.held = true;
            return 0;
        }
        if (r == -2) return 1;
        uLOCK_wait_release(seen, 1000);
    }
}

void kfe_lock_release(int type) {
    if (!g.held) return;
    g.held = false;
    if (g.by_apply || !table_type(type)) RemoveLock(type, 0);
    else uLOCK_remove(kEngineLockId);
}
