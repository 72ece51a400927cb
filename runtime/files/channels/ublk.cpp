// The COMMON block: size rule (BBCOMMON between 512 and 2048, else 512) and the
// start-up filling from the command-line words, and the hand-over of a command
// line to the program "cli". The bytes are the COMMON table of the memory pool.
// Also the channel side of block I/O: positioning, reads and writes. Calls the
// pool, the settings, the channel table and cache, the large-file seek and the
// terminal's read-ahead.
#include "ublk.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "data_bridges.h"
#include "kelm_control.h"
#include "lfs.h"
#include "uconfig.h"
#include "ucc.h"
#include "uinpnew.h"
#include "uio.h"
#include "utaball.h"

namespace {

struct BlkState {
    int32_t size = 512;
    bool non_empty = false;
};
BlkState g;

// The COMMON block's room as the pool placed it; nullptr (size 0) without a pool.
uint8_t* common_area(int32_t* size) {
    uint8_t* p = uTabAll_fixed_ptr(POOL_FIXED_COMMON);
    if (!p) {
        if (size) *size = 0;
        return nullptr;
    }
    if (size) *size = static_cast<int32_t>(int64_t{uTabAll_fixed(POOL_FIXED_COMMON).blocks} * POOL_BLOCK);
    return p;
}

bool is_switch(const char* w) {
    if (w[0] != '-') return false;
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(w[1])));
    return c == 'F' || c == 'G' || c == 'S' || c == 'T';
}

// The block cleared, "CLI.CM" at its start and the text from byte at.
void common_cli(const char* text, int32_t at) {
    int32_t room = 0;
    uint8_t* area = common_area(&room);
    if (!area) return;
    const int32_t size = g.size < room ? g.size : room;
    std::memset(area, 0, static_cast<size_t>(room));
    std::memcpy(area, "CLI.CM", 6);
    const size_t len = text ? std::strlen(text) : 0;
    const size_t fit = size > at ? static_cast<size_t>(size - at) : 0;
    std::memcpy(area + at, text ? text : "", len < fit ? len : fit);
    g.non_empty = true;
}

}  // namespace

void uBLK_common_cli_query(const char* text) { common_cli(text, 12); }
void uBLK_common_cli_shell(const char* text) { common_cli(text, 7); }

void uBLK_init_common_size() {
    int32_t n = uCONFIG_number("BBCOMMON", 512);
    g.size = (n >= 512 && n <= 2048) ? n : 512;
}

void uBLK_init_common_from_args(int argc, char** argv, bool service_mode) {
    int32_t room = 0;
    uint8_t* area = common_area(&room);
    if (!area) return;
    int32_t size = g.size < room ? g.size : room;
    std::memset(area, 0, static_cast<size_t>(room));
    g.non_empty = false;
    if (service_mode) return;   // the launch texts come from the service controller
    int32_t pos = 0;
    for (int i = 1; i < argc; ++i) {
        const char* w = argv[i];
        if (!w || is_switch(w)) continue;
        int32_t len = static_cast<int32_t>(std::strlen(w));
        if (pos + len + 1 > size) break;
        std::memcpy(area + pos, w, static_cast<size_t>(len));
        area[pos + len] = ' ';
        pos += len + 1;
    }
    g.non_empty = pos > 0;
}

int32_t uBLK_common_size() { return g.size; }
bool uBLK_common_non_empty() { return g.non_empty; }
uint8_t* uBLK_common() {
    int32_t room = 0;
    return common_area(&room);
}

int uBLK_position(int channel, int64_t block) {
    if (block < 0 || block > INT64_MAX / 512) uEXCEP_raise_error(ERR_NEG52_NEGATIVE_POSITION);
    uIO_check_channel(channel);
    const int fd = uCC_channel_fd(channel);
    // A channel the ISAM layer holds has no blocks.
    if (fd < 0) uEXCEP_raise_error(ERR_47_CHANNEL_NOT_WRITABLE);
    uINPNEW_discard_readahead_of(channel);
    if (LFS_lseek(fd, block * 512, SEEK_SET) < 0) uEXCEP_raise_error(ERR_NEG52_NEGATIVE_POSITION);
    return fd;
}

int32_t uBLK_read(int channel, int fd, uint8_t* buffer, int32_t n) {
    int32_t got = 0;
    while (got < n) {
        const ssize_t k = ::read(fd, buffer + got, static_cast<size_t>(n - got));
        if (k > 0) {
            got += static_cast<int32_t>(k);
            continue;
        }
        if (k < 0 && errno == EINTR) continue;
        break;
    }
    if (got == 0)
        if (ChannelRecord* c = uIO_channel(channel)) c->eof = 1;
    return got;
}

void uBLK_write(int channel, int fd, const uint8_t* data, int32_t n) {
    if (n <= 0) return;
    uIO_native_write(fd, data, static_cast<size_t>(n), uIO_is_pipe(channel));
    data_sync_hooks().forward_block_write(channel, data, n);
}
