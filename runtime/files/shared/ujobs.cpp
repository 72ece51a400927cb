// The own job slot: allocation at start-up (the wanted slot from BBTTYNO or the
// -T switch, the terminal number) and removal at shut-down. Working alone the
// table has one slot whose record is never stored. Calls the shared storage,
// the start-up state, the consolidated log and the error raise.
#include "ujobs.h"

#include <cstdio>

#include <unistd.h>

#include "uconfig.h"
#include "uexcep.h"
#include "ufctl.h"
#include "ugenv_ov.h"
#include "umain.h"
#include "ushm.h"

namespace {

struct JobsState {
    int32_t own_slot = 0;
    int32_t slots = 0;
    int status = 0;
};
JobsState g;

}  // namespace

int32_t uDoSetJob() {
    g.slots = 1;   // alone or in the shared file without tables: one slot
    int32_t wanted = -1;
    if (const char* t = uGENV_ov_getenv("BBTTYNO")) {
        int32_t n = uCONFIG_atoi(t);
        if (n >= 0) wanted = n;
    }
    int32_t terminal = uMAIN_terminal_number();
    int32_t slot = 1;
    if (wanted > g.slots) uEXCEP_raise_error(ERR_9129_NO_JOB_SLOT);
    int16_t forced = uMAIN_terminal_override();
    if (forced >= 0) {
        if (forced > g.slots) uEXCEP_raise_error(ERR_9181_JOB_SLOT_TOO_LARGE);
        if (forced > 0) slot = forced;
    }
    char line[96];
    std::snprintf(line, sizeof line, "%6d: Job allocated to Slot %d\n", static_cast<int>(::getpid()),
                  static_cast<int>(slot));
    uMAIN_log_line(line);
    if (terminal >= 0 || forced >= 0) uMAIN_set_terminal_number(wanted >= 0 ? wanted : slot);
    return slot;
}

void uSETjob() {
    g.own_slot = uDoSetJob();
}

int32_t uJOBS_own_slot() { return g.own_slot; }
int32_t uJOBS_slot_count() { return g.slots; }
void uJOBS_remove_own_job() { g.own_slot = 0; }

int uJOBS_own_status() { return g.status & 0xff; }
void uJOBS_set_status_bits(bool set, int bits) {
    if (set) g.status |= bits;
    else g.status &= ~bits;
}
