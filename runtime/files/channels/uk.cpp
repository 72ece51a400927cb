// uK: one index operation on a channel's file under the record lock the caller
// wants, with the engine's map of the file and a node cache per index kept for
// the channel while it holds that file. Engine codes become BASIC errors after
// the lock is released. Calls kfe, the channel cache and the channel table.
#include "uk.h"

#include <memory>
#include <utility>
#include <vector>

#include "kelm_control.h"
#include "kfe.h"
#include "ucc.h"
#include "uconfig.h"
#include "uio.h"

namespace {

constexpr size_t kMaxCachedIndexes = 8;

// The engine's view of one channel's file.
struct ChannelEngine {
    int fd = -1;
    std::unique_ptr<KfeMap> map;
    std::vector<std::pair<int64_t, std::unique_ptr<KfeCache>>> caches;   // by header position
};

struct KState {
    std::vector<ChannelEngine> channels;
    KfeOptions options;
    uint32_t options_generation = 0;
    bool locked = false;
    uint8_t work_node[2048] = {};   // the node buffer when the caller has none
};
KState g;

ChannelEngine& engine_of(int channel, int fd) {
    if (g.channels.size() <= static_cast<size_t>(channel)) g.channels.resize(static_cast<size_t>(channel) + 1);
    ChannelEngine& e = g.channels[static_cast<size_t>(channel)];
    if (!e.map) e.map = std::make_unique<KfeMap>();
    // The channel cache may have reopened the same file on another descriptor.
    if (e.fd != fd) {
        e.map->attach(fd);
        e.fd = fd;
    }
    return e;
}

KfeCache* cache_of(ChannelEngine& e, int64_t header) {
    for (auto& [pos, cache] : e.caches)
        if (pos == header) return cache.get();
    if (e.caches.size() >= kMaxCachedIndexes) e.caches.erase(e.caches.begin());
    e.caches.emplace_back(header, std::make_unique<KfeCache>());
    return e.caches.back().second.get();
}

int64_t run_engine(KeyedCall& call, int op, int* status) {
    const int fd = uCC_channel_fd(call.channel);
    ChannelEngine& e = engine_of(call.channel, fd);
    KfeAccess a;
    a.op = op;
    a.fd = fd;
    a.base = call.header;
    a.key = call.key;
    a.key_given = call.key_given;
    a.key_size = call.key_size;
    a.cursor = call.cursor;
    a.cursor_size = call.cursor_size;
    a.node = call.node ? call.node : g.work_node;
    a.node_in_cursor = call.node_in_cursor;
    a.value = call.value;
    a.options = uK_options();
    a.cache = cache_of(e, call.header);
    a.map = e.map.get();
    const int64_t r = kfe_keyed_access(a);
    *status = a.status;
    return r;
}

int64_t access(KeyedCall& call, bool high_key_rule) {
    int status = 0;
    int64_t r = run_engine(call, call.op, &status);
    if (status == 0 && high_key_rule && call.op == KFE_FIND && r == 0 && uK_options().high_key)
        r = run_engine(call, KFE_PREVIOUS, &status);
    if (status != 0) {
        uK_unlock_key();
        uEXCEP_raise_error(kfe_error_for_code(status));
    }
    return r;
}

}  // namespace

bool uK_step_in_cursor(int op, const uint8_t* c, size_t cursor_size, bool node_in_cursor) {
    return kfe_cursor_step_in_leaf(op, c, cursor_size, node_in_cursor);
}

bool uK_lock_key(int channel, const uint8_t* lock_name, int64_t position, int32_t length, int op,
                 const uint8_t* cursor, size_t cursor_size, bool node_in_cursor) {
    if (uK_step_in_cursor(op, cursor, cursor_size, node_in_cursor)) return false;
    // The file is made physical before the lock, so that nothing between lock
    // and release can raise an error.
    uCC_channel_fd(channel);
    g.locked = kfe_lock_take(0, reinterpret_cast<const char*>(lock_name), 10, position, length) == 0;
    return g.locked;
}

void uK_unlock_key() {
    if (!g.locked) return;
    g.locked = false;
    kfe_lock_release(0);
}

int64_t uK_keyed_access_retry(KeyedCall& call) { return access(call, true); }
int64_t uK_keyed_access_status(KeyedCall& call) { return access(call, false); }

int64_t uK_index_position(int channel, int64_t index) {
    if (index < 1 || index > 511) return index;
    uint32_t block_size = 0;
    const int64_t pos = kfe_index_header_pos(uCC_channel_fd(channel), static_cast<int>(index), &block_size);
    if (pos < 0) uEXCEP_raise_error(kfe_error_for_code(KFE_STRUCTURE));
    return pos;
}

void uK_forget_channel(int channel) {
    if (channel < 0 || static_cast<size_t>(channel) >= g.channels.size()) return;
    g.channels[static_cast<size_t>(channel)] = ChannelEngine{};
}

KfeMap* uK_channel_map(int channel, int fd) {
    if (channel < 0) return nullptr;
    return engine_of(channel, fd).map.get();
}

const KfeOptions& uK_options() {
    if (g.options_generation != uCONFIG_generation()) {
        g.options = kfe_options_from_settings();
        g.options_generation = uCONFIG_generation();
    }
    return g.options;
}
