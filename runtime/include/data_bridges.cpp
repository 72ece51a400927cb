// The data bridges' start and data-sync tables and their defaults: a start
// fails, nothing is told. Calls nothing.
#include "data_bridges.h"

#include "channel.h"

namespace {

int start_failed() { return -1; }
int switch_failed(bool) { return -1; }
int id_not_handled(const char*, int32_t) { return BRIDGE_NOT_HANDLED; }

void reset_nothing() {}
void remember_nothing(int, int64_t) {}
void read_nothing(int64_t, int, int64_t, int32_t) {}
void delete_nothing(int, int64_t, int32_t) {}
void write_nothing(int, int64_t, const void*, int32_t) {}
void block_nothing(int, const void*, int32_t) {}

struct State {
    DataBridgeStart start{start_failed, switch_failed, id_not_handled};
    DataSyncHooks sync{reset_nothing, remember_nothing, read_nothing, delete_nothing, write_nothing, block_nothing};
};
constinit State g;

}  // namespace

const DataBridgeStart& data_bridge_start() { return g.start; }
void data_bridge_start_install(const DataBridgeStart& start) { g.start = start; }

const DataSyncHooks& data_sync_hooks() { return g.sync; }
void data_sync_hooks_install(const DataSyncHooks& hooks) { g.sync = hooks; }
