// uSVX: the Sorvex compatibility package. The process-wide mode switch, the two
// CALL packages (opcode 449, 119 names; the mapping package of opcode 472, 40
// names), their dispatch and error path (#ERR, #ERRJMP, the Sorvex error map),
// the file view of each channel, the record subroutines and their locks, the
// settings adapters, the utilities, the function keywords and INCLUDE at line
// entry. Start-up registers it and puts it behind the dialect hooks.
#pragma once
#include <cstdint>
#include <string>

// ---- Switch and package (usvx.cpp) ---------------------------------------------------

// Non-zero while the Sorvex dialect is on.
int uSVX_mode();
void uSVX_set_mode(int on);
// The start-up entry of the package table: the mode from BBEXTENSION, both
// packages registered, the banner.
void uSVX_init();
// Puts the package behind the dialect hooks (start-up wiring).
void uSVX_install_hooks();

// Reports Sorvex error n: #ERR, then (with #ERRJMP 1) the mapped BASIC error.
// Returns normally with #ERRJMP 0 (the caller then ends its CALL).
void uSVX_raise_error(int n);
// The same, then (with #ERRJMP 0) the CALL ends.
[[noreturn]] void uSVX_fail(int n);
// Stores n into #ERR when the program has it.
void uSVX_set_error(int n);
// The BASIC error a Sorvex error number is raised as.
int uSVX_mapped_error(int n);
int uSVX_error_jump();
// Main package names by function number (0 to 118), mapping package (0 to 39).
const char* uSVX_function_name(int function);
const char* uSVX_ma_function_name(int function);

// ---- File view (usvx_files.cpp) --------------------------------------------------------

// One channel's view of its file.
struct SvxChannelFile {
    char kind = 0;              // 'D', 'U', 'I', 'J', 'T' (0 unknown)
    int header = 0;             // records after a 512-byte header
    uint32_t word6 = 0;         // header bytes 6-9
    uint32_t capacity = 0;      // header bytes 14-17
    int32_t record_size = 0;    // header bytes 18-19 ('I'/'J': first word - 4)
    int64_t last_read = 0;
    int64_t last_written = 0;
    int lock_flags = 0;         // 1 AUTOLOCK, 2 FILELOCK, 4 READLOCK
    char name[13] = {};         // base name, at most 12 characters
};
constexpr int SVX_AUTOLOCK = 1;
constexpr int SVX_FILELOCK = 2;
constexpr int SVX_READLOCK = 4;
constexpr int SVX_FCB_BYTES = 80;

// The channel's entry (set up at its OPEN); nullptr outside the table.
SvxChannelFile* uSVX_channel_file(int32_t channel);
void uSVX_setup_channel(int32_t channel, int reopened);
int uSVX_channel_header_flag(int32_t channel);
int64_t uSVX_data_start(int32_t channel);
// The logical file table's view of a channel (0 without an entry): its name,
// zero-padded to 12 bytes; its record size and capacity.
int uSVX_channel_name(int32_t channel, char* name12);
int uSVX_channel_sizes(int32_t channel, int32_t* record_size, int64_t* capacity);
int uSVX_channel_kind(int32_t channel);
// Checks the channel (27, 44) and that it is a 'D' file (Sorvex error 13:
// nullptr when #ERRJMP 0 let it return).
SvxChannelFile* uSVX_direct_file(int32_t channel);
// The kind of a file by its first 24 bytes (n read); with_r: CHECK's 'R' rule.
char uSVX_classify(const uint8_t* head, int n, int* header, bool with_r);
// The 80-byte file control block of an open descriptor.
void uSVX_build_fcb(const char* name, int fd, uint8_t* fcb, char kind);
// The name scan of RUN, LOAD and the start-up arguments; the rest of the text
// becomes the command tail. The name's length.
int uSVX_scan_program_name(std::string& text);
const std::string& uSVX_command_tail();
// The start-up arguments (the program name and what follows): their tail is
// kept through the first program load.
void uSVX_start_arguments(std::string text);
void uSVX_set_max_records(int64_t count, int32_t channel);
// CHECK, CREATE, INIT, FCB, GETCMD.
void uSVX_check();
void uSVX_create();
void uSVX_init_file();
void uSVX_fcb();
void uSVX_getcmd();
// FCB$(channel) as a string piece.
void uSVX_fcb_function();

// ---- Records and locks (usvx_records.cpp) ----------------------------------------------

void uSVX_rread();
void uSVX_rrnext();
void uSVX_rwnext();
void uSVX_rwrite();
void uSVX_getrno();
void uSVX_radd();
void uSVX_rdel();
void uSVX_rkadd();
void uSVX_rkdel();
void uSVX_rkread(int operation);
void uSVX_slock();
void uSVX_sunlock();
void uSVX_sldisplay();
void uSVX_lock_flag(int bit);
void uSVX_getsea();
void uSVX_setsea();
// Whether the channel cache may park the channel's descriptor: in the lock
// table mode only without a DOS-style lock of the channel; never with
// BBDEACTIVATE=N; in Sorvex mode with BBDEACTIVATE=S only while no remembered
// byte-range lock is on the channel's file. (The cache itself never parks a
// descriptor holding byte-range locks, which parking would drop.)
int uSVX_channel_may_park(int32_t channel);
// The write-check flag: 1 unless BBWRITECHECK is N.
int uSVX_write_check();

// ---- Settings, utilities, keywords, INCLUDE (usvx_utils.cpp) --------------------------

// Runs a main-package utility or settings subroutine; false when the number is none of them.
bool uSVX_run_utility(int function);
// Runs a mapping-package adapter (0 to 39).
void uSVX_ma_run(int function);
// The function keywords 80 IASC, 81/82 ICHR$, 83/84 T_ERM$, 85 XOR.
void uSVX_keyword(int function);
// INCLUDE at line entry, for a line whose first word is INCLUDE: the file
// named on it opened by open_level as the next source level (1 opened, 0 no
// level left: error 95, -1 not found: error -150) and the line rewritten as
// "n rem INCLUDE name".
bool uSVX_include_line(char* line, int size, int32_t number, int (*open_level)(const char* name));
// A translated statement "[n] @REV "a,b[,c]"": #REV1 to #REV3 (made when
// missing) get the numbers (0 to 255) at once; false for any other statement.
// A bad text is translation error 2.
bool uSVX_rev_statement(const char* text, int length);
// The save file's revision bytes: in Sorvex mode with #REV1, 1 (two numbers)
// or 2 (three), then the low bytes of #REV1 to #REV3 (-1 for a missing one);
// zero otherwise. A load sets the variables again from them.
void uSVX_revision_bytes(uint8_t out[4]);
void uSVX_set_revision(const uint8_t bytes[4]);
// RUN: the values of #REV1 to #REV3 are remembered (0) before the variables
// are cleared and given back (1) afterwards.
void uSVX_keep_revision(int give_back);

// ---- Field table and formats (usvx_fields.cpp) -------------------------------------------

// Runs an "@" subroutine or QEDIT; false when the number is none of them.
bool uSVX_run_field_subroutine(int function);
// The shown form of a field's stored bytes (entry: the field's 12 bytes; mode 0
// shows no 'N' value).
std::string uSVX_format_field(const uint8_t* bytes, int length, const uint8_t* entry, int mode);
// Typed text into a field's bytes: 0, -1 a bad number, 1 an unknown type.
int uSVX_store_field(const std::string& text, uint8_t* out, int length, const uint8_t* entry);
// The field table and the row offset go (state reset).
void uSVX_reset_fields();
// A program level pushed (the level left) and dropped (the level back).
void uSVX_park_fields(int level);
void uSVX_restore_fields(int level);
int uSVX_field_count();
const uint8_t* uSVX_field_entry(int n);   // nullptr outside the table
int uSVX_row_offset();

// ---- Field input (usvx_input.cpp) --------------------------------------------------------

// @INPUT (first, count, record variable [, start]), @DESC, EXT_UNPEND.
void uSVX_input();
void uSVX_desc();
void uSVX_ext_unpend();
// @EDITSUB and @DISPSUB (line [or disabled flag, line]).
void uSVX_editsub();
void uSVX_dispsub();
// Run the edit or display subroutine as a GOSUB from the statement's line and
// come back at its RETURN: 0 when it is disabled; the edit runner gives 1 when
// #TLSK is above 0 afterwards. Enabled without a line is Sorvex error 88.
int uSVX_run_edit_subroutine();
int uSVX_run_display_subroutine();
// 1 while either runs.
int uSVX_subroutine_running();
// #FIELD$ gets the text (at most 80 characters; dimensioned 80 without storage).
void uSVX_set_field_text(const std::string& text);
// The running markers and a field kept by a function key go (state reset); the
// subroutine lines and the key table variable are parked by program level.
void uSVX_reset_input();
void uSVX_park_input(int level);
void uSVX_restore_input(int level);
// The next key for Sorvex input (the look-ahead queue first, then the
// keyboard) and a key's code (the key-sequence table or the COMM table).
int uSVX_read_key();
int uSVX_map_key(int key);
// 1 when EXT_UNPEND set a table; in Sorvex mode a sequence of that table from
// the key on: 0x80 + its entry (#UKEY entry + 128), 0 when none matches.
int uSVX_ext_unpend_present();
int uSVX_ext_unpend_match(int key);
// The field-input flags word (STMA selector 18 and GETSYSBITS/SETSYSBITS in the
// dialect); its bit 0x02 and the descriptor's bit 0x02 are kept equal.
int uSVX_field_flags();
void uSVX_set_field_flags(int flags);
// COMM entry 0 to 10 (-1 for another index), and its setter.
int uSVX_get_comm(int index);
void uSVX_set_comm(int index, int value);

// ---- Common area and jobs (usvx_jobs.cpp) -------------------------------------------------

// COMMON (size).
void uSVX_common();
// #COMM$ into the common area before a program is replaced, and back after it.
void uSVX_save_common();
void uSVX_restore_common();
// The common area's current length (SYS 46).
int64_t uSVX_common_size();

// The user name of a job slot, upper-cased: mode 2 reads the slot's job record
// ("" for a free slot; a slot outside 1 to the number of job slots is BASIC
// error 54); the other modes name the package's own records, BASIC error 9054
// while they are not part of this build.
std::string uSVX_job_user(int32_t slot, int32_t mode);
// JOBBYE, JOBIKEY, JOBINT (signal 50, 15, 2), SECURITY, XCALL, RINGBUF.
void uSVX_signal_job(int sig);
// FORCE (job slot, command$), REPLY (job slot, text).
void uSVX_force();
void uSVX_reply();
void uSVX_security();
void uSVX_setport();
void uSVX_xcall();
void uSVX_ringbuf();
// Reads what a serial port delivered into its ring variable (GETRINGBUF); nothing
// for a port no RINGBUF opened.
void uSVX_read_ring(int32_t port);
// Closes every port of the port table.
void uSVX_close_ports();
