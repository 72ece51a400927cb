// Statement labels: owns the LabelNameList in the LABELS table (entries of id,
// size and NUL-terminated name, then an end marker of the next id and 0).
// Offers lbl.h; calls the pool for the table's place and its growth.
#include "lbl.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "basic_errors.h"
#include "bytes.h"
#include "utaball.h"

namespace {

constexpr int64_t kMarker = 8;

LabelNameList g_lbl;

uint8_t* area() { return uTabAll_table_ptr(POOL_LABELS); }

int32_t rd(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void wr(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

int32_t entry_size(size_t name_length) { return static_cast<int32_t>((name_length + 9 + 3) & ~size_t{3}); }

bool has_list() { return area() && g_lbl.capacity >= kMarker && g_lbl.end >= 0; }

// Calls fn(offset, id, size, name) for every entry (deleted ones too) until it returns false.
template <typename F>
void walk(F fn) {
    if (!has_list()) return;
    uint8_t* a = area();
    for (int64_t off = 0; off < g_lbl.end;) {
        int32_t size = rd(a + off + 4);
        if (size < 12 || off + size > g_lbl.end) return;   // a damaged list ends the walk
        if (!fn(off, rd(a + off), size, reinterpret_cast<const char*>(a + off + 8))) return;
        off += size;
    }
}

void write_marker(int32_t next_id) {
    uint8_t* a = area();
    wr(a + g_lbl.end, next_id);
    wr(a + g_lbl.end + 4, 0);
}

}  // namespace

void lbl_set_capacity(int64_t bytes) { g_lbl.capacity = bytes; }
int64_t lbl_capacity() { return g_lbl.capacity; }

void lbl_init() {
    g_lbl.capacity = uTabAll_table_bytes(POOL_LABELS);
    if (!area() || g_lbl.capacity < kMarker) {
        g_lbl.end = -1;
        return;
    }
    g_lbl.end = 0;
    write_marker(LBL_FIRST_ID);
}

void lbl_clear() { lbl_init(); }

void lbl_relocate() {
    if (!area()) {
        g_lbl.end = -1;
        return;
    }
    if (g_lbl.end < 0) lbl_init();
}

uint8_t* lbl_buffer() { return area(); }
int64_t lbl_used_size() { return has_list() ? g_lbl.end + kMarker : 0; }
void lbl_set_used_size(int64_t bytes) {
    if (area() && bytes >= kMarker && bytes <= g_lbl.capacity) g_lbl.end = bytes - kMarker;
}

int lbl_next_id() { return has_list() ? rd(area() + g_lbl.end) : LBL_FIRST_ID; }

int lbl_define(const char* name) { return lbl_add(name, -1); }

int lbl_add(const char* name, int id) {
    if (!area() || g_lbl.capacity <= 0) return -3;
    if (g_lbl.end < 0) lbl_init();
    if (!has_list()) return -3;
    size_t len = name ? strnlen(name, LBL_MAX_NAME + 1) : 0;
    if (len == 0) return -2;
    if (len > LBL_MAX_NAME) return -1;
    int32_t esize = entry_size(len);
    if (lbl_used_size() + esize > g_lbl.capacity) lbl_compact();
    if (lbl_used_size() + esize >= g_lbl.capacity) {
        uTabAll_grow_labels(lbl_used_size() + esize - g_lbl.capacity);
        g_lbl.capacity = uTabAll_table_bytes(POOL_LABELS);
        if (lbl_used_size() + esize >= g_lbl.capacity) return -1;
    }
    int32_t next = lbl_next_id();
    if (id < 0) id = next;
    uint8_t* a = area();
    uint8_t* e = a + g_lbl.end;
    std::memset(e, 0, static_cast<size_t>(esize));
    wr(e, id);
    wr(e + 4, esize);
    std::memcpy(e + 8, name, len);
    g_lbl.end += esize;
    // Ids only grow, also when a loaded list gives them.
    write_marker(std::max(next, id + 1));
    return id;
}

const char* lbl_name(int id) {
    const char* found = nullptr;
    walk([&](int64_t, int32_t eid, int32_t, const char* name) {
        if (eid == id && name[0]) {
            found = name;
            return false;
        }
        return true;
    });
    return found;
}

int lbl_delete(int id) {
    int result = 1;
    walk([&](int64_t off, int32_t eid, int32_t, const char* name) {
        if (eid == id && name[0]) {
            area()[off + 8] = 0;
            result = 0;
            return false;
        }
        return true;
    });
    return result;
}

int lbl_find(const char* name) {
    if (!name) return -1;
    size_t len = strnlen(name, LBL_MAX_NAME + 1);
    int32_t esize = entry_size(len);
    int found = -1;
    walk([&](int64_t, int32_t eid, int32_t size, const char* ename) {
        if (size == esize && ename[0] && strncasecmp(ename, name, len) == 0 && ename[len] == 0) {
            found = eid;
            return false;
        }
        return true;
    });
    return found;
}

int lbl_count() {
    int n = 0;
    walk([&](int64_t, int32_t, int32_t, const char* name) {
        if (name[0]) n++;
        return true;
    });
    return n;
}

void lbl_compact() {
    if (!has_list()) return;
    uint8_t* a = area();
    int32_t next = lbl_next_id();
    int64_t dst = 0;
    for (int64_t off = 0; off < g_lbl.end;) {
        int32_t size = rd(a + off + 4);
        if (size < 12 || off + size > g_lbl.end) break;
        if (a[off + 8] != 0) {
            if (dst != off) std::memmove(a + dst, a + off, static_cast<size_t>(size));
            dst += size;
        }
        off += size;
    }
    g_lbl.end = dst;
    write_marker(next);
}

bool lbl_save(const std::function<bool(const uint8_t*, size_t)>& write) {
    lbl_compact();
    bool ok = true;
    walk([&](int64_t, int32_t id, int32_t size, const char* name) {
        std::vector<uint8_t> rec(8 + static_cast<size_t>(size), 0);
        store_be32(rec.data(), static_cast<uint32_t>(id));
        store_be32(rec.data() + 4, static_cast<uint32_t>(size));
        std::memcpy(rec.data() + 8, name, strnlen(name, static_cast<size_t>(size - 8)));
        ok = write(rec.data(), rec.size());
        return ok;
    });
    if (!ok) return false;
    uint8_t end[4];
    store_be32(end, 0xffffffffu);
    return write(end, 4);
}

int lbl_load(const std::function<bool(uint8_t*, size_t)>& read) {
    lbl_clear();
    std::set<int32_t> ids;
    for (;;) {
        uint8_t head[4];
        if (!read(head, 4)) return ERR_14_OUT_OF_MEMORY;
        int32_t id = static_cast<int32_t>(load_be32(head));
        if (id == -1) return 0;
        if (!read(head, 4)) return ERR_14_OUT_OF_MEMORY;
        int32_t size = static_cast<int32_t>(load_be32(head));
        if (id < LBL_FIRST_ID || size < 12 || size > entry_size(LBL_MAX_NAME) || size % 4 != 0) return ERR_14_OUT_OF_MEMORY;
        std::vector<uint8_t> body(static_cast<size_t>(size));
        if (!read(body.data(), body.size())) return ERR_14_OUT_OF_MEMORY;
        size_t len = strnlen(reinterpret_cast<const char*>(body.data()), body.size());
        if (len == 0 || len == body.size() || entry_size(len) != size || !ids.insert(id).second) return ERR_14_OUT_OF_MEMORY;
        std::string name(reinterpret_cast<const char*>(body.data()), len);
        if (lbl_add(name.c_str(), id) != id) return ERR_14_OUT_OF_MEMORY;
    }
}
