// The channel table's record, shared by channel statements, record I/O, the
// channel cache, PRINT, the terminal layer and the CALL packages (channel 16 is
// the terminal), and the channel operations that the ISAM bridge and the
// built-in device open offer to the channel code, installed by their packages
// at start-up. Until then the bridge answers "not handled" and a device open is
// not available.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int CHANNEL_TERMINAL = 16;
constexpr int CHANNEL_NAME_SIZE = 257;

struct ChannelRecord {
    int32_t kind = 0;            // 0 closed; mode digit (+10 spooled, +20 direct printer, +30 deleted)
    int32_t fd = -1;             // descriptor, -1 closed (kept while the file is parked)
    int32_t column = 0;          // output column kept by PRINT
    int32_t input_started = 0;
    int32_t eof = 0;             // the last read came up short
    int32_t bridge = 0;          // 1 while the ISAM bridge holds the channel's file (fd is CHANNEL_BRIDGE_FD)
    int64_t saved_position = -1; // -1 while held in a physical slot
    char name[CHANNEL_NAME_SIZE] = {};
    uint8_t flags = 0;           // bit 0 terminal, bit 1 pipe, bits 2-7 printer type
};
// The pool sizes the channel table as BBCHAN records of this size.
static_assert(sizeof(ChannelRecord) == 296, "ChannelRecord is 296 bytes");
static_assert(offsetof(ChannelRecord, saved_position) == 24 && offsetof(ChannelRecord, name) == 32 &&
                  offsetof(ChannelRecord, flags) == 289,
              "ChannelRecord field order");

constexpr uint8_t CHANNEL_FLAG_TERMINAL = 0x1;
// The descriptor word of a channel whose file the ISAM bridge holds: open, but
// no descriptor (no process can have a descriptor this high). The channel cache
// hands out -1 for such a channel, so no native path reads, writes, closes or
// examines the library's handle.
constexpr int32_t CHANNEL_BRIDGE_FD = 0x7fffffff;
constexpr uint8_t CHANNEL_FLAG_PIPE = 0x2;

// The access class (mode digit) and the printer class of a kind.
inline int32_t channel_access_class(int32_t kind) { return kind % 10; }
inline int32_t channel_printer_class(int32_t kind) { return kind % 30; }

// Answers of the bridge: the operation is left to the runtime's own file code
// (13004), or a select that the bridge did (13005); 0 is done, any other value
// a BASIC error.
constexpr int BRIDGE_NOT_HANDLED = 13004;
constexpr int BRIDGE_SELECT_DONE = 13005;

struct ChannelBridge {
    // name: the Linux path the path layer made of the program's name. Done (0)
    // leaves the channel to the bridge: it is marked and gets no descriptor.
    int (*open)(int channel, const char* name, int* fd);               // kelmrdxfuncs_open
    int (*close)(int channel);                                         // kelmrdxfuncs_close
    int (*close_all)();                                                // kelmrdxfuncs_close_all
    int (*select_input)(int channel);                                  // kelmrdxfuncs_select_input
    int (*select_output)(int channel);                                 // kelmrdxfuncs_select_output
    int (*seek)(int channel, int64_t position);                        // kelmrdxfuncs_seek
    int (*stream_read)(int channel, void* buffer, int size);           // kelmrdxfuncs_stream_read
    int (*stream_write)(int channel, const void* data, int length, int field_length);  // kelmrdxfuncs_stream_write
    // The device open of OPEN mode 7 (uBUILTIN_open_device): 0, -10 or -48.
    int (*open_device)(int channel, const char* path, int number);
};

const ChannelBridge& channel_bridge();
// Every field set.
void channel_bridge_install(const ChannelBridge& bridge);

// The logical-file and keyed operations that the ISAM bridge is offered first
// (the same answers: 13004 not handled, 0 done, any other value an error).
struct RecordBridge {
    // The keyed access: the key (or record) in buffer, *length bytes given of
    // size bytes of room (the bytes after them undefined); for find, next and
    // previous the record reached comes back in the buffer, *length its bytes.
    // value in and out.
    int (*position)(int operation, int channel, int lfile, void* buffer, int* length, int size, int64_t* value);
    int (*lopen)(int lfile, const char* name);                          // kelmrdxfuncs_lopen
    int (*lopen_args)(int lfile, int channel);                          // kelmrdxfuncs_lopen_args
    int (*getrec)(int lfile, int64_t* record);                          // kelmrdxfuncs_getrec
    int (*delrec)(int lfile, int64_t record);                           // kelmrdxfuncs_delrec
    // *length: the bytes read into the buffer.
    int (*lread)(int lfile, int64_t record, void* buffer, int size, int* length);  // kelmrdxfuncs_lread
    int (*lwrite)(int lfile, int64_t record, const void* data, int length);  // kelmrdxfuncs_lwrite
};

const RecordBridge& record_bridge();
// Every field set.
void record_bridge_install(const RecordBridge& bridge);

// The ISAM layer's own file operations that the built-in RDX functions ask for
// (the same answers: 13004 not handled, 0 done, any other value an error).
struct IsamFileBridge {
    int (*set_file_option)(int channel, const char* option);       // kelmrdxfuncs_set_file_option
    int (*use_altquery)(int channel, const char* query);           // kelmrdxfuncs_use_altquery
    int (*disuse_altquery)(int channel, const char* query);        // kelmrdxfuncs_disuse_altquery
    int (*file_recnum)(int channel, int64_t* record);              // kelmrdxfuncs_file_recnum
    int (*file_delrec)(int channel, int64_t record);               // kelmrdxfuncs_file_delrec
};

const IsamFileBridge& isam_file_bridge();
// Every field set.
void isam_file_bridge_install(const IsamFileBridge& bridge);
