// uFCTL, the file control table: for every file any runtime process has open on a
// channel, which jobs have it open and whether one holds it exclusively; files are
// known by their identity words, never by path. Offers shared and exclusive
// registration and its undoing, the release of a job's registrations (its own at
// shut-down, dead jobs' at the cleanup), the per-process identity list with its
// save stack for the CALLs that hand open files over, and the BBLOGFILETABLE log.
// Calls the shared storage's file control guard and area.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pxfiles.h"

void uFCTL_init();
void uFCTL_set_job(int32_t job);
int32_t uFCTL_job();

// Registration of an open file (stat from NTfstatLFS of the descriptor): 0, or
// -1 when refused or the table is full. channel < 0 takes a free entry of the
// per-process list.
int uFCTL_register_shared_open(int32_t channel, int fd, const px::PosixStat& st);
int uFCTL_register_exclusive_open(int32_t channel, int fd, const px::PosixStat& st);
// At CLOSE: 0, -1 when the table has no slot of the channel's identity.
int uFCTL_unregister(int32_t channel);
// Every registration of the own job (shut-down, job start).
void uFCTL_release_all();
// Takes these jobs' bits out of every slot (dead-job cleanup, a new job's own
// number at start): an exclusive slot is cleared, a shared one recounted.
void uFCTL_remove_jobs(const std::vector<int32_t>& jobs);
void uFCTL_clear_job(int32_t job);

// The hand-over of open files by the built-in CALLs: the channel's identity as
// 12 big-endian bytes (inode low, device, and inode high with file identities);
// the per-process list saved and cleared, and freed again.
void uFCTL_save_identity(uint8_t* buffer12, int32_t channel);
// Reads a saved identity back for the channel: when the own job has no slot with
// it, registers the file again by the channel's access class (mode mod 10: 3 to 5
// shared, 0 to 2 and 6 to 9 exclusive, negative: none) from its descriptor, which
// the caller has made sure is open. 0; -48 refused; 9151 when the file's status
// cannot be taken.
int uFCget_inode(const uint8_t* buffer12, int32_t channel, int fd, int32_t mode);
int uFCTL_push_table();      // 0, or error 9198 raised when every level is used
void uFCTL_pop_table();
int uFCTL_stack_depth();

// Jobs registered for slot i, and a copy of slot i.
std::vector<int32_t> uFCTL_slot_jobs(int32_t slot);
bool uFCTL_copy_slot(int32_t slot, uint8_t* out36);

// Reset of the module state (tests).
void uFCTL_reset_for_tests();
