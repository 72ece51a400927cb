// Character-mode window manager: overlapping windows with their own character
// and attribute buffers, border, shadow and titles, stacked in a z-order, one
// current for output. Decides cell by cell which window shows where (an owner
// map) and hands changed cells to the screen manager; never writes to the
// terminal itself. Window records and buffers live in the window area (wpool).
// A window argument of -1 means the current window.
#pragma once
#include <cstdint>
#include <string>

// Result codes (0 is success).
enum : int {
    WM_OK = 0,
    WM_BAD_ARGUMENT = -1,
    WM_OFF_SCREEN = -2,
    WM_SHOWN = -3,
    WM_NOT_SHOWN = -4,
    WM_NO_ROOM = -5,
    WM_NOT_INITIALISED = -6,
    WM_SLOT_RANGE = -7,
    WM_SLOT_EMPTY = -8,
    WM_SLOTS_FULL = -9,
    WM_NO_CURRENT = -10,
};

constexpr int WM_MAX_SLOTS = 121;
constexpr int WM_MAX_CELLS = 50000;
constexpr int WM_MAX_LEVEL = 120;

// Title kinds of wm_set_title.
enum : int { WM_TITLE_HEADER = 1, WM_TITLE_FOOTER = 2, WM_TITLE_FOOTER_SHADOW = 3 };

int wm_init(int slot_count);
void wm_shutdown();
// The manager forgotten without touching the window area (the area is going away).
void wm_abandon();
bool wm_initialised();
int wm_create(int rows, int columns);
int wm_delete(int w);
int wm_set_colour_map(int w, int first, int count, const int* values);
int wm_clear(int w, int repaint);
int wm_move(int w, int screen_row, int screen_column);
int wm_set_size(int w, int visible_rows, int visible_columns, int screen_row, int screen_column);
int wm_save_geometry(int w);
int wm_swap_geometry(int w);
// characters: nullptr with use_default true = the default set; nullptr without
// it = remove the border; else a text of at least 16 characters.
int wm_set_border(int w, int attribute, const char* characters, int length, bool use_default);
int wm_set_shadow(int w, int attribute, int character, int kind);
int wm_set_title(int w, int kind, int justification, int attribute, const std::string& text);
int wm_show(int w);
int wm_hide(int w);
int wm_raise(int w);
int wm_lower(int w);
int wm_select(int w);
int wm_select_top();
int wm_current();
int wm_top();
int wm_put_char(int w, int c);
int wm_put_text(int w, const std::string& text);
int wm_new_line(int w);
// Text that reached the terminal past the window layer (messages, echo): taken
// into the window's buffers at its cursor, nothing sent; carriage return, line
// feed, backspace and tab move the cursor.
int wm_note_text(int w, const unsigned char* bytes, int n);
int wm_carriage_return(int w);
int wm_goto(int w, int row, int column);
int wm_place_cursor(int w);
int wm_set_attribute(int w, int logical);
int wm_logical_attribute(int w);
int wm_current_attribute(int w);
int wm_colour_map_entry(int w, int entry);
int wm_erase_line(int w);
int wm_erase_window(int w);
int wm_scroll_up(int w, int count);
int wm_scroll_down(int w, int count);
int wm_set_scroll_region(int w, int top, int bottom);
int wm_insert_line(int w);
int wm_delete_line(int w);
int wm_repaint(int w);
int wm_redraw_all();
int wm_owns_screen(int w);

struct WmInfo {
    int outer_top, outer_left, outer_height, outer_width;
    int cursor_row, cursor_column, rows, columns;
    int screen_row, screen_column;   // the interior's top-left
};
int wm_info(int w, WmInfo* out);
int wm_cursor(int* row, int* column, int* rows, int* columns);
// A horizontal (vertical) line's code at one cell, merged with the line code
// already there (-1 none); first and last: the line's ends.
int wm_merge_horizontal(int old, bool first, bool last);
int wm_merge_vertical(int old, bool first, bool last);
int wm_draw_box(int w, int top, int left, int bottom, int right, int attribute, const char* characters, int length);
int wm_set_thumb(int w, int row);
int wm_write_all(int screen_row, int screen_column, int c, int attribute);
int wm_resize_screen(int new_width);
// Copies the buffers out to a temporary block: its handle (>= 0) or a result code.
int wm_save_contents(int w);
// Blanks window w and copies a saved block back into it (as much as fits), then frees the block.
int wm_restore_contents(int w, int saved, int saved_rows, int saved_columns);
void wm_set_direct(int on);
int wm_set_wrap(int w, int on);
int wm_set_scroll_at_bottom(int w, int on);   // on -1: read only
int wm_set_wrap_to_top(int w, int on);
bool wm_is_shown(int w);
int wm_last_error();

// The consistency walk (tests): slots, z-order list, levels, owner map, and the
// window area. True when all agree; otherwise false with what is wrong.
bool wm_check(std::string* why);
// Window area blocks the manager holds (records, buffers, texts, owner map).
int wm_blocks_held();
