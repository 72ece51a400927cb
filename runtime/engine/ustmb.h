// uSTMB, the STMB system statement: background runtimes (12), text messages
// (13) and interrupts (14) to other jobs through the inter-job queue 9998 and
// the signal mailbox, and BYE (20); the receiving side on signal 52 and the
// clean start of the own mailbox type. Calls the job table, the shared-storage
// guards, posixlayer's queues and signals, plat's spawn, the input type-ahead
// and the escape entries.
#pragma once
#include <cstdint>
#include <string>

#include "ushm_layout.h"   // kInterJobQueueKey

int uOP_STMB();
void uSTMB_register_handlers();

// The receiver, run by the signal poll when signal 52 arrives: every message of
// the own process id waiting in queue 9998 is taken (texts into the type-ahead,
// interrupts to the escape entries).
void uSTMB_receive_message();

// Start-up, before the job slot is published: messages that wait in queue 9998
// for this process id were left for an earlier process that had it; they are
// dropped, so that none reaches this job.
void uSTMB_discard_stale_messages();

// The pieces of a message record between jobs (the queue text after the 4-byte
// type): kind (1 interrupt, 2 text), value, the sender's process id (low 16
// bits), the text; all big-endian. The text is cut to 93 characters and, with
// line_feed, followed by a line feed. Returns the queue text (text + 6 or + 7).
std::string uSTMB_message_text(int kind, int value, int32_t sender, const std::string& text, bool line_feed);

// STMB 13: 0, the system error number, or 70 / 51 for a bad or free slot. The
// Sorvex REPLY sends its text without the line feed.
int64_t uSTMB_send(int32_t job, int value, const std::string& text, bool line_feed = true);
// STMB 14: 0, the system error number, or -70 / -51.
int64_t uSTMB_interrupt(int32_t job, bool brk);
// STMB 12: 0 when the background runtime started, else the system error number.
int64_t uSTMB_start_background();

// The longest text of STMB 13 (the message area holds 94 bytes with the line feed).
constexpr int kMessageTextMax = 93;

// Closes this job's message socket and removes its name (at shut-down).
void uSTMB_close_socket();
