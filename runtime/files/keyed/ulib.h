// The program libraries of BBLIB: up to ten library files (one file holding
// saved programs and a directory of their names and positions) or directories,
// searched by LOAD, RUN, CHAIN and SWAP before the ordinary path. Start-up
// empties the table; shut-down closes the files.
#pragma once
#include <cstdint>
#include <string>

constexpr int LIB_MAX_LIBRARIES = 10;
constexpr int LIB_BUCKETS = 211;
constexpr uint16_t LIB_MAGIC = 1234;
constexpr int LIB_ENTRY_BYTES = 24;
constexpr int LIB_NAME_BYTES = 20;

void uLIB_clear();
void uLIB_close_all();
int uLIB_count();

// The bucket of a program name in a library's hash.
uint32_t uLIB_bucket(const std::string& name);
// Takes the libraries of a BBLIB value (the previous ones closed first). With
// strict, a library file of a bad magic raises 9201; otherwise a warning is shown.
void uLIB_add_library(const std::string& value, bool strict);
// A library file open on fd (the library takes it) added after the others:
// 0, or 9201 (fd closed) when it is no library file. With ten libraries in use
// fd is closed and nothing added.
int uLIB_add_descriptor(int fd);
// A program by name (a leading "%" or "#" dropped; lower-cased unless
// BBIGNPROGSCASE=Y): a new descriptor positioned at the program, or -1. For a
// program of a library file *length is its byte count (up to the next program
// or the end of the file); for a file of a directory library it is -1.
// extension is tried after the name in directory libraries ("" none).
int uLIB_find_program(const std::string& name, const std::string& extension, int64_t* length);

// The queue area of a logical file of type Q checked under the record lock on
// its header slot (start, length), the lock released after: the queue file's
// result code (0 sound).
int uLIB_locked_check(int fd, const uint8_t* name, int64_t start, int32_t length);
