// uLF, the logical file table: LogicalFileRecords in the program's string
// variable LFTABL$, the volume files ("...VL", 32-byte records) through which
// LOPEN finds a logical file and its data file ("...DB"), LOPRE and LOPEN1 on
// an open channel, and the data channels that the logical files of one data
// file share. The entries the record and keyed statements read.
#pragma once
#include <cstdint>
#include <string>

constexpr int32_t LF_RECORD_SIZE = 26;
constexpr int LF_NAME_SIZE = 10;

// The record of logical file f in LFTABL$: error 9068 for f of 0 or less, 86
// when LFTABL$ does not exist or is shorter than f x 26. Valid until the
// string area changes.
uint8_t* uLF_record(int64_t f);
// The 10-character name, cut at the first blank or NUL.
std::string uLF_name(int64_t f);

// Channel (made physical), position and lock name (10 bytes) of a logical
// file, as the keyed statements use them; with BBKCHAN=Y the number is a
// channel, the position 0 and the name the channel file's last component.
struct LfPlace {
    int channel = -1;
    int64_t position = 0;
    uint8_t name[LF_NAME_SIZE] = {};
};
LfPlace uLF_channel_position_name(int64_t f);
// The lock name of a channel's file as the forms above take it with BBKCHAN=Y:
// the last component of its name, cut to 10 and padded with blanks.
void uLF_channel_lock_name(int channel, uint8_t* name);

// Channel (checked and made physical), position, record length, record count,
// type letter (upper case) and name (10 bytes).
struct LfFields {
    int channel = -1;
    int64_t position = 0;
    int32_t record_length = 0;
    int64_t count = 0;
    char type = 0;
    uint8_t name[LF_NAME_SIZE] = {};
};
LfFields uLF_record_fields(int64_t f);
int32_t uLF_mode(int64_t f);
int32_t uLF_record_length(int64_t f);
char uLF_type(int64_t f);

// LOPEN (name, f, mode) through a volume file: the logical file searched for
// is the first 10 characters of `logical` when it is given, else of the name.
// LOPRE's preset; LOPEN1 (f, channel, mode, name). 0, or the error number
// (the caller raises it, or returns it for the E forms).
int uLF_lopen(const std::string& name, int64_t f, int64_t mode, const std::string& logical = std::string());
void uLF_lopen_preset(int64_t position, int64_t count, int64_t record_length, const std::string& type);
int uLF_lopen1(int64_t f, int64_t channel, int64_t mode, const std::string& name);

// Opens the data file on a channel, or finds the channel that has it open:
// the channel, -1 when the file does not open, -2 when the file control table
// refused it. Error 24 when no channel is free.
int uLF_open_data_channel(const std::string& name, bool exclusive);

// Forget the LFTABL$ handle (the program changed); forget the open volume
// file's data name so that the next LOPEN reopens it; close it (close all);
// the channel is no longer the last data channel.
void uLF_reset();
void uLF_forget_volume_file();
void uLF_close_volume_file();
void uLF_forget_channel(int channel);
