// The Unix-style services' terminal input (part of uUNIX): single terminal
// bytes for the older code paths, with the escape buffer and the raw-read flag,
// and the discarding of type-ahead.
#pragma once
#include <string>

// 1 with a byte in *out (255 until one is read), 0 without. Mode 0 waits at
// most BBIKEYWAIT tenths of a second for a key; mode 1 is a plain read.
int uUNIX_read_byte(int* out, int mode);
// Flushes the terminal output, then reads with mode 0.
int uUNIX_read_byte_flushed(int* out);
// Empties the lookahead ring and the transport's input buffer.
void uUNIX_flush_input();
// While a program has handed its terminal to a port job every read is plain.
void uUNIX_raw_read_on();
void uUNIX_raw_read_off();
// Set when a plain read found the end of input.
int uUNIX_end_of_input();
// The bytes the escape buffer holds (read ahead, not yet all delivered).
std::string uUNIX_escape_buffer();
