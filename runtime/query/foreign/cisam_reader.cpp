// The C-ISAM reader: a data file of fixed-length records, each followed by a
// flag byte, and an index file whose node 1 is the dictionary; records are
// found along the key trees. A damaged index answers -7, a short read -10.
#include <cstring>

#include "foreign_reader.h"

namespace foreign {
namespace {

constexpr int HANDLES = 8, KEYS = 8;
constexpr int E_OPEN = -1, E_NO_HANDLE = -2, E_BAD_HANDLE = -4, E_NOT_OPEN = -5, E_BAD_KEY = -6, E_INDEX = -7,
              E_READ = -10;

struct Key {
    int length = 0;
    uint32_t root = 0;
    int level = -1;                 // -1: not positioned
    uint32_t node[MAX_DEPTH] = {};
    int offset[MAX_DEPTH] = {};     // negative: that entry not yet returned
};

struct Handle {
    ReadFile data, index;
    int record_length = 0;
    int node_size = 0;
    int keys = 0;
    Key key[KEYS];
};

HandleTable<Handle>& table() {
    static HandleTable<Handle> t(HANDLES);
    return t;
}

struct Node {
    std::vector<uint8_t> bytes;
    size_t used = 0;
    bool leaf = true;
};

int read_node(Handle& h, uint32_t n, Node* out) {
    out->bytes.assign(static_cast<size_t>(h.node_size), 0);
    if (n < 1 || !h.index.read(static_cast<int64_t>(n - 1) * h.node_size, out->bytes.data(), out->bytes.size()))
        return E_READ;
    out->used = be16_at(out->bytes.data());
    if (out->used < 2 || out->used > static_cast<size_t>(h.node_size) - 2) return E_INDEX;
    out->leaf = out->bytes[static_cast<size_t>(h.node_size) - 2] == 0;
    return ST_DONE;
}

size_t entry_size(const Key& k) { return static_cast<size_t>(k.length) + 4; }
bool entry_fits(const Node& n, const Key& k, size_t off) { return off >= 2 && off + entry_size(k) <= n.used; }

// Offset of the first entry equal to (positive) or greater than (negative) the
// key; minus the last entry when all are less; 0 for a node without entries.
int search_node(const Node& n, const Key& k, const uint8_t* want) {
    int last = 0;
    for (size_t off = 2; entry_fits(n, k, off); off += entry_size(k)) {
        int c = compare_keys(&n.bytes[off], want, static_cast<size_t>(k.length));
        if (c == 0) return static_cast<int>(off);
        if (c > 0) return -static_cast<int>(off);
        last = static_cast<int>(off);
    }
    return -last;
}

// Moves the key's position to the following entry; ST_END past the last.
int advance(Handle& h, Key& k, int* visited);

int position(Handle& h, Key& k, const uint8_t* want) {
    k.level = -1;
    uint32_t node = k.root;
    Node n;
    for (int level = 0;; ++level) {
        if (level >= MAX_DEPTH) return E_INDEX;
        int s = read_node(h, node, &n);
        if (s != ST_DONE) return s;
        int r = search_node(n, k, want);
        if (r == 0) return ST_END;   // no entries: nothing to read
        k.level = level;
        k.node[level] = node;
        k.offset[level] = r;
        if (n.leaf) break;
        size_t off = static_cast<size_t>(r < 0 ? -r : r);
        k.offset[level] = static_cast<int>(off);
        node = be32_at(&n.bytes[off + static_cast<size_t>(k.length)]);
    }
    int visited = 0;
    int off = k.offset[k.level] < 0 ? -k.offset[k.level] : k.offset[k.level];
    k.offset[k.level] = off;
    while (true) {
        int s = read_node(h, k.node[k.level], &n);
        if (s != ST_DONE) return s;
        off = k.offset[k.level];
        int c = compare_keys(want, &n.bytes[static_cast<size_t>(off)], static_cast<size_t>(k.length));
        if (c <= 0) {
            k.offset[k.level] = c == 0 ? off : -off;
            return ST_DONE;
        }
        s = advance(h, k, &visited);
        if (s != ST_DONE) return s;
    }
}

int advance(Handle& h, Key& k, int* visited) {
    if (k.level < 0) {
        std::vector<uint8_t> zeros(static_cast<size_t>(k.length), 0);
        int s = position(h, k, zeros.data());
        if (s != ST_DONE) return s;
    }
    Node n;
    while (true) {
        if (++*visited > h.index.size() / h.node_size + 2 * MAX_DEPTH) return E_INDEX;
        int s = read_node(h, k.node[k.level], &n);
        if (s != ST_DONE) return s;
        int stored = k.offset[k.level];
        size_t off = stored < 0 ? static_cast<size_t>(-stored) : static_cast<size_t>(stored) + entry_size(k);
        if (entry_fits(n, k, off)) {
            k.offset[k.level] = static_cast<int>(off);
            if (n.leaf) return ST_DONE;
            if (k.level + 1 >= MAX_DEPTH) return E_INDEX;
            uint32_t child = be32_at(&n.bytes[off + static_cast<size_t>(k.length)]);
            ++k.level;
            k.node[k.level] = child;
            k.offset[k.level] = -2;
            continue;
        }
        if (k.level == 0) return ST_END;
        --k.level;
    }
}

int read_record(Handle& h, Key& k, std::string& record) {
    Node n;
    int s = read_node(h, k.node[k.level], &n);
    if (s != ST_DONE) return s;
    size_t off = static_cast<size_t>(k.offset[k.level] < 0 ? -k.offset[k.level] : k.offset[k.level]);
    if (!entry_fits(n, k, off)) return E_INDEX;
    uint32_t r = be32_at(&n.bytes[off + static_cast<size_t>(k.length)]);
    std::vector<uint8_t> b(static_cast<size_t>(h.record_length) + 1);
    if (r < 1 || !h.data.read(static_cast<int64_t>(r - 1) * (h.record_length + 1), b.data(), b.size())) return E_READ;
    record.assign(reinterpret_cast<const char*>(b.data()), static_cast<size_t>(h.record_length));
    return b.back() == 0 ? ST_DELETED : ST_DONE;
}

class CisamReader : public ForeignFileReader {
public:
    void init() override { table().free_all(); }

    int open(const std::string& path, bool, const std::string&) override {
        int n = table().take();
        if (n < 0) return E_NO_HANDLE;
        Handle& h = *table().at(n);
        if (!h.data.open(path) && !h.data.open(path + ".dat") && !h.data.open(path + ".DAT")) {
            table().free(n);
            return E_OPEN;
        }
        if (!h.index.open(path + ".idx") && !h.index.open(path + ".IDX")) {
            table().free(n);
            return E_OPEN;
        }
        uint8_t d[512];
        if (!h.index.read(0, d, sizeof d)) {
            table().free(n);
            return E_READ;
        }
        h.node_size = static_cast<int>(be16_at(&d[6])) + 1;
        h.keys = static_cast<int>(be16_at(&d[8]));
        h.record_length = static_cast<int>(be16_at(&d[13]));
        uint32_t descriptions = be32_at(&d[15]);
        if (d[0] != 0xFE || d[1] != 0x53 || h.keys > KEYS || h.keys < 1 || h.node_size < 512 || h.record_length < 1) {
            table().free(n);
            return E_INDEX;
        }
        Node kd;
        kd.bytes.assign(static_cast<size_t>(h.node_size), 0);
        if (descriptions < 1 ||
            !h.index.read(static_cast<int64_t>(descriptions - 1) * h.node_size, kd.bytes.data(), kd.bytes.size())) {
            table().free(n);
            return E_READ;
        }
        size_t at = 6;
        for (int k = 0; k < h.keys; ++k) {
            if (at + 7 > kd.bytes.size()) {
                table().free(n);
                return E_INDEX;
            }
            size_t length = be16_at(&kd.bytes[at]);
            h.key[k].root = be32_at(&kd.bytes[at + 2]);
            if (length < 7 || at + length > kd.bytes.size()) {
                table().free(n);
                return E_INDEX;
            }
            int key_length = 0;
            for (size_t p = 0; p < (length - 7) / 5; ++p) key_length += static_cast<int>(be16_at(&kd.bytes[at + 7 + 5 * p]));
            if (key_length < 1 || static_cast<size_t>(key_length) + 6 > kd.bytes.size()) {
                table().free(n);
                return E_INDEX;
            }
            h.key[k].length = key_length;
            at += length;
        }
        return n;
    }

    Handle* handle(int n, int* error) {
        if (!table().in_range(n)) {
            *error = E_BAD_HANDLE;
            return nullptr;
        }
        Handle* h = table().at(n);
        if (!h) *error = E_NOT_OPEN;
        return h;
    }

    int close(int n) override {
        int e;
        if (!handle(n, &e)) return e;
        table().free(n);
        return ST_DONE;
    }

    int key_length(int n, int key) override {
        int e;
        Handle* h = handle(n, &e);
        if (!h) return e;
        if (key < 0 || key >= h->keys) return E_BAD_KEY;
        return h->key[key].length;
    }

    int record_length(int n) override {
        int e;
        Handle* h = handle(n, &e);
        return h ? h->record_length : e;
    }

    int start(int n, int key, const std::string& value) override {
        int e;
        Handle* h = handle(n, &e);
        if (!h) return e;
        if (key < 0 || key >= h->keys) return E_BAD_KEY;
        Key& k = h->key[key];
        std::string want = value;
        want.resize(static_cast<size_t>(k.length), '\0');
        int s = position(*h, k, reinterpret_cast<const uint8_t*>(want.data()));
        if (s != ST_DONE) return s;
        if (k.offset[k.level] > 0) k.offset[k.level] = -k.offset[k.level];   // returned by the next NEXT
        return ST_DONE;
    }

    int get(int n, int, const std::string& value, std::string& record) override {
        int e;
        Handle* h = handle(n, &e);
        if (!h) return e;
        Key& k = h->key[0];
        std::string want = value;
        want.resize(static_cast<size_t>(k.length), '\0');
        int s = position(*h, k, reinterpret_cast<const uint8_t*>(want.data()));
        if (s != ST_DONE) return s;
        if (k.offset[k.level] < 0) return ST_NOT_FOUND;
        return read_record(*h, k, record);
    }

    int next(int n, int key, std::string& record) override {
        int e;
        Handle* h = handle(n, &e);
        if (!h) return e;
        if (key < 0 || key >= h->keys) return E_BAD_KEY;
        Key& k = h->key[key];
        int visited = 0;
        int s = advance(*h, k, &visited);
        if (s != ST_DONE) return s;
        return read_record(*h, k, record);
    }
};

}  // namespace

ForeignFileReader& cisam_reader() {
    static CisamReader r;
    return r;
}

}  // namespace foreign
