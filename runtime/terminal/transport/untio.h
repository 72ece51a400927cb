// Terminal transport of the session: the transport context and its input buffer,
// the read-ahead thread, output to the transport, suspend and resume, and the
// lost-connection path. The console (a terminal on standard input/output, kept
// in raw mode while kelm runs), a serial port, or a socket handed over by the
// session server.
#pragma once
#include <cstddef>
#include <cstdint>

struct TermIOContext;

// The 4096-byte buffer that the read-ahead thread fills and the interpreter drains.
// Its data-present event is an eventfd used as a level flag (readable while
// count > 0), so input waits can poll it together with other descriptors.
struct TermInputBuffer;

using TermSuspendCallback = void (*)(int taken_away);            // 1 taken away, 0 given back
using TermWatchCallback = void (*)(const unsigned char* bytes, int length);

// Opening and closing. uNTInitializeIO also makes the new context the session's
// context when none is set yet.
TermIOContext* uNTInitializeIO(const char* port_name, int serial_request);
void uNT_close_io(TermIOContext* ctx);
void uNT_release_terminal();
// A terminal line of its own again (STMA 17): the transport on that port
// becomes the session's; -1 when the port cannot be opened.
int uNT_attach_port(const char* port_name);

// What the screen layer above lends the transport, installed at start-up: the
// screen manager's unsent output (so that bytes written past it never overtake
// it, and a terminal flush includes it, and so that it follows what they do on
// the screen), the interrupt key and the input keys of the loaded terminal
// definition, the screen width and the cursor moves of the definition (for the
// line editor), and the screen put aside around an operating-system command.
// Until then nothing is held, the key is ESC (27), the input keys are the
// definitions' defaults, the width is 80, the cursor moves are plain
// back-spaces (left) and nothing else, and the screen is left as it is.
enum TermKeySetting : int {
    TERM_KEY_TERMINATOR1 = 1,     // stma4_4 (default 10)
    TERM_KEY_TERMINATOR2 = 2,     // stma4_5 (default 13)
    TERM_KEY_CURSOR_LEFT = 3,     // cursor_left (default 25)
    TERM_KEY_CURSOR_RIGHT = 4,    // cursor_right (default 24)
    TERM_KEY_TEN_KEY_BASE = 5,    // act_keys (0 = none)
};
enum TermCursorMove : int { TERM_MOVE_LEFT = 1, TERM_MOVE_RIGHT = 2, TERM_MOVE_UP = 3 };
struct TransportScreenHooks {
    bool (*output_pending)();     // sm_has_pending_output
    void (*flush_output)();       // sm_flush
    int (*escape_char)();         // tdf_escape_char
    int (*key_setting)(int which);     // tdf_decimal / act_keys by TermKeySetting
    int (*columns)();                  // term_cols
    // One cursor move of the definition (cub, cuf, cuu); false when it has none.
    bool (*cursor_move)(int move);
    void (*command_begin)();      // term_command_begin
    void (*command_end)();        // term_command_end
    void (*output_written)(const void* bytes, int length);   // sm_note_output
    int (*rows)();                     // term_rows (the output pager's page)
    // The screen drawn again after a session got the terminal back
    // (scr_repaint_after_resume); none: nothing is drawn.
    void (*repaint_after_resume)() = nullptr;
};
// Every field set (the repaint may be left out).
void uNT_install_screen_hooks(const TransportScreenHooks& hooks);
const TransportScreenHooks& uNT_screen_hooks();

TermIOContext* uNT_session_context();
void uNT_set_session_context(TermIOContext* ctx);

// Output.
int uNT_write(const void* bytes, int length);
// Whether what uNT_write sends is also put into the screen manager's image (on
// by default). Off while the screen is put aside for a command whose output the
// repaint afterwards is to replace.
void uNT_keep_output_in_image(bool on);
int uNT_transport_write(TermIOContext* ctx, const void* bytes, int length);
void uNT_collect_begin();
void uNT_collect_end();

// Input buffer.
int uNT_input_buffer_get(TermInputBuffer* buf, void* dest, int n);
int uNT_input_buffer_put(TermInputBuffer* buf, const void* bytes, int n);
int uNT_take_input(TermIOContext* ctx, void* dest, int n);
void uNT_discard_input(TermIOContext* ctx);
int uNT_input_event(TermIOContext* ctx);                   // descriptor, -1 when none
bool uNT_wait_input_event(TermIOContext* ctx, int hundredths);
TermInputBuffer* uNT_input_buffer(TermIOContext* ctx);
int uNT_input_pending(TermIOContext* ctx);                 // the input-pending flag
void uNT_set_input_pending(TermIOContext* ctx, int on);

// Watch strings (at most 10 bytes each; longer ones are cut).
int uNT_add_watch_string(TermIOContext* ctx, const void* bytes, int length, TermWatchCallback cb);

// Suspend and resume of the read-ahead thread.
void uNTTermIOSuspend(TermIOContext* ctx);
void uNTTermIOResume(TermIOContext* ctx);
void uNT_set_suspend_callback(TermIOContext* ctx, TermSuspendCallback cb);
void uNT_set_logon_abort_event(int fd);                   // -1: none
// The test the output path asks whether another session of the line owns the
// terminal (its output is then dropped); null: never.
void uNT_set_inactive_test(TermIOContext* ctx, bool (*inactive)());

// Connection state.
void uNT_mark_connection_lost(TermIOContext* ctx);
bool uNT_connection_lost(TermIOContext* ctx);
// The session's transport lost its connection (false without a transport).
bool uNT_session_lost();
// Closes the session's transport (port release) and restores the terminal modes.
void uNT_close_transport();
// Lost-connection handling: hang-up mode hands the first loss to the hang-up
// handling and ends with exit code 10; otherwise fatal termination, condition 1.
[[noreturn]] void uNT_lost_connection();

bool uNT_is_interactive();
const char* uNT_peer_address();
void uNT_set_peer_address(const char* text);

// Socket transports: the hand-over from the session server (GUISERVER names
// the per-session hand-over socket); -1 when no socket came.
int uNT_load_winsock();                                    // 0: not available
int uNT_gui_server_connect();                              // -1: no socket
int uNT_gui_socket_duplicate();                            // -1: no socket

// Telnet filter over one received block, in place; state kept between blocks
// (plat::telnet_feed; 0 at the start). Returns the number of bytes passed on.
int uNT_telnet_filter(int* state, unsigned char* block, int length);
// The output of a character session on a socket: 255 doubled, nothing else
// changed. Returns the length written into out (room: 2 * length).
int uNT_escape_iac(const unsigned char* in, int length, unsigned char* out);
// Output translation of the socket send (255 doubled, lone CR followed by NUL).
// Returns the translated length written into out (room: 2 * length).
int uNT_translate_out(const unsigned char* in, int length, unsigned char* out);

// Console: the terminal on standard input kept in raw mode while kelm runs.
// uNT_restore_terminal puts back the modes found at start; it is safe to call
// from any exit path (BYE, fatal termination, signal handlers) and more than once.
void uNT_console_raw_enter();
void uNT_restore_terminal();

// Read-ahead thread body (started by uNTInitializeIO).
void uNTReadaheadThread(TermIOContext* ctx);
