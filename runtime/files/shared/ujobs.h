// The job table, the process's own slot: start-up allocation (uSETjob,
// uDoSetJob) and removal at shut-down.
#pragma once
#include <cstdint>

void uSETjob();
int32_t uDoSetJob();
int32_t uJOBS_own_slot();
int32_t uJOBS_slot_count();
void uJOBS_remove_own_job();

// The own status word (a local copy while the job record is not stored): bit 0
// waiting for keyboard input, bit 1 waiting for a lock.
int uJOBS_own_status();
void uJOBS_set_status_bits(bool set, int bits);
