// The COMMON block: its size (512, or BBCOMMON between 512 and 2048) and its
// filling from the command line at start-up and from the command loop.
#pragma once
#include <cstdint>

void uBLK_init_common_size();
// The command-line words after the program's name; in service mode
// (service_words not null) the request's program and argument text instead.
void uBLK_init_common_from_args(int argc, char** argv, const char* service_words);
int32_t uBLK_common_size();
bool uBLK_common_non_empty();
// The command loop's hand-over to the program "cli": the block cleared, the tag
// "CLI.CM" and the command text behind it (a "?" line: the tag as a 12-byte
// field, the text from byte 12; a "!" line: the tag and its zero byte, the text
// from byte 7), cut to the block's size.
void uBLK_common_cli_query(const char* text);
void uBLK_common_cli_shell(const char* text);
// The block's bytes (the COMMON table of the memory pool), nullptr before the pool.
uint8_t* uBLK_common();

// Block I/O on a channel: the channel checked, its file made physical, read-ahead
// discarded and the file positioned at block x 512 (error -52 for a negative
// block); the descriptor.
int uBLK_position(int channel, int64_t block);
// n bytes read (the end-of-file flag set when none came): the count.
int32_t uBLK_read(int channel, int fd, uint8_t* buffer, int32_t n);
// n bytes written under the write-error rule.
void uBLK_write(int channel, int fd, const uint8_t* data, int32_t n);
