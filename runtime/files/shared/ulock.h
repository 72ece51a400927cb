// uLOCK, the record locks of the runtime: entries of the shared lock table that
// every runtime process consults. Offers the name rules (upper case, BBPREFIX,
// BBGLOBLOCK, partitions), the timed insertion drask_lock_timed, removal (one,
// all, of dead jobs), ApplyLock/RemoveLock for the dialect packages and the file
// engine, the file engine's record lock, and the signal save around outside
// editors. Calls the shared storage's guards and areas and the variable lookup.
#pragma once
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Set-up (after the shared storage): BBPREFIX, the BBGLOBLOCK list (error 9453
// when it cannot be read or holds no name).
void uLOCK_setup();
void uLOCK_read_prefix();
// The owner of the locks this process takes: its job slot and process id.
void uLOCK_set_owner(int32_t job, int32_t pid);
int32_t uLOCK_own_job();

// Takes a lock. Returns the slot index (0 or more); -1 when refused (another
// job's overlapping range of the name, or the table full) on a single try, or
// when a guard failed; -2 when the job already holds a lock with this id (single
// try), or when all tries were refused. tries <= 0: one try; else up to `tries`
// tries with a one-second sleep after each refusal.
int drask_lock_timed(int32_t id, const char* name, size_t name_length, int64_t start, int32_t length, int tries);

// Removes the first lock of the own job with this id: 0, or -1 when there is none.
int uLOCK_remove(int32_t id);
// Removes the first lock of the own job with this id and this start (the length
// not compared): 0, or -1 when there is none.
int uLOCK_remove_at(int32_t id, int64_t start);
// Removes every lock of the own job: 1 when there was none, else 0.
int uLOCK_remove_all();
// Removes every lock of these jobs (dead-job cleanup); each table under its guard.
void uLOCK_remove_jobs(const std::vector<int32_t>& jobs);

// The name as the table keeps it: cut to 10 bytes, upper case, with the BBPREFIX
// rules; *global tells whether the BBGLOBLOCK list names it.
std::string uLOCK_table_name(const char* name, size_t length, bool* global);

// The interface of the dialect packages and the file engine. Types 0, 2 and 5
// lock through drask_lock_timed; 3 does nothing; others answer -1002.
struct LockRequest {
    std::string name;
    int64_t start = 0;
    int32_t length = 0;
};
int ApplyLock(int type, const LockRequest& request, int32_t id, int tries);
int RemoveLock(int type, int32_t id);
// Removes ids first .. first + count - 1: 0, or -1000 when any removal failed.
int RemoveLockRun(int type, int32_t first, int32_t count);
// The last error code of ApplyLock/RemoveLock (-1000, -1002 or -1006; 0 none).
int uLOCK_last_error();

// The file engine's lock of the record it reads or writes (id -2, one try; a
// refusal raises error 56). The channel and value are not used.
void uLOCK_record_lock(int32_t channel, int32_t value, const char* name, int64_t start, int32_t length);
void uLOCK_record_unlock();

// Whether locks can be taken at all (set up and attached to tables).
bool uLOCK_available();
// Wake-ups on release for the file engine's lock wait: once a process asks for
// them, every lock it removes raises the namespace's release event
// ("kelm-lockrelease"). A waiter takes the generation before its try and waits
// for it to change (at most ms); without the event it sleeps one second.
void uLOCK_release_wakeups();
uint32_t uLOCK_release_seen();
void uLOCK_wait_release(uint32_t seen, int ms);

// SIGINT and SIGTERM ignored while an outside editor runs, and put back.
struct LockSignalSave {
    struct sigaction interrupt {};
    struct sigaction terminate {};
};
void uLOCK_ignore_signals(LockSignalSave* save);
void uLOCK_restore_signals(const LockSignalSave* save);

// Lock ids of the LOCK statements: 1..32767 (0..32767 in the Sorvex dialect).
bool uLOCK_statement_id_valid(int64_t id);
