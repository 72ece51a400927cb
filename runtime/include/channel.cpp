// The channel, logical-file, keyed and ISAM-file operations of the bridge and the device
// open: owns the installed tables and their defaults (every bridge operation "not handled", the device open
// not available in this build). Calls nothing.
#include "channel.h"

#include "basic_errors.h"

namespace {

int open_passed(int, const char*, int*) { return BRIDGE_NOT_HANDLED; }
int channel_passed(int) { return BRIDGE_NOT_HANDLED; }
int all_passed() { return BRIDGE_NOT_HANDLED; }
int seek_passed(int, int64_t) { return BRIDGE_NOT_HANDLED; }
int read_passed(int, void*, int) { return BRIDGE_NOT_HANDLED; }
int write_passed(int, const void*, int, int) { return BRIDGE_NOT_HANDLED; }
int no_device(int, const char*, int) { return ERR_9054_NOT_SUPPORTED; }

struct BridgeState {
    ChannelBridge bridge{open_passed,    channel_passed, all_passed, channel_passed, channel_passed,
                         seek_passed,    read_passed,    write_passed, no_device};
};
constinit BridgeState g;

int position_passed(int, int, int, void*, int*, int, int64_t*) { return BRIDGE_NOT_HANDLED; }
int lopen_passed(int, const char*) { return BRIDGE_NOT_HANDLED; }
int lopen_args_passed(int, int) { return BRIDGE_NOT_HANDLED; }
int getrec_passed(int, int64_t*) { return BRIDGE_NOT_HANDLED; }
int delrec_passed(int, int64_t) { return BRIDGE_NOT_HANDLED; }
int lread_passed(int, int64_t, void*, int, int*) { return BRIDGE_NOT_HANDLED; }
int lwrite_passed(int, int64_t, const void*, int) { return BRIDGE_NOT_HANDLED; }

struct RecordBridgeState {
    RecordBridge bridge{position_passed, lopen_passed,  lopen_args_passed, getrec_passed,
                        delrec_passed,   lread_passed, lwrite_passed};
};
constinit RecordBridgeState g_record;

int text_passed(int, const char*) { return BRIDGE_NOT_HANDLED; }

struct IsamFileBridgeState {
    IsamFileBridge bridge{text_passed, text_passed, text_passed, getrec_passed, delrec_passed};
};
constinit IsamFileBridgeState g_isam;

}  // namespace

const ChannelBridge& channel_bridge() { return g.bridge; }
void channel_bridge_install(const ChannelBridge& bridge) { g.bridge = bridge; }

const RecordBridge& record_bridge() { return g_record.bridge; }
void record_bridge_install(const RecordBridge& bridge) { g_record.bridge = bridge; }

const IsamFileBridge& isam_file_bridge() { return g_isam.bridge; }
void isam_file_bridge_install(const IsamFileBridge& bridge) { g_isam.bridge = bridge; }
