// uIO, the channel table: start-up of every channel and of channel 16 (the
// terminal), the input time-out, the printer open/close strings, the queries on
// channels, the selection of input and output channels, positioning, end of
// file, closing with the printer endings and the spool step, and the engine
// handlers of those statements. Calls the pool (the table's room), the channel
// cache, the channel output buffer, the bridge, the file control table, the
// record locks, the terminal and printer definitions, the input defaults, the
// operating-system program runner and the settings.
#include "uio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <vector>

#include "data_bridges.h"
#include "engine.h"
#include "dialect_hooks.h"
#include "kelm_control.h"
#include "lfs.h"
#include "pdf.h"
#include "platfile.h"
#include "platproc.h"
#include "pxfiles.h"
#include "tdf.h"
#include "textutil.h"
#include "uconfig.h"
#include "udoslockf.h"
#include "ucc.h"
#include "udollar.h"
#include "ufctl.h"
#include "ujobs.h"
#include "ugenv_ov.h"
#include "pmap.h"
#include "uinpnew.h"
#include "uiofile.h"
#include "uk.h"
#include "ulf.h"
#include "ulock.h"
#include "untchan.h"
#include "untsetup.h"
#include "uopen.h"
#include "utaball.h"

namespace {

// What OPEN found out about a channel's file beyond its record.
struct ChannelFile {
    std::string path;            // the Linux path opened
    plat::FileIdentity identity;
    bool has_identity = false;
    std::string printer;         // a spooled printer's name
};

struct IoState {
    std::vector<ChannelRecord> channels;
    std::vector<ChannelFile> files;
    int terminal_input = CHANNEL_TERMINAL;
    int current = CHANNEL_TERMINAL;
    int input = CHANNEL_TERMINAL;
    int output = CHANNEL_TERMINAL;
    int32_t timeout = 0;
    std::string popen_text;
    std::string pclose_text;
};
IoState g;

// The first 128 bytes of the file a variable names (empty when unset or unreadable).
std::string first_bytes(const char* var) {
    const char* name = uGENV_ov_getenv(var);
    if (!name) return std::string();
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    char buf[128];
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool output_class(int32_t kind) {
    const int32_t a = channel_access_class(kind);
    return (a == 1 || a == 2) && !uCONFIG_dialect_b32();
}

// A bridge answer other than "not handled" or done is a BASIC error.
void raise_bridge_error(int r) {
    if (r != 0 && r != BRIDGE_NOT_HANDLED && r != BRIDGE_SELECT_DONE) uEXCEP_raise_error(r);
}

void reset_channel(int channel) {
    ChannelRecord& c = g.channels[static_cast<size_t>(channel)];
    c = ChannelRecord{};
    g.files[static_cast<size_t>(channel)] = ChannelFile{};
    uK_forget_channel(channel);
    uLF_forget_channel(channel);
}

// A channel whose file was deleted while open has a side file kept by the
// application beside it: "<directory>/.<BBDELFILE>.<job slot>.<channel>". It
// goes with the channel (unlink removes a link planted there, never its target).
void remove_side_file(int channel) {
    const std::string& del = uCONFIG_settings().del_file;
    if (del.empty()) return;
    const std::string& path = g.files[static_cast<size_t>(channel)].path;
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string side = dir + "." + del + "." + std::to_string(uJOBS_own_slot()) + "." + std::to_string(channel);
    plat::remove_file(side.c_str());
}

// The printer endings, the file control table, the physical close and the spool
// step of an open channel (steps 4 to 6 of CLOSE).
void close_native(int channel) {
    ChannelRecord& c = g.channels[static_cast<size_t>(channel)];
    const int32_t printer = channel_printer_class(c.kind);
    if (printer >= 20 && printer <= 29 && !g.pclose_text.empty())
        uIO_channel_write(channel, g.pclose_text.data(), g.pclose_text.size());
    if (printer >= 10 && printer <= 29) uIO_send_printer_sequence(channel, PDF_TERM);
    if (!uNT_os_exclusion()) uFCTL_unregister(channel);
    pmap_release_channel_map(channel);
    if (udoslockf_mode() == 2) udoslockf_unlock_channel(channel);
    uCC_close_channel(channel);
    if (printer >= 10 && printer <= 19) uIO_spool(g.files[static_cast<size_t>(channel)].path);
    if (c.kind > 29) remove_side_file(channel);
}

// A channel the ISAM bridge closed: its registration goes, and the channel
// with it (it never had a descriptor, printer or slot).
void close_bridged(int channel) {
    if (g.channels[static_cast<size_t>(channel)].bridge && !uNT_os_exclusion()) uFCTL_unregister(channel);
    reset_channel(channel);
}

void close_one(int channel) {
    const int r = channel_bridge().close(channel);
    data_sync_hooks().reset();
    if (r == 0) {
        close_bridged(channel);
        return;
    }
    raise_bridge_error(r);
    ChannelRecord& c = g.channels[static_cast<size_t>(channel)];
    if (c.fd < 0) {
        if (uCONFIG_dialect_sorvex() && c.kind != 100) return;
        uEXCEP_raise_error(ERR_44_CHANNEL_NOT_OPEN);
    }
    close_native(channel);
    reset_channel(channel);
}

void close_all(bool release_locks) {
    uINPNEW_discard_readahead();
    uNT_flush_pending_channel();
    for (int i = 0; i < uIO_channel_count(); ++i) {
        if (i == CHANNEL_TERMINAL || g.channels[static_cast<size_t>(i)].fd < 0) continue;
        if (channel_bridge().close(i) == BRIDGE_NOT_HANDLED) close_native(i);
        else close_bridged(i);
    }
    for (int i = 0; i < uIO_channel_count(); ++i)
        if (i != CHANNEL_TERMINAL) reset_channel(i);
    if (release_locks) uLOCK_remove_all();
    uLF_close_volume_file();
    channel_bridge().close_all();
    data_sync_hooks().reset();
}

// A channel number from a register: outside the int range reads as -1.
int channel_of(NumericValue v) { return v < 0 || v > INT_MAX ? -1 : static_cast<int>(v); }

}  // namespace

void uIO_init_channels() {
    int count = static_cast<int>(uTabAll_fixed(POOL_FIXED_CHANNELS).capacity);
    if (count <= CHANNEL_TERMINAL) count = CHANNEL_TERMINAL + 1;
    g.channels.assign(static_cast<size_t>(count), ChannelRecord{});
    g.files.assign(static_cast<size_t>(count), ChannelFile{});
    bool sorvex = uCONFIG_dialect_sorvex();
    for (ChannelRecord& c : g.channels) {
        c.fd = -1;
        if (sorvex) c.kind = 100;
    }
    ChannelRecord& t = g.channels[CHANNEL_TERMINAL];
    t.kind = 0;
    t.fd = 1;
    t.column = 0;
    t.input_started = 0;
    t.eof = 0;
    t.flags = ::isatty(1) ? CHANNEL_FLAG_TERMINAL : 0;
    g.terminal_input = g.current = g.input = g.output = CHANNEL_TERMINAL;

    uCC_init();

    const char* term = uGENV_ov_getenv("BBTERM");
    if (tdf_load(term ? term : "ansi.tdf") < 0) uEXCEP_fatal(ERR_9131_TERMINAL_DEFINITION);
    if (const char* pt = uGENV_ov_getenv("BBPPTTYP"))
        t.flags = static_cast<uint8_t>(t.flags | ((uCONFIG_atoi(pt) & 0x3f) << 2));
    if (const char* pdf = uGENV_ov_getenv("BBPDF"))
        if (pdf_load(pdf) < 0) uEXCEP_fatal(ERR_9087_PRINTER_DEFINITION);
    uINPNEW_init();
    pmap_load_console_map();
}

void uIO_init_timeout() {
    int32_t n = uCONFIG_number("BBTIMEOUT", 0);
    g.timeout = n > 0 ? n : 0;
}

void uIO_load_printer_strings() {
    g.popen_text = first_bytes("BBPOPEN");
    g.pclose_text = first_bytes("BBPCLOSE");
}

int uIO_channel_count() { return static_cast<int>(g.channels.size()); }
ChannelRecord* uIO_channel(int channel) {
    if (channel < 0 || static_cast<size_t>(channel) >= g.channels.size()) return nullptr;
    return &g.channels[static_cast<size_t>(channel)];
}
bool uIO_channel_open(int channel) {
    const ChannelRecord* c = uIO_channel(channel);
    return c && c->fd >= 0;
}

void uIO_check_channel(int channel) {
    const ChannelRecord* c = uIO_channel(channel);
    if (!c) uEXCEP_raise_error(ERR_27_BAD_CHANNEL);
    if (c->fd < 0) uEXCEP_raise_error(ERR_44_CHANNEL_NOT_OPEN);
}

int uIO_channel_descriptor(int channel) {
    const ChannelRecord* c = uIO_channel(channel);
    if (!c || c->fd < 0) return -1;
    uNT_flush_channel(channel);
    if (channel == CHANNEL_TERMINAL) return c->fd;
    return uCC_channel_fd(channel);
}

std::string uIO_channel_name(int channel) {
    const ChannelRecord* c = uIO_channel(channel);
    return c ? std::string(c->name, strnlen(c->name, sizeof c->name)) : std::string();
}
void uIO_set_channel_name(int channel, const char* name) {
    ChannelRecord* c = uIO_channel(channel);
    if (!c) return;
    std::memset(c->name, 0, sizeof c->name);
    if (name) std::strncpy(c->name, name, sizeof c->name - 1);
}
void uIO_set_printer_type(int channel, int type) {
    if (ChannelRecord* c = uIO_channel(channel)) c->flags = static_cast<uint8_t>(c->flags | ((type & 0x3f) << 2));
}
int uIO_printer_type(int channel) {
    const ChannelRecord* c = uIO_channel(channel);
    return c ? (c->flags >> 2) & 0x3f : 0;
}
void uIO_send_printer_sequence(int channel, int kind) {
    const int type = uIO_printer_type(channel);
    if (type == 0) return;
    unsigned char bytes[PDF_SEQUENCE_MAX];
    const int n = pdf_sequence(type, 0, bytes, kind);
    if (n > 0) uIO_channel_write(channel, bytes, static_cast<size_t>(n));
}
bool uIO_is_pipe(int channel) {
    const ChannelRecord* c = uIO_channel(channel);
    return c && (c->flags & CHANNEL_FLAG_PIPE);
}
int uIO_current_channel() { return g.current; }
void uIO_set_current_channel(int channel) { g.current = channel; }
int uIO_input_channel() { return g.input; }
int uIO_output_channel() { return g.output; }
int uIO_terminal_input_channel() { return g.terminal_input; }
int32_t uIO_timeout_seconds() { return g.timeout; }
const std::string& uIO_printer_open_string() { return g.popen_text; }
const std::string& uIO_printer_close_string() { return g.pclose_text; }

void uIO_note_open(int channel, const OpenedFile& file) {
    if (!uIO_channel(channel)) return;
    ChannelFile& f = g.files[static_cast<size_t>(channel)];
    f = ChannelFile{};
    f.path = file.native;
    f.printer = file.printer;
    f.has_identity = !file.char_device && !file.fifo && plat::file_identity(file.fd, &f.identity) == 0;
}

const std::string& uIO_channel_path(int channel) {
    static const std::string none;
    return uIO_channel(channel) ? g.files[static_cast<size_t>(channel)].path : none;
}

bool uIO_same_file(int channel, int fd) {
    if (!uIO_channel(channel)) return false;
    const ChannelFile& f = g.files[static_cast<size_t>(channel)];
    if (!f.has_identity) return true;
    plat::FileIdentity now;
    return plat::file_identity(fd, &now) == 0 && now == f.identity;
}

bool uIO_file_in_use(uint64_t device, uint64_t inode) {
    const plat::FileIdentity id{device, inode};
    for (int channel = 0; channel < uIO_channel_count(); ++channel) {
        if (channel == CHANNEL_TERMINAL || !uIO_channel_open(channel)) continue;
        const ChannelFile& f = g.files[static_cast<size_t>(channel)];
        if (f.has_identity && f.identity == id) return true;
    }
    // Other jobs: their processes' descriptors, where this account may read them.
    const int32_t own = static_cast<int32_t>(::getpid());
    for (int32_t slot = 1; slot <= uJOBS_slot_count(); ++slot) {
        const int32_t pid = uJOBS_read_live_slot(slot);
        if (pid > 0 && pid != own && plat::process_has_file_open(pid, device, inode) == 1) return true;
    }
    return false;
}

int uIO_mark_deleted(uint64_t device, uint64_t inode) {
    int marked = 0;
    const plat::FileIdentity gone{device, inode};
    for (int channel = 0; channel < uIO_channel_count(); ++channel) {
        if (channel == CHANNEL_TERMINAL || !uIO_channel_open(channel)) continue;
        const ChannelFile& f = g.files[static_cast<size_t>(channel)];
        if (!f.has_identity || !(f.identity == gone)) continue;
        // The file goes: a parked channel is opened again while its name still
        // names it, so that it keeps working on the removed file.
        uCC_channel_fd(channel);
        ChannelRecord* c = uIO_channel(channel);
        if (c->kind <= 29) c->kind += 30;
        ++marked;
    }
    return marked;
}

void uIO_close(int channel, bool all, bool release_locks) {
    if (g.channels.empty()) return;   // before the channel set-up there is nothing to close
    if (all) {
        close_all(release_locks);
        return;
    }
    if (!uIO_channel(channel)) uEXCEP_raise_error(ERR_27_BAD_CHANNEL);
    if (channel == CHANNEL_TERMINAL) {
        if (!uCONFIG_first_n("BBCLOSEALL")) close_all(release_locks);
        return;
    }
    close_one(channel);
}

void uIO_select_input(int channel) {
    g.input = channel;
    if (channel != CHANNEL_TERMINAL) {
        uIO_check_channel(channel);
        const int r = channel_bridge().select_input(channel);
        raise_bridge_error(r);
        if (r == BRIDGE_NOT_HANDLED) {
            if (output_class(g.channels[static_cast<size_t>(channel)].kind))
                uEXCEP_raise_error(ERR_47_CHANNEL_NOT_WRITABLE);
            uNT_flush_channel(channel);
            uCC_channel_fd(channel);
        }
    }
    g.current = channel;
    if (uIO_channel(channel) && uIO_channel(channel)->eof) uEXCEP_raise_error(ERR_NEG6_END_OF_FILE);
}

void uIO_select_output(int channel) {
    g.output = channel;
    const int r = channel_bridge().select_output(channel);
    if (r == 0) return;
    raise_bridge_error(r);
    uNT_flush_channel(channel);
    if (channel == CHANNEL_TERMINAL) {
        g.channels[CHANNEL_TERMINAL].input_started = 0;
    } else {
        uIO_check_channel(channel);
        uCC_channel_fd(channel);
    }
    g.current = channel;
}

void uIO_position(int channel, int64_t position) {
    uIO_check_channel(channel);
    if (channel == CHANNEL_TERMINAL) return;
    ChannelRecord& c = g.channels[static_cast<size_t>(channel)];
    const int r = channel_bridge().seek(channel, position);
    raise_bridge_error(r);
    if (r == BRIDGE_NOT_HANDLED) {
        uNT_flush_channel(channel);
        if (output_class(c.kind)) uEXCEP_raise_error(ERR_47_CHANNEL_NOT_WRITABLE);
        const int fd = uCC_channel_fd(channel);
        if (position < -1) uEXCEP_raise_error(ERR_31_OUT_OF_RANGE);
        // A Sorvex direct file's positions count from its data.
        if (position >= 0) position += dialect_hooks().svx_data_start(channel);
        const int64_t at = position == -1 ? LFS_lseek(fd, 0, SEEK_END) : LFS_lseek(fd, position, SEEK_SET);
        if (at < 0 && errno == EINVAL) uEXCEP_raise_error(ERR_31_OUT_OF_RANGE);
    }
    c.eof = 0;
}

int64_t uIO_get_position(int channel) {
    const ChannelRecord* c = uIO_channel(channel);
    if (!c) uEXCEP_raise_error(ERR_27_BAD_CHANNEL);
    if (channel == CHANNEL_TERMINAL) return uCONFIG_dialect_sorvex() ? -1 : 0;
    if (c->fd < 0) return -1;
    const int fd = uCC_channel_fd(channel);
    struct stat st {};
    if ((c->flags & (CHANNEL_FLAG_TERMINAL | CHANNEL_FLAG_PIPE)) || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    uNT_flush_channel(channel);
    const int64_t at = LFS_lseek(fd, 0, SEEK_CUR) - dialect_hooks().svx_data_start(channel);
    return at < 0 ? 0 : at;
}

int32_t uIO_end_of_file(int channel) {
    const ChannelRecord* c = uIO_channel(channel);
    if (!c) uEXCEP_raise_error(ERR_27_BAD_CHANNEL);
    if (c->fd < 0) return 1;
    return c->eof ? 1 : 0;
}

int32_t uIO_flush_printer(int channel) {
    ChannelRecord* c = uIO_channel(channel);
    if (!c) return ERR_27_BAD_CHANNEL;
    if (c->fd < 0) return ERR_44_CHANNEL_NOT_OPEN;
    const int32_t printer = channel_printer_class(c->kind);
    if (printer < 10 || printer > 19) return ERR_27_BAD_CHANNEL;
    const std::string path = g.files[static_cast<size_t>(channel)].path;
    uCC_channel_fd(channel);
    uCC_close_channel(channel);
    uIO_spool(path);
    // The spool file starts again empty: made anew under its name, never through
    // something planted there meanwhile.
    plat::remove_file(path.c_str());
    const int fd = px::NTopen(path.c_str(), plat::OPEN_RDWR | plat::OPEN_CREAT | plat::OPEN_EXCL | plat::OPEN_BINARY,
                              0600);
    if (fd < 0) {
        if (!uNT_os_exclusion()) uFCTL_unregister(channel);
        reset_channel(channel);
        uEXCEP_raise_error(ERR_NEG10_CANNOT_OPEN);
    }
    c->fd = fd;
    uCC_register_fd(channel, fd);
    ChannelFile& f = g.files[static_cast<size_t>(channel)];
    f.has_identity = plat::file_identity(fd, &f.identity) == 0;
    return 0;
}

int uIO_spool(const std::string& file) {
    const char* spool = uGENV_ov_getenv("BBSPOOL");
    if (!spool || !*spool || file.empty()) return -1;
    std::vector<std::string> args;
    std::string word;
    for (const char* p = spool;; ++p) {
        if (*p == ' ' || *p == '\t' || *p == '\0') {
            if (!word.empty()) args.push_back(word);
            word.clear();
            if (!*p) break;
        } else {
            word += *p;
        }
    }
    if (args.empty()) return -1;
    args.push_back(file);
    return uDOLLAR_run_program(args);
}

// --- Engine handlers -------------------------------------------------------------------

namespace {

EngineRegisters& R = uENGINE_regs;

int uOP_OPEN() {
    uOPEN_open_channel(false);
    return 0;
}
int uOP_OPENE() {
    uOPEN_open_channel(true);
    return 0;
}
int uOP_CLOSE() {
    uIO_close(0, true, true);
    return 0;
}
int uOP_CLOSE1() {
    uIO_close(channel_of(R.a), false, true);
    return 0;
}
int uOP_RFILE() {
    uIO_select_input(channel_of(R.a));
    return 0;
}
int uOP_WFILE() {
    uIO_select_output(channel_of(R.a));
    return 0;
}
int uOP_POSF() {
    uIO_position(channel_of(R.a), R.arg[2]);
    return 0;
}
int uOP_GPOS() {
    R.a = uIO_get_position(channel_of(R.a));
    return 0;
}
int uOP_EOF() {
    R.a = uIO_end_of_file(channel_of(R.a));
    return 0;
}
int uOP_FLUSH() {
    R.a = uIO_flush_printer(channel_of(R.a));
    return 0;
}

}  // namespace

void uIO_register_handlers() {
    uENGINE_add_handlers({ENGINE_HANDLER(OPEN), ENGINE_HANDLER(OPENE), ENGINE_HANDLER(CLOSE), ENGINE_HANDLER(CLOSE1),
                          ENGINE_HANDLER(RFILE), ENGINE_HANDLER(WFILE), ENGINE_HANDLER(POSF), ENGINE_HANDLER(GPOS),
                          ENGINE_HANDLER(EOF), ENGINE_HANDLER(FLUSH)});
}
