// uBUILTIN's CHFREEZE and CHREOPEN: the set of open channels saved into a
// string (count, then one big-endian record per channel: number, mode, flags,
// position, file name, identity; the position's high word with large files)
// and the channels closed with their file control registrations kept; and
// the set put back from such a string, each file reopened at its position only
// when it is still the file that was saved. With both large files and the file
// index the index takes bytes 80-83 and the high word 84-87. Calls the channel
// table, the channel cache, the file control table and posixlayer.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "basic_errors.h"
#include "bytes.h"
#include "channel.h"
#include "lfs.h"
#include "platfile.h"
#include "pxfiles.h"
#include "dialect_hooks.h"
#include "ubuiltin.h"
#include "ucallnew.h"
#include "ucc.h"
#include "uconfig.h"
#include "ufctl.h"
#include "uio.h"
#include "uiofile.h"
#include "ushm.h"

namespace {

constexpr size_t kHeader = 4;
constexpr size_t kRecord = 80;
constexpr size_t kNameAt = 7;
constexpr size_t kNameSize = 64;
constexpr size_t kIdentityAt = 72;
constexpr int kStatusRoom = -1;
constexpr int kStatusBadChannel = -2;
constexpr int32_t kDeletedKind = 30;
constexpr int kStatusDeletedFiles = 9861;   // BBDELFILE and a channel of mode 30 or above

// The real identity of each file this process froze, by channel and name.
struct Frozen {
    int channel;
    std::string path;
    plat::FileIdentity identity;
};
struct ChannelsState {
    std::vector<Frozen> frozen;
};
ChannelsState g;

bool still_the_frozen_file(int channel, const std::string& path, int fd) {
    for (const Frozen& f : g.frozen)
        if (f.channel == channel && f.path == path) {
            plat::FileIdentity now;
            return plat::file_identity(fd, &now) == 0 && now == f.identity;
        }
    return true;
}

bool file_index() { return uSHM_file_index_option(); }
bool large_files() { return uCONFIG_settings().large_files; }
size_t record_size() { return kRecord + (large_files() ? 4 : 0) + (file_index() ? 4 : 0); }
size_t high_word_at() { return kRecord + (file_index() ? 4 : 0); }

bool table_bypassed() {
    const SharedStorageMode m = uSHM_mode();
    return m == SharedStorageMode::detached || m == SharedStorageMode::alone;
}

// The identity field of a descriptor: inode low, device, and with the file index its high word.
void identity_of(int fd, uint8_t out[12]) {
    std::memset(out, 0, 12);
    px::PosixStat st{};
    if (px::NTfstatLFS(fd, &st) != 0) return;
    store_be32(out, st.inode_low);
    store_be32(out + 4, st.device);
    if (file_index()) store_be32(out + 8, st.inode_high);
}

// The open channels with files of their own: a channel the ISAM layer holds
// has no descriptor to hand over and stays open with the layer.
std::vector<int> frozen_channels() {
    std::vector<int> out;
    for (int ch = 0; ch < uIO_channel_count(); ++ch)
        if (ch != CHANNEL_TERMINAL && uIO_channel_open(ch) && !uIO_channel(ch)->bridge) out.push_back(ch);
    return out;
}

void mark_closed(int ch) {
    ChannelRecord* c = uIO_channel(ch);
    *c = ChannelRecord{};
}

}  // namespace

void uBUILTIN_chfreeze() {
    uCALLnew_check_args("ESN");
    const std::vector<int> channels = frozen_channels();
    const size_t size = record_size(), needed = kHeader + channels.size() * size;
    auto done = [](int status) {
        uCALLnew_set_number(2, status);
        uCALLnew_return();
    };
    if (static_cast<size_t>(uCALLnew_arg_string_var(1)) < needed || channels.size() > 255) done(kStatusRoom);
    if (!uCONFIG_settings().del_file.empty())
        for (int ch : channels)
            if (uIO_channel(ch)->kind >= kDeletedKind) done(kStatusDeletedFiles);
    std::vector<uint8_t> out(needed, 0);
    out[0] = static_cast<uint8_t>(channels.size());
    // Identities first, from each channel's descriptor (a parked file is reopened).
    std::vector<std::array<uint8_t, 12>> ids(channels.size());
    g.frozen.clear();
    for (size_t k = 0; k < channels.size(); ++k) {
        const int fd = uCC_channel_fd(channels[k]);
        identity_of(fd, ids[k].data());
        Frozen f{channels[k], uIO_channel_path(channels[k]), {}};
        if (plat::file_identity(fd, &f.identity) == 0) g.frozen.push_back(f);
    }
    uCC_close_all_files();
    for (size_t k = 0; k < channels.size(); ++k) {
        const int ch = channels[k];
        ChannelRecord* c = uIO_channel(ch);
        int64_t position = c->saved_position;
        const int slot = uCC_find_slot(ch);
        if (slot >= 0) {
            // A file that is never parked (a device): its place, then closed.
            position = LFS_lseek(uCC_slots()[slot].fd, 0, SEEK_CUR);
            uCC_close_channel(ch);
        }
        if (position < 0) position = 0;
        uint8_t* r = out.data() + kHeader + k * size;
        r[0] = static_cast<uint8_t>(ch);
        r[1] = static_cast<uint8_t>(c->kind & 0xFF);
        r[2] = c->flags;
        store_be32(r + 3, static_cast<uint32_t>(static_cast<uint64_t>(position) & 0xFFFFFFFFu));
        const std::string& path = uIO_channel_path(ch);
        std::memcpy(r + kNameAt, path.data(), std::min(path.size(), kNameSize - 1));
        std::memcpy(r + kIdentityAt, ids[k].data(), file_index() ? 12 : 8);
        if (large_files()) store_be32(r + high_word_at(), static_cast<uint32_t>(static_cast<uint64_t>(position) >> 32));
        mark_closed(ch);
    }
    if (!table_bypassed()) uFCTL_push_table();
    uCALLnew_write_string(1, out.data(), static_cast<int32_t>(out.size()));
    done(0);
}

void uBUILTIN_chreopen() {
    uCALLnew_check_args("EXN");
    const std::string saved = uCALLnew_arg_text(1);
    const size_t size = record_size();
    auto done = [](int status) {
        uCALLnew_set_number(2, status);
        uCALLnew_return();
    };
    if (saved.size() < kHeader) done(kStatusRoom);
    const size_t count = static_cast<uint8_t>(saved[0]);
    if (saved.size() < kHeader + count * size) done(kStatusRoom);
    uIO_close(0, true, false);
    int status = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(saved.data());
    for (size_t k = 0; k < count; ++k) {
        const uint8_t* r = bytes + kHeader + k * size;
        const int ch = r[0];
        if (ch >= uIO_channel_count() || ch == CHANNEL_TERMINAL) {
            status = kStatusBadChannel;
            break;
        }
        char name[kNameSize] = {};
        std::memcpy(name, r + kNameAt, kNameSize - 1);   // always NUL-terminated
        uint64_t position = load_be32(r + 3);
        if (large_files()) position |= static_cast<uint64_t>(load_be32(r + high_word_at())) << 32;
        const int32_t kind = r[1];
        ChannelRecord* c = uIO_channel(ch);
        // Reopened only when the name still leads to the file that was saved.
        int access = plat::OPEN_RDONLY;
        const int32_t k10 = kind % 10;
        if (k10 == 0 || k10 == 5 || k10 == 6 || k10 == 9 || k10 == 7) access = plat::OPEN_RDWR;
        else if (k10 == 1 || k10 == 2) access = plat::OPEN_WRONLY;
        const int fd = name[0] ? px::NTopen(name, access | plat::OPEN_BINARY, 0666) : -1;
        uint8_t now[12];
        if (fd >= 0) identity_of(fd, now);
        const size_t id_bytes = file_index() ? 12 : 8;
        if (fd < 0 || std::memcmp(now, r + kIdentityAt, id_bytes) != 0 || !still_the_frozen_file(ch, name, fd) ||
            LFS_lseek(fd, static_cast<int64_t>(position), SEEK_SET) < 0) {
            if (fd >= 0) px::NTclose(fd);
            if (status == 0) status = ERR_9134_CANNOT_REOPEN;
            continue;
        }
        int error = 0;
        if (uCC_take_slot_checked(&error) < 0) {
            px::NTclose(fd);
            if (status == 0) status = error;
            continue;
        }
        *c = ChannelRecord{};
        c->kind = kind;
        c->flags = r[2];
        c->fd = fd;
        std::snprintf(c->name, sizeof c->name, "%s", name);
        OpenedFile file;
        file.fd = fd;
        file.native = name;
        px::NTfstatLFS(fd, &file.st);
        uCC_register_fd(ch, fd);
        uIO_note_open(ch, file);
        if (!table_bypassed()) {
            const int r2 = uFCget_inode(r + kIdentityAt, ch, fd, kind);
            if (r2 != 0) {
                uCC_close_channel(ch);
                *c = ChannelRecord{};
                if (status == 0) status = r2;
            }
        }
        if (uIO_channel_open(ch)) dialect_hooks().svx_channel_setup(ch, 1);
    }
    if (!table_bypassed()) uFCTL_pop_table();
    done(status);
}
