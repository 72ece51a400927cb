// The ISAM bridge that channel, record, logical-file and keyed statements ask
// first. 13004: not handled (the runtime's own file code runs); 0: done; any
// other value is a BASIC error. While the ISAM layer is not started, and for a
// channel or logical file that is not the layer's, every operation answers
// 13004. A channel opened on the layer is its file-table entry of the same
// number; a logical file reaches its entry through the layer's map (LOPEN
// opens a file for it, LOPEN1 on a channel of the layer attaches it).
#pragma once
#include <cstdint>

#include "channel.h"

int kelmrdxfuncs_close(int channel);
int kelmrdxfuncs_close_all();
int kelmrdxfuncs_delrec(int lfile, int64_t record);
int kelmrdxfuncs_getrec(int lfile, int64_t* record);
int kelmrdxfuncs_lopen(int lfile, const char* name);
int kelmrdxfuncs_lopen_args(int lfile, int channel);
int kelmrdxfuncs_lread(int lfile, int64_t record, void* buffer, int size, int* length);
int kelmrdxfuncs_lwrite(int lfile, int64_t record, const void* data, int length);
int kelmrdxfuncs_open(int channel, const char* name, int* fd);
int kelmrdxfuncs_position(int operation, int channel, int lfile, void* buffer, int* length, int size, int64_t* value);
int kelmrdxfuncs_seek(int channel, int64_t position);
int kelmrdxfuncs_select_input(int channel);
int kelmrdxfuncs_select_output(int channel);
int kelmrdxfuncs_stream_read(int channel, void* buffer, int size);
int kelmrdxfuncs_stream_write(int channel, const void* data, int length, int field_length);

// The ISAM layer's file option (two characters), use and disuse of an
// alternative query, the current record number and a delete by record number
// of the file on a channel, for the built-in RDX functions.
int kelmrdxfuncs_set_file_option(int channel, const char* option);
int kelmrdxfuncs_use_altquery(int channel, const char* query);
int kelmrdxfuncs_disuse_altquery(int channel, const char* query);
int kelmrdxfuncs_file_recnum(int channel, int64_t* record);
int kelmrdxfuncs_file_delrec(int channel, int64_t record);

// Start (BBRDX=Y at the option step) or stop of the layer: 0 or -1.
int kelmrdxfuncs_start(bool on);

// Puts the operations above into the channel code's bridge tables.
void kelmrdxfuncs_install();
