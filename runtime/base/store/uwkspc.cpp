// The workspace arena: owns the one block that holds every table of the process
// and its top, free and high-water counts. Offers uwkspc.h; calls only the C
// allocator and standard error.
#include "uwkspc.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "basic_errors.h"

namespace {

struct Arena {
    uint8_t* base = nullptr;
    int64_t size = 0;
    int64_t top = 0;         // offset of the first free byte
    int64_t high_water = 0;  // highest top reached
    int64_t dirty_top = 0;   // above it every byte reads zero
};
Arena g_arena;

// Spans from this size on are cleared by handing their pages back.
constexpr int64_t kLargeSpan = 16 * 4096;

}  // namespace

uint8_t* uWkSpc_create(int64_t size) {
    if (g_arena.base) {
        std::fputs("SERIOUS internal structure fault !\n\rWorkspace cannot be recreated\n\r", stderr);
        return nullptr;
    }
    if (size <= 0) return nullptr;
    // Zeroed by the allocator (fresh pages for a block this size): bytes not yet
    // used need no clearing and stay untouched until a table writes them.
    void* p = std::calloc(1, static_cast<size_t>(size));
    if (!p) return nullptr;
    g_arena.base = static_cast<uint8_t*>(p);
    g_arena.size = size;
    g_arena.top = 0;
    g_arena.high_water = 0;
    g_arena.dirty_top = 0;
    return g_arena.base;
}

void uWkSpc_destroy() {
    if (!g_arena.base) {
        std::fputs("\n\r\n\rSERIOUS internal structure fault !\n\rCannot Destroy table before creation\n\r", stderr);
        return;
    }
    std::free(g_arena.base);
    g_arena = Arena{};
}

int uWkSpc_alloc(int64_t bytes, int64_t* out_offset) {
    if (!g_arena.base || bytes < 0 || bytes > g_arena.size - g_arena.top) return ERR_14_OUT_OF_MEMORY;
    const int64_t used_before = std::min(g_arena.top + bytes, g_arena.dirty_top) - g_arena.top;
    if (used_before > 0) std::memset(g_arena.base + g_arena.top, 0, static_cast<size_t>(used_before));
    if (out_offset) *out_offset = g_arena.top;
    g_arena.top += bytes;
    g_arena.high_water = std::max(g_arena.high_water, g_arena.top);
    g_arena.dirty_top = std::max(g_arena.dirty_top, g_arena.top);
    return 0;
}

void uWkSpc_zero(uint8_t* p, int64_t bytes) {
    if (!p || bytes <= 0) return;
    const bool inside = g_arena.base && p >= g_arena.base && p + bytes <= g_arena.base + g_arena.size;
    if (inside && bytes >= kLargeSpan) {
        const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
        const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(bytes)) & ~(page - 1);
        // The block is private anonymous memory from the allocator: pages given
        // back read as zero at the next touch.
        if (to > from && ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED) == 0) {
            std::memset(p, 0, from - reinterpret_cast<uintptr_t>(p));
            std::memset(reinterpret_cast<uint8_t*>(to), 0, reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(bytes) - to);
            return;
        }
    }
    std::memset(p, 0, static_cast<size_t>(bytes));
}

int uWkSpc_release(int64_t bytes) {
    if (!g_arena.base || bytes < 0 || bytes > g_arena.top) return ERR_14_OUT_OF_MEMORY;
    g_arena.top -= bytes;
    // A large span given back is cleared now, its whole pages returned to the
    // system: the next tables placed there cost no clearing and no dirty pages.
    if (g_arena.dirty_top - g_arena.top >= kLargeSpan) {
        uWkSpc_zero(g_arena.base + g_arena.top, g_arena.dirty_top - g_arena.top);
        g_arena.dirty_top = g_arena.top;
    }
    return 0;
}

int64_t uWkSpc_free_bytes() { return g_arena.size - g_arena.top; }
int64_t uWkSpc_used_bytes() { return g_arena.top; }
int64_t uWkSpc_high_water() { return g_arena.high_water; }
int64_t uWkSpc_top() { return g_arena.top; }
int64_t uWkSpc_size() { return g_arena.size; }
uint8_t* uWkSpc_base() { return g_arena.base; }
