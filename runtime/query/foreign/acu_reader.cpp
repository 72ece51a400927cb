// The ACUCOBOL reader: one file holding a header block, index blocks of
// prefix-compressed keys and records (optionally compressed, continued over
// block ends through links). Block and record addresses are byte offsets.
// Every count and address is checked before use; a damaged file answers -10.
#include <cstring>

#include "foreign_reader.h"

namespace foreign {
namespace {

constexpr int HANDLES = 20;
constexpr int E_NO_HANDLE = -2, E_BAD_HANDLE = -4, E_OTHER_KEY = -6, E_BAD_KEY = -7, E_READ = -10;

struct Key {
    uint32_t root = 0;
    bool wide = false;
    int length = 0;
};

struct Level {
    int64_t block = 0;
    int entry = 0;
};

// One decoded index block: each entry's pointer and key.
struct Block {
    std::vector<int32_t> pointers;
    std::vector<std::string> keys;
    bool leaf() const { return !pointers.empty() && pointers[0] < 0; }
};

struct Handle {
    ReadFile file;
    int block_size = 512;
    bool compressed = false;
    bool long_headers = false;
    int max_record = 0;
    int area = 0;
    std::vector<Key> keys;
    int current_key = 0;
    bool exact = false;
    int depth = 0;
    Level path[MAX_DEPTH];
};

HandleTable<Handle>& table() {
    static HandleTable<Handle> t(HANDLES, true);
    return t;
}

// Reads and decodes the block at address for key k; false when it is damaged.
bool read_block(Handle& h, const Key& k, int64_t address, Block* out) {
    std::vector<uint8_t> b(static_cast<size_t>(h.block_size));
    if (address <= 0 || !h.file.read(address, b.data(), b.size())) return false;
    size_t used = be16_at(&b[1]);
    if (used < 3 || used > b.size()) return false;
    size_t ptr = k.wide ? 8 : 4;
    std::string key(static_cast<size_t>(k.length), '\0');
    out->pointers.clear();
    out->keys.clear();
    size_t pos = 3;
    while (pos < used) {
        if (pos + ptr + 2 > used) return false;
        auto pointer = static_cast<int32_t>(be32_at(&b[pos]));
        size_t l = b[pos + ptr];
        if (l > static_cast<size_t>(k.length) + 1) {
            size_t at = pos + ptr + 3;
            if (at + static_cast<size_t>(k.length) > used) return false;
            key.assign(reinterpret_cast<const char*>(&b[at]), static_cast<size_t>(k.length));
            pos = at + static_cast<size_t>(k.length);
        } else {
            size_t p = b[pos + ptr + 1];
            size_t at = pos + ptr + 2;
            if (l < 1 || p < 1 || (p - 1) + (l - 1) > static_cast<size_t>(k.length) || at + (l - 1) > used) return false;
            std::memcpy(key.data() + (p - 1), &b[at], l - 1);
            pos = at + (l - 1);
        }
        out->pointers.push_back(pointer);
        out->keys.push_back(key);
    }
    return !out->pointers.empty();
}

int first_not_less(const Block& b, const std::string& k) {
    for (size_t i = 0; i < b.keys.size(); ++i)
        if (compare_keys(reinterpret_cast<const uint8_t*>(b.keys[i].data()), reinterpret_cast<const uint8_t*>(k.data()),
                         k.size()) >= 0)
            return static_cast<int>(i);
    return static_cast<int>(b.keys.size());
}

// Descends from block along the first entries to a leaf, pushing the path.
int descend_first(Handle& h, const Key& k, int64_t block, int* visited) {
    while (true) {
        if (h.depth >= MAX_DEPTH || ++*visited > h.file.size() / h.block_size + MAX_DEPTH) return E_READ;
        Block b;
        if (!read_block(h, k, block, &b)) return E_READ;
        h.path[h.depth++] = {block, 0};
        if (b.leaf()) return ST_DONE;
        block = b.pointers[0];
    }
}

// Reads the record at address into record (the record length of the file).
int read_record(Handle& h, int64_t address, std::string& record) {
    std::vector<uint8_t> area(static_cast<size_t>(h.area));
    size_t filled = 0;
    int64_t at = address;
    int hops = 0;
    while (filled < area.size()) {
        int64_t block_end = (at / h.block_size + 1) * h.block_size - 4;
        if (at < 0 || at >= block_end || at >= h.file.size()) return E_READ;
        size_t take = static_cast<size_t>(std::min<int64_t>(block_end - at, static_cast<int64_t>(area.size() - filled)));
        if (h.file.read_some(at, &area[filled], take) < 0) return E_READ;
        filled += take;
        if (filled == area.size()) break;
        uint8_t link[4];
        if (!h.file.read(block_end, link, 4)) break;
        if (be32_at(link) == 0xFFFFFFFFu) break;
        if (++hops > h.file.size() / h.block_size + 1) return E_READ;
        at = static_cast<int64_t>(be32_at(link)) + 1;
    }
    size_t header = h.long_headers ? 8 : 4;
    uint32_t word = be16_at(&area[2]);
    size_t stored = word & 0x7FFF;
    if (header + stored > area.size()) return E_READ;
    const uint8_t* data = &area[header];
    record.assign(static_cast<size_t>(h.max_record), '\0');
    if ((word & 0x8000) || !h.compressed) {
        if (stored > record.size()) return E_READ;
        std::memcpy(record.data(), data, stored);
        return ST_DONE;
    }
    size_t out = 0;
    auto put = [&](uint8_t c, size_t n) {
        if (out + n > record.size()) return false;
        std::memset(&record[out], c, n);
        out += n;
        return true;
    };
    for (size_t i = 0; i < stored;) {
        uint8_t c = data[i++];
        bool ok;
        if (c >= 0xFA && c <= 0xFD) {
            if (i >= stored) return E_READ;
            uint8_t n = data[i++];
            ok = c == 0xFA ? put(n, 1) : put(c == 0xFB ? 0x00 : c == 0xFC ? '0' : ' ', n);
        } else if (c == 0xFE) {
            if (i + 2 > stored) return E_READ;
            ok = put(data[i], data[i + 1]);
            i += 2;
        } else {
            ok = put(c, 1);
        }
        if (!ok) return E_READ;
    }
    return ST_DONE;
}

class AcuReader : public ForeignFileReader {
public:
    void init() override {
        table().free_all();
    }

    int open(const std::string& path, bool, const std::string&) override {
        int n = table().take();
        if (n < 0) return E_NO_HANDLE;
        Handle& h = *table().at(n);
        uint8_t head[512];
        if (!h.file.open(path) || !h.file.read(0, head, sizeof head)) {
            table().free(n);
            return E_READ;
        }
        h.block_size = head[7] == 1 ? 512 : 1024;
        h.long_headers = head[75] != 0;
        h.max_record = static_cast<int>(be16_at(&head[96]));
        h.compressed = head[101] != 0;
        h.area = h.max_record + (h.long_headers ? 8 : 4);
        int keys = head[100];
        std::vector<uint8_t> block0(static_cast<size_t>(h.block_size));
        if (!h.file.read(0, block0.data(), block0.size()) || 160 + 32 * keys > h.block_size || keys == 0) {
            table().free(n);
            return E_READ;
        }
        for (int k = 0; k < keys; ++k) {
            const uint8_t* e = &block0[static_cast<size_t>(160 + 32 * k)];
            h.keys.push_back({be32_at(e), e[6] != 0, e[7]});
        }
        return n;
    }

    int close(int handle) override {
        if (!table().at(handle)) return E_BAD_HANDLE;
        table().free(handle);
        return ST_DONE;
    }

    int key_length(int handle, int key) override {
        Handle* h = table().at(handle);
        if (!h) return E_BAD_HANDLE;
        if (key < 0 || key >= static_cast<int>(h->keys.size())) return E_BAD_KEY;
        return h->keys[key].length;
    }

    int record_length(int handle) override {
        Handle* h = table().at(handle);
        return h ? h->max_record : E_BAD_HANDLE;
    }

    int start(int handle, int key, const std::string& value) override {
        Handle* h = table().at(handle);
        if (!h) return E_BAD_HANDLE;
        if (key < 0 || key >= static_cast<int>(h->keys.size())) return E_BAD_KEY;
        h->current_key = key;
        const Key& k = h->keys[key];
        std::string want = value.substr(0, static_cast<size_t>(k.length));
        want.resize(static_cast<size_t>(k.length), '\0');
        h->depth = 0;
        h->exact = false;
        int64_t block = k.root;
        while (true) {
            Block b;
            if (h->depth >= MAX_DEPTH || !read_block(*h, k, block, &b)) {
                h->depth = 0;
                return E_READ;
            }
            int e = first_not_less(b, want);
            if (!b.leaf()) {
                if (e == static_cast<int>(b.keys.size())) --e;   // every key less: the last child
                h->path[h->depth++] = {block, e};
                block = b.pointers[static_cast<size_t>(e)];
                continue;
            }
            h->path[h->depth++] = {block, e};
            h->exact = e < static_cast<int>(b.keys.size()) && b.keys[static_cast<size_t>(e)] == want;
            return ST_DONE;
        }
    }

    int get(int handle, int key, const std::string& value, std::string& record) override {
        int s = start(handle, key, value);
        if (s != ST_DONE) return s;
        if (!table().at(handle)->exact) return ST_NOT_FOUND;
        return next(handle, key, record);
    }

    int next(int handle, int key, std::string& record) override {
        Handle* h = table().at(handle);
        if (!h) return E_BAD_HANDLE;
        if (key < 0 || key >= static_cast<int>(h->keys.size())) return E_BAD_KEY;
        if (key != h->current_key) return E_OTHER_KEY;
        const Key& k = h->keys[key];
        int visited = 0;
        if (h->depth == 0) {
            int s = descend_first(*h, k, k.root, &visited);
            if (s != ST_DONE) {
                h->depth = 0;
                return s;
            }
        }
        Block leaf;
        if (!read_block(*h, k, h->path[h->depth - 1].block, &leaf)) return E_READ;
        while (h->path[h->depth - 1].entry >= static_cast<int>(leaf.keys.size())) {
            // The leaf is used up: the nearest level with a further entry.
            int level = h->depth - 2;
            Block up;
            for (; level >= 0; --level) {
                if (!read_block(*h, k, h->path[level].block, &up)) return E_READ;
                if (h->path[level].entry + 1 < static_cast<int>(up.keys.size())) break;
            }
            if (level < 0) return ST_END;
            int e = ++h->path[level].entry;
            h->depth = level + 1;
            int s = descend_first(*h, k, up.pointers[static_cast<size_t>(e)], &visited);
            if (s != ST_DONE) return s;
            if (!read_block(*h, k, h->path[h->depth - 1].block, &leaf)) return E_READ;
        }
        int32_t pointer = leaf.pointers[static_cast<size_t>(h->path[h->depth - 1].entry)];
        if (pointer == 0) return ST_END;
        if (pointer > 0) return E_READ;
        ++h->path[h->depth - 1].entry;
        return read_record(*h, -static_cast<int64_t>(pointer), record);
    }
};

}  // namespace

ForeignFileReader& acucobol_reader() {
    static AcuReader r;
    return r;
}

}  // namespace foreign
