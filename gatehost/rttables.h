// The session server's runtime tables: the one creator and remover of the control
// segment, the table segment with its header and areas, the semaphore set and the
// inter-job message queue, or of the shared file that holds the same header and
// areas. Offers the probe for tables left by an earlier run, creation, removal
// (refused while a job lives), single-record reads and writes for the monitor, and
// the live-job test. Calls posixlayer, the table layout and guards of the runtime
// (files/shared) and the server's variable block.
#pragma once
#include <cstdint>
#include <string>

#include "ushm_layout.h"

namespace gh {

// Message buffers of the calls: 256 characters, handed in empty.
constexpr size_t kTableMessageSize = 256;
// J when BBNJOBS is not set (the tables need some number of job slots).
constexpr uint32_t kDefaultJobs = 32;

// Loads the variable file, attaches to tables of an earlier run when not running,
// then reads the table sizes. Always 1; a table set found but not usable is left
// alone and its reason kept (RuntimeTablesError).
int ProbeRuntimeTables();
// 1 created or already running; 0 not created, with the reason in message.
int StartRuntimeTables(char* message);
// 1 removed or nothing to remove; 0 refused or failed, with the reason.
int RemoveRuntimeTables(char* message);
// 1 when a job slot holds a live process, else 0 (also when not running).
int AnyActiveJobs();

// Records, by index from 0; false for an index outside the table or when not
// running (an out record is then zeros). No lock is taken: a caller that changes
// a record holds that area's guard.
bool ReadJobSlot(int index, uint8_t* out100);
bool WriteJobSlot(int index, const uint8_t* in100);
bool ReadLockSlot(int index, uint8_t* out32, uint8_t* high8);
bool WriteLockSlot(int index, const uint8_t* in32);
bool ReadFileSlot(int index, uint8_t* out36);
bool WriteFileSlot(int index, const uint8_t* in36);
bool ReadFileJobBits(int index, uint8_t* out);
bool WriteFileJobBits(int index, const uint8_t* in);

// Bytes of the tables at an offset from their start; false (zeros) when the
// range lies outside them or the tables are not running.
bool ReadTableBytes(uint32_t offset, uint8_t* out, size_t n);
bool WriteTableBytes(uint32_t offset, const uint8_t* in, size_t n);
// Bytes of the control segment (shared-memory mode); false (zeros) otherwise.
bool ReadControlBytes(size_t offset, uint8_t* out, size_t n);
bool WriteControlBytes(size_t offset, const uint8_t* in, size_t n);
inline uint8_t ReadControlByte(size_t offset) {
    uint8_t b = 0;
    ReadControlBytes(offset, &b, 1);
    return b;
}

// Accessors.
uint32_t RuntimeJobs();
uint32_t RuntimeLocks();
uint32_t RuntimeFiles();
bool RuntimeLargeFiles();
uint32_t RuntimeOptions();
bool RuntimeRunning();
bool RuntimeFileMode();
bool RuntimeTestAndSet();
int RuntimeSemaphoreSet();
uint8_t* RuntimeSemaphoreArea();
const SharedLayout& RuntimeLayout();
// Why the last probe or creation could not use the tables ("" none), and the
// error number of it (9125 to 9128, 0 none).
const std::string& RuntimeTablesError();
int RuntimeTablesErrorNumber();

// The writer of the operation log's entries of creation and removal (code,
// number); none by default.
void SetOperationLogWriter(void (*writer)(int code, int number));

// Detaches from the tables without removing them (the process goes on without
// them; a later probe attaches again).
void DetachRuntimeTables();
// Forgets everything: sizes back to the built-in ones (tests).
void ResetRuntimeTablesForTests();

}  // namespace gh
