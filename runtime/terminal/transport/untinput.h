// Terminal input services: the lookahead ring in front of the transport's input
// buffer, key reading with and without time-outs, the one-shot input/program
// timer, signals collected between lines, the interrupt-key scan, the line hook
// with its throttle, and the small formatted-output and flush routines.
// Calls the transport (untio), posixlayer's signal event and the engine's
// escape entries (engine_hooks) and error raise.
#pragma once
#include <cstdarg>

// Lookahead ring.
void uIPCinit();
int uNT_lookahead_put(int byte);                 // 1 stored, 0 dropped
int uNT_push_input(const void* bytes, int n);    // result of the last put
int uNT_lookahead_get(int* out);                 // 1 with a byte (sign-extended), 0 when empty
int uNT_lookahead_count();
int uNT_lookahead_size();
void uNT_free_lookahead();

// Waiting and reading.
bool uNT_wait_input(int milliseconds);           // -1: no limit
int uNT_read_byte(int* dest, int ring_first);    // 1 with a byte
int uNT_read_byte_polled();                      // the byte, -1 when none
int uNT_input_ready(int tenths);
int uNT_read_key();                              // signed key byte; 255 when a key-sequence wait expired
// A typed byte 0xFF as the reading calls give it: apart from the -1 of "no key"
// and the 255 of an expired wait, so that it never stands for the interrupt key
// (its low byte is the byte).
constexpr int KEY_TYPED_FF = 0x1FF;
int uNT_read_key_blocking();                     // repeated while uNT_read_key gives 255
int uNT_read_bytes(void* dest, int n);

// The studio key mode: set while the development studio is attached. ESC "%"
// in the input then introduces a studio command, read and run at once, and the
// interrupt key does not interrupt the key decoder.
void uNT_set_studio_key_mode(bool on);
bool uNT_studio_key_mode();
// A byte of a studio command within ms milliseconds: the byte, -1 when none came.
int uNT_read_command_byte(int ms);
// In the studio key mode, key 27 followed within BBIKEYWAIT by "%": the studio
// command is read (from the transport only when from_transport, else the ring
// first) and run; true. Otherwise false, with the byte that came (-1 none) in *next.
bool uUNIX_check_remote_escape_from(int key, bool from_transport, int* next);

// The one wait of the input layer: input buffer event, posixlayer's notify event
// and the given extra descriptor (-1 none), at most ms (-1 no limit).
// Returns 1 input, 2 signal, 3 the extra descriptor, 0 time-out.
int uNT_wait_fds(int input_fd, int extra_fd, int ms);

// Timers.
void uNT_timer_start(int seconds);               // program timer
void uNT_input_timer_start(int seconds);         // INPUT timer (error 9185)
int uNT_timer_stop();
// 1: the running timer's clock stops (its time left is kept); 0: it goes on.
void uNT_timer_hold(int hold);
int uNT_timer_take();
long uNT_timer_ms();
void uNT_timer_check();
int uNT_timer_running();                         // system-variable view: 0/1
int uNT_timer_seconds_set();
int uNT_timer_cleared_by_zero();
void uNT_timer_clear_zero();                     // forgets the cleared-by-zero flag
// A running timer starts again with the seconds it was set to (same kind).
void uNT_timer_renew();

// Signals and interrupts.
void uNT_poll_signal();
// The interrupt key and the second interrupt key the terminal layer watches for
// (255 = off); the interrupt key is the terminal definition's escape character.
int uNT_interrupt_key();
int uNT_break_key();
void uNT_scan_interrupt_keys();
void uNT_line_hook();
void uNT_input_activity();

// Throttle and interrupt-check settings of the line hook (the KELMNT options
// read at start-up); the defaults are those of unset options. The other values
// the input layer consults (BBIKEYWAIT, BBABORT, BBTRACE, the poll interval, the
// job's terminal number) are read from the start-up settings where they live.
struct TermInputSettings_NT {
    int bk_threshold = 1000;     // KELMNTBKTHRESHOLD
    int bk_drop = 1;             // KELMNTBKDROP
    int yield_at = 20000;        // KELMNTYIELDAT
    int yield_time = 1;          // KELMNTYIELDTIME (ms)
    int ikey_check = 10;         // KELMNTIKEYCHECK
};
void uNT_set_input_settings(const TermInputSettings_NT& s);
TermInputSettings_NT uNT_input_settings();
// Reads the five options above through the variable lookup.
void uNT_read_input_settings();

// Output routines.
int uNT_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int uNT_printf_crlf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int uNT_write_line(const char* text);
void uNT_flush_terminal();
void uNT_flush_input();
