// kfe index: kfe_keyed_access (add, delete, find, next, previous): descent, node
// search, splits, freed leaves, moves along leaf links, the cursor string, writes
// ordered so that a process that dies between two leaves every key reachable.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bytes.h"
#include "kfe.h"

namespace {

constexpr int kAbove = INT_MIN;           // the key lies above every entry of the node

struct Level {
    uint32_t block = 0;
    int32_t index = 0;   // > 0 exact match, < 0 insert position (absolute value)
};

enum class RefindMode { at, before };

// The state of one index operation (the module's work area).
struct Search {
    KfeAccess* a = nullptr;
    KfeIndex ix;
    int op = KFE_FIND;
    uint32_t cw = 0;            // duplicate counter width (0 or 2)
    uint32_t kl = 0;            // key length
    uint8_t key[260] = {};      // the key, padded; with the counter when comparing it
    bool with_counter = false;  // comparisons cover the counter (re-finding a cursor)
    bool match_pointer = false; // an equal key in a leaf must also carry `value`
    uint32_t value = 0;
    bool remembered = false;    // BBLASTKEY: an equal key was passed
    int16_t remembered_counter = 0;
    int depth = 0;
    bool path_valid = true;
    uint32_t first_landed = 0;  // the leaf the descent reached before any move
    Level path[KFE_PATH_LEVELS];
    uint32_t spare[KFE_PATH_LEVELS + 1] = {};   // blocks taken for the splits of one add
    int spares = 0;
    uint8_t nodes[KFE_PATH_LEVELS][2048];
    // The node of each level: nodes[k], or (finds) the cached copy, read only.
    const uint8_t* np[KFE_PATH_LEVELS] = {};
    uint8_t work[2048 + 260];
    uint8_t other[2048];
    uint8_t third[2048];
};
// Made on a thread's first index operation (the interpreter's, as a rule).
Search& state() {
    thread_local std::unique_ptr<Search> work;
    if (!work) work = std::make_unique<Search>();
    return *work;
}

KfeNodeView view(const Search& s, uint8_t* p) {
    return KfeNodeView{p, s.ix.block_size, s.ix.entry_length, s.ix.marker24};
}
// A view only read from.
KfeNodeView cview(const Search& s, const uint8_t* p) { return view(s, const_cast<uint8_t*>(p)); }

int16_t counter_of(const Search& s, const uint8_t* entry) {
    return s.cw ? load_be16s(entry + s.kl) : 0;
}

// Key bytes (and counter, when asked) of the search key against an entry.
int compare(const Search& s, const uint8_t* entry, bool counter) {
    const int c = std::memcmp(s.key, entry, s.kl);
    if (c != 0 || !counter || s.cw == 0) return c;
    const int16_t mine = load_be16s(s.key + s.kl), theirs = counter_of(s, entry);
    return mine < theirs ? -1 : mine > theirs ? 1 : 0;
}

// Two entries by key and counter.
int compare_entries(const Search& s, const uint8_t* x, const uint8_t* y) {
    const int c = std::memcmp(x, y, s.kl);
    if (c != 0 || s.cw == 0) return c;
    const int16_t a = counter_of(s, x), b = counter_of(s, y);
    return a < b ? -1 : a > b ? 1 : 0;
}

// `later` may not come before `earlier` (equal keys only with duplicates).
bool out_of_order(const Search& s, const uint8_t* earlier, const uint8_t* later) {
    const int c = compare_entries(s, earlier, later);
    return c > 0 || (c == 0 && (!s.ix.duplicates || s.cw != 0));
}

bool all_ff(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0xFF) return false;
    return true;
}

bool is_sentinel(const Search& s, const uint8_t* entry) { return all_ff(entry, s.kl); }

// ---- reading nodes -----------------------------------------------------------------

int read_node(Search& s, uint32_t block, uint8_t* buf) {
    KfeCache* c = s.ix.cache;
    const uint32_t bs = s.ix.block_size;
    const bool cache_on = c && c->base == s.ix.base && c->block_size == bs;
    if (cache_on) {
        auto it = c->nodes.find(block);
        if (it != c->nodes.end()) {
            std::memcpy(buf, it->second.get(), bs);
            ++c->hits;
            return 0;
        }
        ++c->misses;
    }
    if (kfe_block_read(s.ix, block, buf) != 0) return KFE_STRUCTURE;
    KfeNodeView v = view(s, buf);
    if (v.count() > v.physical_room()) return KFE_STRUCTURE;
    if (cache_on && !v.leaf() && v.count() > 0 && c->nodes.size() < KfeCache::kMaxNodes) {
        std::unique_ptr<uint8_t[]> copy(new uint8_t[bs]);
        std::memcpy(copy.get(), buf, bs);
        c->nodes.emplace(block, std::move(copy));
    }
    return 0;
}

// Asks for every cache line of a node's entries at once: the binary search of a
// node that is not in the processor's caches then waits for about one memory
// fetch instead of one for each step (a find's leaf rarely is).
void prefetch_entries(const Search& s, const uint8_t* p) {
    const KfeNodeView v = cview(s, p);
    const uint32_t used = v.start() + v.count() * s.ix.entry_length;
    const uint32_t end = used < s.ix.block_size ? used : s.ix.block_size;
    for (uint32_t off = 64; off < end; off += 64) __builtin_prefetch(p + off);
}

// The node of a path level: a find or an add looks at a cached internal node
// where it lies (an add copies what it changes, own_level); a delete gets its
// own copy of each.
int read_level(Search& s, int level, uint32_t block) {
    const bool in_place = s.op == KFE_FIND || s.op == KFE_ADD;
    if (in_place) {
        KfeCache* c = s.ix.cache;
        if (c && c->base == s.ix.base && c->block_size == s.ix.block_size) {
            auto it = c->nodes.find(block);
            if (it != c->nodes.end()) {
                ++c->hits;
                s.np[level] = it->second.get();
                prefetch_entries(s, s.np[level]);
                return 0;
            }
        }
    }
    if (in_place && s.ix.map && s.ix.map->fd == s.ix.fd) {
        // Looked at where it lies in the file's view (the operation's map guard
        // catches a file cut short); an internal node is also kept in the cache.
        const int64_t pos = kfe_block_position(s.ix, block);
        const uint8_t* p = pos >= 0 ? s.ix.map->peek(s.ix.block_size, pos) : nullptr;
        if (p) {
            const KfeNodeView v = cview(s, p);
            if (v.count() > v.physical_room()) return KFE_STRUCTURE;
            KfeCache* c = s.ix.cache;
            if (c && c->base == s.ix.base && c->block_size == s.ix.block_size && !v.leaf() && v.count() > 0 &&
                c->nodes.size() < KfeCache::kMaxNodes) {
                std::unique_ptr<uint8_t[]> copy(new uint8_t[s.ix.block_size]);
                std::memcpy(copy.get(), p, s.ix.block_size);
                c->nodes.emplace(block, std::move(copy));
                ++c->misses;
            }
            s.np[level] = p;
            prefetch_entries(s, p);
            return 0;
        }
    }
    s.np[level] = s.nodes[level];
    return read_node(s, block, s.nodes[level]);
}

// The path level's node copied into its own buffer, to be changed and written.
void own_level(Search& s, int level) {
    if (s.np[level] == s.nodes[level]) return;
    std::memcpy(s.nodes[level], s.np[level], s.ix.block_size);
    s.np[level] = s.nodes[level];
}

// ---- search within a node ----------------------------------------------------------

int search_node(Search& s, const KfeNodeView& v) {
    const uint32_t n = v.count();
    if (n == 0) return kAbove;
    if (!s.ix.duplicates) {
        int low = 1, high = static_cast<int>(n);
        while (low <= high) {
            const int mid = (low + high) / 2;
            const int c = compare(s, v.entry(static_cast<uint32_t>(mid)), false);
            if (c == 0) return mid;
            if (c < 0) high = mid - 1;
            else low = mid + 1;
        }
        return low > static_cast<int>(n) ? kAbove : -low;
    }
    const bool leaf = v.leaf();
    for (uint32_t i = 1; i <= n; ++i) {
        const uint8_t* e = v.entry(i);
        const int c = compare(s, e, s.with_counter);
        if (c < 0) return -static_cast<int>(i);
        if (c > 0) continue;
        if (leaf && s.match_pointer && v.pointer(i) != s.value) continue;
        if (s.op == KFE_ADD && s.a->options.last_key) {
            s.remembered = true;
            s.remembered_counter = counter_of(s, e);
            continue;
        }
        return static_cast<int>(i);
    }
    return kAbove;
}

// ---- the descent -----------------------------------------------------------------------

// After a move along a link from the leaf at the bottom of the path: the nearest
// level that has an entry to the right steps to it and the path follows first
// entries down. False when that does not lead to `target` (a half-done split).
bool rebuild_path(Search& s, uint32_t target) {
    int level = s.depth - 1;
    while (level >= 0) {
        const KfeNodeView v = cview(s, s.np[level]);
        if (static_cast<uint32_t>(std::abs(s.path[level].index)) < v.count()) break;
        --level;
    }
    if (level < 0) return false;
    s.path[level].index = std::abs(s.path[level].index) + 1;
    uint32_t b = cview(s, s.np[level]).pointer(static_cast<uint32_t>(s.path[level].index));
    for (int k = level + 1; k < s.depth; ++k) {
        if (read_level(s, k, b) != 0) return false;
        const KfeNodeView v = cview(s, s.np[k]);
        if (v.leaf() || v.count() == 0) return false;
        s.path[k] = {b, 1};
        b = v.pointer(1);
    }
    return b == target;
}

int descend(Search& s) {
    s.depth = 0;
    s.path_valid = true;
    s.first_landed = 0;
    uint32_t b = s.ix.root;
    uint32_t moves = 0;
    const uint32_t limit = s.ix.block_limit();
    const int levels = s.a->options.depth_guard ? KFE_PATH_LEVELS - 1 : KFE_PATH_LEVELS;
    for (;;) {
        if (s.depth >= levels) return KFE_STRUCTURE;
        if (read_level(s, s.depth, b) != 0) return KFE_STRUCTURE;
        const KfeNodeView v = cview(s, s.np[s.depth]);
        const uint32_t n = v.count();
        const bool leaf = v.leaf();
        if (!leaf && n == 0) return KFE_STRUCTURE;
        if (leaf && s.first_landed == 0) s.first_landed = b;
        int r = search_node(s, v);
        if (s.op == KFE_ADD) {
            // Above every entry: after the last one in a leaf, into the last child
            // of an internal node.
            if (r == kAbove) r = leaf ? -static_cast<int>(n + 1) : -static_cast<int>(n);
            s.path[s.depth++] = {b, r};
            if (leaf) return 0;
            b = v.pointer(static_cast<uint32_t>(std::abs(r)));
            continue;
        }
        if (r == kAbove) {
            if (!leaf) {
                s.path[s.depth++] = {b, -static_cast<int>(n)};
                b = v.pointer(n);
                continue;
            }
            const uint32_t next = v.link();
            if (next == KFE_LINK_LAST || ++moves > limit) return KFE_STRUCTURE;
            if (s.path_valid) s.path_valid = rebuild_path(s, next);
            b = next;
            continue;
        }
        s.path[s.depth++] = {b, r};
        if (leaf) return 0;
        b = v.pointer(static_cast<uint32_t>(std::abs(r)));
    }
}

// ---- the cursor -------------------------------------------------------------------------

struct CursorFields {
    uint32_t entry_length, key_length, leaf, block_size, cw;
    int32_t index;
    uint32_t change_counter;
    bool marker24, positioned;
};

CursorFields read_cursor(const uint8_t* c) {
    CursorFields f{};
    f.entry_length = load_be16(c);
    f.key_length = load_le16(c + 2);
    f.leaf = load_le16(c + 4) | (uint32_t{load_le16(c + 16)} << 16);
    f.index = load_le16s(c + 6);
    f.positioned = load_le16(c + 12) == 3 && load_be16(c + 30) == KFE_CURSOR_DONE;
    f.cw = load_le16(c + 14);
    f.change_counter = load_le32(c + 20);
    f.marker24 = load_le16(c + 24) == 1;
    f.block_size = load_be16(c + 28);
    return f;
}

// Puts the cursor on entry `index` of `leaf` (index 0: before entry 1).
// hold: the node goes into the cursor string's node buffer too (bytes 26-27 say
// whether it holds the current leaf); a find leaves that to the first step.
void set_cursor(Search& s, uint32_t leaf, const uint8_t* node, uint32_t index, bool hold = true) {
    KfeAccess& a = *s.a;
    uint8_t* c = a.cursor;
    const KfeNodeView v = view(s, const_cast<uint8_t*>(node));
    const uint8_t* e = index >= 1 && index <= v.count() ? v.entry(index) : (v.count() ? v.entry(1) : nullptr);
    store_be16(c, static_cast<uint16_t>(s.ix.entry_length));
    store_le16(c + 2, static_cast<uint16_t>(s.kl));
    store_le16(c + 4, static_cast<uint16_t>(leaf));
    store_le16(c + 6, static_cast<uint16_t>(index));
    store_le16(c + 10, static_cast<uint16_t>(e ? counter_of(s, e) : 0));
    store_le16(c + 12, 3);
    store_le16(c + 14, static_cast<uint16_t>(s.cw));
    store_le16(c + 16, static_cast<uint16_t>(leaf >> 16));
    store_le32(c + 20, s.ix.change_counter);
    store_le16(c + 24, s.ix.marker24 ? 1 : 0);
    store_be16(c + 28, static_cast<uint16_t>(s.ix.block_size));
    store_be16(c + 30, KFE_CURSOR_DONE);
    if (s.ix.block_size == 512) {
        if (node != c + KFE_CURSOR_LEAF) std::memcpy(c + KFE_CURSOR_LEAF, node, 512);
    } else {
        // The current entry, the rest of the 512 bytes zero (through a copy
        // when the entry lies in those bytes).
        uint8_t* held = c + KFE_CURSOR_LEAF;
        uint8_t copy[260];
        const uint32_t el = s.ix.entry_length < sizeof copy ? s.ix.entry_length : sizeof copy;
        if (e && e + el > held && e < held + 512) {
            std::memcpy(copy, e, el);
            e = copy;
        }
        std::memset(held, 0, 512);
        if (e) std::memcpy(held, e, el);
        if (a.node_in_cursor && a.cursor_size >= KFE_CURSOR_WITH_NODE) {
            if (hold && node != c + KFE_CURSOR_NODE) std::memcpy(c + KFE_CURSOR_NODE, node, 2048);
            store_le16(c + 26, hold ? 1 : 0);
        } else if (hold && a.node && a.node != node) {
            std::memcpy(a.node, node, 2048);
        }
    }
}

void unposition_cursor(Search& s) {
    store_le16(s.a->cursor + 12, 0);
    store_be16(s.a->cursor + 30, KFE_CURSOR_DONE);
}

void copy_key_out(Search& s, const uint8_t* entry) {
    KfeAccess& a = *s.a;
    if (!a.key) return;
    const size_t n = s.kl < a.key_size ? s.kl : a.key_size;
    if (entry) std::memcpy(a.key, entry, n);
    else std::memset(a.key, 0xFF, n);
}

// The answer for the entry the cursor now stands on.
int64_t answer(Search& s, uint32_t leaf, const uint8_t* node, uint32_t index, bool negate, bool hold = true) {
    set_cursor(s, leaf, node, index, hold);
    const KfeNodeView v = view(s, const_cast<uint8_t*>(node));
    const uint8_t* e = v.entry(index);
    copy_key_out(s, e);
    if (is_sentinel(s, e)) return 0;
    const int64_t p = v.pointer(index);
    return negate ? -p : p;
}

// ---- leaves to the left ---------------------------------------------------------------------

// Follows links from `from` to the leaf whose link is `target`; 0 when none.
uint32_t walk_to(Search& s, uint32_t from, uint32_t target, uint8_t* buf) {
    const uint32_t limit = s.ix.block_limit();
    uint32_t b = from;
    for (uint32_t steps = 0; steps <= limit; ++steps) {
        if (read_node(s, b, buf) != 0) return 0;
        const KfeNodeView v = view(s, buf);
        if (!v.leaf()) return 0;
        const uint32_t next = v.link();
        if (next == target) return b;
        if (next == KFE_LINK_LAST) return 0;
        b = next;
    }
    return 0;
}

// The leaf reached from `level` of the path by stepping one entry back and
// following last entries down; 0 when no level has an entry to the left.
uint32_t left_by_path(Search& s, int below, uint8_t* buf) {
    int level = below - 1;
    while (level >= 0 && std::abs(s.path[level].index) < 2) --level;
    if (level < 0) return 0;
    uint32_t b = cview(s, s.np[level]).pointer(static_cast<uint32_t>(std::abs(s.path[level].index) - 1));
    for (int guard = 0; guard < KFE_PATH_LEVELS; ++guard) {
        if (read_node(s, b, buf) != 0) return 0;
        const KfeNodeView v = view(s, buf);
        if (v.leaf()) return b;
        if (v.count() == 0) return 0;
        b = v.pointer(v.count());
    }
    return 0;
}

// The leaf before `leaf` (whose node is `node`), skipping empty leaves; its node
// goes to `out`. 0 when there is none; -1 on a structure error.
int64_t previous_leaf(Search& s, uint32_t leaf, const uint8_t* node, uint8_t* out, bool use_field) {
    const uint32_t limit = s.ix.block_limit();
    uint32_t current = leaf;
    std::memcpy(s.third, node, s.ix.block_size);
    for (uint32_t rounds = 0; rounds <= limit; ++rounds) {
        const KfeNodeView cv = view(s, s.third);
        uint32_t found = 0;
        if (use_field && s.ix.block_size == 2048) {
            const uint32_t p = cv.previous();
            if (p != KFE_LINK_LAST && read_node(s, p, out) == 0) {
                const KfeNodeView pv = view(s, out);
                if (pv.leaf() && pv.link() == current) found = p;
            }
        }
        if (!found) {
            if (cv.count() == 0) {
                // No key to search for: from the first leaf of the tree along the links.
                uint32_t b = s.ix.root;
                for (int guard = 0; guard < KFE_PATH_LEVELS; ++guard) {
                    if (read_node(s, b, out) != 0) return -1;
                    const KfeNodeView v = view(s, out);
                    if (v.leaf()) break;
                    if (v.count() == 0) return -1;
                    b = v.pointer(1);
                }
                if (b == current) return 0;
                found = walk_to(s, b, current, out);
                if (!found) return -1;
            } else {
                // The leaf's first entry searched from the root.
                const int saved_op = s.op;
                const bool saved_wc = s.with_counter, saved_mp = s.match_pointer;
                const uint32_t saved_value = s.value;
                uint8_t saved_key[sizeof s.key];
                std::memcpy(saved_key, s.key, sizeof s.key);
                std::memcpy(s.key, cv.entry(1), s.kl + s.cw);
                s.op = KFE_FIND;
                s.with_counter = true;
                s.match_pointer = false;
                const int r = descend(s);
                std::memcpy(s.key, saved_key, sizeof s.key);
                s.op = saved_op;
                s.with_counter = saved_wc;
                s.match_pointer = saved_mp;
                s.value = saved_value;
                if (r != 0) return -1;
                uint32_t start;
                if (s.first_landed != current) {
                    start = s.first_landed;
                } else {
                    start = left_by_path(s, s.depth - 1, out);
                    if (start == 0) return 0;   // the first leaf
                }
                found = start;
                if (start != current) {
                    if (read_node(s, start, out) != 0) return -1;
                    if (view(s, out).link() != current) found = walk_to(s, start, current, out);
                }
                if (!found || found == current) return -1;
            }
        }
        const KfeNodeView fv = view(s, out);
        if (fv.count() > 0) return found;
        current = found;
        std::memcpy(s.third, out, s.ix.block_size);
    }
    return -1;
}

// ---- find ------------------------------------------------------------------------------------

int64_t do_find(Search& s, bool positive) {
    const int r = descend(s);
    if (r != 0) {
        s.a->status = r;
        return 0;
    }
    const Level& l = s.path[s.depth - 1];
    uint8_t* node = const_cast<uint8_t*>(s.np[s.depth - 1]);
    const uint32_t i = static_cast<uint32_t>(std::abs(l.index));
    const KfeNodeView v = view(s, node);
    if (i < 1 || i > v.count()) {
        s.a->status = KFE_STRUCTURE;
        return 0;
    }
    return answer(s, l.block, node, i, l.index < 0 && !positive, false);
}

// ---- next and previous ---------------------------------------------------------------------

// Searches the cursor's entry again from the root: the leaf and the position of
// the entry (exact), else of the first greater entry.
int refind(Search& s, const uint8_t* entry, uint32_t* leaf, uint32_t* index, bool* exact) {
    std::memcpy(s.key, entry, s.kl + s.cw);
    s.op = KFE_FIND;
    s.with_counter = true;
    s.match_pointer = s.ix.duplicates;
    s.value = load_be32(entry + s.ix.entry_length - 4);
    const int r = descend(s);
    if (r != 0) return r;
    const Level& l = s.path[s.depth - 1];
    *leaf = l.block;
    *index = static_cast<uint32_t>(std::abs(l.index));
    *exact = l.index > 0;
    std::memcpy(s.other, s.np[s.depth - 1], s.ix.block_size);
    return 0;
}

// True when a block of the free chain (walked over at most the changes since
// the cursor was set) is the cursor's leaf; a walk that is cut short counts too.
bool cursor_stale(Search& s, uint32_t leaf, uint32_t seen) {
    if (!s.ix.chain_in_force || s.ix.change_counter == seen) return false;
    const int64_t leaf_pos = kfe_block_position(s.ix, leaf);
    if (leaf_pos < 0) return true;
    uint64_t steps = static_cast<uint32_t>(s.ix.change_counter - seen);
    if (steps > s.ix.block_limit()) return true;
    uint64_t head = s.ix.chain_head;
    for (uint64_t k = 0; k < steps && head != 0; ++k) {
        if (head == static_cast<uint64_t>(leaf_pos)) return true;
        uint8_t rec[16] = {};
        uint32_t block = 0;
        if (kfe_pread(s.ix.fd, rec, sizeof rec, static_cast<int64_t>(head), s.ix.map) < 6) return true;
        if (kfe_chain_record(s.ix, rec, &head, &block) != 0) return true;
    }
    return false;
}

// The BBHIGHKEY rule at the sentinel: back to the last real key, answered with 0.
int64_t high_key_back(Search& s, uint32_t leaf, uint8_t* node, uint32_t index) {
    if (index > 1) {
        answer(s, leaf, node, index - 1, false);
        return 0;
    }
    uint8_t here[2048];
    std::memcpy(here, node, s.ix.block_size);
    const int64_t p = previous_leaf(s, leaf, here, s.other, true);
    if (p < 0) {
        s.a->status = KFE_STRUCTURE;
        return 0;
    }
    if (p == 0) return answer(s, leaf, here, index, false);
    std::memcpy(s.third, s.other, s.ix.block_size);
    answer(s, static_cast<uint32_t>(p), s.third, view(s, s.third).count(), false);
    return 0;
}

int64_t do_step(Search& s, int dir) {
    KfeAccess& a = *s.a;
    const CursorFields f = read_cursor(a.cursor);
    if (!f.positioned) {
        if (dir > 0) return -1;   // carried out as find by the caller
        a.status = KFE_STRUCTURE;
        return 0;
    }
    if ((f.block_size != 512 && f.block_size != 2048) || (f.cw != 0 && f.cw != 2) || f.key_length < 1 ||
        f.entry_length != f.key_length + f.cw + 4 || f.entry_length > f.block_size / 3 || f.index < 0) {
        a.status = KFE_STRUCTURE;
        return 0;
    }
    // The index as the cursor knows it; the header is read once a leaf is left.
    // Only the decoded fields are reset: the header's bytes and the extents are
    // looked at once the header is loaded, which sets every field (a step in the
    // leaf does not pay for clearing them).
    s.ix.max_entries = s.ix.capacity = s.ix.next_new = s.ix.root = 0;
    s.ix.flags = 0;
    s.ix.duplicates = s.ix.extended = s.ix.chain_in_force = s.ix.dirty = s.ix.reuse = false;
    s.ix.chain_head = 0;
    s.ix.extent_size = s.ix.extent_used = s.ix.extents = 0;
    s.ix.fd = a.fd;
    s.ix.base = a.base;
    s.ix.block_size = f.block_size;
    s.ix.entry_length = f.entry_length;
    s.ix.marker24 = f.marker24;
    s.ix.change_counter = f.change_counter;
    s.cw = f.cw;
    s.kl = f.key_length;
    bool header = false;
    auto load_header = [&]() -> int {
        if (header) return 0;
        if (kfe_header_load(s.ix, a.fd, a.base, a.options.reuse) != 0) return KFE_STRUCTURE;
        if (s.ix.block_size != f.block_size || s.ix.entry_length != f.entry_length) return KFE_STRUCTURE;
        header = true;
        return 0;
    };
    const bool node_held = f.block_size == 512 || (a.node_in_cursor && a.cursor_size >= KFE_CURSOR_WITH_NODE &&
                                                   load_le16(a.cursor + 26) == 1);
    // The leaf the cursor holds is used where it lies in the cursor string.
    uint8_t* node = s.nodes[0];
    uint32_t leaf = f.leaf;
    bool again = false;   // the cursor's entry is to be searched again from the root
    if (f.block_size == 512) {
        node = a.cursor + KFE_CURSOR_LEAF;
    } else if (node_held) {
        node = a.cursor + KFE_CURSOR_NODE;
    } else {
        // The leaf read again: the header first, so that a freed leaf is noticed.
        if (int r = load_header(); r != 0) {
            a.status = r;
            return 0;
        }
        again = cursor_stale(s, leaf, f.change_counter) || read_node(s, leaf, node) != 0 ||
                static_cast<uint32_t>(f.index) > view(s, node).count();
    }
    if (!again) {
        const KfeNodeView v = view(s, node);
        if (v.count() > v.physical_room() || static_cast<uint32_t>(f.index) > v.count()) {
            a.status = KFE_STRUCTURE;
            return 0;
        }
    }
    if (!again) {
        const KfeNodeView v = view(s, node);
        const int32_t target = f.index + dir;
        if (target >= 1 && target <= static_cast<int32_t>(v.count())) {
            const uint8_t* e = v.entry(static_cast<uint32_t>(target));
            if (dir > 0 && is_sentinel(s, e) && a.options.high_key) {
                if (int r = load_header(); r != 0) {
                    a.status = r;
                    return 0;
                }
                return high_key_back(s, leaf, node, static_cast<uint32_t>(target));
            }
            return answer(s, leaf, node, static_cast<uint32_t>(target), false);
        }
    }

    // Leaving the leaf: the header for the extents and the staleness test.
    if (int r = load_header(); r != 0) {
        a.status = r;
        return 0;
    }
    if (!again) again = cursor_stale(s, leaf, f.change_counter);
    if (again) {
        // Searched again from the root with the entry the cursor holds: the
        // current one, or (index 0) the one it stands before.
        uint8_t entry[260];
        if (f.block_size == 512) {
            const KfeNodeView v = view(s, node);
            if (v.count() == 0) {
                a.status = KFE_STRUCTURE;
                return 0;
            }
            std::memcpy(entry, v.entry(f.index >= 1 ? static_cast<uint32_t>(f.index) : 1), f.entry_length);
        } else {
            std::memcpy(entry, a.cursor + KFE_CURSOR_LEAF, f.entry_length);
        }
        uint32_t i = 0;
        bool exact = false;
        if (int r = refind(s, entry, &leaf, &i, &exact); r != 0) {
            a.status = r;
            return 0;
        }
        std::memcpy(node, s.other, s.ix.block_size);
        const int32_t target =
            dir > 0 ? static_cast<int32_t>(exact && f.index >= 1 ? i + 1 : i) : static_cast<int32_t>(i) - 1;
        const KfeNodeView v = view(s, node);
        if (target >= 1 && target <= static_cast<int32_t>(v.count())) {
            const uint8_t* e = v.entry(static_cast<uint32_t>(target));
            if (dir > 0 && is_sentinel(s, e) && a.options.high_key)
                return high_key_back(s, leaf, node, static_cast<uint32_t>(target));
            return answer(s, leaf, node, static_cast<uint32_t>(target), false);
        }
    }
    if (dir > 0) {
        const uint32_t limit = s.ix.block_limit();
        uint32_t next = view(s, node).link();
        for (uint32_t steps = 0; steps <= limit; ++steps) {
            if (next == KFE_LINK_LAST) {
                if (!a.options.sorvex) a.status = KFE_NO_NEXT;
                return 0;
            }
            if (next == 0 || read_node(s, next, s.other) != 0) {
                a.status = KFE_STRUCTURE;
                return 0;
            }
            const KfeNodeView nv = view(s, s.other);
            if (!nv.leaf()) {
                a.status = KFE_STRUCTURE;
                return 0;
            }
            if (nv.count() > 0) {
                // Keys only grow along the links: a leaf that begins below the
                // one left is damage (and would make a scan go round for ever).
                const KfeNodeView ov = view(s, node);
                if (ov.count() > 0 && out_of_order(s, ov.entry(ov.count()), nv.entry(1))) {
                    a.status = KFE_STRUCTURE;
                    return 0;
                }
                std::memcpy(node, s.other, s.ix.block_size);
                if (is_sentinel(s, view(s, node).entry(1)) && a.options.high_key)
                    return high_key_back(s, next, node, 1);
                return answer(s, next, node, 1, false);
            }
            next = nv.link();
        }
        a.status = KFE_STRUCTURE;
        return 0;
    }
    // The leaf's first entry, kept: the search for the previous leaf reuses the
    // node buffers.
    uint8_t first[260];
    const bool has_first = view(s, node).count() > 0;
    if (has_first) std::memcpy(first, view(s, node).entry(1), s.ix.entry_length);
    const int64_t p = previous_leaf(s, leaf, node, s.other, !again);
    if (p < 0) {
        a.status = KFE_STRUCTURE;
        return 0;
    }
    if (p == 0) return 0;   // before the first key: nothing changes
    const KfeNodeView pv = view(s, s.other);
    if (has_first && out_of_order(s, pv.entry(pv.count()), first)) {
        a.status = KFE_STRUCTURE;
        return 0;
    }
    std::memcpy(node, s.other, s.ix.block_size);
    return answer(s, static_cast<uint32_t>(p), node, view(s, node).count(), false);
}

// ---- add ---------------------------------------------------------------------------------------

// 0, the disk-full code, or the structure code for any other failure.
int write_failure(int r) { return r == 0 ? 0 : (r == KFE_TOO_LARGE ? KFE_TOO_LARGE : KFE_STRUCTURE); }

int write_node(Search& s, uint32_t block, const uint8_t* buf) { return write_failure(kfe_block_write(s.ix, block, buf)); }

// Zeroes a node's bytes after its last entry.
void clear_tail(const Search& s, uint8_t* buf) {
    const KfeNodeView v = view(s, buf);
    const uint32_t used = v.start() + v.count() * s.ix.entry_length;
    std::memset(buf + used, 0, s.ix.block_size - used);
}

int insert_entry(Search& s, int level, uint32_t pos, const uint8_t* entry);

// The parent's entry for the node at `level` points to `new_block` now, and an
// entry with the node's last key pointing to the node goes before it.
int link_into_parent(Search& s, int level, const uint8_t* old_node, uint32_t new_block, const uint8_t* new_node) {
    const uint32_t el = s.ix.entry_length;
    const KfeNodeView ov = view(s, const_cast<uint8_t*>(old_node));
    const uint32_t old_block = s.path[level].block;
    uint8_t entry[260];
    std::memcpy(entry, ov.entry(ov.count()), el);
    store_be32(entry + el - 4, old_block);
    if (level == 0) {
        if (s.spares == 0) return KFE_STRUCTURE;
        const uint32_t root = s.spare[--s.spares];
        uint8_t* buf = s.work;
        std::memset(buf, 0, s.ix.block_size);
        KfeNodeView rv = view(s, buf);
        rv.set_count(2);
        std::memcpy(rv.entry(1), entry, el);
        const KfeNodeView nv = view(s, const_cast<uint8_t*>(new_node));
        std::memcpy(rv.entry(2), nv.entry(nv.count()), el);
        store_be32(rv.entry(2) + el - 4, new_block);
        if (const int w = write_node(s, root, buf); w != 0) return w;
        s.ix.root = root;
        s.ix.dirty = true;
        return kfe_header_store(s.ix) == 0 ? 0 : KFE_STRUCTURE;
    }
    uint8_t* parent = s.nodes[level - 1];
    const uint32_t pidx = static_cast<uint32_t>(std::abs(s.path[level - 1].index));
    uint8_t* pe = view(s, parent).entry(pidx);
    store_be32(pe + el - 4, new_block);
    // A last entry whose key lies below its subtree's keys (an add above every
    // entry went to the last child) gets the new node's last key, so that the
    // entry inserted before it keeps the parent in order.
    const KfeNodeView nv = view(s, const_cast<uint8_t*>(new_node));
    const uint8_t* high = nv.entry(nv.count());
    if (compare_entries(s, pe, high) < 0) std::memcpy(pe, high, s.kl + s.cw);
    return insert_entry(s, level - 1, pidx, entry);
}

int insert_entry(Search& s, int level, uint32_t pos, const uint8_t* entry) {
    const uint32_t el = s.ix.entry_length, bs = s.ix.block_size;
    uint8_t* buf = s.nodes[level];
    KfeNodeView v = view(s, buf);
    const uint32_t n = v.count(), room = v.physical_room(), max = s.ix.max_entries;
    if (n > room || pos < 1 || pos > n + 1) return KFE_STRUCTURE;
    const uint32_t block = s.path[level].block;
    if (n + 1 < max) {
        std::memmove(v.entry(pos + 1), v.entry(pos), (n + 1 - pos) * el);
        std::memcpy(v.entry(pos), entry, el);
        v.set_count(n + 1);
        clear_tail(s, buf);
        return write_node(s, block, buf);
    }
    if (n > room) return KFE_STRUCTURE;
    // The parent must name this node before anything is written.
    if (level > 0) {
        const KfeNodeView pv = view(s, s.nodes[level - 1]);
        const uint32_t pidx = static_cast<uint32_t>(std::abs(s.path[level - 1].index));
        if (pidx < 1 || pidx > pv.count() || pv.pointer(pidx) != block) return KFE_STRUCTURE;
    }
    if (s.spares == 0) return KFE_STRUCTURE;
    const uint32_t nb = s.spare[--s.spares];

    // All entries in order, the new one included, then the two halves.
    uint8_t* all = s.work;
    std::memcpy(all, v.entry(1), (pos - 1) * el);
    std::memcpy(all + (pos - 1) * el, entry, el);
    std::memcpy(all + pos * el, v.entry(pos), (n + 1 - pos) * el);
    const uint32_t keep = (max + 1) / 2;
    const uint32_t old_count = n < room ? keep : (pos <= keep ? keep + 1 : keep);
    const uint32_t new_count = n + 1 - old_count;
    if (old_count > room || new_count > room || new_count < 1) return KFE_STRUCTURE;
    const bool leaf = v.leaf();
    const uint32_t old_link = v.link();
    const uint32_t old_previous = v.previous();

    uint8_t* nw = s.other;
    std::memset(nw, 0, bs);
    KfeNodeView nv = view(s, nw);
    nv.set_count(new_count);
    std::memcpy(nv.entry(1), all + old_count * el, new_count * el);
    if (leaf) {
        nv.set_link(old_link);
        nv.set_previous(block);
    }

    uint8_t prefix[8];
    std::memcpy(prefix, buf, v.start());
    std::memset(buf, 0, bs);
    std::memcpy(buf, prefix, v.start());
    v.set_count(old_count);
    std::memcpy(v.entry(1), all, old_count * el);
    if (leaf) {
        v.set_link(nb);
        v.set_previous(old_previous);
    } else {
        v.set_link(0);
    }

    // The order of the writes keeps every key reachable when a process dies
    // between two of them. A leaf: the new leaf, the old one shortened and linked
    // to it (found along the link until the parent knows it), the next leaf's
    // back link, the parent. An internal node: the new node, the parent, and only
    // then the old node shortened (until then it still holds every entry).
    if (const int w = write_node(s, nb, nw); w != 0) return w;
    if (!leaf) {
        if (int r = link_into_parent(s, level, buf, nb, nw); r != 0) return r;
        return write_node(s, block, buf);
    }
    if (const int w = write_node(s, block, buf); w != 0) return w;
    if (bs == 2048 && old_link != KFE_LINK_LAST) {
        uint8_t head[8];
        KfeIndex& ix = s.ix;
        if (kfe_block_read(ix, old_link, head, 8) != 0) return KFE_STRUCTURE;
        KfeNodeView hv{head, bs, el, ix.marker24};
        hv.set_previous(nb);
        if (const int w = write_failure(kfe_block_write(ix, old_link, head, 8)); w != 0) return w;
    }
    return link_into_parent(s, level, buf, nb, nw);
}

// An add that lands after the last entry of a leaf that is not the last one:
// the next leaf with entries must begin above the key, else the parent does not
// know a split that was cut short. 0 to go on, 1 the key exists, or a code.
int check_append(Search& s, const KfeNodeView& v, int16_t* counter_base, bool* have_base) {
    const uint32_t limit = s.ix.block_limit();
    uint32_t next = v.link();
    for (uint32_t steps = 0; steps <= limit; ++steps) {
        if (next == KFE_LINK_LAST) return 0;
        if (next == 0 || read_node(s, next, s.third) != 0) return KFE_STRUCTURE;
        const KfeNodeView nv = view(s, s.third);
        if (!nv.leaf()) return KFE_STRUCTURE;
        if (nv.count() > 0) {
            const int c = compare(s, nv.entry(1), false);
            if (c < 0) return 0;
            if (c > 0) return KFE_STRUCTURE;
            if (!s.ix.duplicates) return 1;
            *counter_base = counter_of(s, nv.entry(1));
            *have_base = true;
            return 0;
        }
        next = nv.link();
    }
    return KFE_STRUCTURE;
}

// Takes, before anything is written, every block the splits of this add need
// (each full node from the leaf up, and a new root when the root is full), and
// writes the header once: a block is never handed out twice, and an add that
// finds too few blocks changes nothing.
int take_spares(Search& s, int level) {
    int need = 0;
    for (int k = level; k >= 0; --k) {
        if (view(s, s.nodes[k]).count() + 1 < s.ix.max_entries) break;
        ++need;
        if (k == 0) ++need;
    }
    s.spares = 0;
    if (need == 0) return 0;
    const KfeIndex before = s.ix;
    for (int i = 0; i < need; ++i) {
        uint32_t b = 0;
        if (int r = kfe_block_allocate(s.ix, &b); r != 0) {
            // Back as it was: the chain records are still in the blocks taken.
            KfeIndex restored = before;
            restored.dirty = s.ix.dirty && (restored.extents != s.ix.extents);
            if (restored.dirty) {
                // Extents added on the way stay recorded (their space is in the file).
                std::memcpy(restored.extent_pos, s.ix.extent_pos, sizeof restored.extent_pos);
            }
            s.ix = restored;
            return r;
        }
        s.spare[need - 1 - i] = b;
    }
    s.spares = need;
    return kfe_header_store(s.ix) == 0 ? 0 : KFE_STRUCTURE;
}

int64_t do_add(Search& s) {
    KfeAccess& a = *s.a;
    s.match_pointer = false;
    s.with_counter = false;
    s.remembered = false;
    if (int r = descend(s); r != 0) {
        a.status = r;
        return 0;
    }
    const int level = s.depth - 1;
    const int r = s.path[level].index;
    if (r > 0 && !s.ix.duplicates) return 0;
    // The leaf is changed; the levels above only when the leaf splits (every
    // write drops the block from the node cache, so nothing is looked at in
    // place once writing starts). A file cut short under the view changes nothing.
    own_level(s, level);
    if (view(s, s.nodes[level]).count() + 1 >= s.ix.max_entries)
        for (int k = 0; k < level; ++k) own_level(s, k);
    {
        KfeMapGuard look(s.ix.map);
        if (look.faulted()) {
            a.status = KFE_STRUCTURE;
            return 0;
        }
    }
    const KfeNodeView v = view(s, s.nodes[level]);
    int16_t base = 0;
    bool have_base = false;
    if (r == -static_cast<int>(v.count() + 1) && v.link() != KFE_LINK_LAST) {
        const int c = check_append(s, v, &base, &have_base);
        if (c == 1) return 0;
        if (c != 0) {
            a.status = c;
            return 0;
        }
    }
    uint8_t entry[260] = {};
    std::memcpy(entry, s.key, s.kl);
    if (s.cw) {
        int32_t counter;
        if (a.options.last_key) {
            counter = s.remembered ? s.remembered_counter + 1 : 1;
        } else if (r > 0) {
            counter = counter_of(s, v.entry(static_cast<uint32_t>(r))) - 1;
        } else {
            counter = have_base ? base - 1 : -1;
        }
        if (counter == 0 || counter < -32767 || counter > 32767) {
            a.status = KFE_STRUCTURE;
            return 0;
        }
        store_be16(entry + s.kl, static_cast<uint16_t>(static_cast<int16_t>(counter)));
    }
    store_be32(entry + s.kl + s.cw, s.value);
    const uint32_t pos = static_cast<uint32_t>(std::abs(r));
    if (int rc = take_spares(s, level); rc != 0) {
        a.status = rc;
        return 0;
    }
    if (int rc = insert_entry(s, level, pos, entry); rc != 0) {
        a.status = rc;
        return 0;
    }
    return s.value;
}

// ---- delete --------------------------------------------------------------------------------------

void remove_at(const Search& s, uint8_t* buf, uint32_t i) {
    KfeNodeView v = view(s, buf);
    const uint32_t n = v.count();
    std::memmove(v.entry(i), v.entry(i + 1), (n - i) * s.ix.entry_length);
    v.set_count(n - 1);
    clear_tail(s, buf);
}

int64_t do_delete(Search& s) {
    KfeAccess& a = *s.a;
    s.match_pointer = s.ix.duplicates;
    s.with_counter = false;
    if (int r = descend(s); r != 0) {
        a.status = r;
        return 0;
    }
    const int level = s.depth - 1;
    uint8_t* leaf = s.nodes[level];
    const uint32_t leaf_block = s.path[level].block;
    const int r = s.path[level].index;
    if (r <= 0) return 0;
    const uint32_t i = static_cast<uint32_t>(r);
    KfeNodeView v = view(s, leaf);
    const uint32_t pointer = v.pointer(i);
    const uint32_t n = v.count();

    // What freeing the leaf would take, found before anything is written.
    bool free_it = n == 1 && s.ix.chain_in_force && s.path_valid && level >= 1;
    uint32_t left = 0;
    int keeper = -1;   // the first parent that keeps entries
    if (free_it) {
        for (int k = level - 1; k >= 0; --k) {
            if (view(s, s.nodes[k]).count() > 1) {
                keeper = k;
                break;
            }
        }
        if (keeper < 0) free_it = false;   // the root is never freed
    }
    if (free_it) {
        // The nearest leaf to the left (none for the first leaf). When it cannot
        // be found along the links, the leaf is not freed but left empty.
        const uint32_t candidate = left_by_path(s, level, s.other);
        if (candidate != 0) {
            left = view(s, s.other).link() == leaf_block ? candidate : walk_to(s, candidate, leaf_block, s.other);
            if (left == 0) free_it = false;
        }
    }

    if (!free_it) {
        remove_at(s, leaf, i);
        if (write_node(s, leaf_block, leaf) != 0) {
            a.status = KFE_STRUCTURE;
            return 0;
        }
        if (v.count() == 0) unposition_cursor(s);
        else set_cursor(s, leaf_block, leaf, i - 1);
        return pointer;
    }

    // 1. The leaf, emptied; 2. taken out of the chain of leaves; 3. out of the
    // first parent that keeps entries; 4. the freed blocks to the free chain.
    const uint32_t after = v.link();
    remove_at(s, leaf, i);
    if (write_node(s, leaf_block, leaf) != 0) {
        a.status = KFE_STRUCTURE;
        return 0;
    }
    if (left != 0) {
        KfeNodeView lv = view(s, s.other);
        lv.set_link(after);
        if (write_node(s, left, s.other) != 0) {
            a.status = KFE_STRUCTURE;
            return 0;
        }
    }
    if (s.ix.block_size == 2048 && after != KFE_LINK_LAST) {
        uint8_t head[8];
        if (kfe_block_read(s.ix, after, head, 8) != 0) {
            a.status = KFE_STRUCTURE;
            return 0;
        }
        KfeNodeView hv{head, s.ix.block_size, s.ix.entry_length, s.ix.marker24};
        hv.set_previous(left != 0 ? left : KFE_LINK_LAST);
        if (kfe_block_write(s.ix, after, head, 8) != 0) {
            a.status = KFE_STRUCTURE;
            return 0;
        }
    }
    remove_at(s, s.nodes[keeper], static_cast<uint32_t>(std::abs(s.path[keeper].index)));
    if (write_node(s, s.path[keeper].block, s.nodes[keeper]) != 0) {
        a.status = KFE_STRUCTURE;
        return 0;
    }
    for (int k = level; k > keeper; --k) {
        if (int rc = kfe_block_free(s.ix, s.path[k].block); rc != 0) {
            a.status = rc;
            return 0;
        }
    }
    unposition_cursor(s);
    return pointer;
}

}  // namespace

namespace {

int64_t keyed_access(KfeAccess& a) {
    a.status = 0;
    Search& s = state();
    s.a = &a;
    s.ix.cache = a.cache;
    s.ix.map = a.map;
    s.op = a.op;
    s.with_counter = false;
    s.match_pointer = false;
    if (!a.cursor || a.cursor_size < KFE_CURSOR_MIN) {
        a.status = KFE_STRUCTURE;
        return 0;
    }
    bool positive = false;
    if (s.op == KFE_NEXT || s.op == KFE_PREVIOUS) {
        const int64_t r = do_step(s, s.op == KFE_NEXT ? 1 : -1);
        if (r != -1 || a.status != 0) {
            if (a.status == 0) store_be16(a.cursor + 30, KFE_CURSOR_DONE);
            return r;
        }
        // Next with an unpositioned cursor: a find that answers positively.
        s.op = KFE_FIND;
        positive = true;
    }
    if (s.op != KFE_ADD && s.op != KFE_DELETE && s.op != KFE_FIND) {
        a.status = KFE_STRUCTURE;
        return 0;
    }
    if (s.op == KFE_ADD) {
        const uint64_t limit = a.options.large_files ? 0xFFFFFFFFull : 0x7FFFFFFFull;
        if (a.value == 0 || a.value > limit) {
            a.status = KFE_BAD_VALUE;
            return 0;
        }
    }
    if (int r = kfe_header_load(s.ix, a.fd, a.base, a.options.reuse); r != 0) {
        a.status = KFE_STRUCTURE;
        return 0;
    }
    s.cw = s.ix.duplicates && s.ix.block_size == 2048 ? 2 : 0;
    s.kl = s.ix.entry_length - s.cw - 4;
    const uint32_t most = a.options.b32 && s.ix.block_size == 2048 ? 256 : 132;
    if (s.ix.entry_length > most ||
        (a.options.sorvex && a.key_size < s.ix.entry_length - (s.ix.flags < 2 ? 4u : 6u))) {
        a.status = KFE_STRUCTURE;
        return 0;
    }
    std::memset(s.key, 0, sizeof s.key);
    if (a.key) std::memcpy(s.key, a.key, a.key_given < s.kl ? a.key_given : s.kl);
    s.value = static_cast<uint32_t>(a.value);
    if ((s.op == KFE_ADD || s.op == KFE_DELETE) && all_ff(s.key, s.kl)) return 0;

    int64_t result = 0;
    if (s.op == KFE_FIND) {
        result = do_find(s, positive);
    } else if (s.op == KFE_ADD) {
        result = do_add(s);
    } else {
        result = do_delete(s);
    }
    if (a.status != KFE_STRUCTURE && s.ix.dirty) {
        if (int r = kfe_header_store(s.ix); r != 0 && a.status == 0) a.status = KFE_STRUCTURE;
    }
    if (a.status == 0) store_be16(a.cursor + 30, KFE_CURSOR_DONE);
    return a.status == 0 ? result : 0;
}

}  // namespace

int64_t kfe_keyed_access(KfeAccess& a) {
    KfeMapGuard guard(a.map);
    const int64_t r = keyed_access(a);
    if (guard.faulted()) {
        a.status = KFE_STRUCTURE;
        return 0;
    }
    return r;
}
