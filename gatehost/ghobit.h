// The obituary: a thread of the server that wakes every ObitPeriod milliseconds,
// clears what dead runtime processes left in the shared tables (job slots, record
// locks, file control entries, held semaphores) and reports it to the obituary
// log and the consolidated log. Calls the table library and posixlayer.
#pragma once

namespace gh {

// 1 started (also when it already runs: no second thread), 0 not.
int StartObituary();
// Non-zero when it was started; waits a bounded time for the thread.
int StopObituary();
int ObituaryStarted();
// The obituary output function: to ObitLogFile when ObitLog is on.
int ObitLogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "*OBIT*: <text>" to the consolidated log, once the obituary has started.
void ObitConsolidatedLine(const char* text);
void ObitJobTableDump(const char* title);

}  // namespace gh
