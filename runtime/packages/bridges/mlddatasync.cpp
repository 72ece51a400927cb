// MLDDataSync: the fetch ring, the read before a delete and the forwarding of
// changes as the database-integration layer's messages: a record written goes
// as code 2 when its fetch is in the ring (the pair then forgotten), else 8,
// always as the whole record padded with zero bytes to the record length; a
// delete goes with the contents read before it. Calls the layer's messages,
// the logical file table, the record reads, the channel table and cache, and
// the dialect's file-header offset.
#include "mlddatasync.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dialect_hooks.h"
#include "kelmmldfuncs.h"
#include "lfs.h"
#include "ucc.h"
#include "uio.h"
#include "ulf.h"

namespace {

struct Pair {
    int lfile = 0;
    int64_t record = 0;
};

struct SyncState {
    Pair ring[MLD_RING_SIZE];
    int next = 0;
    bool read_failed = true;        // the read before the delete
    std::vector<uint8_t> work;      // the contents read before the delete
};
SyncState g;

// Logical file records hold record lengths of 16 bits.
constexpr int32_t kRecordMax = 65535;

std::string lfile_name(int lfile) { return uLF_name(lfile); }

}  // namespace

void MLDDataSync_clear() {
    for (Pair& p : g.ring) p = Pair{};
    g.next = 0;
}

void MLDDataSync_reset() { MLDDataSync_clear(); }

void MLDDataSync_remember(int lfile, int64_t record) {
    if (!kelmmldfuncs_on()) return;
    g.ring[g.next] = Pair{lfile, record};
    g.next = (g.next + 1) % MLD_RING_SIZE;
}

void MLDDataSync_read_before_delete(int64_t record, int channel, int64_t position, int32_t length) {
    g.read_failed = true;
    if (!kelmmldfuncs_on() || length <= 0 || length > kRecordMax) return;
    g.work.assign(static_cast<size_t>(length), 0);
    // The read is the layer's own: the channel's end-of-file flag stays as it was.
    ChannelRecord* c = uIO_channel(channel);
    const int32_t eof = c ? c->eof : 0;
    const int32_t got = uIO_record_read(channel, position, length, record, g.work.data(), length);
    if (c) c->eof = eof;
    g.read_failed = got <= 0;
}

void MLDDataSync_forward_delete(int lfile, int64_t record, int32_t length) {
    if (!kelmmldfuncs_on() || g.read_failed) return;
    length = std::min<int32_t>(length, static_cast<int32_t>(g.work.size()));
    kelmmldfuncs_send_delete(lfile_name(lfile).c_str(), record, g.work.data(), length);
    g.read_failed = true;
}

void MLDDataSync_forward_write(int lfile, int64_t record, const void* data, int32_t length) {
    if (!kelmmldfuncs_on()) return;
    const int32_t size = std::clamp<int32_t>(uLF_record_length(lfile), 0, kRecordMax);
    std::vector<uint8_t> padded(static_cast<size_t>(std::max(size, 0)), 0);
    const int32_t n = std::clamp<int32_t>(length, 0, size);
    if (n > 0 && data) std::memcpy(padded.data(), data, static_cast<size_t>(n));
    const std::string name = lfile_name(lfile);
    for (Pair& p : g.ring) {
        if (p.lfile == lfile && p.record == record && record != 0) {
            p = Pair{};
            kelmmldfuncs_send_fetched_write(name.c_str(), record, padded.data(), size);
            return;
        }
    }
    kelmmldfuncs_send_write(name.c_str(), record, padded.data(), size);
}

void MLDDataSync_forward_block_write(int channel, const void* data, int32_t length) {
    if (!kelmmldfuncs_on() || length <= 0) return;
    const ChannelRecord* c = uIO_channel(channel);
    if (!c) return;
    // The position after the write: the saved one of a parked file, else the file's.
    int64_t at = c->saved_position;
    if (at < 0) {
        const int fd = uCC_channel_fd(channel);
        at = fd < 0 ? 0 : LFS_lseek(fd, 0, SEEK_CUR);
    }
    const int64_t position = std::max<int64_t>(at - dialect_hooks().svx_data_start(channel) - length, 0);
    kelmmldfuncs_send_stream(uIO_channel_name(channel).c_str(), data, length, position);
}
