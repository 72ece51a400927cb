// The file control table, process side: bound at start-up, the own job number,
// and the release of every registration of the own job at shut-down.
#include "ufctl.h"

namespace {

struct FctlState {
    bool bound = false;
    int32_t job = 0;
};
FctlState g;

}  // namespace

void uFCTL_init() { g.bound = true; }
void uFCTL_set_job(int32_t job) { g.job = job; }
void uFCTL_release_all() {}
int32_t uFCTL_job() { return g.job; }
