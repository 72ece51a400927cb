// Job and lock control of the monitor: signal, terminate or delete a job (with
// the clean-up of what a deleted job holds), delete one record lock; and the
// monitor operation log that records each action and the tables' creation and
// removal. Calls posixlayer's signals (mailboxes only), the table guards and
// record routines.
#pragma once

namespace gh {

void DeleteJob(int job);
void TerminateJob(int job);
void InterruptJob(int job);
void DeleteLock(int lock);
// Appends one record of the entry code to the operation log.
void WriteOperationLog(int code, int number);

}  // namespace gh
