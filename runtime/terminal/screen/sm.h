// Screen manager: the output buffer in front of the terminal transport, the
// capability strings of the loaded terminal definition, cursor addressing and
// motion, attributes and line-drawing characters, cursor visibility, the bell,
// screen mode; and the screen image of the base screen with character output,
// new line, scrolling, erasing and page selection.
#pragma once
#include <cstdint>

using SmFlushCallback = int (*)(const void* bytes, int length);

// Attribute bits.
enum : int {
    SM_ATTR_REVERSE = 0x01, SM_ATTR_UNDERSCORE = 0x02, SM_ATTR_BLINK = 0x04, SM_ATTR_DIM = 0x08,
    SM_ATTR_MARKER = 0x10, SM_ATTR_GRAPHICS = 0x80,
};
// Attribute piece entries, in their fixed order.
enum : int { SM_PIECE_BLINK = 0, SM_PIECE_DIM = 1, SM_PIECE_REVERSE = 2, SM_PIECE_UNDERSCORE = 3 };

struct ScreenManagerState;
struct WyseScreenState;

// Set-up and teardown.
int sm_init(int capacity, SmFlushCallback flush);
void sm_shutdown();

// Capability setters (text, length); a length of 0 or a null text clears.
void sm_set_cuf(const void* s, int n);
void sm_set_cub(const void* s, int n);
void sm_set_cuu(const void* s, int n);
void sm_set_cud(const void* s, int n);
void sm_set_bol(const void* s, int n);
void sm_set_ed(const void* s, int n);
void sm_set_el(const void* s, int n);
void sm_set_ereos(const void* s, int n);
void sm_set_gron(const void* s, int n);
void sm_set_groff(const void* s, int n);
void sm_set_roll_off(const void* s, int n);
void sm_set_roll_on(const void* s, int n);
void sm_set_scroll_up(const void* s, int n);
void sm_set_scroll_down(const void* s, int n);
void sm_set_init(const void* s, int n);
void sm_set_term(const void* s, int n);
void sm_set_cur_on(const void* s, int n);
void sm_set_cur_off(const void* s, int n);
void sm_set_bell(const void* s, int n);
void sm_set_avoid(const void* s, int n);
void sm_set_cook_on(const void* s, int n);
void sm_set_cook_off(const void* s, int n);
void sm_set_wysebox(const void* s, int n);
void sm_set_scroll_region_format(const void* s, int n, int offset);
void sm_set_box(const void* s, int n);
void sm_set_attr_piece(int entry, const void* s, int n, int bit, int is_start);
void sm_set_attr_sequence(int value, const void* s, int n);
void sm_set_cursor_template(const void* prefix, int prefix_len, const void* infix, int infix_len,
                            const void* suffix, int suffix_len, int ascii, int column_first,
                            int row_offset, int column_offset);
int sm_define_page(int index, int rows, int columns, const void* select, int select_len);
void sm_set_autowrap_mode(int mode);
int sm_get_autowrap_mode();
void sm_set_flags(int flags);
int sm_get_flags();
void sm_set_kind(int kind);
int sm_get_kind();
void sm_set_marker_switch(int on);

// Output.
int sm_flush();
int SM_FinishFlush();
void sm_append(const void* bytes, int n);        // append a sequence (flushes first when full)
void sm_enter_screen_mode();
void sm_leave_screen_mode();
void sm_bell();
void sm_cursor_on();
// At exit: the cursor on and the output buffer written out.
void sm_finish();
// Frees the buffers at exit; they live as long as the process, so nothing to do.
void sm_release();
void sm_cursor_off();
void sm_set_cursor_visible(int on);
int sm_cursor_visible();
int sm_has_cursor_on();
int sm_has_cursor_off();
void sm_set_attr(int attribute);
int sm_get_attr();
void sm_attr_piece(int entry, int start);
void sm_put_box(int row, int column);
int sm_has_box();

// Cursor.
void sm_move(int row, int column);
void sm_set_cursor(int row, int column);
void sm_get_cursor(int* row, int* column);
void sm_get_cursor_and_size(int* row, int* column, int* rows, int* columns);
void sm_get_size(int* rows, int* columns);
void sm_invalidate_cursor();
// Unsent output discarded (an interrupt abandons it); the image keeps its cells.
void sm_drop_pending();
void sm_carriage_return_state();
WyseScreenState* sm_wyse_state();   // the Wyse model (BBWYSESAVE=Y), or nullptr
int sm_set_repaint();
void sm_clear_repaint();
int sm_get_repaint();
void sm_set_raw(int flag);
int sm_get_raw();
void sm_get_logical_cursor(int* row, int* column);

// Character output, lines, erasing and pages.
void sm_put_char(int c);
void sm_put_chars(const void* text, int n);
void sm_put_string(const char* text);
int sm_put_cell(int row, int column, int c, int attribute);
void sm_repaint_cell(int row, int column);
int sm_set_autowrap(int flag);
int sm_get_autowrap();
void sm_newline();
void sm_scroll_up(int with_output);
void sm_scroll_down();
void sm_image_insert_line();
void sm_image_delete_line();
int sm_roll_on();
void sm_roll_off();
int sm_roll_mode();
int sm_set_scroll_region(int top, int bottom);
void sm_clear_screen();
void sm_erase_eol();
void sm_erase_eos();
void sm_image_clear();
void sm_repaint();
// Home, erase to the end of the screen, home: the terminal cleared for an
// outside action, the image kept for the repaint after it.
void sm_clear_terminal();
int sm_char_at(int row, int column);
int sm_attr_at(int row, int column);
int sm_select_page(int index, int keep);
int sm_alloc_image();
int sm_save_image();
void sm_restore_image(int old_rows, int old_columns);
void sm_free_saved_image();
int sm_page_index();
// Back panel of the graphical client (BBGUISTOREBACKPANEL=Y): save wins over restore.
void sm_back_panel(int restore, int save);
void sm_clear_markers();
void sm_clear_marker(int row, int column);
void sm_identity_colour_map(unsigned char* out);   // 16 bytes: 0 to 15
int sm_can_scroll_region(int top, int left, int bottom, int right, int count, int direction);

// Virtual screens: 0 the base screen, 1 to 120 the screens of the named-window
// slots (slot n uses screen n + 1); other indexes are refused. Every size is
// held inside the fixed allocation (the largest page), whatever is asked.
// The logical row after the switch (0 when index is already current; -1 for an
// index outside the table or before the image exists).
int sm_select_screen(int index, int relink);
int sm_current_screen();
void sm_close_screen(int index);
void sm_screen_to_bottom(int index);
void sm_unlink_all_screens();
void sm_clear_virtual_screen(int index);
void sm_resize_screen(int index, int rows, int columns);
void sm_free_screen(int index);
void sm_screen_size(int index, int* rows, int* columns);   // 0, 0 for an index outside the table
void sm_set_screen_size(int index, int rows, int columns); // record only (a screen not current)
int sm_screen_link(int index);                            // the stacking order's link, -1 none
void sm_windows_off();
void sm_windows_on();
// True when the buffer holds bytes that have not gone out (and no flush runs).
bool sm_has_pending_output();
// Text written to the terminal past the screen manager (messages, echo): its
// characters enter the image at the cursor, carriage return, line feed,
// backspace and tab move it, and the screen manager's next output goes on
// from there. After any other control byte the rest is not followed and the
// next move addresses the cursor.
void sm_note_output(const void* bytes, int n);
// Told of every text sm_note_output followed (the window layer keeps its
// current window in step with it); nullptr: nobody.
using SmNoteObserver = void (*)(const unsigned char* bytes, int n);
void sm_set_note_observer(SmNoteObserver observer);

// The window layer's resolve step: stores a cell into the image without
// sending it (sm_repaint_cell sends it later); the save marker is added while
// the marker switch is on.
void sm_image_set(int row, int column, int c, int attribute);
// The 12 line-drawing characters in use.
void sm_get_box(unsigned char out[12]);

// Editor hooks of the word-wrapping editor: a key with the editor's codes for
// the two-key sequences, and a message box (one line on standard error).
int ux_read_key();
int ux_message_box(const char* text, const char* caption, int type);
