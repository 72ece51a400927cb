// The channel operations of the bridge and the device open: owns the installed
// table and its defaults (every bridge operation "not handled", the device open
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

}  // namespace

const ChannelBridge& channel_bridge() { return g.bridge; }
void channel_bridge_install(const ChannelBridge& bridge) { g.bridge = bridge; }
