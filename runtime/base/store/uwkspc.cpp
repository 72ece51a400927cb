// The workspace arena: owns the one block that holds every table of the process
// and its top, free and high-water counts. Offers uwkspc.h; calls only the C
// allocator and standard error.
#include "uwkspc.h"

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
};
Arena g_arena;

}  // namespace

uint8_t* uWkSpc_create(int64_t size) {
    if (g_arena.base) {
        std::fputs("SERIOUS internal structure fault !\n\rWorkspace cannot be recreated\n\r", stderr);
        return nullptr;
    }
    if (size <= 0) return nullptr;
    void* p = std::malloc(static_cast<size_t>(size));
    if (!p) return nullptr;
    g_arena.base = static_cast<uint8_t*>(p);
    g_arena.size = size;
    g_arena.top = 0;
    g_arena.high_water = 0;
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
    std::memset(g_arena.base + g_arena.top, 0, static_cast<size_t>(bytes));
    if (out_offset) *out_offset = g_arena.top;
    g_arena.top += bytes;
    if (g_arena.top > g_arena.high_water) g_arena.high_water = g_arena.top;
    return 0;
}

int uWkSpc_release(int64_t bytes) {
    if (!g_arena.base || bytes < 0 || bytes > g_arena.top) return ERR_14_OUT_OF_MEMORY;
    g_arena.top -= bytes;
    return 0;
}

int64_t uWkSpc_free_bytes() { return g_arena.size - g_arena.top; }
int64_t uWkSpc_used_bytes() { return g_arena.top; }
int64_t uWkSpc_high_water() { return g_arena.high_water; }
int64_t uWkSpc_top() { return g_arena.top; }
int64_t uWkSpc_size() { return g_arena.size; }
uint8_t* uWkSpc_base() { return g_arena.base; }
