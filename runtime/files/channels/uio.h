// uIO, the channel table: start-up of every channel and of channel 16 (the
// terminal), the queries other subsystems make on channels, the selection of
// the input and output channels, positioning, end of file, closing one channel
// or all, the spool step of printer channels, the one write-error rule of every
// native write of the channel code, the record fields that READ and WRITE move,
// and the engine handlers of the channel statements.
#pragma once
#include <sys/types.h>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <string>

#include "channel.h"

struct OpenedFile;

// Start-up: the table, the channel cache, the terminal definition (fatal 9131),
// the printer definition (fatal 9087), the input defaults.
void uIO_init_channels();
void uIO_init_timeout();
void uIO_load_printer_strings();

int uIO_channel_count();
ChannelRecord* uIO_channel(int channel);        // nullptr outside the table
bool uIO_channel_open(int channel);             // in the table and not closed
// Raises 27 for a channel outside the table, 44 for a closed one.
void uIO_check_channel(int channel);
// The descriptor of an open channel for outside code (user libraries, the
// serial calls): -1 for a number outside the table or a closed channel;
// pending output is written first and a parked file reopened (not for 16).
int uIO_channel_descriptor(int channel);
std::string uIO_channel_name(int channel);
void uIO_set_channel_name(int channel, const char* name);
void uIO_set_printer_type(int channel, int type);
int uIO_printer_type(int channel);
// Writes the printer definition's set-up (PDF_INIT) or reset (PDF_TERM)
// sequence of the channel's printer type, when the channel has a type and the
// type the sequence.
void uIO_send_printer_sequence(int channel, int kind);
bool uIO_is_pipe(int channel);
int uIO_current_channel();
void uIO_set_current_channel(int channel);
int uIO_input_channel();
int uIO_output_channel();
int uIO_terminal_input_channel();
int32_t uIO_timeout_seconds();
const std::string& uIO_printer_open_string();
const std::string& uIO_printer_close_string();

// What the channel's OPEN found: the Linux path (reopened by the channel cache
// after parking), the file's identity and a spooled printer's name.
void uIO_note_open(int channel, const OpenedFile& file);
const std::string& uIO_channel_path(int channel);
// True when fd is the file the channel opened (or its identity is unknown).
bool uIO_same_file(int channel, int fd);

// Before a file is removed by name: every channel open on the file of that
// identity is made physical and its kind raised by 30 (unless above 29); the
// number of channels marked.
int uIO_mark_deleted(uint64_t device, uint64_t inode);
// Whether a job has the file open: a channel of this process on it, or a
// descriptor on it in the process of another live job of the job table (as far
// as this account may look at that process).
bool uIO_file_in_use(uint64_t device, uint64_t inode);

// Closes one channel or all (all = true); release_locks also drops the
// process's record locks.
void uIO_close(int channel, bool all, bool release_locks);
// The statements' steps (bridges first).
void uIO_select_input(int channel);               // RFILE
void uIO_select_output(int channel);              // WFILE
void uIO_position(int channel, int64_t position); // POSF
int64_t uIO_get_position(int channel);            // GPOS
int32_t uIO_end_of_file(int channel);             // EOF
int32_t uIO_flush_printer(int channel);           // FLUSH: 0, 27 or 44
// Hands a spool file to the spooler: the words of BBSPOOL, then the file as one
// argument, run without a command interpreter. The command's status, -1 when
// it could not be started or BBSPOOL is unset.
int uIO_spool(const std::string& file);

// The write-error rule: writes all bytes, repeating while the write fails with
// EINTR or ENOTTY; EBADF is error 47; EFBIG, a full disk or a write of nothing
// -152; EIO recovers a terminal channel (uCCreopen); anything else reports
// "write", writes the error log and raises 9138. A pipe's write whose reader
// has gone fails (EPIPE, 9138) without ending the process.
void uIO_native_write(int fd, const void* data, size_t length, bool pipe = false);
// Writes to a channel's file (pending output and a parked file seen to first).
void uIO_channel_write(int channel, const void* data, size_t length);

// Record fields of READ FILE and WRITE on the selected channels (not 16): the
// bridge's stream operations first, else the file. A read sets the channel's
// end-of-file flag when fewer bytes came than asked and returns the count.
int32_t uIO_read_field(uint8_t* buffer, int32_t length);
// Writes the data, then zero bytes up to field_length.
void uIO_write_field(const uint8_t* data, int32_t length, int32_t field_length);

// The engine handlers of OPEN, OPENE, CLOSE, CLOSE1, RFILE, WFILE, POSF, GPOS,
// EOF and FLUSH, put into the opcode table.
void uIO_register_handlers();

// Records of direct areas (logical files): a record number handed out or given
// back under the record lock named `lock_name` (10 bytes) over the header
// record's first 14 bytes (the record length if smaller); a record read (the
// bytes read; the end-of-file flag reflects a short read) or written (padded
// with zero bytes). Engine codes are raised as their BASIC errors.
int64_t uIO_keyed_read(int channel, const uint8_t* lock_name, int64_t base, int32_t record_length,
                       int64_t highest_allowed);
void uIO_keyed_write(int channel, const uint8_t* lock_name, int64_t base, int32_t record_length, int64_t record);
int32_t uIO_record_read(int channel, int64_t base, int32_t record_length, int64_t record, uint8_t* buffer,
                        int32_t size);
void uIO_record_write(int channel, int64_t base, int32_t record_length, int64_t record, const uint8_t* data,
                      int32_t length);
// A read refused with EACCES (a range another client holds locked, as a file
// server enforces it) is made again after BBSLOCKDELAY seconds (a short pause
// when 0) while it is refused; a positive BBSLOCKRETRY bounds the repetitions
// (error 9469 past BBSLOCKRETRY + 1), otherwise without end. The read's result.
ssize_t uIO_retry_refused_read(const std::function<ssize_t()>& read);
// The BASIC error of an engine status code.
int32_t uIO_engine_error(int code);
