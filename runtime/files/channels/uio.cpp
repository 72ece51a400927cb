// The channel table: start-up set-up of every channel and of channel 16 (the
// terminal), the input time-out, the printer open/close strings and closing
// channels. Calls the pool (the channel table's room), the channel cache, the
// terminal and printer definitions and the input defaults of the terminal
// layer, the variable lookup and fatal termination.
#include "uio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "kelm_control.h"
#include "pdf.h"
#include "tdf.h"
#include "uconfig.h"
#include "ucc.h"
#include "ugenv_ov.h"
#include "pmap.h"
#include "uinpnew.h"
#include "utaball.h"
#include "ulock.h"

namespace {

struct IoState {
    std::vector<ChannelRecord> channels;
    int terminal_input = CHANNEL_TERMINAL;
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

}  // namespace

void uIO_init_channels() {
    int count = static_cast<int>(uTabAll_fixed(POOL_FIXED_CHANNELS).capacity);
    if (count <= CHANNEL_TERMINAL) count = CHANNEL_TERMINAL + 1;
    g.channels.assign(static_cast<size_t>(count), ChannelRecord{});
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
    g.terminal_input = CHANNEL_TERMINAL;

    uCC_init();

    const char* term = uGENV_ov_getenv("BBTERM");
    if (tdf_load(term ? term : "ansi.tdf") < 0) uEXCEP_fatal(9131);
    if (const char* pt = uGENV_ov_getenv("BBPPTTYP"))
        t.flags = static_cast<uint8_t>(t.flags | ((uCONFIG_atoi(pt) & 0x3f) << 2));
    if (const char* pdf = uGENV_ov_getenv("BBPDF"))
        if (pdf_load(pdf) < 0) uEXCEP_fatal(9087);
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

void uIO_close(int channel, bool all, bool release_locks) {
    for (size_t i = 0; i < g.channels.size(); ++i) {
        if (!all && static_cast<int>(i) != channel) continue;
        if (i == CHANNEL_TERMINAL) continue;
        ChannelRecord& c = g.channels[i];
        if (c.fd >= 0) ::close(c.fd);
        c = ChannelRecord{};
    }
    if (all && release_locks) uLOCK_remove_all();
}

int uIO_channel_count() { return static_cast<int>(g.channels.size()); }
ChannelRecord* uIO_channel(int channel) {
    if (channel < 0 || static_cast<size_t>(channel) >= g.channels.size()) return nullptr;
    return &g.channels[static_cast<size_t>(channel)];
}
int uIO_channel_descriptor(int channel) {
    const ChannelRecord* c = uIO_channel(channel);
    if (!c || c->fd < 0) return -1;
    return c->fd;
}

int uIO_terminal_input_channel() { return g.terminal_input; }
int32_t uIO_timeout_seconds() { return g.timeout; }
const std::string& uIO_printer_open_string() { return g.popen_text; }
const std::string& uIO_printer_close_string() { return g.pclose_text; }
