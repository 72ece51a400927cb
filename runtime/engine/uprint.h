// PRINT: channel selection, numbers, strings, tab stops, TAB, the cursor and
// mnemonic items, the end of the statement, the output column of each channel,
// and the terminal's output control-code language turned into screen operations.
#pragma once
#include <cstdint>
#include <string>

// Engine opcodes.
void uPRINT_select(int32_t channel, bool keep);   // PRINT (A) / OUTTTY
void uPRINT_outtty();
void uPRINT_semicolon();
void uPRINT_comma();
void uPRINT_string(const uint8_t* data, int32_t length);
void uPRINT_number(int64_t value);
void uPRINT_number_text(const char* text, int length);
void uPRINT_tab(int64_t n);
void uPRINT_at1(int64_t n);
void uPRINT_at2(int64_t row, int64_t column);
void uPRINT_end(bool after_comma);
// PUSE: PRINT USING's start (the mask in string operand 1).
void uPRINT_using();
// The USING-active flag: while set, number and string items and the end of the
// statement go to PRINT USING.
void uPRINT_set_using(bool on);
bool uPRINT_using_active();
// PRINT USING with the mask in string operand 1: mode 0 as PUSE; mode 1 is the
// B32 formatter (relaxed), whose line goes into the capture buffer instead of
// the channel.
void uPRINT_using_start(int mode);
// The formatter's end: the line finished into the capture buffer, its text
// taken and the capture switched off.
std::string uPRINT_capture_take();
// While capturing, PRINT USING's line goes into the buffer (uPRTUSE).
bool uPRINT_capturing();
void uPRINT_capture_bytes(const uint8_t* data, int n);
// A line that PRINT USING ended without an end character: the next PRINT to
// the terminal continues it (print state 1).
void uPRINT_continue_line();

// Character paths.
void uPRINT_channel_char(int c);
void uPRINT_put_char(int c);
void uPRINT_write_buffer(const uint8_t* data, int n);
void uPRINT_bell();
void uPRINT_set_redirect_mode(int mode);
void uPRINT_finish_pending();
void uPRINT_flush_terminal();
int uPRINT_take_nul_stop();
void uPRINT_reset_input_settings();
void uPRINT_cursor_to_line_start();
// The PRINT pending state cleared by errors and escapes.
void uPRINT_clear_pending();

// Settings.
void uPRINT_read_settings();        // BBLINE, BBTABWIDTH and the output switches
int uPRINT_line_width();
void uPRINT_set_line_width(int w);
int uPRINT_tab_width();
void uPRINT_set_tab_width(int t);
void uPRINT_set_wrap_column(int c);
int uPRINT_wrap_column();
void uPRINT_set_fit_check(int on);
int uPRINT_fit_check();          // 1 = the line-fit check is off
int uPRINT_redirect_mode();      // transparent print 0, 1 or 2
int uPRINT_current_channel();
int uPRINT_terminal_column();
void uPRINT_set_terminal_column(int c);
int uPRINT_channel_column(int channel);

