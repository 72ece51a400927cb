// Wyse screen model: what a Wyse-50 style terminal shows, kept by running every
// byte the screen manager writes through a parser of the Wyse sequences, and
// repainted on the terminal in Wyse sequences when a session gets the terminal
// back. The screen manager creates and feeds it (BBWYSESAVE=Y).
#pragma once

constexpr int WYSE_MAX_COLUMNS = 132;
constexpr int WYSE_MAX_ROWS = 25;

// Cell attribute bits of the model (attribute cells hold character 0xFF and
// their code in the low four bits: 1 reverse, 2 underscore, 4 blink, 8 dim).
enum : int { WYSE_GRAPHICS = 0x80, WYSE_PROTECTED = 0x40, WYSE_ATTRIBUTE_CELL = 0xFF };
// Screen-action flags.
enum : int { WYSE_CURSOR_OFF = 0x01, WYSE_SHAPE_A = 0x02, WYSE_SHAPE_6 = 0x04 };

struct WyseScreenState {
    int column = 0, row = 0;               // cursor, 0-based
    int columns = 80, rows = 24;
    int escape = 0;                        // 0 idle, 1 after ESC, 2 after ESC and a letter, 3 collecting
    int scroll_mode = 1;                   // 1 scrolls at the bottom, 0 wraps to the top
    int graphics = 0, protect = 0;
    int pending_scroll = 0;
    int screen_flags = 0;
    unsigned char escape_buffer[12] = {};
    int escape_length = 0;
    unsigned char cells[WYSE_MAX_COLUMNS * WYSE_MAX_ROWS * 2] = {};   // character, attribute
    int trace_flags = 0;                   // bit 0: trace on
    char trace_path[256] = {};
};

using WyseWriteFunction = int (*)(const void* bytes, int length);

// A new model of 80 x 24 (trace settings from BBWYSEFLAGS and BBWYSEDBG of the
// process environment), or nullptr when no memory is left.
WyseScreenState* wyse_new();
// Stores the size (at most 132 x 25) and clears the screen.
void wyse_set_size(WyseScreenState* state, int columns, int rows);
void wyse_feed(WyseScreenState* state, const void* bytes, int n);
// Writes the whole screen to the terminal through write.
void wyse_repaint(WyseScreenState* state, WyseWriteFunction write);
void wyse_free(WyseScreenState* state);

// The cell (row, column) of the model: character and attribute; 0 outside.
int wyse_char_at(const WyseScreenState* state, int row, int column);
int wyse_attr_at(const WyseScreenState* state, int row, int column);
