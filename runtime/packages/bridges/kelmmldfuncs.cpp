// kelmmldfuncs: the database-integration layer's switch and the four messages
// through SendMLDMessage. Record numbers and positions travel as 32-bit words:
// a position beyond 2^31-1 goes as -1, said once on the error stream. The
// identification text is handed over and never written anywhere. Calls the
// library binding and the data-sync hooks' owner.
#include "kelmmldfuncs.h"

#include <cstdio>

#include "channel.h"
#include "data_bridges.h"
#include "kelm_mldbb.h"
#include "mlddatasync.h"
#include "mldfuncs.h"

namespace {

struct MldState {
    bool on = false;
    int starts = 0;
    bool said_position = false;
};
MldState g;

int32_t word(int64_t v) { return v < INT32_MIN || v > INT32_MAX ? -1 : static_cast<int32_t>(v); }

int send(int32_t code, const char* name, int64_t record, const void* data, int32_t length, int32_t extra) {
    if (!g.on) return BRIDGE_NOT_HANDLED;
    if (mldfuncs_entries().send) mldfuncs_entries().send(code, name ? name : "", word(record), data, length, extra);
    return 0;
}

}  // namespace

int kelmmldfuncs_start(bool on) {
    if (!on) {
        g.on = false;
        return 0;
    }
    if (mldfuncs_load_library() != 0) {
        g.on = false;
        return -1;
    }
    g.on = true;
    ++g.starts;
    MLDDataSync_clear();
    return 0;
}

bool kelmmldfuncs_on() { return g.on; }

int kelmmldfuncs_set_id(const char* text, int32_t length) {
    if (!g.on) return BRIDGE_NOT_HANDLED;
    if (mldfuncs_entries().set_id) mldfuncs_entries().set_id(text ? text : "", length);
    return 0;
}

int kelmmldfuncs_send_fetched_write(const char* name, int64_t record, const void* data, int32_t length) {
    return send(MLD_WRITE_FETCHED, name, record, data, length, 0);
}

int kelmmldfuncs_send_write(const char* name, int64_t record, const void* data, int32_t length) {
    return send(MLD_WRITE, name, record, data, length, 0);
}

int kelmmldfuncs_send_delete(const char* name, int64_t record, const void* data, int32_t length) {
    return send(MLD_DELETE, name, record, data, length, 0);
}

int kelmmldfuncs_send_stream(const char* name, const void* data, int32_t length, int64_t position) {
    if (g.on && position > INT32_MAX && !g.said_position) {
        g.said_position = true;
        std::fputs("Database integration: writes beyond 2147483647 bytes are reported at position -1\n", stderr);
    }
    return send(MLD_STREAM, name, 0, data, length, position > INT32_MAX ? -1 : word(position));
}

void kelmmldfuncs_install() {
    DataBridgeStart start = data_bridge_start();
    start.mld_start = kelmmldfuncs_start;
    start.mld_set_id = kelmmldfuncs_set_id;
    data_bridge_start_install(start);
    data_sync_hooks_install({MLDDataSync_reset, MLDDataSync_remember, MLDDataSync_read_before_delete,
                             MLDDataSync_forward_delete, MLDDataSync_forward_write, MLDDataSync_forward_block_write});
}
