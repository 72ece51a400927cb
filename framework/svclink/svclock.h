// The named locks of the control area: the three global locks of the control
// handle and the status and exit-baton locks of one instance, with the lock
// trace. A lock that cannot be taken or released ends the process (code 1).
#pragma once

#include <cstdint>

struct SvcControl;

void svc_lock_instances(SvcControl* ctl);
void svc_unlock_instances(SvcControl* ctl);
void svc_lock_contexts(SvcControl* ctl);
void svc_unlock_contexts(SvcControl* ctl);
void svc_lock_shmem(SvcControl* ctl);
void svc_unlock_shmem(SvcControl* ctl);
void svc_lock_status(SvcControl* ctl, int32_t instance);
void svc_unlock_status(SvcControl* ctl, int32_t instance);
// A baton index of 0 does nothing.
void svc_lock_exit(SvcControl* ctl, int32_t instance, int baton);
void svc_unlock_exit(SvcControl* ctl, int32_t instance, int baton);
