// The dialect packages' operations that the layers below them call: the Sorvex
// mode switch (read live, so that SORVEX 0 and SORVEX 1 in a running program
// turn every reader over at once), the Sorvex file view of a channel, the
// program-name scan with its command tail, INCLUDE at line entry and the
// built-in calls that the Sorvex package serves. Every entry answers "dialect
// off" until the package installs its table at start-up.
#pragma once
#include <cstdint>
#include <string>

struct DialectHooks {
    int (*svx_mode)();                                   // uSVX_mode: non-zero while Sorvex is on
    void (*svx_set_mode)(int on);                        // SORVEX built-in
    // Argument errors of a CALL raise 37 at once (Sorvex mode, or a Sorvex
    // subroutine running with the mode off).
    int (*svx_strict_arguments)();
    // After OPEN of a channel (op 1) and after CHREOPEN (op 6): the channel's
    // Sorvex record is set up; nothing with the mode off.
    void (*svx_channel_setup)(int32_t channel, int reopened);
    // 1 when the records of the channel's direct file start after a 512-byte header.
    int (*svx_header_flag)(int32_t channel);
    // 512 with the header, one record size without, 0 for other kinds.
    int64_t (*svx_data_start)(int32_t channel);
    // The program-name scan of RUN, LOAD, CHAIN and the start-up arguments: the
    // name's length at the front of text (the rest becomes the command tail).
    int (*scan_program_name)(std::string& text);
    // The Sorvex common area: #COMM$ copied into it before a program is replaced
    // (CHAIN, SWAP, LOAD) and back afterwards; its current length (SYS 46).
    void (*svx_save_common)();
    void (*svx_restore_common)();
    int64_t (*svx_common_length)();
    // RUN and NEW: the field table and the row offset go, the ports close.
    void (*svx_reset_state)();
    // A program level is pushed (the level left) or dropped (the level back):
    // the Sorvex field table is parked by level and restored.
    void (*svx_push_level)(int level);
    void (*svx_pop_level)(int level);
    // The Sorvex COMM table of terminator keys (entries 0 to 10; 0 outside it).
    int (*svx_get_comm)(int index);
    void (*svx_set_comm)(int index, int value);
    // The built-in SETMREC, STMA9 user name and GETRINGBUF.
    void (*svx_set_max_records)(int64_t count, int32_t channel);
    std::string (*svx_job_user)(int32_t slot, int32_t mode);
    void (*svx_read_ring)(int32_t port);
    // The logical file table in Sorvex mode, where a logical file number is a
    // channel: its 12-byte name (op 2), its record size and capacity (op 3);
    // 0 when the channel has no Sorvex entry.
    int (*svx_channel_name)(int32_t channel, char* name12);
    int (*svx_channel_sizes)(int32_t channel, int32_t* record_size, int64_t* capacity);
    // A Sorvex error (#ERR set, raised as its BASIC error unless #ERRJMP 0).
    void (*svx_raise_error)(int n);
    // The Sorvex kind of a channel's file ('D', 'U', 'I', 'J', 'T'; 0 with the
    // mode off or without an entry).
    int (*svx_channel_kind)(int32_t channel);
    // The line editor's keys in Sorvex mode: 1 while an extended unpend table
    // is set; then the next key through the dialect's key reader, and a key
    // sequence of that table from the key on (0x80 + its entry, 0 none).
    int (*svx_ext_unpend_present)();
    int (*svx_read_key)();
    int (*svx_ext_unpend_match)(int key);
    // Whether the channel cache may park the channel's descriptor (1 or 0);
    // -1 leaves it to the cache's own rule (no dialect package).
    int (*svx_channel_may_park)(int32_t channel);
    // RUN: the program's revision numbers are remembered (0) before its
    // variables are cleared and given back (1) afterwards.
    void (*svx_keep_revision)(int give_back);
    // The Sorvex field-input flags word (STMA selector 18 in the dialect; its
    // bit 0x02 is the descriptor's "CR in an empty field is LF").
    int (*svx_field_flags)();
    void (*svx_set_field_flags)(int flags);
};

const DialectHooks& dialect_hooks();
// A null member keeps its "off" answer.
void dialect_hooks_install(const DialectHooks& hooks);
// Short for dialect_hooks().svx_mode() != 0.
bool dialect_sorvex();
