// The data bridges as the layers below the packages reach them: the start of
// the ISAM and database-integration layers at the option step, and the
// database-integration layer told of every record change of logical files and
// of every block, number and string write on a channel, each after the
// runtime's own operation. Installed by the bridges at start-up; until then a
// start fails and nothing is told.
#pragma once
#include <cstdint>

struct DataBridgeStart {
    int (*rdx_start)();                                  // RDX_init: 0 started, -1 failure
    int (*mld_start)(bool on);                           // MLD_init: 0 started (or stopped), -1 failure
    int (*mld_set_id)(const char* text, int32_t length); // MLD_set_id_string: 0, or 13004 when off
};

const DataBridgeStart& data_bridge_start();
// Every field set.
void data_bridge_start_install(const DataBridgeStart& start);

struct DataSyncHooks {
    void (*reset)();                                     // MLDDataSync_reset: the ring of fetches emptied
    void (*remember)(int lfile, int64_t record);         // MLDDataSync_remember: after GETREC
    // Before DELREC: the record about to go read from the channel's area (base
    // position, record length).
    void (*read_before_delete)(int64_t record, int channel, int64_t position, int32_t length);
    void (*forward_delete)(int lfile, int64_t record, int32_t length);                  // after DELREC
    void (*forward_write)(int lfile, int64_t record, const void* data, int32_t length); // after LWRITE
    // After a block, number or string write: the bytes just written at the
    // channel's current position.
    void (*forward_block_write)(int channel, const void* data, int32_t length);
};

const DataSyncHooks& data_sync_hooks();
// Every field set.
void data_sync_hooks_install(const DataSyncHooks& hooks);
