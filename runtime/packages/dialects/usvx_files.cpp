// uSVX, file view: owns the per-channel Sorvex record of the file behind each
// channel (kind, header, capacity, record size, lock flags, base name), the
// classification by the marker at bytes 20-23, the 80-byte file control
// block, the command tail of the program-name scan, and the subroutines CHECK,
// CREATE, INIT, FCB and GETCMD, the record-count change of SETMREC and FCB$.
// Calls the channel table and cache, the path layer, the file engine's create
// and header helpers, the date library, the radix-40 packing and the CALL
// argument interface.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "basic_errors.h"
#include "bytes.h"
#include "engine.h"
#include "kelm_control.h"
#include "kfe.h"
#include "lfs.h"
#include "ucallnew.h"
#include "ucc.h"
#include "uconfig.h"
#include "ucrm.h"
#include "udate.h"
#include "uengine.h"
#include "uio.h"
#include "procstate.h"
#include "upath.h"
#include "usvx.h"

namespace {

constexpr int kHeaderBytes = 512;
constexpr size_t kTailMax = 200;
constexpr size_t kNameScanMax = 535;
constexpr size_t kNameMax = 334;

struct FilesState {
    std::vector<SvxChannelFile> channels;
    std::string tail;
    bool tail_kept = false;   // the start-up arguments' tail, kept through the first program load
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "0x" and two hexadecimal digits stand for that byte (FORCE encodes a job's
// command so; a job without a terminal decodes it).
std::string decoded(const std::string& t) {
    std::string out;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '0' && i + 3 < t.size() && t[i + 1] == 'x' && hex_digit(t[i + 2]) >= 0 &&
            hex_digit(t[i + 3]) >= 0) {
            out += static_cast<char>(hex_digit(t[i + 2]) * 16 + hex_digit(t[i + 3]));
            i += 3;
            continue;
        }
        out += t[i];
    }
    return out;
}
FilesState files;

uint32_t be32(const uint8_t* p) { return load_be32(p); }
uint16_t be16(const uint8_t* p) { return load_be16(p); }

// The part after the last ':', '\' or '/', at most 12 characters.
std::string base_name(const std::string& name) {
    const size_t cut = name.find_last_of(":\\/");
    std::string b = cut == std::string::npos ? name : name.substr(cut + 1);
    if (b.size() > 12) b.resize(12);
    return b;
}

bool device_name(const std::string& name) {
    return name.compare(0, 6, "!\\\\COM") == 0 || name.compare(0, 5, "!\\COM") == 0 ||
           name.compare(0, 4, ":LPT") == 0;
}

void store_le(uint8_t* p, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The runtime's day number of a time stamp (base 1900, no date window).
int64_t day_number(time_t t) {
    struct tm tm {};
    if (!localtime_r(&t, &tm)) return 0;
    int64_t day = 0;
    date_to_day_number(tm.tm_year + 1900 + uCONFIG_settings().yr_offset, tm.tm_mon + 1, tm.tm_mday, 1900,
                       DATE_EPOCH, DATE_FOUR_DIGIT, 0, &day);
    return day;
}

// The name as OPEN resolves it, native; empty when it cannot be resolved.
std::string resolved_native(std::string name) {
    if (uPATH_resolve_for_open(name) != 0) return {};
    return uPATH_to_native(name);
}

std::string text_argument(int i, size_t max) {
    std::string t = uCALLnew_arg_text(i);
    if (t.size() > max) t.resize(max);
    const size_t nul = t.find('\0');
    if (nul != std::string::npos) t.resize(nul);
    return t;
}

// Writes an FCB into string argument i and sets its length to 80.
void put_fcb(int i, const uint8_t* fcb) {
    uCALLnew_write_string(i, fcb, SVX_FCB_BYTES);
}

void raise_write_failure(int code) {
    if (code == 0) return;
    uEXCEP_raise_error(kfe_error_for_code(code));
}

}  // namespace

// ---- Channel records ----------------------------------------------------------------------

SvxChannelFile* uSVX_channel_file(int32_t channel) {
    if (channel < 0 || channel >= uIO_channel_count()) return nullptr;
    if (files.channels.size() < static_cast<size_t>(uIO_channel_count()))
        files.channels.resize(static_cast<size_t>(uIO_channel_count()));
    return &files.channels[static_cast<size_t>(channel)];
}

char uSVX_classify(const uint8_t* head, int n, int* header, bool with_r) {
    *header = 0;
    if (n < 24) return 'T';
    if (head[20] == 0xAB && head[21] == 0xCD && head[22] == 0xEF) {
        switch (head[23]) {
        case 0: return 'D';
        case 3: *header = 1; return 'D';
        case 2: *header = 1; return 'U';
        case 1: return (head[13] & 1) ? 'J' : 'I';
        default: break;
        }
    }
    if (with_r && be16(head) < 7786) return 'R';
    return 'T';
}

void uSVX_setup_channel(int32_t channel, int) {
    if (!uSVX_mode()) return;
    SvxChannelFile* e = uSVX_channel_file(channel);
    if (!e) return;
    *e = SvxChannelFile{};
    const std::string name = uIO_channel_name(channel);
    std::snprintf(e->name, sizeof e->name, "%s", base_name(name).c_str());
    if (device_name(name)) {
        e->kind = 'T';
        return;
    }
    const int fd = uCC_channel_fd(channel);
    if (fd < 0) return;
    int64_t position = LFS_lseek(fd, 0, SEEK_CUR);
    uint8_t head[24] = {};
    const ssize_t n = kfe_pread(fd, head, sizeof head, 0);
    e->kind = uSVX_classify(head, static_cast<int>(n < 0 ? 0 : n), &e->header, false);
    if (e->kind == 'D' || e->kind == 'U') {
        e->word6 = be32(head + 6);
        e->capacity = be32(head + 14);
        e->record_size = be16(head + 18);
        if (position == 0) position = e->header ? kHeaderBytes : e->record_size;
    } else if (e->kind == 'I' || e->kind == 'J') {
        e->record_size = be16(head) - 4;
    }
    if (position >= 0) LFS_lseek(fd, position, SEEK_SET);
}

int uSVX_channel_header_flag(int32_t channel) {
    if (!uSVX_mode() || files.channels.empty()) return 0;
    const SvxChannelFile* e = uSVX_channel_file(channel);
    return e && (e->kind == 'D' || e->kind == 'U') ? e->header : 0;
}

int64_t uSVX_data_start(int32_t channel) {
    if (!uSVX_mode() || files.channels.empty()) return 0;
    const SvxChannelFile* e = uSVX_channel_file(channel);
    if (!e || (e->kind != 'D' && e->kind != 'U')) return 0;
    return e->header ? kHeaderBytes : e->record_size;
}

int uSVX_channel_name(int32_t channel, char* name12) {
    const SvxChannelFile* e = uSVX_mode() && !files.channels.empty() ? uSVX_channel_file(channel) : nullptr;
    if (!e || !e->kind) return 0;
    std::memcpy(name12, e->name, 12);
    return 1;
}

int uSVX_channel_sizes(int32_t channel, int32_t* record_size, int64_t* capacity) {
    const SvxChannelFile* e = uSVX_mode() && !files.channels.empty() ? uSVX_channel_file(channel) : nullptr;
    if (!e || !e->kind || e->record_size <= 0) return 0;
    *record_size = e->record_size;
    *capacity = e->capacity;
    return 1;
}

int uSVX_channel_kind(int32_t channel) {
    const SvxChannelFile* e = uSVX_mode() && !files.channels.empty() ? uSVX_channel_file(channel) : nullptr;
    return e ? e->kind : 0;
}

SvxChannelFile* uSVX_direct_file(int32_t channel) {
    uIO_check_channel(channel);
    SvxChannelFile* e = uSVX_channel_file(channel);
    if (!e || e->kind != 'D') uSVX_fail(13);
    return e;
}

// ---- File control block ------------------------------------------------------------------

void uSVX_build_fcb(const char* name, int fd, uint8_t* fcb, char kind) {
    std::memset(fcb, 0, SVX_FCB_BYTES);
    // The name, upper-cased (characters from 128 as c - 128 upper-cased plus 128),
    // packed with the specials " @._", the packing's own specials kept.
    uint8_t upper[12] = {};
    const size_t n = std::min<size_t>(std::strlen(name), 12);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = static_cast<uint8_t>(name[i]);
        upper[i] = c >= 128 ? static_cast<uint8_t>(std::toupper(c - 128) + 128) : static_cast<uint8_t>(std::toupper(c));
    }
    uint8_t saved[4];
    uCRM_get_specials(saved, 4);
    uCRM_set_specials(reinterpret_cast<const uint8_t*>(" @._"), 4);
    uCRM_pack_text(fcb, 8, upper, 12);
    uCRM_set_specials(saved, 4);
    fcb[12] = static_cast<uint8_t>(kind);

    struct stat st {};
    if (LFS_fstat(fd, &st) != 0) return;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    store_le(fcb + 15, st.st_ino & 0xFFFF, 2);
    store_le(fcb + 18, (size / 512) & 0xFFFFFF, 3);
    store_le(fcb + 28, static_cast<uint64_t>(day_number(st.st_ctime)) & 0xFFFF, 2);
    store_le(fcb + 37, size & 0xFFFFFFFFu, 4);
    store_le(fcb + 50, static_cast<uint64_t>(day_number(st.st_mtime)) & 0xFFFF, 2);
    uint64_t at21 = 0, at30 = 0, at33 = 0, at47 = 0;
    if (kind == 'R') {
        const uint64_t limited = std::min<uint64_t>(size, 65534);
        fcb[36] = static_cast<uint8_t>(limited >> 8);
        fcb[37] = static_cast<uint8_t>(limited);
    } else if (kind == 'D' || kind == 'U' || kind == 'I' || kind == 'J') {
        uint8_t h[20] = {};
        kfe_pread(fd, h, sizeof h, 0);
        if (kind == 'D' || kind == 'U') {
            at21 = be32(h + 14);
            store_le(fcb + 24, be16(h + 18), 2);
            at30 = be32(h + 6);
            const uint32_t free_head = be32(h + 2);
            at33 = free_head == 0xFFFFFFFFu ? 0 : free_head;
            at47 = be32(h + 10);
        } else {
            // The extended marker of an index header is at bytes 14-15.
            const bool extended = kfe_has_extended_marker(h);
            int record = be16(h) - 4;
            if (h[13] >= 3) record -= 2;
            store_le(fcb + 26, static_cast<uint64_t>(record) & 0xFFFF, 2);
            int64_t capacity = be16(h + 4) + (extended ? int64_t{static_cast<int8_t>(h[16])} * 65536 : 0);
            if (h[13] >= 2) capacity *= 4;
            int64_t used = be16(h + 6) + (extended ? int64_t{static_cast<int8_t>(h[17])} * 65536 : 0) - 1;
            if (h[13] >= 2) used *= 4;
            at21 = static_cast<uint64_t>(capacity);
            at30 = static_cast<uint64_t>(used);
            store_le(fcb + 24, 512, 2);
        }
        store_le(fcb + 21, at21 & 0xFFFFFF, 3);
        store_le(fcb + 30, at30 & 0xFFFFFF, 3);
        store_le(fcb + 33, at33 & 0xFFFFFF, 3);
        store_le(fcb + 47, at47 & 0xFFFFFF, 3);
    }
    if (uCONFIG_settings().large_files) {
        store_le(fcb + 69, (size / 512 >> 24) & 0xFFFFFF, 3);
        fcb[72] = static_cast<uint8_t>(at21 >> 24);
        fcb[73] = static_cast<uint8_t>(at30 >> 24);
        fcb[74] = static_cast<uint8_t>(at33 >> 24);
        store_le(fcb + 75, size >> 32, 4);
        fcb[79] = static_cast<uint8_t>(at47 >> 24);
    }
    fcb[8] = 0;
    fcb[56] = 0;
}

// FCB (FCB variable, channel).
void uSVX_fcb() {
    uCALLnew_check_args("ESE");
    if (uCALLnew_arg_string_var(1) < SVX_FCB_BYTES) uEXCEP_raise_error(ERR_31_OUT_OF_RANGE);
    const int32_t channel = uCALLnew_arg_int32(2, -1);
    uIO_check_channel(channel);
    const int fd = uCC_channel_fd(channel);
    const SvxChannelFile* e = uSVX_channel_file(channel);
    uint8_t fcb[SVX_FCB_BYTES];
    uSVX_build_fcb(e ? e->name : "", fd, fcb, e && e->kind ? e->kind : 'T');
    put_fcb(1, fcb);
}

// FCB$(channel): the block as a string piece (channel in A).
void uSVX_fcb_function() {
    EngineRegisters& R = uENGINE_registers();
    const NumericValue v = R.a;
    const int32_t channel = v < 0 || v > INT32_MAX ? -1 : static_cast<int32_t>(v);
    uIO_check_channel(channel);
    const SvxChannelFile* e = uSVX_channel_file(channel);
    uint8_t fcb[SVX_FCB_BYTES];
    uSVX_build_fcb(e ? e->name : "", uCC_channel_fd(channel), fcb, e && e->kind ? e->kind : 'T');
    uENGINE_put_string_piece(fcb, SVX_FCB_BYTES);
}

// CHECK (file name, FCB variable).
void uSVX_check() {
    uCALLnew_check_args("EXS");
    const std::string given = text_argument(1, PATH_MAX_NAME);
    if (uCALLnew_arg_string_var(2) < SVX_FCB_BYTES) uSVX_fail(23);
    const bool literal = !given.empty() && given[0] == '\\' && !uCONFIG_settings().svx_path;
    std::string path = literal ? given : resolved_native(given);
    if (path.empty()) uSVX_fail(23);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) uSVX_fail(23);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        uSVX_fail(23);
    }
    uint8_t head[24] = {};
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    int header = 0;
    const char kind = uSVX_classify(head, static_cast<int>(n < 0 ? 0 : n), &header, true);
    const size_t cut = given.find_last_of('\\');
    const std::string shown = literal || cut == std::string::npos ? base_name(given) : base_name(given.substr(cut + 1));
    uint8_t fcb[SVX_FCB_BYTES];
    uSVX_build_fcb(shown.c_str(), fd, fcb, kind);
    ::close(fd);
    put_fcb(2, fcb);
}

// CREATE (file name, FCB variable, kind, record size, records [, extra]).
void uSVX_create() {
    uCALLnew_check_args("EXSXEE");
    const std::string given = text_argument(1, 80);
    const std::string kind_text = uCALLnew_arg_text(3);
    const char kind = kind_text.empty() ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(kind_text[0])));
    const int32_t size = uCALLnew_arg_int32(4, -1);
    const int64_t count = uCALLnew_arg_number64(5);
    const int32_t extra = uCALLnew_arg_count() >= 6 ? uCALLnew_arg_int32(6, 0) : 0;
    if (uCALLnew_arg_string_var(2) < SVX_FCB_BYTES) uEXCEP_raise_error(ERR_31_OUT_OF_RANGE);
    const std::string path = resolved_native(given);
    if (path.empty()) uSVX_fail(-8);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) uSVX_fail(2);
    if (errno == EACCES) uSVX_fail(-8);
    KfeCreateArgs a;
    a.path = path;
    // Created exclusively: never through a name that is already there or a planted link.
    a.flags = O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC;
    a.mode = 0666;
    a.kind = kind;
    a.length = size;
    a.count = count < 0 ? 0 : count;
    a.size_units = extra;
    a.header_option = uSVX_mode() != 0;
    const int fd = kfe_create(a);
    if (fd == -5) uSVX_fail(-8);
    if (fd == -6) uSVX_fail(2);
    if (fd < 0) uEXCEP_raise_error(kfe_error_for_code(-fd));
    uint8_t head[24] = {};
    const ssize_t n = kfe_pread(fd, head, sizeof head, 0);
    int header = 0;
    const char shown_kind = uSVX_classify(head, static_cast<int>(n < 0 ? 0 : n), &header, false);
    uint8_t fcb[SVX_FCB_BYTES];
    uSVX_build_fcb(base_name(given).c_str(), fd, fcb, shown_kind);
    ::close(fd);
    put_fcb(2, fcb);
}

// INIT (channel, c, d [, a]).
void uSVX_init_file() {
    uCALLnew_check_args("EEEE");
    const int32_t channel = uCALLnew_arg_int32(1, -1);
    uIO_check_channel(channel);
    const ChannelRecord* c = uIO_channel(channel);
    if (channel == CHANNEL_TERMINAL || (c && (c->flags & (CHANNEL_FLAG_TERMINAL | CHANNEL_FLAG_PIPE))))
        uSVX_fail(39);
    const int fd = uCC_channel_fd(channel);
    const SvxChannelFile* e = uSVX_channel_file(channel);
    const char kind = e ? e->kind : 0;
    const int64_t position = LFS_lseek(fd, 0, SEEK_CUR);
    if (kind == 'D') {
        const NumericValue cv = uCALLnew_arg_number64(2);
        const NumericValue dv = uCALLnew_arg_number64(3);
        const NumericValue av = uCALLnew_arg_count() >= 4 ? uCALLnew_arg_number64(4) : 0;
        uint8_t h[14] = {};
        kfe_pread(fd, h, sizeof h, 0);
        store_be32(h + 2, dv == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(dv));
        store_be32(h + 6, static_cast<uint32_t>(cv));
        store_be32(h + 10, static_cast<uint32_t>(av));
        raise_write_failure(kfe_pwrite(fd, h, sizeof h, 0));
    } else if (kind == 'I' || kind == 'J') {
        uint8_t h[kHeaderBytes] = {};
        kfe_pread(fd, h, sizeof h, 0);
        kfe_clear_extents(h);
        kfe_clear_high_bytes(h);
        store_be16(h + 6, 2);
        store_be16(h + 8, 1);
        raise_write_failure(kfe_pwrite(fd, h, sizeof h, 0));
        // The root leaf is block 1, right after the header block.
        const size_t block = (be16(h + KH_FLAGS) & KFE_FLAG_2048) ? 2048 : 512;
        std::vector<uint8_t> root(block, 0xFF);
        store_be16(root.data(), 1);
        raise_write_failure(kfe_pwrite(fd, root.data(), block, static_cast<int64_t>(block)));
    } else if (kind == 'T' && uCONFIG_is_Y("BBTXTINIT")) {
        if (::ftruncate(fd, 0) != 0) uSVX_fail(-150);
        LFS_lseek(fd, 0, SEEK_SET);
        uCALLnew_return();
    }
    if (position >= 0) LFS_lseek(fd, position, SEEK_SET);
}

// ---- Record count ------------------------------------------------------------------------

void uSVX_set_max_records(int64_t count, int32_t channel) {
    if (!uSVX_mode()) return;
    uIO_check_channel(channel);
    const int fd = uCC_channel_fd(channel);
    if (count < 1 || count > 0xFFFFFFFFll) uEXCEP_raise_error(ERR_77_BEYOND_END);
    SvxChannelFile* e = uSVX_channel_file(channel);
    const char kind = e ? e->kind : 0;
    uint8_t h[18] = {};
    if (kind == 'D' || kind == 'U') {
        kfe_pread(fd, h, sizeof h, 0);
        if (static_cast<uint64_t>(count) < be32(h + 14)) uEXCEP_raise_error(ERR_77_BEYOND_END);
        store_be32(h + 14, static_cast<uint32_t>(count));
        raise_write_failure(kfe_pwrite(fd, h + 14, 4, 14));
        e->capacity = static_cast<uint32_t>(count);
    } else if (kind == 'I' || kind == 'J') {
        kfe_pread(fd, h, sizeof h, 0);
        if (count > 65535 || count < be16(h + 4)) uEXCEP_raise_error(ERR_77_BEYOND_END);
        store_be16(h + 4, static_cast<uint16_t>(count));
        raise_write_failure(kfe_pwrite(fd, h + 4, 2, 4));
    }
}

// ---- Program names and the command tail -------------------------------------------------

int uSVX_scan_program_name(std::string& text) {
    if (text.size() > kNameScanMax) text.resize(kNameScanMax);
    size_t at = text.find_first_not_of(' ');
    if (at == std::string::npos) at = text.size();
    size_t end;
    if (uSVX_mode() || uCONFIG_is_Y("BBGETCMD")) {
        char separator = !text.empty() && text[at] == '\\' ? '\\' : '.';
        if (uCONFIG_settings().svx_path && at < text.size()) {
            if (text[at] == '!') {
                separator = '\\';
                ++at;
            } else if (text[at] == '.' || text[at] == '\\') {
                separator = '\\';
            }
        }
        end = at;
        while (end < text.size()) {
            const unsigned char c = static_cast<unsigned char>(text[end]);
            if (!std::isalnum(c) && c != '.' && c != '_' && c != '@' && c != separator) break;
            ++end;
        }
    } else {
        end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
    }
    std::string tail = text.substr(end);
    if (tail.size() > kTailMax) tail.resize(kTailMax);
    if (files.tail_kept) {
        files.tail_kept = false;   // the first load after start-up keeps the arguments' tail
    } else {
        files.tail = uMAIN_no_terminal() ? decoded(tail) : tail;
    }
    text = text.substr(at, end - at);
    if (text.size() > kNameMax) text.resize(kNameMax);
    return static_cast<int>(text.size());
}

const std::string& uSVX_command_tail() { return files.tail; }

void uSVX_start_arguments(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    uSVX_scan_program_name(text);
    files.tail_kept = true;
}

// GETCMD (string variable).
void uSVX_getcmd() {
    uCALLnew_check_args("ES");
    const size_t max = uCONFIG_is_Y("BBLONGCMD") ? 200 : 78;
    std::string t = files.tail;
    if (t.size() > max) t.resize(max);
    uCALLnew_write_string(1, t.data(), static_cast<int32_t>(t.size()));
}
