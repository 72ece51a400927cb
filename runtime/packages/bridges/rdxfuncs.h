// rdxfuncs: the ISAM layer's state and operations: the file table (entries
// addressed by channel number and a pool for files of logical files), the map
// from logical files to entries, record buffers with their 4 filler bytes, the
// large-value cache, the byte streams over fixed-size records and the
// mapping of library codes to BASIC errors. Results are codes: 0, a library
// error number (100-134), a bridge code (2001-2004), -1 for no such open file;
// rdxfuncs_status maps them. Calls the ISAM library's entry points.
#pragma once
#include <cstdint>

// Bridge codes.
constexpr int RDX_NO_FILE = -1;            // no such open file: not handled
constexpr int RDX_ZERO_BUFFER = 2001;      // a read into a zero-length buffer
constexpr int RDX_BAD_RECORD = 2002;       // a record number of 0 or less
constexpr int RDX_BAD_POSITION = 2003;     // a stream position below -1
constexpr int RDX_NO_STREAM_RECORD = 2004; // no record at the stream position

// The BASIC error of a code (100, 110 and 111 are failures here: the paths
// that take them for "no more" or "no record" handle them first).
int rdxfuncs_status(int code);

// Start (the library loaded, BBLFTABOVR, BWRITERUN and BBCHAN read, the tables
// made) or stop (every file closed, the tables freed): 0 or -1.
int rdxfuncs_start(bool on);
bool rdxfuncs_on();

// An open file of entry `file` (the entry of a channel), or of a logical file
// through the map: the entry's id, or -1.
int rdxfuncs_channel_file(int channel);
int rdxfuncs_logical_file(int lfile);

// OPEN: the file into entry `index`. Logical files: a pool entry for the file,
// or the entry of a channel, mapped to the logical file.
int rdxfuncs_open(int index, const char* name);
int rdxfuncs_open_logical(int lfile, const char* name);
int rdxfuncs_attach(int lfile, int index);

// Records by number; *length the bytes read.
int rdxfuncs_read(int file, int64_t record, void* buffer, int size, int* length);
int rdxfuncs_write(int file, int64_t record, const void* data, int length);
// GETREC: the number after the last record; DELREC.
int rdxfuncs_getrec(int file, int64_t* record);
int rdxfuncs_delrec(int file, int64_t record);
// Keyed access, operations 1-5 (add, delete, find, next, previous).
int rdxfuncs_position(int operation, int file, void* buffer, int* length, int size, int64_t* value);

// Byte streams over the records (record 0 is the header record).
int rdxfuncs_stream_seek(int file, int64_t position);
int rdxfuncs_stream_start(int file);
int rdxfuncs_stream_read(int file, void* buffer, int size);
int rdxfuncs_stream_write(int file, const void* data, int length, int size);

// Closing an entry (every map entry on it cleared), and every logical file.
int rdxfuncs_close_file(int file);
int rdxfuncs_close_logical_files();

int rdxfuncs_set_file_option(int file, const char* option);
int rdxfuncs_use_altquery(int file, const char* query, bool use);
int rdxfuncs_recnum(int file, int64_t* record);
