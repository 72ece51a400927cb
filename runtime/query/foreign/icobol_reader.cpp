// The ICOBOL reader: a data file (".XD") of records chained per key and an
// index file (".NX") of key trees, in the version 6 layout or the older one.
// The index only finds a starting record; reading onward follows the links.
// A damaged structure answers -7, a short read -3; a chain that visits more
// records than the data file holds is damaged.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foreign_reader.h"

namespace foreign {
namespace {

constexpr int HANDLES = 32, KEYS = 5;
constexpr int E_OPEN = -1, E_NO_HANDLE = -2, E_READ = -3, E_BAD_HANDLE = -4, E_NOT_OPEN = -5, E_BAD_KEY = -6,
              E_INDEX = -7, E_VERSION = -8, E_LENGTH = -9;

struct Layout {
    int node_size, data_record_length, data_first, index_record_length, index_keys, key_table, key_entry, number_bytes,
        node_flag, node_entries, node_first;
};
constexpr Layout V6 = {2048, 4, 6, 6, 16, 48, 22, 4, 6, 4, 8};
constexpr Layout OLD = {512, 2, 4, 2, 10, 38, 18, 2, 4, 2, 6};

struct Handle {
    const Layout* layout = &V6;
    ReadFile data, index;
    int record_length = 0;
    int keys = 0;
    uint32_t root[KEYS] = {};
    int key_length[KEYS] = {};
    uint32_t next_record[KEYS] = {};
    int64_t chain_reads[KEYS] = {};
};

HandleTable<Handle>& table() {
    static HandleTable<Handle> t(HANDLES);
    return t;
}

bool trace_on = false;

uint32_t number_at(const Layout& l, const uint8_t* p) { return l.number_bytes == 4 ? be32_at(p) : be16_at(p); }

}  // namespace

bool icobol_upper_extensions(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string last = path.substr(slash == std::string::npos ? 0 : slash + 1, 48);
    for (char c : last)
        if (std::isupper(static_cast<unsigned char>(c))) return true;
    return false;
}

namespace {

// The address of the record of the leaf entry for key value K (0: none).
int search(Handle& h, int k, const uint8_t* want, uint32_t* address, std::vector<uint8_t>* found_key) {
    const Layout& l = *h.layout;
    uint32_t node = h.root[k];
    size_t klen = static_cast<size_t>(h.key_length[k]);
    size_t entry = 4 + ((klen + 1) & ~size_t{1}) + (k ? 4 : 0);
    std::vector<uint8_t> b(static_cast<size_t>(l.node_size));
    for (int level = 0; level < MAX_DEPTH; ++level) {
        if (trace_on) std::fprintf(stderr, "icobolV6_search %d %08lx\n", h.index.fd(), static_cast<unsigned long>(node));
        if (!h.index.read(static_cast<int64_t>(node) * l.node_size, b.data(), b.size())) return E_READ;
        if (node == 0 || number_at(l, b.data()) != node || (b[static_cast<size_t>(l.node_flag)] & 0x0F) != k)
            return E_INDEX;
        size_t count = be16_at(&b[static_cast<size_t>(l.node_entries)]);
        size_t first = static_cast<size_t>(l.node_first);
        if (first + count * entry > b.size()) return E_INDEX;
        bool leaf = (b[static_cast<size_t>(l.node_flag)] & 0x80) != 0;
        size_t i = 0;
        for (; i < count; ++i)
            if (compare_keys(&b[first + i * entry + 4], want, klen) >= 0) break;
        if (i == count) return E_INDEX;
        const uint8_t* e = &b[first + i * entry];
        if (leaf) {
            *address = be16_at(e) == 0xFFFF ? 0 : be32_at(e);
            found_key->assign(e + 4, e + 4 + klen);
            return ST_DONE;
        }
        node = number_at(l, e);
    }
    return E_INDEX;
}

int read_at(Handle& h, int k, uint32_t address, std::string& record) {
    if (address == 0) return ST_END;
    if (trace_on) std::fprintf(stderr, "do_read %d %08lx\n", h.data.fd(), static_cast<unsigned long>(address));
    size_t links = 4 * static_cast<size_t>(h.keys);
    std::vector<uint8_t> b(static_cast<size_t>(h.record_length) + links + 2);
    // A chain longer than the records the data file can hold runs in a circle.
    if (++h.chain_reads[k] > h.data.size() / static_cast<int64_t>(b.size()) + 1) return E_INDEX;
    if (!h.data.read(address, b.data(), b.size())) return E_READ;
    h.next_record[k] = be32_at(&b[4 * static_cast<size_t>(k)]) & 0x7FFFFFFFu;
    record.assign(reinterpret_cast<const char*>(&b[links + 2]), static_cast<size_t>(h.record_length));
    return (b[0] & 0x80) ? ST_DELETED : ST_DONE;
}

class IcobolReader : public ForeignFileReader {
public:
    void init() override {
        table().free_all();
        trace_on = std::getenv("ICDEBUG") != nullptr;
    }

    int open(const std::string& path, bool, const std::string&) override {
        bool upper = icobol_upper_extensions(path);
        ReadFile data, index;
        if (!data.open(path + (upper ? ".XD" : ".xd"))) return E_OPEN;
        if (!index.open(path + (upper ? ".NX" : ".nx"))) return E_OPEN;
        int n = table().take();
        if (n < 0) return E_NO_HANDLE;
        Handle& h = *table().at(n);
        h.data.take(data);
        h.index.take(index);
        int s = read_headers(h);
        if (s != ST_DONE) {
            table().free(n);
            return s;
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
        return h->key_length[key];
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
        std::string want = value;
        want.resize(static_cast<size_t>(h->key_length[key]), '\0');
        if (trace_on) {
            auto b = [&](size_t i) { return static_cast<unsigned>(static_cast<uint8_t>(want.size() > i ? want[i] : 0)); };
            std::fprintf(stderr, "StartIndex %d %d k=%02x %02x %02x %02x\n", n, key, b(0), b(1), b(2), b(3));
        }
        uint32_t address = 0;
        std::vector<uint8_t> found;
        int s = search(*h, key, reinterpret_cast<const uint8_t*>(want.data()), &address, &found);
        if (s != ST_DONE) return s;
        h->next_record[key] = address;
        h->chain_reads[key] = 0;
        return ST_DONE;
    }

    int get(int n, int key, const std::string& value, std::string& record) override {
        int e;
        Handle* h = handle(n, &e);
        if (!h) return e;
        if (key < 0 || key >= h->keys) return E_BAD_KEY;
        std::string want = value;
        want.resize(static_cast<size_t>(h->key_length[key]), '\0');
        uint32_t address = 0;
        std::vector<uint8_t> found;
        int s = search(*h, key, reinterpret_cast<const uint8_t*>(want.data()), &address, &found);
        if (s != ST_DONE) return s;
        if (std::memcmp(found.data(), want.data(), want.size()) != 0) return ST_NOT_FOUND;
        h->chain_reads[key] = 0;
        return read_at(*h, key, address, record);
    }

    int next(int n, int key, std::string& record) override {
        int e;
        Handle* h = handle(n, &e);
        if (!h) return e;
        if (key < 0 || key >= h->keys) return E_BAD_KEY;
        if (h->next_record[key] == 0) return ST_END;
        return read_at(*h, key, h->next_record[key], record);
    }

private:
    static int read_headers(Handle& h) {
        uint8_t head[512];
        if (!h.data.read(0, head, sizeof head)) return E_READ;
        h.layout = head[0] == 6 ? &V6 : &OLD;
        const Layout& l = *h.layout;
        h.record_length = static_cast<int>(be16_at(&head[l.data_record_length]));
        std::vector<uint8_t> ix(static_cast<size_t>(l.node_size));
        // An index of the other version is told as such, also when it is shorter
        // than this version's header.
        if (h.index.read_some(0, ix.data(), 1) == 1 && ix[0] != head[0]) return E_VERSION;
        if (!h.index.read(0, ix.data(), ix.size())) return E_READ;
        if (static_cast<int>(be16_at(&ix[static_cast<size_t>(l.index_record_length)])) != h.record_length)
            return E_LENGTH;
        h.keys = static_cast<int>(be16_at(&ix[static_cast<size_t>(l.index_keys)])) + 1;
        if (h.keys > KEYS || h.record_length < 1 || static_cast<size_t>(l.key_table + h.keys * l.key_entry) > ix.size())
            return E_INDEX;
        for (int k = 0; k < h.keys; ++k) {
            const uint8_t* e = &ix[static_cast<size_t>(l.key_table + k * l.key_entry)];
            h.root[k] = number_at(l, e);
            h.key_length[k] = static_cast<int>(be16_at(e + l.number_bytes));
            if (h.key_length[k] < 1 || h.key_length[k] > l.node_size) return E_INDEX;
            h.next_record[k] = 0;
        }
        h.next_record[0] = be32_at(&head[l.data_first]);
        return ST_DONE;
    }
};

}  // namespace

ForeignFileReader& icobol_reader() {
    static IcobolReader r;
    return r;
}

}  // namespace foreign
