// Signals between processes: each process that starts the signal thread has a mailbox
// (event "QXSE<pid>" and 4-byte mapping "QXSM<pid>"); the thread stores what arrives
// as the one pending signal and sets the pollable notify event that interrupts waits.
#pragma once

#include "platipc.h"

namespace px {

// Numbers with a meaning inside the library.
inline constexpr int PX_SIG_STOP_THREAD = 1000;
inline constexpr int PX_SIG_EXIT = 50;

// Makes the process's mailbox and starts the signal thread that waits on it (the
// mailbox exists when this returns); 0, or -1 when either could not be made.
// Called by posix_init with 0x20.
int posix_signal_start();
// Stops the signal thread (last posix_term); its mailbox goes with it.
void posix_signal_stop();

// 0 sent, -1 with errno ESRCH (3) when the process has no mailbox. Signal 0 only
// tests that the mailbox can be reached.
int kill(int pid, int sig);
// 1 delivered, -1 when the process has no mailbox.
int posix_send_signal(int pid, int sig);
// 1 when the process's signal event exists (a live user of the library), else 2.
int posix_process_has_signal_event(int pid);
// The pending signal (0 none), cleared; posix_peek_signal leaves it pending.
int posix_collect_signal();
int posix_peek_signal();
// The notify event (manual-reset, set while a signal is pending), 0 when no signal
// thread runs; its descriptor, for poll(), is posix_signal_event_fd (-1 when none).
plat::Handle posix_signal_event();
int posix_signal_event_fd();

}  // namespace px
