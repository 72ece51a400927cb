// The word-wrapping text editor behind the $WPEDIT package: a text of soft (CR)
// and hard (LF) line ends edited as wrapped lines in a rectangle of the screen.
// Offers the parameter block's codec and the edit itself; the CALL glue is the
// package's. Screen and keys go through WpeditIo (the terminal by default).
#pragma once
#include <cstdint>
#include <string>

constexpr int WPEDIT_ENTRIES = 14;
constexpr int WPEDIT_BLOCK_BYTES = WPEDIT_ENTRIES * 4;

enum : int { WPEDIT_OK = 0, WPEDIT_TOO_BIG = 64, WPEDIT_NO_MEMORY = 65, WPEDIT_BAD_BLOCK = 66 };

// Entries of the parameter block.
enum : int {
    WP_STATUS = 2, WP_LENGTH = 3, WP_LEFT = 4, WP_RIGHT = 5, WP_TOP = 6, WP_BOTTOM = 7, WP_START = 8,
    WP_FLAGS = 9, WP_RETURNED = 10, WP_TAB = 11, WP_ENDING = 12,
};

// 14 signed 32-bit entries, big-endian, from the first 56 bytes.
void wpedit_decode(const uint8_t* block, int32_t entries[WPEDIT_ENTRIES]);
void wpedit_encode(const int32_t entries[WPEDIT_ENTRIES], uint8_t* block);

struct WpeditIo {
    int (*read_key)();                      // codes as the editor hook gives them
    void (*put_char)(int c);
    void (*put_string)(const std::string& s);
    void (*go_to)(int row, int column);     // 0-based
    void (*flush)();
    int exit_key;                           // the terminal definition's exit-key byte (0: none)
};
// The terminal's hooks and exit key.
WpeditIo wpedit_terminal_io();

// Edits text (its capacity bytes; read up to the first NUL) with the entries.
// The result code; entries 2, 3, 10 and 12 are set as the edit ends. The text
// buffer is written only when the text is returned.
int wpedit_run(int32_t entries[WPEDIT_ENTRIES], char* text, int32_t capacity, const WpeditIo& io);

// The insert flag (kept from one call to the next).
bool wpedit_insert_mode();
void wpedit_set_insert_mode(bool on);
