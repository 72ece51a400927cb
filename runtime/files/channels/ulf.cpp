// uLF: the records of LFTABL$, LOPEN through a volume file (its records read
// 224 at a time, the search going on after the last record found and wrapping
// once), LOPRE/LOPEN1 on an open channel, and the data channel that the
// logical files of one data file share. Calls the string table and area, the
// path layer, the file opening, the channel table and cache, the file control
// table, the bridge and the output sink (BBTRACE bit 0).
#include "ulf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#include "bytes.h"
#include "kfe.h"
#include "channel.h"
#include "dialect_hooks.h"
#include "kelm_control.h"
#include "output_sink.h"
#include "uconfig.h"
#include "ucc.h"
#include "ufctl.h"
#include "ulib.h"
#include "ugenv_ov.h"
#include "uio.h"
#include "uiofile.h"
#include "uk.h"
#include "untsetup.h"
#include "uopen.h"
#include "upath.h"
#include "usst.h"
#include "ustr.h"

namespace {

constexpr int32_t kVolumeRecord = 32;
constexpr int32_t kRecordsPerRead = 224;
constexpr int64_t kNoCount = 16777215;

struct LfState {
    int volume_fd = -1;
    std::string volume_data;     // the data file name of the open volume file
    int64_t last_found = -1;     // record index of the last match
    int last_channel = -1;       // the last data channel used
    std::string last_name;       // its comparison name
    int64_t preset_position = 0;
    int64_t preset_count = 0;
    int64_t preset_length = 0;
    char preset_type = 0;
    int table = -1;              // the string variable LFTABL$
    uint8_t table_name[12] = {};
};
LfState g;

// A failure of LOPEN or LOPEN1, carried to their entry, which returns it (the
// E forms) or raises it.
struct LfFail {
    int number;
};
[[noreturn]] void fail(int n) { throw LfFail{n}; }

// The variable LFTABL$, found by name once and known again by its entry's
// name while the program keeps it.
int table_variable() {
    static const char kName[] = "LFTABL$";
    if (g.table >= 0 && g.table < uSST_var_count()) {
        const StringVarEntry e = uSST_entry(g.table);
        if (std::memcmp(e.name, g.table_name, sizeof g.table_name) == 0) return g.table;
    }
    g.table = uSST_find_var(kName);
    if (g.table >= 0) std::memcpy(g.table_name, uSST_entry(g.table).name, sizeof g.table_name);
    return g.table;
}

// The table is the room LFTABL$ was dimensioned with.
uint8_t* record_or_fail(int64_t f) {
    if (f <= 0) fail(ERR_9068_BAD_LOGICAL_FILE);
    const int v = table_variable();
    if (v < 0 || uSST_var_offset(v) == 0 || f > uSST_var_dim(v) / LF_RECORD_SIZE) fail(ERR_86_FIELD_NUMBER_RANGE);
    uint8_t* base = uSTR_address(uSST_var_offset(v));
    if (!base) fail(ERR_86_FIELD_NUMBER_RANGE);
    return base + (f - 1) * LF_RECORD_SIZE;
}

void trace(const char* label, const std::string& text) {
    if (uCONFIG_settings().trace & 0x1) sink_message_crlf("%s <%s>\n", label, text.c_str());
}


// A 10-byte name field cut at its first blank or NUL.
std::string field_name(const uint8_t* p) {
    size_t n = 0;
    while (n < LF_NAME_SIZE && p[n] != ' ' && p[n] != '\0') ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// A name stored as a 10-byte field, blank-padded.
void store_name(uint8_t* p, const std::string& name) {
    std::memset(p, ' ', LF_NAME_SIZE);
    std::memcpy(p, name.data(), std::min<size_t>(name.size(), LF_NAME_SIZE));
}

int channel_of(int64_t v) { return v < 0 || v > INT_MAX ? -1 : static_cast<int>(v); }

// A name with "!" in front is native; else the BASIC form when it lies under the root.
std::string comparison_name(const std::string& name) {
    std::string n = name;
    if (!n.empty() && n[0] == '!') return n;
    if (!n.empty() && n[0] == '/') {
        if (!uPATH_starts_with_root(n)) return "!" + n;
        n = uPATH_to_basic_form(n);
    }
    if (uCONFIG_settings().case_option) n = uIO_apply_case(n);
    return n;
}

// The volume file itself, else its last component along BBSEARCH.
bool volume_exists(std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
    const size_t slash = path.find_last_of('/');
    return uPATH_search_along(slash == std::string::npos ? path : path.substr(slash + 1), &path);
}

// A volume record's fields by its layout (byte 20).
struct VolumeRecord {
    std::string name;
    int64_t block = 0;
    int32_t record_length = 0;
    char type = 0;
    int64_t count = 0;
};
VolumeRecord decode_volume(const uint8_t* r) {
    VolumeRecord v;
    v.name = field_name(r);
    if (r[20] == 0) {
        v.block = load_be16(r + 10);
        v.record_length = load_be16(r + 12);
        v.type = static_cast<char>(r[14]);
        v.count = load_be_n(r + 15, 3);
    } else {
        v.block = load_be_n(r + 10, 3);
        v.record_length = load_be16(r + 13);
        v.type = static_cast<char>(r[15]);
        v.count = load_be32(r + 16);
    }
    return v;
}

// The search of step 6: from the record after the last one found, wrapping once.
VolumeRecord search_volume(const std::string& wanted) {
    const bool fold = uCONFIG_settings().case_option;
    const std::string key = fold ? uIO_apply_case(wanted) : wanted;
    struct stat st {};
    if (::fstat(g.volume_fd, &st) != 0) fail(ERR_90_VOLUME_FILE_UNREADABLE);
    const int64_t records = st.st_size / kVolumeRecord;
    if (records <= 0) fail(ERR_9081_NOT_IN_VOLUME_FILE);
    const int64_t begin = g.last_found >= 0 ? (g.last_found + 1) % records : 0;
    std::vector<uint8_t> buf(static_cast<size_t>(kRecordsPerRead * kVolumeRecord));
    int64_t index = begin;
    for (int64_t seen = 0; seen < records;) {
        const int64_t want = std::min<int64_t>(kRecordsPerRead, records - index);
        const ssize_t got = ::pread(g.volume_fd, buf.data(), static_cast<size_t>(want * kVolumeRecord),
                                    static_cast<off_t>(index * kVolumeRecord));
        if (got < kVolumeRecord) fail(ERR_9081_NOT_IN_VOLUME_FILE);
        const int64_t n = got / kVolumeRecord;
        for (int64_t i = 0; i < n && seen < records; ++i, ++seen) {
            const uint8_t* r = buf.data() + i * kVolumeRecord;
            if (r[0] == 0) continue;
            std::string name = field_name(r);
            if (fold) name = uIO_apply_case(name);
            if (name == key) {
                g.last_found = index + i;
                return decode_volume(r);
            }
        }
        index = (index + n) % records;
    }
    fail(ERR_9081_NOT_IN_VOLUME_FILE);
}

void close_volume() {
    if (g.volume_fd >= 0) ::close(g.volume_fd);
    g.volume_fd = -1;
    g.volume_data.clear();
    g.last_found = -1;
}

// Record f must be free (type byte 0), unless the table may be overwritten.
void require_free(const uint8_t* rec) {
    if (rec[24] != 0 && !uCONFIG_dialect_sorvex() && !uCONFIG_settings().lftab_ovr)
        fail(ERR_42_CHANNEL_OPEN);
}

// A record written: LFTABL$ then holds at least the records up to it.
void cover_record(int64_t f) {
    const int v = table_variable();
    const int64_t end = f * LF_RECORD_SIZE;
    if (v >= 0 && uSST_var_length(v) < end) uSST_set_var_length(v, static_cast<int32_t>(end));
}

// The fields must fit the record's words: a position or count beyond 32 bits
// or a record length beyond 16 would name another part of the file.
// A logical file of type Q is taken only over a sound queue; a damaged one
// leaves the table record free.
void check_queue(int channel, int64_t position, const std::string& name, int64_t record_length, char type) {
    if (std::toupper(static_cast<unsigned char>(type)) != 'Q') return;
    uint8_t lock_name[LF_NAME_SIZE];
    std::memset(lock_name, ' ', sizeof lock_name);
    std::memcpy(lock_name, name.data(), std::min<size_t>(name.size(), LF_NAME_SIZE));
    const int32_t length = static_cast<int32_t>(std::clamp<int64_t>(record_length, 0, INT32_MAX));
    if (uLIB_locked_check(uCC_channel_fd(channel), lock_name, position, length) != 0) fail(ERR_81_RECORD_FREE);
}

void fill_record(uint8_t* rec, int channel, int64_t position, int64_t mode, const std::string& name,
                 int64_t record_length, int64_t count, char type) {
    if (position < 0 || position > 0xFFFFFFFFll || count < 0 || count > 0xFFFFFFFFll || record_length < 0 ||
        record_length > 0xFFFF)
        fail(ERR_31_OUT_OF_RANGE);
    store_be16(rec, static_cast<uint16_t>(channel));
    store_be32(rec + 2, static_cast<uint32_t>(position));
    store_be16(rec + 6, static_cast<uint16_t>(mode));
    store_name(rec + 8, name);
    store_be16(rec + 18, static_cast<uint16_t>(record_length));
    store_be32(rec + 20, static_cast<uint32_t>(count));
    rec[24] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(type)));
    rec[25] = 0;
}

}  // namespace

uint8_t* uLF_record(int64_t f) {
    try {
        return record_or_fail(f);
    } catch (const LfFail& e) {
        uEXCEP_raise_error(e.number);
    }
}

std::string uLF_name(int64_t f) { return field_name(uLF_record(f) + 8); }

void uLF_channel_lock_name(int channel, uint8_t* name) {
    std::string file = uIO_channel_name(channel);
    const size_t cut = file.find_last_of(":/\\");
    if (cut != std::string::npos) file.erase(0, cut + 1);
    store_name(name, file);
}

namespace {

// In Sorvex mode a logical file number is an open channel with a Sorvex
// entry; its file starts at position 0. Anything else goes through LFTABL$.
bool sorvex_channel(int64_t f) {
    return uCONFIG_dialect_sorvex() && f >= 0 && f < uIO_channel_count() && uIO_channel_open(static_cast<int>(f));
}

// The channel's 12-byte name as a 10-byte lock name, blank-padded.
bool sorvex_lock_name(int channel, uint8_t* name) {
    char full[12] = {};
    if (!dialect_hooks().svx_channel_name(channel, full)) return false;
    for (int i = 0; i < LF_NAME_SIZE; ++i) name[i] = full[i] ? static_cast<uint8_t>(full[i]) : ' ';
    return true;
}

}  // namespace

LfPlace uLF_channel_position_name(int64_t f) {
    LfPlace p;
    if (sorvex_channel(f) && sorvex_lock_name(static_cast<int>(f), p.name)) {
        p.channel = static_cast<int>(f);
        uCC_channel_fd(p.channel);
        return p;
    }
    if (uCONFIG_settings().kchan) {
        // The number is a channel; the name is its file's last component.
        p.channel = channel_of(f);
        uIO_check_channel(p.channel);
        uLF_channel_lock_name(p.channel, p.name);
        uCC_channel_fd(p.channel);
        return p;
    }
    const uint8_t* rec = uLF_record(f);
    p.channel = load_be16(rec);
    p.position = load_be32(rec + 2);
    std::memcpy(p.name, rec + 8, LF_NAME_SIZE);
    uIO_check_channel(p.channel);
    uCC_channel_fd(p.channel);
    return p;
}

namespace {

// A Sorvex channel seen as a logical file: a direct area of the file's record
// size and capacity whose header comes before record 1 (type L).
bool sorvex_fields(int64_t f, LfFields& out) {
    int32_t size = 0;
    int64_t capacity = 0;
    if (!sorvex_channel(f) || !dialect_hooks().svx_channel_sizes(static_cast<int>(f), &size, &capacity) ||
        !sorvex_lock_name(static_cast<int>(f), out.name))
        return false;
    out.channel = static_cast<int>(f);
    out.record_length = size;
    out.count = capacity;
    out.type = 'L';
    return true;
}

}  // namespace

LfFields uLF_record_fields(int64_t f) {
    LfFields out;
    if (sorvex_fields(f, out)) {
        uCC_channel_fd(out.channel);
        return out;
    }
    const uint8_t* rec = uLF_record(f);
    out.channel = load_be16(rec);
    out.position = load_be32(rec + 2);
    out.record_length = load_be16(rec + 18);
    out.count = load_be32(rec + 20);
    out.type = static_cast<char>(std::toupper(rec[24]));
    std::memcpy(out.name, rec + 8, LF_NAME_SIZE);
    uIO_check_channel(out.channel);
    uCC_channel_fd(out.channel);
    return out;
}

int32_t uLF_mode(int64_t f) { return uK_options().sorvex ? 0 : load_be16(uLF_record(f) + 6); }
int32_t uLF_record_length(int64_t f) {
    LfFields svx;
    if (sorvex_fields(f, svx)) return svx.record_length;
    return load_be16(uLF_record(f) + 18);
}
char uLF_type(int64_t f) {
    LfFields svx;
    if (sorvex_fields(f, svx)) return svx.type;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(uLF_record(f)[24])));
}

namespace {

int open_data_channel(const std::string& name, bool exclusive) {
    const std::string compare = comparison_name(name);
    trace("DGC", compare);
    if (g.last_channel >= 0 && uIO_channel_open(g.last_channel) && g.last_name == compare) return g.last_channel;
    int free_channel = -1;
    for (int c = 0; c < uIO_channel_count(); ++c) {
        if (c == CHANNEL_TERMINAL) continue;
        if (!uIO_channel_open(c)) {
            if (free_channel < 0) free_channel = c;
            continue;
        }
        if (uIO_channel_name(c) == compare) {
            g.last_channel = c;
            g.last_name = compare;
            return c;
        }
    }
    std::string native = compare;
    if (!native.empty() && native[0] == '!') native.erase(0, 1);
    else if (uPATH_to_full_native(compare, native) != 0) return -1;
    trace("OPN", native);
    uCC_take_slot();
    OpenedFile file;
    int error = 0;
    const int access = OACC_RDWR | (exclusive ? OACC_EXCL : 0);
    if (uIO_open_file(native, access, 0666, DEV_PLAIN, &file, &error) < 0) return -1;
    if (free_channel < 0) {
        ::close(file.fd);
        fail(ERR_24_NO_FREE_CHANNEL);
    }
    ChannelRecord* c = uIO_channel(free_channel);
    c->fd = file.fd;
    c->eof = 0;
    c->column = 0;
    c->kind = 5;
    c->flags = 0;
    uIO_set_channel_name(free_channel, compare.c_str());
    uCC_register_fd(free_channel, file.fd);
    uIO_note_open(free_channel, file);
    if (uCONFIG_settings().excl && !uNT_os_exclusion()) {
        const int refused = exclusive ? uFCTL_register_exclusive_open(free_channel, file.fd, file.st)
                                      : uFCTL_register_shared_open(free_channel, file.fd, file.st);
        if (refused != 0) {
            uCC_close_channel(free_channel);
            *c = ChannelRecord{};
            uIO_note_open(free_channel, OpenedFile{});
            return -2;
        }
    }
    g.last_channel = free_channel;
    g.last_name = compare;
    return free_channel;
}

}  // namespace

int uLF_open_data_channel(const std::string& name, bool exclusive) {
    try {
        return open_data_channel(name, exclusive);
    } catch (const LfFail& e) {
        uEXCEP_raise_error(e.number);
    }
}

int uLF_lopen(const std::string& given, int64_t f, int64_t mode, const std::string& logical) {
    try {
    trace("LFN", given);
    const std::string& named = logical.empty() ? given : logical;
    std::string search = named.substr(0, std::min<size_t>(named.size(), LF_NAME_SIZE));
    search.erase(std::min(search.find_first_of(std::string(" \0", 2)), search.size()));
    const int bridged = record_bridge().lopen(static_cast<int>(std::clamp<int64_t>(f, INT_MIN, INT_MAX)), given.c_str());
    if (bridged == 0) return 0;
    if (bridged != BRIDGE_NOT_HANDLED) fail(bridged);

    // The name resolved, its link followed (a table link, or the name from the root).
    std::string name = given;
    if (int r = uPATH_resolve(name); r != 0) fail(r == -43 ? ERR_NEG43_BAD_PATH : ERR_NEG10_CANNOT_OPEN);
    if (uPATH_resolve_via_table(name) != 0 && !name.empty() && name[0] != ':' && name[0] != '!' && name[0] != '/') {
        std::string rooted = ":" + name;
        if (uPATH_resolve_via_table(rooted) == 0) name = rooted;
    }
    if (uCC_patch_83()) name = uNT_truncate_83(name);
    trace("RES", name);
    std::string volume;
    if (!name.empty() && name[0] == '!') volume = name.substr(1);
    else if (uPATH_to_full_native(name, volume) != 0) fail(ERR_NEG10_CANNOT_OPEN);

    // A volume file ends in VL (last two non-blank characters, four at least).
    size_t end = volume.find_last_not_of(' ');
    const bool is_volume = end != std::string::npos && end + 1 >= 4 &&
                           std::toupper(static_cast<unsigned char>(volume[end - 1])) == 'V' &&
                           std::toupper(static_cast<unsigned char>(volume[end])) == 'L';
    if (!is_volume) {
        struct stat st {};
        fail(::stat(volume.c_str(), &st) == 0 ? ERR_84_NOT_A_VOLUME_FILE : ERR_NEG10_CANNOT_OPEN);
    }
    volume.erase(end + 1);
    std::string data = volume.substr(0, end - 1) + "DB";
    if (uCONFIG_settings().case_option) data = uIO_apply_case(data);
    trace("DBN", data);

    if (g.volume_fd < 0 || g.volume_data != data) {
        close_volume();
        if (!volume_exists(volume)) fail(ERR_NEG10_CANNOT_OPEN);
        g.volume_fd = ::open(volume.c_str(), O_RDONLY | O_CLOEXEC);
        if (g.volume_fd < 0) fail(ERR_90_VOLUME_FILE_UNREADABLE);
        g.volume_data = data;
    }
    const VolumeRecord v = search_volume(search);
    if (uCONFIG_settings().resolve) data = uPATH_clean(data);

    uint8_t* rec = record_or_fail(f);
    require_free(rec);
    const int channel = open_data_channel(data, (mode & 2) != 0);
    if (channel == -2) fail(ERR_NEG48_HELD_ELSEWHERE);
    if (channel < 0) fail(ERR_9082_DATA_CHANNEL);
    check_queue(channel, v.block * 512, v.name, v.record_length, v.type);
    rec = record_or_fail(f);
    fill_record(rec, channel, v.block * 512, mode, v.name, v.record_length, v.count, v.type);
    cover_record(f);
    } catch (const LfFail& e) {
        return e.number;
    }
    return 0;
}

void uLF_lopen_preset(int64_t position, int64_t count, int64_t record_length, const std::string& type) {
    g.preset_position = position;
    g.preset_count = count;
    g.preset_length = record_length;
    g.preset_type = type.empty() ? 0 : type[0];
}

int uLF_lopen1(int64_t f, int64_t channel_value, int64_t mode, const std::string& given) {
    try {
    const int channel = channel_of(channel_value);
    const int bridged = record_bridge().lopen_args(static_cast<int>(std::clamp<int64_t>(f, INT_MIN, INT_MAX)), channel);
    if (bridged == 0) return 0;
    if (bridged != BRIDGE_NOT_HANDLED) fail(bridged);
    uint8_t* rec = record_or_fail(f);
    require_free(rec);
    if (!uIO_channel(channel)) fail(ERR_27_BAD_CHANNEL);
    if (!uIO_channel_open(channel)) fail(ERR_44_CHANNEL_NOT_OPEN);
    std::string name = given;
    const size_t cut = name.find_last_of(":/\\");
    if (cut != std::string::npos) name.erase(0, cut + 1);
    if (name.size() > LF_NAME_SIZE) name.resize(LF_NAME_SIZE);
    const char type = static_cast<char>(std::toupper(static_cast<unsigned char>(g.preset_type)));
    int64_t count = g.preset_count;
    if (count == 0 && type != 'I' && !(type == 'D' && (uCONFIG_settings().lopen == 'Y' || uCONFIG_settings().lopen == 'y')))
        count = kNoCount;
    check_queue(channel, g.preset_position, name, g.preset_length, type);
    fill_record(rec, channel, g.preset_position, mode, name, g.preset_length, count, type);
    cover_record(f);
    } catch (const LfFail& e) {
        return e.number;
    }
    return 0;
}

void uLF_reset() { g.table = -1; }
void uLF_forget_volume_file() { g.volume_data.clear(); }
void uLF_close_volume_file() { close_volume(); }
void uLF_forget_channel(int channel) {
    if (g.last_channel == channel) {
        g.last_channel = -1;
        g.last_name.clear();
    }
}
