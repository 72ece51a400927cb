// The channel operations of INPUT: owns the installed table and its "not
// available" defaults. Calls the error raise.
#include "channel_input.h"

#include "basic_errors.h"
#include "kelm_control.h"

namespace {

ChannelRecord* not_available(int) { uEXCEP_raise_error(ERR_9054_NOT_SUPPORTED); }
int nothing_read(int, void*, int) { return -1; }
int64_t no_position(int, int64_t) { return 0; }

struct ChannelInputState {
    ChannelInputOps ops{not_available, nothing_read, no_position};
};
constinit ChannelInputState g;

}  // namespace

const ChannelInputOps& channel_input_ops() { return g.ops; }
void channel_input_install(const ChannelInputOps& ops) { g.ops = ops; }
