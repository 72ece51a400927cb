// The window area's allocator: owns the slot count and the top of the window
// area (the directory itself lies in the area). Offers wpool.h. Calls the
// memory pool's fixed tables and the BASIC error raise.
#include "wpool.h"

#include <cstring>

#include "basic_errors.h"
#include "bytes.h"
#include "kelm_control.h"
#include "utaball.h"

namespace {

struct PoolState {
    uint8_t* test_area = nullptr;
    int32_t test_size = 0;
    int used_slots = 0;                      // highest used slot + 1
    int32_t top = WPOOL_DIRECTORY_BYTES;     // first free byte after the used blocks
};
PoolState g;

uint8_t* area() { return g.test_area ? g.test_area : uTabAll_fixed_ptr(POOL_FIXED_WINDOWS); }

int32_t area_size() {
    if (g.test_area) return g.test_size;
    if (!uTabAll_fixed_ptr(POOL_FIXED_WINDOWS)) return 0;
    const int64_t c = uTabAll_fixed(POOL_FIXED_WINDOWS).capacity;
    return c > INT32_MAX ? INT32_MAX : static_cast<int32_t>(c);
}

int32_t offset_of(int slot) { return static_cast<int32_t>(load_le32(area() + 4 * slot)); }
int32_t length_of(int slot) { return static_cast<int32_t>(load_le32(area() + 4 * (WPOOL_SLOTS + slot))); }
void set_offset(int slot, int32_t v) { store_le32(area() + 4 * slot, static_cast<uint32_t>(v)); }
void set_length(int slot, int32_t v) { store_le32(area() + 4 * (WPOOL_SLOTS + slot), static_cast<uint32_t>(v)); }

bool in_use(int handle) {
    return handle >= 0 && handle < g.used_slots && area() && offset_of(handle) != -1;
}

}  // namespace

void wpool_use_buffer(uint8_t* buffer, int32_t size) {
    g.test_area = buffer;
    g.test_size = buffer ? size : 0;
    g.used_slots = 0;
    g.top = WPOOL_DIRECTORY_BYTES;
}

void wpool_init() {
    g.used_slots = 0;
    g.top = WPOOL_DIRECTORY_BYTES;
    if (!area() || area_size() < WPOOL_DIRECTORY_BYTES) uEXCEP_raise_error(ERR_14_OUT_OF_MEMORY);
    for (int i = 0; i < WPOOL_SLOTS; ++i) {
        set_offset(i, -1);
        set_length(i, 0);
    }
}

int wpool_alloc(int32_t length) {
    if (!area() || length < 0 || length > INT32_MAX - 64) return -1;
    const int32_t block = (length + WPOOL_BLOCK_EXTRA + 3) & ~3;
    if (int64_t{g.top} + block > area_size()) return -1;
    int slot = 0;
    while (slot < g.used_slots && offset_of(slot) != -1) ++slot;
    if (slot == g.used_slots) {
        if (g.used_slots == WPOOL_SLOTS) return -1;
        ++g.used_slots;
    }
    set_offset(slot, g.top);
    set_length(slot, block);
    std::memset(area() + g.top, 0, static_cast<size_t>(block));
    g.top += block;
    return slot;
}

uint8_t* wpool_address(int handle) { return area() + offset_of(handle); }

uint8_t* wpool_block(int handle) { return in_use(handle) ? wpool_address(handle) : nullptr; }

int32_t wpool_length(int handle) { return in_use(handle) ? length_of(handle) : 0; }

void wpool_free(int handle) {
    if (!in_use(handle)) return;
    set_offset(handle, -1);
    set_length(handle, 0);
    int32_t write = WPOOL_DIRECTORY_BYTES, key = WPOOL_DIRECTORY_BYTES;
    uint8_t* base = area();
    for (;;) {
        int best = -1;
        for (int s = 0; s < g.used_slots; ++s) {
            const int32_t off = offset_of(s);
            if (off == -1 || length_of(s) <= 0 || off < key) continue;
            if (best < 0 || off < offset_of(best)) best = s;
        }
        if (best < 0) break;
        const int32_t off = offset_of(best), len = length_of(best);
        set_length(best, -len);
        if (off != write) std::memmove(base + write, base + off, static_cast<size_t>(len));
        key = off + len;
        set_offset(best, write);
        write += len;
    }
    g.top = write;
    for (int s = 0; s < g.used_slots; ++s)
        if (length_of(s) < 0) set_length(s, -length_of(s));
    while (g.used_slots > 0 && offset_of(g.used_slots - 1) == -1) --g.used_slots;
}

int32_t wpool_top() { return g.top; }
int32_t wpool_size() { return area_size(); }

int wpool_used_blocks() {
    int n = 0;
    for (int s = 0; s < g.used_slots; ++s)
        if (offset_of(s) != -1) ++n;
    return n;
}

bool wpool_check(std::string* why) {
    auto fail = [&](const std::string& what) {
        if (why) *why = what;
        return false;
    };
    if (!area()) return g.used_slots == 0 ? true : fail("slots in use without an area");
    if (g.used_slots < 0 || g.used_slots > WPOOL_SLOTS) return fail("slot count out of range");
    if (g.top < WPOOL_DIRECTORY_BYTES || g.top > area_size()) return fail("top outside the area");
    for (int s = g.used_slots; s < WPOOL_SLOTS; ++s)
        if (offset_of(s) != -1) return fail("slot " + std::to_string(s) + " used beyond the slot count");
    if (g.used_slots > 0 && offset_of(g.used_slots - 1) == -1) return fail("slot count above the highest used slot");
    // The used blocks, taken in offset order, must tile [directory, top).
    int32_t expect = WPOOL_DIRECTORY_BYTES;
    for (int taken = 0;; ++taken) {
        int next = -1;
        for (int s = 0; s < g.used_slots; ++s)
            if (offset_of(s) == expect) {
                if (next >= 0) return fail("two blocks at offset " + std::to_string(expect));
                next = s;
            }
        if (next < 0) {
            if (expect != g.top) return fail("gap or overlap at offset " + std::to_string(expect));
            if (taken != wpool_used_blocks()) return fail("blocks outside the chain");
            return true;
        }
        const int32_t len = length_of(next);
        if (len < WPOOL_BLOCK_EXTRA || (len & 3) != 0) return fail("bad length in slot " + std::to_string(next));
        expect += len;
        if (expect > g.top) return fail("block past the top in slot " + std::to_string(next));
    }
}
