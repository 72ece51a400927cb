// uSEM, the guards of the shared runtime tables: take and give one of the six
// semaphores of the table set (or, in test-and-set mode, its 24-byte entry in the
// semaphore area), and the semctl queries on either form. Used by the runtime's
// shared storage and by the session server. Calls posixlayer's semaphores and
// its process liveness test.
#pragma once
#include <cstdint>

// Undo flag (BBSEMUNDO=Y); posixlayer ignores it, it is passed on all the same.
constexpr int kSemUndo = 4096;

// Takes semaphore `index`: 0 taken, -1 failed (errno set). The wait never ends
// while the holder lives; a semaphore whose last taker has died meanwhile is
// given back on its behalf (see usem.cpp). In test-and-set mode the entry's
// marker is checked (-1 when it is not there) and the test-and-set primitive,
// which this platform does not have, ends the process (uSEM_xmem).
int uSEM_take(int index, uint8_t* sem_area, int32_t pid, bool test_and_set, int semid, int undo);
// Gives semaphore `index` back: 0, -2 when the entry is held by another process
// (test-and-set mode), -1 failed.
int uSEM_give(int index, uint8_t* sem_area, int32_t pid, bool test_and_set, int semid, int undo);
// semctl commands 3 GETNCNT, 4 GETPID, 5 GETVAL, 7 GETZCNT and 8 SETVAL (value 1);
// in test-and-set mode answered from the entry. -1 for any other command.
int uSEM_ctl(bool test_and_set, int semid, int index, int cmd, uint8_t* sem_area);

// The test-and-set primitive: prints "xmem not supported on this platform." and
// "Bring down run-time, set BBTESTANDSET=N, and re-start run-time." and ends the
// process with exit code 1.
[[noreturn]] void uSEM_xmem();

// True when process `pid` is known to be gone: it has no signal mailbox.
bool uSEM_process_dead(int32_t pid);

// The routine that writes the two test-and-set lines (standard output until the
// runtime sets its own).
void uSEM_set_message_routine(void (*write)(const char* text));
