// The monitor's report lines over the runtime tables: the runtime status, the
// job, lock and file control lines, the usage line and the base-40 decoding of
// packed program names. Reads the tables only through the table library's record
// routines, which check every index; changes nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace gh {

int RuntimeStatus();
// Each: found flag; *next the index to ask for next. An index outside the table,
// or tables that are not running, give found 0 and next = the list's size.
bool JobLine(int index, std::string* line, int* next);
bool LockLine(int index, std::string* line, int* next);
bool FileControlLine(int index, std::string* line, int* next);
bool SemaphoreLine(int index, std::string* line, int* next);
bool SharedLibraryLine(int index, std::string* line, int* next);
int SharedLibraryUsage();
std::string UsageLine();
// The swap-stack name of a job (from 1) at a level (0 to 19); "" when the tables
// keep none or the place is outside the table.
std::string SwapStackEntry(int job, int level);
// Pieces of the lines, shared with the operation log's details: a record's text
// field up to its first NUL; the job kind text (the log's form: "Free" and no
// marks); the line text of a job slot; a lock slot's 64-bit range.
std::string RecordText(const uint8_t* p, size_t n);
std::string JobKindText(uint16_t kind, bool log_form);
std::string JobLineText(const uint8_t* slot);
void LockRange(const uint8_t* slot, const uint8_t* high, int64_t* start, int64_t* end);
void SetBase40Prefix(const char* characters, size_t count);
size_t Base40Decode(char* out, size_t outlen, const uint8_t* in, size_t inlen);

}  // namespace gh
