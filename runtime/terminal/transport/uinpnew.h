// Line input: the input settings (the system statement reads and changes them
// by selector), the input state of an INPUT statement and the line sources its
// items read from: the terminal through the line editor (with the continuation
// prompt, the default text and command-file lines) and channels in 512-byte
// blocks with read-ahead. The item grammars and the INPUT opcodes are the
// engine's part of this module (engine/uinpnew_stmt.cpp).
#pragma once
#include <cstdint>

constexpr int INPNEW_LINE_MAX = 256;      // the line editor's capacity by default
constexpr int INPNEW_END_OF_FILE = -1;    // what the line source gives at the end of a channel
constexpr int INPNEW_NO_TIME_OUT = 65535; // time left without a TIM value

// Selectors of the input settings (STMA 3 reads, STMA 4 sets).
enum InputSelector : int {
    INSEL_CLEAR_LINE = 1,       // clear-line key (24)
    INSEL_ERASE = 3,            // erase key (127)
    INSEL_TERMINATOR1 = 4,      // terminator key 1
    INSEL_TERMINATOR2 = 5,      // terminator key 2
    INSEL_INTERRUPT = 6,        // interrupt key (the terminal definition's escape character)
    INSEL_BREAK = 7,            // second interrupt key (255 = none)
    INSEL_FIELD = 10,           // field length; negative while auto-end is on
    INSEL_CLEAR_ECHO1 = 12,     // the two characters the clear-line key echoes ("\" and LF)
    INSEL_CLEAR_ECHO2 = 13,
    INSEL_DEFAULT_TERMINATOR1 = 18,   // what terminator 1 and 2 go back to at each command level
    INSEL_DEFAULT_TERMINATOR2 = 19,
};

struct InputSettings {
    int terminator1 = 10;
    int terminator2 = 13;
    int default_terminator1 = 10;
    int default_terminator2 = 13;
    int erase = 127;
    int clear_line = 24;
    int clear_echo1 = '\\';
    int clear_echo2 = '\n';
    int interrupt = -1;          // -1: the terminal definition's escape character
    int break_key = 255;
    bool keep_case = true;       // false: typed letters are upper-cased
    bool control_chars = false;  // true: control characters other than DEL are typed
    bool echo_off = false;
    int field = INPNEW_LINE_MAX; // the field length (the line editor's capacity, at most 256)
    bool auto_end = false;       // the line ends when the field is full
    int rows = 24;
    int ignore_char = -1;        // BBICHR (read at every INPUT): 13, 10 or none
    bool fkt = false;            // BBCHAR FKT: key 30 is the function-key prefix
    bool eight_bit = false;      // BBCHAR 8BT: typed characters keep bit 8
    // Keys beyond the two terminators that end a line (256 bits).
    uint8_t terminator_set[32] = {};
};
InputSettings& uINPNEW_settings();
// By selector; unknown selectors read 0 and set nothing.
int uINPNEW_setting(int selector);
void uINPNEW_set_setting(int selector, int value);
// @(-19): clear-line 24, erase 127, the terminators from their defaults, the
// interrupt keys from the terminal definition and none, the field length 132
// without auto-end, the clear-line echo "\" and a line feed.
void uINPNEW_reset_settings();
// The interrupt key in force (the setting, else the terminal definition's).
int uINPNEW_interrupt_key();

// Start-up: the settings' defaults (terminators and interrupt key from the
// terminal definition), then the limits.
void uINPNEW_init();
// Terminators back to their defaults, auto-end off, the field length 256.
void uINPNEW_reset_limits();
// BBCHAR: a "/"-separated list; FKT and 8BT.
void uINPNEW_read_bbchar();

// Start of an INPUT on the terminal (INTTY): the flags cleared, the BBTIMEOUT
// input timer (timeout_seconds, 0 none) started when no timer runs, channel 16.
void uINPNEW_input_from_terminal(int timeout_seconds);
// Start of an INPUT on a channel (opcode 290; 16 is the terminal). Raises 47
// for a channel open for output only and 15 for a channel at its end.
void uINPNEW_start(int channel, bool from_opcode);
int uINPNEW_channel();
bool uINPNEW_terminal_input();

// The next byte of the current line (0 to 255), INPNEW_END_OF_FILE at the end
// of a channel's file. The terminal gives its line and then the line feed; a
// used-up line is followed by a new one.
int uINPNEW_next_char();
// Forgets the rest of the line: the next byte comes from a fresh line.
void uINPNEW_drop_line();
// The position of the line source as a count of bytes taken in this item.
int uINPNEW_scan_count();
void uINPNEW_reset_scan_count();
// Marks the input channel as having input in progress.
void uINPNEW_mark_in_progress();
void uINPNEW_clear_pending();
// A ";" followed the item about to be read (PRINT's semicolon during terminal
// INPUT): the line typed for it is not ended with a new line on the screen.
void uINPNEW_note_semicolon();
// The retry after a bad answer from the terminal: the mark ("?"), after a bell
// when asked, and a fresh line for the next read.
void uINPNEW_retry(bool bell);
// The line is given back to its channel (the read-ahead sought back).
void uINPNEW_give_back();

// Flags of the item being read.
struct InputItemFlags {
    bool bad_number = false;
    bool junk = false;
    bool quoted = false;
};
InputItemFlags& uINPNEW_item_flags();

// Read-ahead of the channel that owns it: given back to its file (sought back),
// and forgotten; the channel's new position.
int64_t uINPNEW_discard_readahead();
// The same when the channel owns the read-ahead (before its file is flushed,
// written, read, positioned or closed).
void uINPNEW_discard_readahead_of(int channel);
// Forgets the current line and the read-ahead (STMA 8,4).
void uINPNEW_reset_line();

// The continuation prompt: " ? " when input comes from the terminal.
void uINPNEW_show_prompt();
void uINPNEW_cancel_prompt();
// An event program has just returned: the next prompt is not shown.
void uINPNEW_set_event_returned();

// Reads one terminal line through the line editor (or from the command file
// while one supplies the lines) into the line buffer, ended by a line feed and
// a NUL.
void uINPNEW_edit_line();
// The same with the function-key prefix allowed: the function-key number of a
// line ended by the prefix (0 none, -1 a key that is no function key).
int uINPNEW_function_key_line();
// The line read by uINPNEW_edit_line.
const char* uINPNEW_line_buffer();
// The key that ended the last terminal line.
int uINPNEW_last_key();
void uINPNEW_set_last_key(int key);
// The next terminal line starts with the text and the cursor at column (0 its
// start, -1 none given: at its start too); outside the B32 dialect a text is
// also the recall line. nullptr or "" for none.
void uINPNEW_set_default_text(const char* text, int column = -1);
// The same for at most the field length of bytes, stopped at the first
// control character.
void uINPNEW_preset_text(const char* bytes, int length, int column);
void uINPNEW_clear_default();
// Copies the default text (at most *length bytes); *length becomes its length.
void uINPNEW_copy_preset(char* destination, int* length);
// Prints c on the terminal through the echo (code 30 shown as "^").
void uINPNEW_echo_char(int c);

// Lines of a command file for terminal input: the command loop installs the
// reader while it reads its lines from command files. The reader gives the
// next line without its line end and true, or false when none is left.
using InputCommandLines = bool (*)(char* line, int size);
void uINPNEW_set_command_lines(InputCommandLines reader);
// The job's record shows while the keyboard is awaited: the notice is given
// true when the line editor starts waiting and false when its line is done.
void uINPNEW_set_keyboard_wait_notice(void (*notice)(bool waiting));
void uINPNEW_notice_keyboard_wait(bool waiting);

// TIM (tenths of a second, negative none) and the time left of it.
void uINPNEW_set_time_out(int64_t tenths);
int64_t uINPNEW_time_out();
// The time-left system value: 65535 without a TIM value, 65534 while an INPUT
// runs, else the tenths left.
int64_t uINPNEW_time_left_value();
void uINPNEW_set_time_left_value(int64_t tenths);

// The whole input state, the escape masks with it: saved when execution stops
// (the command level then reads with its own limits), put back by CON (nothing
// when none is held).
void uINPNEW_save_state();
void uINPNEW_restore_state();
// The engine's escape mask, which the saved state carries (installed at start-up).
void uINPNEW_set_escape_mask_hooks(bool (*get)(), void (*set)(bool on));
