// rdxfuncs: the ISAM layer over the library's entry points. Every call site
// tests its entry point (a library may lack any but isopen); every offset and
// size read from a record or from the library is checked against the buffers.
// Calls the library binding, the radix-40 specials (the filler bytes) and the
// settings.
#include "rdxfuncs.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "basic_errors.h"
#include "bytes.h"
#include "channel.h"
#include "kelm_rdxisam.h"
#include "rdxloadisamlib.h"
#include "ucrm.h"
#include "uconfig.h"
#include "ugenv_ov.h"

namespace {

constexpr int kBufferMax = 8192;        // the buffer of a file with large values
constexpr int kTrailer = 4;             // the filler bytes after a record's data
constexpr size_t kNameMax = 520;
constexpr int kPoolId = 1 << 30;        // ids of pool entries start here
constexpr int kMapMax = 1 << 20;        // logical file numbers the map takes
constexpr uint8_t kLargeMarker[4] = {'%', '0', '1', '%'};

struct IsamFile {
    bool in_use = false;
    int32_t handle = -1;
    int32_t record_size = 0;            // the filler bytes included
    RdxKeyDescription key{};            // key 1's flags, no parts: record-number order
    bool large = false;
    int32_t marker = 0;                 // offset of the large-value marker
    std::string name;
    std::vector<uint8_t> record;        // record_size, or kBufferMax with large values
    std::vector<uint8_t> previous;      // the last record added
    int64_t stream = 0;                 // the stream position in bytes
    bool positioned = false;
    int32_t count = 0;                  // the record count at open

    int32_t data_size() const { return record_size - kTrailer; }
};

struct CacheNode {
    std::string file;
    int64_t record = 0;
    std::string name;
    std::vector<uint8_t> value;
};

struct RdxState {
    bool on = false;
    bool table_overflow = false;        // BBLFTABOVR
    bool write_cut = false;             // BWRITERUN
    std::vector<IsamFile> files;        // entries 0..m, addressed by channel number
    std::vector<IsamFile> pool;         // the entries of logical files opened by name
    int32_t n = 32;
    std::vector<int> map;               // logical file -> entry id, -1 none
    std::list<CacheNode> cache;
};
RdxState g;

const RdxIsamEntries& lib() { return rdxloadisamlib_entries(); }

bool switch_on(const char* name) {
    const char* v = uGENV_ov_getenv(name);
    return v && strcasecmp(v, "Y") == 0;
}

IsamFile* entry(int id) {
    if (id >= kPoolId) {
        const size_t i = static_cast<size_t>(id - kPoolId);
        return i < g.pool.size() ? &g.pool[i] : nullptr;
    }
    if (id < 0 || static_cast<size_t>(id) >= g.files.size()) return nullptr;
    return &g.files[static_cast<size_t>(id)];
}

IsamFile* open_entry(int id) {
    IsamFile* f = entry(id);
    return f && f->in_use ? f : nullptr;
}

// The library's last error of the file (a failure with no number is 13000's).
int last_error(const IsamFile& f) { return lib().is_errno ? lib().is_errno(f.handle) : 0; }
int failure(const IsamFile& f) {
    const int e = last_error(f);
    return e == 0 ? 1 : e;
}

void fill_trailer(IsamFile& f) {
    uint8_t specials[4];
    uCRM_get_specials(specials, 4);
    std::memcpy(f.record.data() + f.data_size(), specials, kTrailer);
}

void drop_cache(const std::string& file) {
    g.cache.remove_if([&](const CacheNode& n) { return n.file == file; });
}

// A large value in the record just read: cached under its name and the record
// number (replacing older values of that name) when the marker, the name and
// the value lie within the buffer.
void take_large_value(IsamFile& f, int64_t record) {
    if (!f.large) return;
    const int64_t end = static_cast<int64_t>(f.record.size());
    const uint8_t* r = f.record.data();
    int64_t at = f.marker;
    if (at < 0 || at + 8 > end || std::memcmp(r + at, kLargeMarker, 4) != 0) return;
    const int64_t name_length = load_be32(r + at + 4);
    at += 8;
    if (name_length < 0 || name_length > end - at - 4) return;
    const std::string name(reinterpret_cast<const char*>(r + at), static_cast<size_t>(name_length));
    at += name_length;
    const int64_t size = load_be32(r + at);
    at += 4;
    if (size < 0 || size > end - at) return;
    g.cache.remove_if([&](const CacheNode& n) { return n.file == f.name && n.name == name; });
    g.cache.push_back(CacheNode{f.name, record < 0 ? -record : record, name,
                                std::vector<uint8_t>(r + at, r + at + size)});
}

const CacheNode* cached(const IsamFile& f, int64_t record) {
    for (const CacheNode& n : g.cache)
        if (n.file == f.name && n.record == record) return &n;
    return nullptr;
}

// Reads record n (record-number order) into the buffer: 0, 111 when it does not exist, or the error.
int read_record(IsamFile& f, int64_t n) {
    if (!lib().is_setrecnum || !lib().isread || n > INT32_MAX) return n > INT32_MAX ? RDX_ENOREC : 13000;
    lib().is_setrecnum(f.handle, static_cast<int32_t>(n));
    char* buffer = reinterpret_cast<char*>(f.record.data());
    if (!f.positioned) {
        if (!lib().isstart) return 13000;
        if (lib().isstart(f.handle, &f.key, 0, buffer, RDX_START_EQUAL) < 0) {
            const int e = failure(f);
            if (e != RDX_ENOREC) return e;
            std::fill(f.record.begin(), f.record.end(), 0);
            return RDX_ENOREC;
        }
        f.positioned = true;
    }
    if (lib().isread(f.handle, buffer, RDX_READ_EQUAL) < 0) {
        const int e = failure(f);
        std::fill(f.record.begin(), f.record.end(), 0);
        return e;
    }
    return 0;
}

// Writes the buffer as record n, its filler bytes set first.
int rewrite_record(IsamFile& f, int64_t n) {
    if (!lib().isrewrec) return 13000;
    if (n < 1 || n > INT32_MAX) return RDX_EBADARG;
    fill_trailer(f);
    drop_cache(f.name);
    if (lib().isrewrec(f.handle, static_cast<int32_t>(n), reinterpret_cast<char*>(f.record.data())) < 0)
        return failure(f);
    return 0;
}

// The header record of a stream: built, never read from the file.
void build_header(IsamFile& f) {
    int32_t count = f.count;
    if (lib().isindexinfo) {
        uint8_t info[RDX_FILE_INFO_SIZE] = {};
        if (lib().isindexinfo(f.handle, info, 0) >= 0) {
            int32_t c = 0;
            std::memcpy(&c, info + 8, 4);
            count = c;
        }
    }
    const int32_t data = f.data_size();
    std::fill(f.record.begin(), f.record.end(), 0);
    uint8_t h[24] = {0xFF, 0xFE};
    store_be32(h + 2, 0xFFFFFFFFu);
    store_be32(h + 6, static_cast<uint32_t>(count));
    store_be32(h + 10, 0);
    store_be32(h + 14, 2147483647u);
    store_be16(h + 18, static_cast<uint16_t>(data));
    h[20] = 0xDB, h[21] = 0xDB, h[22] = 0xDB, h[23] = 0x04;
    int32_t used = 6;
    if (data > 9) used = 10;
    if (data > 13) used = 14;
    if (data > 21) used = 24;
    std::memcpy(f.record.data(), h, static_cast<size_t>(std::min(used, data)));
}

// The record of stream record n loaded into the buffer: the header for 0, an
// empty record for one that does not exist when `missing_empty`.
int load_stream_record(IsamFile& f, int64_t n, bool missing_empty) {
    if (n == 0) {
        build_header(f);
        return 0;
    }
    const int r = read_record(f, n);
    if (r == RDX_ENOREC) {
        std::fill(f.record.begin(), f.record.end(), 0);
        return missing_empty ? 0 : RDX_NO_STREAM_RECORD;
    }
    return r;
}

void clear_map_of(int id) {
    for (int& m : g.map)
        if (m == id) m = -1;
}

int close_entry(int id) {
    IsamFile* f = open_entry(id);
    if (!f) return RDX_NO_FILE;
    drop_cache(f->name);
    const int r = lib().isclose ? lib().isclose(f->handle) : 0;
    *f = IsamFile{};
    clear_map_of(id);
    return r < 0 ? RDX_EBADFILE : 0;
}

// Opens the file into the entry: 0, or the code.
int open_into(IsamFile& f, const char* name) {
    const int32_t h = lib().isopen(name, RDX_OPEN_INOUT);
    if (h < 0) return RDX_NO_FILE;
    uint8_t info[RDX_FILE_INFO_SIZE] = {};
    uint8_t key[RDX_KEY_INFO_SIZE] = {};
    auto refuse = [&] {
        if (lib().isclose) lib().isclose(h);
        return RDX_EBADFILE;
    };
    if (!lib().isindexinfo || lib().isindexinfo(h, info, 0) < 0 || lib().isindexinfo(h, key, 1) < 0) return refuse();
    int16_t size = 0, flags = 0, marker = 0;
    int32_t count = 0;
    std::memcpy(&size, info + 2, 2);
    std::memcpy(&count, info + 8, 4);
    std::memcpy(&flags, key, 2);
    std::memcpy(&marker, key + RDX_KEY_MARKER_OFFSET, 2);
    // A record must hold data besides its filler bytes, and fit the largest buffer.
    if (size <= kTrailer || size > kBufferMax) return refuse();
    const bool large = (flags & RDX_KEY_LARGE_VALUES) != 0;
    if (large && (marker < 0 || marker + 8 > kBufferMax)) return refuse();
    f = IsamFile{};
    f.handle = h;
    f.record_size = size;
    f.key.flags = static_cast<int16_t>(flags & ~RDX_KEY_LARGE_VALUES);
    f.key.parts = 0;
    f.large = large;
    f.marker = marker;
    f.name = name;
    f.record.assign(static_cast<size_t>(large ? kBufferMax : size), 0);
    f.previous.assign(static_cast<size_t>(size), 0);
    f.count = count;
    f.in_use = true;
    return 0;
}

int map_logical(int lfile, int id) {
    if (lfile < 0 || lfile >= kMapMax) return RDX_EBADARG;
    if (static_cast<size_t>(lfile) >= g.map.size()) g.map.resize(static_cast<size_t>(lfile) + 1, -1);
    g.map[static_cast<size_t>(lfile)] = id;
    return 0;
}

// The room of the caller's buffer must hold a record's data.
bool too_small(const IsamFile& f, int size) { return size < f.data_size(); }

}  // namespace

int rdxfuncs_status(int code) {
    switch (code) {
    case 0: return 0;
    case 101: return ERR_47_CHANNEL_NOT_WRITABLE;
    case 104: case 106: return ERR_NEG10_CANNOT_OPEN;
    case 105: return 67;
    case 107: case 113: return 13002;
    case RDX_ZERO_BUFFER: return 13003;
    case RDX_BAD_RECORD: return ERR_77_BEYOND_END;
    case RDX_BAD_POSITION: return ERR_31_OUT_OF_RANGE;
    case RDX_NO_STREAM_RECORD: return BRIDGE_SELECT_DONE;
    case RDX_NO_FILE: return BRIDGE_NOT_HANDLED;
    default: break;
    }
    if (code == 100 || (code >= 102 && code <= 103) || (code >= 108 && code <= 112) || (code >= 114 && code <= 134))
        return 13001;
    return 13000;
}

int rdxfuncs_start(bool on) {
    if (!on) {
        rdxfuncs_close_logical_files();
        for (size_t i = 0; i < g.files.size(); ++i) close_entry(static_cast<int>(i));
        g = RdxState{};
        return 0;
    }
    if (g.on) return 0;
    if (rdxloadisamlib_load() != 0) return -1;
    g.table_overflow = switch_on("BBLFTABOVR");
    g.write_cut = switch_on("BWRITERUN");
    int32_t n = 32, m = 16;
    const int32_t chan = uCONFIG_number("BBCHAN", 0);
    if (chan > n && chan < kPoolId / 2) {
        m = chan;
        n = 2 * chan;
    }
    g.files.assign(static_cast<size_t>(m) + 1, IsamFile{});
    g.pool.assign(static_cast<size_t>(n - m), IsamFile{});
    g.n = n;
    g.map.assign(1001, -1);
    g.cache.clear();
    g.on = true;
    return 0;
}

bool rdxfuncs_on() { return g.on; }

int rdxfuncs_channel_file(int channel) {
    if (!g.on || channel < 0 || channel >= kPoolId) return -1;
    return open_entry(channel) ? channel : -1;
}

int rdxfuncs_logical_file(int lfile) {
    if (!g.on || lfile < 0 || static_cast<size_t>(lfile) >= g.map.size()) return -1;
    const int id = g.map[static_cast<size_t>(lfile)];
    return open_entry(id) ? id : -1;
}

int rdxfuncs_open(int index, const char* name) {
    if (!name || !name[0] || index < 0) return RDX_EBADARG;
    if (std::strlen(name) > kNameMax) return RDX_EFNAME;
    if (index >= kPoolId) return RDX_EBADARG;
    if (static_cast<size_t>(index) >= g.files.size()) {
        // Beyond the table: it grows, unless BBLFTABOVR keeps it as it is.
        if (index > g.n && g.table_overflow) return RDX_EBADARG;
        g.files.resize(static_cast<size_t>(index) + 1);
        if (index > g.n) {
            g.n = 2 * index;
            g.pool.resize(static_cast<size_t>(g.n - index));
        }
    }
    IsamFile& f = g.files[static_cast<size_t>(index)];
    if (f.in_use) return RDX_ETOOMANY;
    return open_into(f, name);
}

int rdxfuncs_open_logical(int lfile, const char* name) {
    if (!name || !name[0] || lfile < 0 || lfile >= kMapMax) return RDX_EBADARG;
    if (std::strlen(name) > kNameMax) return RDX_EFNAME;
    // The pool from its last entry down; a full pool refuses the file.
    int id = -1;
    for (size_t i = g.pool.size(); i-- > 0;)
        if (!g.pool[i].in_use) {
            id = kPoolId + static_cast<int>(i);
            break;
        }
    if (id < 0) return RDX_ETOOMANY;
    const int r = open_into(*entry(id), name);
    if (r != 0) return r;
    // A logical file opened again lets its earlier file go.
    const int before = rdxfuncs_logical_file(lfile);
    if (before >= kPoolId) close_entry(before);
    return map_logical(lfile, id);
}

int rdxfuncs_attach(int lfile, int index) {
    if (!open_entry(index) || index >= kPoolId) return RDX_NO_FILE;
    const int before = rdxfuncs_logical_file(lfile);
    if (before >= kPoolId) close_entry(before);
    return map_logical(lfile, index);
}

int rdxfuncs_read(int file, int64_t record, void* buffer, int size, int* length) {
    *length = 0;
    IsamFile* f = open_entry(file);
    if (!f) return RDX_NO_FILE;
    if (size <= 0 || !buffer) return RDX_ZERO_BUFFER;
    if (record <= 0) return RDX_BAD_RECORD;
    if (const CacheNode* n = cached(*f, record)) {
        *length = static_cast<int>(std::min<size_t>(static_cast<size_t>(size), n->value.size()));
        if (*length > 0) std::memcpy(buffer, n->value.data(), static_cast<size_t>(*length));
        return 0;
    }
    drop_cache(f->name);
    const int r = read_record(*f, record);
    if (r != 0 && r != RDX_ENOREC) return r;
    // No such record reads as an empty one.
    *length = std::min(size, f->data_size());
    std::memcpy(buffer, f->record.data(), static_cast<size_t>(*length));
    return 0;
}

int rdxfuncs_write(int file, int64_t record, const void* data, int length) {
    IsamFile* f = open_entry(file);
    if (!f) return RDX_NO_FILE;
    if (record <= 0) return RDX_EBADARG;
    length = std::max(length, 0);
    if (length > f->data_size()) {
        if (!g.write_cut) return RDX_EBADARG;
        length = f->data_size();
    }
    std::fill(f->record.begin(), f->record.end(), 0);
    if (length > 0 && data) std::memcpy(f->record.data(), data, static_cast<size_t>(length));
    return rewrite_record(*f, record);
}

int rdxfuncs_getrec(int file, int64_t* record) {
    *record = -1;
    IsamFile* f = open_entry(file);
    if (!f) return RDX_NO_FILE;
    if (!lib().isstart || !lib().is_recnum) return 13000;
    f->positioned = false;
    if (lib().isstart(f->handle, nullptr, 0, nullptr, RDX_START_LAST) < 0) {
        const int e = failure(*f);
        // An empty file hands out its first record.
        if (e != RDX_EENDFILE && e != RDX_ENOREC) return e;
        *record = 1;
        return 0;
    }
    // The record after the last: a new one, as the native GETREC hands out.
    *record = static_cast<int64_t>(lib().is_recnum(f->handle)) + 1;
    return 0;
}

int rdxfuncs_delrec(int file, int64_t record) {
    IsamFile* f = open_entry(file);
    if (!f) return RDX_NO_FILE;
    if (record <= 0 || record > INT32_MAX) return RDX_EBADARG;
    if (!lib().isdelrec) return 13000;
    drop_cache(f->name);
    if (lib().isdelrec(f->handle, static_cast<int32_t>(record)) < 0) return failure(*f);
    return 0;
}

int rdxfuncs_position(int operation, int file, void* buffer, int* length, int size, int64_t* value) {
    IsamFile* f = open_entry(file);
    if (!f) return RDX_NO_FILE;
    if (operation < 1 || operation > 5) return RDX_NO_FILE;
    if (!buffer || too_small(*f, size)) return RDX_EBADARG;
    const int32_t data = f->data_size();
    uint8_t* caller = static_cast<uint8_t*>(buffer);
    // The caller's bytes, cleared after what it gave.
    const int given = std::clamp(*length, 0, data);
    std::fill(f->record.begin(), f->record.end(), 0);
    std::memcpy(f->record.data(), caller, static_cast<size_t>(given));
    char* record = reinterpret_cast<char*>(f->record.data());
    const int32_t h = f->handle;
    // A keyed read may leave the library in key order: the next read by
    // number positions in record-number order again.
    if (operation != 1) f->positioned = false;
    auto give_back = [&] {
        std::memcpy(caller, f->record.data(), static_cast<size_t>(data));
        *length = data;
    };
    switch (operation) {
    case 1: {
        if (*value < 1) return RDX_EBADARG;
        const int r = rewrite_record(*f, *value);
        if (r == 0) std::memcpy(f->previous.data(), f->record.data(), static_cast<size_t>(f->record_size));
        return r;
    }
    case 2: {
        if (!lib().is_setrecnum || !lib().isstart || !lib().isdelcurr || !lib().is_recnum) return 13000;
        if (*value < 1 || *value > INT32_MAX) return RDX_EBADARG;
        lib().is_setrecnum(h, static_cast<int32_t>(*value));
        drop_cache(f->name);
        if (lib().isstart(h, nullptr, 0, record, RDX_START_EQUAL) < 0 || lib().isdelcurr(h) < 0) return failure(*f);
        *value = lib().is_recnum(h);
        return 0;
    }
    case 3: {
        if (!lib().is_setrecnum || !lib().isread || !lib().is_recnum) return 13000;
        const std::vector<uint8_t> wanted(f->record.begin(), f->record.begin() + data);
        lib().is_setrecnum(h, static_cast<int32_t>(std::clamp<int64_t>(*value, 0, INT32_MAX)));
        if (lib().isread(h, record, RDX_READ_GTEQ) < 0) {
            const int e = failure(*f);
            if (e != RDX_ENOREC && e != RDX_EENDFILE) return e;
            std::memset(caller, 0xFF, static_cast<size_t>(data));
            *length = data;
            *value = 0;
            return 0;
        }
        const int64_t n = lib().is_recnum(h);
        take_large_value(*f, n);
        if (std::memcmp(wanted.data(), f->record.data(), static_cast<size_t>(data)) == 0) {
            *value = n;
        } else {
            give_back();
            *value = -n;
        }
        *length = data;
        return 0;
    }
    default: {
        if (!lib().isread || !lib().is_recnum) return 13000;
        const bool next = operation == 4;
        if (lib().isread(h, record, next ? RDX_READ_NEXT : RDX_READ_PREVIOUS) < 0) {
            const int e = failure(*f);
            if (e != RDX_EENDFILE) return e;
            std::memset(caller, next ? 0xFF : 0, static_cast<size_t>(data));
            *length = data;
            *value = 0;
            return 0;
        }
        *value = lib().is_recnum(h);
        take_large_value(*f, *value);
        give_back();
        return 0;
    }
    }
}

int rdxfuncs_stream_seek(int file, int64_t position) {
    IsamFile* f = open_entry(file);
    if (!f) return RDX_NO_FILE;
    if (position < -1) return RDX_BAD_POSITION;
    if (position == -1) {
        // The end: after the last record.
        int64_t last = 0;
        if (lib().isstart && lib().is_recnum && lib().isstart(f->handle, nullptr, 0, nullptr, RDX_START_LAST) >= 0)
            last = lib().is_recnum(f->handle);
        f->positioned = false;
        position = (last + 1) * f->data_size();
    }
    f->stream = position;
    return 0;
}

int rdxfuncs_stream_start(int file) {
    IsamFile* f = open_entry(file);
    if (!f) return RDX_NO_FILE;
    const int64_t n = f->stream / f->data_size();
    return load_stream_record(*f, n, false);
}

int rdxfuncs_stream_read(int file, void* buffer, int size) {
    IsamFile* f = open_entry(file);
    if (!f) return RDX_NO_FILE;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const int32_t data = f->data_size();
    for (int done = 0; done < size;) {
        const int64_t n = f->stream / data;
        const int32_t offset = static_cast<int32_t>(f->stream % data);
        const int r = load_stream_record(*f, n, false);
        if (r != 0) return r;
        const int piece = std::min(size - done, data - offset);
        std::memcpy(out + done, f->record.data() + offset, static_cast<size_t>(piece));
        done += piece;
        f->stream += piece;
    }
    return 0;
}

int rdxfuncs_stream_write(int file, const void* data, int length, int size) {
    IsamFile* f = open_entry(file);
    if (!f) return RDX_NO_FILE;
    length = std::clamp(length, 0, std::max(size, 0));
    const uint8_t* in = static_cast<const uint8_t*>(data);
    const int32_t room = f->data_size();
    for (int done = 0; done < size;) {
        const int64_t n = f->stream / room;
        const int32_t offset = static_cast<int32_t>(f->stream % room);
        // The header record is the layer's own, never written.
        if (n == 0) return RDX_BAD_RECORD;
        const int r = load_stream_record(*f, n, true);
        if (r != 0) return r;
        const int piece = std::min(size - done, room - offset);
        // Data shorter than the field is padded with zero bytes.
        for (int i = 0; i < piece; ++i)
            f->record[static_cast<size_t>(offset + i)] = done + i < length && in ? in[done + i] : 0;
        const int w = rewrite_record(*f, n);
        if (w != 0) return w;
        done += piece;
        f->stream += piece;
    }
    return 0;
}

int rdxfuncs_close_file(int file) { return close_entry(file); }

int rdxfuncs_close_logical_files() {
    int result = 0;
    for (size_t i = 0; i < g.pool.size(); ++i) {
        if (!g.pool[i].in_use) continue;
        const int r = close_entry(kPoolId + static_cast<int>(i));
        if (result == 0) result = r;
    }
    std::fill(g.map.begin(), g.map.end(), -1);
    return result;
}

int rdxfuncs_set_file_option(int file, const char* option) {
    IsamFile* f = open_entry(file);
    if (!f) return RDX_NO_FILE;
    if (!option || std::strlen(option) != 2) return RDX_EBADARG;
    if (!lib().is_rdx_set_file_opt2) return 13000;
    return lib().is_rdx_set_file_opt2(f->handle, option[0], option[1]) < 0 ? failure(*f) : 0;
}

int rdxfuncs_use_altquery(int file, const char* query, bool use) {
    IsamFile* f = open_entry(file);
    if (!f) return RDX_NO_FILE;
    auto call = use ? lib().is_rdx_use_altquery : lib().is_rdx_disuse_altquery;
    if (!call) return 13000;
    return call(f->handle, query ? query : "") < 0 ? failure(*f) : 0;
}

int rdxfuncs_recnum(int file, int64_t* record) {
    IsamFile* f = open_entry(file);
    if (!f) return RDX_NO_FILE;
    if (!lib().is_recnum) return 13000;
    *record = lib().is_recnum(f->handle);
    return 0;
}
