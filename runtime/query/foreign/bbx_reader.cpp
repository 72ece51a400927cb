// The BBx and Thoroughbred readers: keyed files whose records are text fields
// ended by a terminator, converted to the fixed layout of a field template.
// Both index trees are B-trees whose entries hold records; the walk (search
// and advance) is shared, the block layouts and addressing are each format's.
// A damaged file answers -1; a conversion Thoroughbred cannot make, -3.
#include <cstring>
#include <functional>

#include "foreign_reader.h"

namespace foreign {
namespace {

// One index block of either format: leftmost child, and per entry the key,
// the record (address or number) and the child to its right (0: none).
struct TreeBlock {
    uint32_t leftmost = 0;
    std::vector<std::string> keys;
    std::vector<uint32_t> records, rights;
    int count() const { return static_cast<int>(keys.size()); }
};
using BlockReader = std::function<bool(uint32_t block, TreeBlock* out)>;

struct Level {
    uint32_t block = 0;
    int entry = 0;
};
struct Path {
    int depth = 0;
    Level level[MAX_DEPTH];
};

// Returns false on a damaged tree; *exact tells an equal key, *past that every
// key of the last block was less.
bool tree_search(const BlockReader& read, uint32_t root, const std::string& want, Path* p, bool* exact, bool* past) {
    p->depth = 0;
    *exact = false;
    uint32_t block = root;
    while (true) {
        TreeBlock b;
        if (p->depth >= MAX_DEPTH || !read(block, &b)) return false;
        int e = 0;
        while (e < b.count() && compare_keys(reinterpret_cast<const uint8_t*>(b.keys[e].data()),
                                             reinterpret_cast<const uint8_t*>(want.data()), want.size()) < 0)
            ++e;
        p->level[p->depth++] = {block, e};
        *past = e == b.count();
        if (e < b.count() && b.keys[e] == want) {
            *exact = true;
            return true;
        }
        uint32_t child = e == 0 ? b.leftmost : b.rights[e - 1];
        if (child == 0) return true;
        block = child;
    }
}

// Moves to the entry after the one at the top of the path: 0, 1 at the end, -1 damaged.
int tree_advance(const BlockReader& read, Path* p, int limit) {
    TreeBlock b;
    Level& top = p->level[p->depth - 1];
    if (!read(top.block, &b)) return -1;
    if (b.leftmost != 0) {
        int e = top.entry++;
        if (e >= b.count()) return -1;
        uint32_t child = b.rights[e];
        int visited = 0;
        while (child != 0) {
            if (p->depth >= MAX_DEPTH || ++visited > limit) return -1;
            TreeBlock c;
            if (!read(child, &c)) return -1;
            p->level[p->depth++] = {child, 0};
            child = c.leftmost;
        }
        return 0;
    }
    if (top.entry + 1 < b.count()) {
        ++top.entry;
        return 0;
    }
    while (--p->depth > 0) {
        Level& up = p->level[p->depth - 1];
        if (!read(up.block, &b)) return -1;
        if (up.entry < b.count()) return 0;
    }
    p->depth = 0;
    return 1;
}

// ---- BBx ----
constexpr int BBX_HANDLES = 16, BBX_KEYS = 8;

struct BbxKey {
    int state = 0;   // 0 after the last record read, 1 the current entry next, -1 a start ended past its leaf
    int length = 0;
    uint32_t root = 0;
    Path path;
};

struct BbxHandle {
    ReadFile file;
    int record_length = 0;
    FieldTemplate fields;
    int keys = 0;
    BbxKey key[BBX_KEYS];
};

HandleTable<BbxHandle>& bbx_table() {
    static HandleTable<BbxHandle> t(BBX_HANDLES);
    return t;
}

BlockReader bbx_blocks(BbxHandle& h, int key) {
    return [&h, key](uint32_t block, TreeBlock* out) {
        uint8_t b[512];
        if (block == 0 || !h.file.read(block, b, sizeof b)) return false;
        size_t klen = static_cast<size_t>(h.key[key].length), entry = klen + 8;
        if (5 + b[0] * entry > sizeof b) return false;
        out->leftmost = be32_at(&b[1]);
        for (size_t i = 0; i < b[0]; ++i) {
            const uint8_t* e = &b[5 + i * entry];
            out->keys.emplace_back(reinterpret_cast<const char*>(e), klen);
            out->records.push_back(be32_at(e + klen));
            out->rights.push_back(be32_at(e + klen + 4));
        }
        return true;
    };
}

int bbx_read(BbxHandle& h, int key, std::string& record) {
    TreeBlock b;
    Level& top = h.key[key].path.level[h.key[key].path.depth - 1];
    if (!bbx_blocks(h, key)(top.block, &b) || top.entry >= b.count()) return -1;
    std::vector<uint8_t> data(static_cast<size_t>(h.record_length));
    if (!h.file.read(b.records[top.entry], data.data(), data.size())) return -1;
    // A record that fails its conversion still answers 0 (its fields not converted are blanks and zeros).
    convert_record(data.data(), data.size(), 0x0A, ' ', h.fields, record);
    return ST_DONE;
}

class BbxReader : public ForeignFileReader {
public:
    void init() override { bbx_table().free_all(); }

    int open(const std::string& path, bool, const std::string& field_template) override {
        FieldTemplate t;
        if (!parse_template(field_template, &t)) return -5;
        ReadFile f;
        if (!f.open(path)) return -1;
        int n = bbx_table().take();
        if (n < 0) return -2;
        BbxHandle& h = *bbx_table().at(n);
        h.file.take(f);
        h.fields = t;
        uint8_t head[256];
        if (!h.file.read(0, head, sizeof head)) {
            bbx_table().free(n);
            return -1;
        }
        h.record_length = static_cast<int>(be16_at(&head[13]));
        if (head[8] != 0) {
            h.keys = 1;
            h.key[0].length = head[8];
        } else {
            for (size_t at = 117; at + 8 <= sizeof head && head[at] != 0xFF; at += 8) {
                if (head[at] >= BBX_KEYS) {
                    bbx_table().free(n);
                    return -1;
                }
                h.key[head[at]].length += head[at + 4];
                h.keys = std::max(h.keys, head[at] + 1);
            }
        }
        for (int k = 0; k < h.keys; ++k) {
            h.key[k].root = be32_at(&head[47 + 4 * k]);
            if (h.key[k].length < 1 || 5 + h.key[k].length + 8 > 512) {
                bbx_table().free(n);
                return -1;
            }
        }
        if (h.keys == 0 || h.record_length < 1) {
            bbx_table().free(n);
            return -1;
        }
        return n;
    }

    int close(int n) override {
        if (!bbx_table().at(n)) return -1;
        bbx_table().free(n);
        return ST_DONE;
    }

    int key_length(int n, int key) override {
        BbxHandle* h = bbx_table().at(n);
        if (!h) return -1;
        if (key < 0 || key >= h->keys) return -2;
        return h->key[key].length;
    }

    int record_length(int n) override {
        BbxHandle* h = bbx_table().at(n);
        return h ? h->fields.total : -1;
    }

    int get(int n, int, const std::string& value, std::string& record) override {
        BbxHandle* h = bbx_table().at(n);
        if (!h) return -1;
        bool exact, past;
        std::string want = value;
        want.resize(static_cast<size_t>(h->key[0].length), '\0');
        if (!tree_search(bbx_blocks(*h, 0), h->key[0].root, want, &h->key[0].path, &exact, &past)) return -1;
        if (!exact) return -4;
        h->key[0].state = 0;
        return bbx_read(*h, 0, record);
    }

    int start(int n, int key, const std::string& value) override {
        BbxHandle* h = bbx_table().at(n);
        if (!h) return -1;
        if (key < 0 || key >= h->keys) return -2;
        BbxKey& k = h->key[key];
        bool exact, past;
        std::string want = value;
        want.resize(static_cast<size_t>(k.length), '\0');
        if (!tree_search(bbx_blocks(*h, key), k.root, want, &k.path, &exact, &past)) return -1;
        k.state = past ? -1 : 1;
        return ST_DONE;
    }

    int next(int n, int key, std::string& record) override {
        BbxHandle* h = bbx_table().at(n);
        if (!h) return -1;
        if (key < 0 || key >= h->keys) return -2;
        BbxKey& k = h->key[key];
        if (k.state == -1) {
            k.state = 0;
            return -1;
        }
        if (k.path.depth == 0) {
            // Not positioned: the first record in key order.
            bool exact, past;
            std::string zeros(static_cast<size_t>(k.length), '\0');
            if (!tree_search(bbx_blocks(*h, key), k.root, zeros, &k.path, &exact, &past)) return -1;
            if (past) return ST_END;
            k.state = 1;
        }
        if (k.state == 1) {
            k.state = 0;
            return bbx_read(*h, key, record);
        }
        int s = tree_advance(bbx_blocks(*h, key), &k.path, static_cast<int>(h->file.size() / 512) + MAX_DEPTH);
        if (s != 0) return s;
        return bbx_read(*h, key, record);
    }
};

// ---- Thoroughbred ----
constexpr int TB_HANDLES = 8;

struct TbHandle {
    ReadFile file;
    bool pending = false;   // the current entry is to be read next
    int key_length = 0;
    int record_length = 0;
    int64_t first_data_block = 0;
    FieldTemplate fields;
    Path path;
};

HandleTable<TbHandle>& tb_table() {
    static HandleTable<TbHandle> t(TB_HANDLES);
    return t;
}

// Relative block r of the index lies at (2 + r) × 512; children are stored as r + 1.
BlockReader tb_blocks(TbHandle& h) {
    return [&h](uint32_t block, TreeBlock* out) {
        uint8_t b[512];
        if (!h.file.read((2 + static_cast<int64_t>(block)) * 512, b, sizeof b)) return false;
        size_t klen = static_cast<size_t>(h.key_length), entry = klen + 4;
        if (5 + b[0] * entry > sizeof b) return false;
        out->leftmost = be16_at(&b[3]);
        for (size_t i = 0; i < b[0]; ++i) {
            const uint8_t* e = &b[5 + i * entry];
            out->keys.emplace_back(reinterpret_cast<const char*>(e), klen);
            out->records.push_back(be16_at(e + klen));
            out->rights.push_back(be16_at(e + klen + 2));
        }
        return true;
    };
}

// The reader walks relative block numbers: a stored child c is block c − 1.
BlockReader tb_children(TbHandle& h) {
    BlockReader raw = tb_blocks(h);
    return [raw](uint32_t block, TreeBlock* out) {
        if (!raw(block == 0 ? 0 : block - 1, out)) return false;
        return true;
    };
}

int tb_read(TbHandle& h, std::string& record) {
    TreeBlock b;
    Level& top = h.path.level[h.path.depth - 1];
    if (!tb_children(h)(top.block, &b) || top.entry >= b.count()) return -1;
    std::vector<uint8_t> data(static_cast<size_t>(h.record_length));
    int64_t at = static_cast<int64_t>(b.records[top.entry]) * h.record_length + h.first_data_block * 512;
    if (!h.file.read(at, data.data(), data.size())) return -1;
    if (!convert_record(data.data(), data.size(), 0x8A, 0x00, h.fields, record)) return -3;
    return ST_DONE;
}

class TbReader : public ForeignFileReader {
public:
    void init() override { tb_table().free_all(); }

    int open(const std::string& path, bool, const std::string& field_template) override {
        ReadFile f;
        if (!f.open(path)) return -1;
        int n = tb_table().take();
        if (n < 0) return -2;
        TbHandle& h = *tb_table().at(n);
        h.file.take(f);
        uint8_t head[16];
        if (!h.file.read(0, head, sizeof head)) {
            tb_table().free(n);
            return -1;
        }
        h.key_length = head[9];
        h.record_length = static_cast<int>(be16_at(&head[10]));
        uint32_t count = be32_at(&head[12]);
        if (h.key_length < 1 || h.key_length + 4 > 256 || h.record_length < 1) {
            tb_table().free(n);
            return -1;
        }
        uint32_t per_block = 256 / static_cast<uint32_t>(h.key_length + 4);
        h.first_data_block = 2 + (static_cast<int64_t>(count) + per_block - 1) / per_block;
        // An invalid template leaves the handle without fields.
        if (!parse_template(field_template, &h.fields)) h.fields = FieldTemplate{};
        return n;
    }

    int close(int n) override {
        if (!tb_table().at(n)) return -1;
        tb_table().free(n);
        return ST_DONE;
    }

    int key_length(int n, int key) override {
        TbHandle* h = tb_table().at(n);
        if (!h) return -1;
        if (key != 0) return -2;
        return h->key_length;
    }

    int record_length(int n) override {
        TbHandle* h = tb_table().at(n);
        return h ? h->fields.total : -1;
    }

    int search(TbHandle& h, const std::string& value, bool* exact) {
        bool past;
        std::string want = value;
        want.resize(static_cast<size_t>(h.key_length), '\0');
        // Relative block 0 is the root; the walk uses stored numbers (r + 1).
        if (!tree_search(tb_children(h), 1, want, &h.path, exact, &past)) return -1;
        return ST_DONE;
    }

    int get(int n, int, const std::string& value, std::string& record) override {
        TbHandle* h = tb_table().at(n);
        if (!h) return -1;
        bool exact;
        if (search(*h, value, &exact) != ST_DONE) return -1;
        if (!exact) return -4;
        h->pending = false;
        return tb_read(*h, record);
    }

    int start(int n, int key, const std::string& value) override {
        TbHandle* h = tb_table().at(n);
        if (!h) return -1;
        if (key != 0) return -2;
        bool exact;
        if (search(*h, value, &exact) != ST_DONE) return -1;
        h->pending = true;
        return ST_DONE;
    }

    int next(int n, int key, std::string& record) override {
        TbHandle* h = tb_table().at(n);
        if (!h) return -1;
        if (key != 0) return -2;
        if (h->pending) {
            h->pending = false;
            TreeBlock b;
            Level& top = h->path.level[h->path.depth - 1];
            if (!tb_children(*h)(top.block, &b)) return -1;
            if (top.entry >= b.count()) return ST_END;   // the start ended past its leaf
            return tb_read(*h, record);
        }
        if (h->path.depth == 0) return -1;
        int s = tree_advance(tb_children(*h), &h->path, static_cast<int>(h->file.size() / 512) + MAX_DEPTH);
        if (s != 0) return s;
        return tb_read(*h, record);
    }
};

}  // namespace

ForeignFileReader& bbx_reader() {
    static BbxReader r;
    return r;
}
ForeignFileReader& thoroughbred_reader() {
    static TbReader r;
    return r;
}

}  // namespace foreign
