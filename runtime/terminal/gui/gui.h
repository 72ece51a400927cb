// The graphical client protocol: request framing, the reply reader with its
// time-out and type-ahead, data blocks (hexadecimal or raw), parameter lists,
// the handshake and the GUI start-up, and the operations the runtime requests
// from the client (one function per operation, plus the raw command entry).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Results of the operations (other values are the client's own statuses).
constexpr int GUI_OK = 0;
constexpr int GUI_FAILED = 1;          // a reply with the wrong field count, a failed transfer step
constexpr int GUI_SHORT_COUNT = 2;     // a receive whose byte count did not come
constexpr int GUI_MALFORMED = 5;       // a malformed raw command
constexpr int GUI_NO_CLIENT = 12;      // no GUI session, not active, or the client is too old
constexpr int GUI_NO_REPLY = 101;      // no reply, or not one field, where a status was read
constexpr int GUI_NO_FILE = 102;       // a local file that does not exist
constexpr int GUI_REPLY_SLOT = 1024;

// ---- Session state ----

// The connected client's version (100 until a handshake succeeded); 0 when
// no client speaks the protocol on this session (neither a GUI-client session
// nor the -F switch).
int gui_client_version();
// The -F switch: a character session whose client also speaks the protocol.
void gui_set_front_end(bool on);
bool gui_front_end();
// A GUI-client session (terminal definition of type gui, or the -G switch).
bool gui_session();
// The reply lead character ("~" at start; the terminal definition's gui_esc).
void gui_set_lead_char(int byte);
int gui_lead_char();
// The active flag (set by the GUI start-up for clients 300 and later).
bool gui_active();
bool gui_no_status();
bool gui_user_mode();
int gui_session_flags();
bool gui_cursor_update();            // BBGUICURSORUPDATE
bool gui_store_back_panel();         // BBGUISTOREBACKPANEL
bool gui_stma84();                   // BBGUISTMA84 (dropped for clients before 306)
// Every reply wait ends after this many seconds (KELMGUIWAIT, default 30);
// replies the user gives (message box, file browse, menu action) wait at
// most 30 minutes. A reply that did not come counts as no reply (101, or 1).
int gui_reply_wait_seconds();
// Back to the state of a process that has not started the protocol (tests).
void gui_reset_for_tests();

// ---- Request framing ----

// Flushes the screen manager, then ESC "PTS", the operation and ";".
void gui_begin(int op);
void gui_put_number(long n);
// A text parameter and its ";" (for clients 306 and later each ";" inside it
// goes as "%~@;"), the escaped text cut to 1023 bytes.
void gui_put_string(const std::string& text);
// Raw parameter text; when the buffer would reach 1024 bytes it is sent first.
void gui_put(const std::string& raw);
void gui_put_raw(const void* bytes, int n);
// ESC "\" and the buffer sent; gui_close appends ESC "\" without sending.
void gui_end();
void gui_close();
void gui_flush();
// Any request text held, then the bytes, to the client as they are (the
// screen manager's picture of the screen is not changed by either).
void gui_write_direct(const void* bytes, int n);

// ---- Replies ----

// Reads one reply into at most n fields; the number of fields read, -1 when
// the connection ended or no reply came within the wait. Bytes that are not
// part of a reply go to the type-ahead in their order; a reply with more than
// n fields is dropped and the next one is read.
int gui_read_reply(std::string* fields, int n);
// The same with the longer wait of replies the user gives.
int gui_read_user_reply(std::string* fields, int n);
// The first field of a one-field reply as a number; 101 otherwise.
int gui_read_status();
int gui_wait_status();
// 0 without reading in no-status mode, else gui_read_status.
int gui_status();

// ---- Data blocks ----

// Upper-case hexadecimal pairs; decoding takes either case and fails on an odd
// count or another character.
std::string gui_hex_encode(const void* bytes, int n);
bool gui_hex_decode(std::string& out, const char* text, int length);
// The 8-digit lower-case byte count and the bytes; the bytes only, in pieces
// of 1024 (hexadecimal unless the session's blocks are raw).
void gui_send_block(const void* bytes, int n);
void gui_write_block(const void* bytes, int n);
// n bytes of a block from the client (at most 10 seconds per wait): true when
// all came. gui_skip_block reads and drops them.
bool gui_read_block(std::string& out, long n);
bool gui_skip_block(long n);

// ---- Parameter lists ----

enum GuiParamType : int { GUI_P_INT16 = 1, GUI_P_INT32 = 2, GUI_P_DOUBLE = 3, GUI_P_TEXT = 4, GUI_P_BYTES = 5 };
constexpr int GUI_P_BY_REFERENCE = 0x80;
constexpr int GUI_P_PLACEHOLDER = 0x400;
constexpr int GUI_PARAM_CAPACITY = 20;

struct GuiParam {
    int type = GUI_P_INT32;            // low 7 bits of the type word
    bool by_reference = false;
    bool placeholder = false;
    int64_t number = 0;                // types 1 and 2
    double real = 0;                   // type 3
    std::string text;                  // types 4 and 5
    bool returned = false;             // a value came back into it
};
struct GuiParamList {
    std::vector<GuiParam> items;       // at most GUI_PARAM_CAPACITY
};
bool gui_param_add_placeholder(GuiParamList& list, int type);
bool gui_param_add_int(GuiParamList& list, int64_t value, bool by_reference);
bool gui_param_add_text(GuiParamList& list, const std::string& text, bool by_reference);
GuiParam* gui_param_find_placeholder(GuiParamList& list);
// The wire form: 4-byte length, 2-byte count, the items (little-endian).
std::string gui_param_encode(const GuiParamList& list, bool send_all);
// Stores a returned list (the L bytes after the length) into the list's
// by-reference and placeholder items in order; false for a malformed reply.
bool gui_param_decode(GuiParamList& list, const std::string& bytes);
bool gui_param_send(const GuiParamList& list, bool send_all);
bool gui_param_receive(GuiParamList& list);

// ---- Start-up ----

// Operation 10 with protocol 323 and the lead character: 0 with the client's
// version learnt, or the status (below 200) that stopped it; -10 for a client
// that sends no status replies.
int gui_handshake();
// The GUI start-up of a GUI-client session (run by WINIT): options, handshake,
// session flags, option 3, operations 130 and 112, the window table emptied.
// 0, or the handshake's status below 200.
int gui_init();
// The -F start-up: the handshake and the client's address.
int gui_front_end_start();
// Operation 149, once per process, for clients 313 and later: status 0 makes
// the development studio attached (and the terminal's studio key mode on).
int gui_studio_offer();
bool gui_studio_attached();
// Copies of what operation 112 answered; result 1.
int gui_client_name(std::string& out);
int gui_client_address(std::string& out);

// ---- Operations ----

// Operations 150 and 151: the studio's replies and notices; the client's status.
int gui_send_args(int count, const std::string* texts);
int gui_send_id_args(int id, int count, const std::string* texts);
// 95: the button pressed into *button; 0, or 1 when the reply did not hold two fields.
int gui_message_box(const std::string& title, const std::string& text, int* button);
// 96: field 1 replaces the name, field 2 the value; 0 or 1.
int gui_file_browse(std::string& name, const std::string& text, int* value);
// 127: field 2 into out (at most max bytes); the result is field 1, 1 for
// another field count.
int gui_get_option(int option, std::string& out, int max);
// 46: the client's cursor (1-based); the status, or 101.
int gui_cursor_position(int* row, int* column);
// 163: sent only when the flags differ from the last ones sent.
int gui_set_translator_mode(int flags);
// 129 at the end of a GUI-client session; nothing is read.
void gui_end_session();

// The raw command entry: op with a ready parameter text (at most 1023 bytes,
// ending ";"). 70 loads a local text file into a window; 75 sends nothing; 90
// sends and 91 receives a file with the built-in transfer (the local file must
// lie below the session's directory); 140/141 need client 305.
int gui_command(int op, const char* text, int length);
// Tells the client that an outside edit begins (1) or ends (0); 12 without a
// GUI-client session.
int gui_edit_notice(int begin);
// The terminal definition's gui_esc, when it has one, leads the replies (read
// at start-up and again when another definition is loaded).
void gui_take_lead_character();
// File transfer with the client (operation 97): flags bit 0 set receives the
// client file into the local one, else the local file is sent; 0x02 text mode,
// 0x04 (receive) refuse an existing local file, 0x20 (send) 0 for an existing
// file that cannot be opened, 0x80 (receive) append. The runtime's own
// callers pass their own work files; local files are never opened through a
// symbolic link and a received file is created owner-only.
int gui_file_transfer(const char* client_name, const char* local_path, int flags);
// The same for a local path a program gave: it must name a file below the
// session's directory, reached without following any link (else 1).
int gui_program_file_transfer(const char* client_name, const char* local_path, int flags);

// Menus: 41/42/131 (MCREATE), 44, 45, 49. Lists are the texts of the two
// item lists in order.
int gui_menu_create(const std::string& first_name, const std::string& second_name, int kind,
                    const std::string& title, const std::vector<std::string>& first,
                    const std::vector<std::string>& second);
int gui_menu_delete(const std::string& name);
int gui_menu_function_key(const std::string& name, int key, int value);
// 49: the selected value into *value, the second value into *second (may be
// null), the text into *text (may be null; at most max bytes).
int gui_menu_action(const std::string& name, int* value, int* second, std::string* text, int max);

// The controls and options, parameters in the order the client takes them.
struct GuiBox {
    long a = 0, b = 0, c = 0, d = 0, e = 0;   // the five numbers the controls begin with
};
int gui_hotspot(const GuiBox& box, const std::string& t1, long n, const std::string& t2);
int gui_status_message(const std::string& text);
int gui_set_option(int option, const std::string& value);
int gui_text_box(const GuiBox& box, const std::string& t1, const std::string& t2, long n);
int gui_button(const GuiBox& box, const std::string& label, long flags, const std::string* extra);
int gui_check_box(const GuiBox& box, const std::string& t, long n);
int gui_delete_object(long object);
int gui_list_box(const GuiBox& box, const std::string& t, long n);
int gui_edit_box(const GuiBox& box, const std::string& t, long n);
// 110: the object's text into out (at most max bytes).
int gui_get_text(long object, std::string& out, int max);
int gui_get_number(long object, int64_t* number);
// 113: kind 1 sends the text; other kinds take the answer into text (at most max).
int gui_dde_message(std::string& text, long kind, int max);
int gui_set_help(const std::string& text, long n);
int gui_enable_object(long object, long flag);
int gui_set_focus(long object);
int gui_add_menu(const std::string& t1, const std::string& t2, long a, long b, long c);
// 120, or 146 for texts of 150 bytes and more to clients 307 and later.
int gui_set_text(long object, const std::string& text);
int gui_set_number(long object, long value);
int gui_combo_box(const GuiBox& box, const std::string& t, long n);
int gui_radio_button(const GuiBox& box, const std::string& t, long n);
int gui_add_item(long object, long position, const std::string& text);
int gui_delete_item(long object, long position);
int gui_show_object(long object, long flag);
int gui_object_create(const GuiBox& box, const std::string& t1, const std::string& t2,
                      const std::string& data, long n);
// 135: the object call with its parameter list (values come back into it).
int gui_object_call(long object, const std::string& member, const std::string& kind, GuiParamList& list);
int gui_object_event(long object, const std::string& t1, long n, const std::string& t2);
// 144: out gets the text (at most max bytes).
int gui_get_extra_info(long a, long b, std::string& out, int max);
int gui_set_extra_info(long a, long b, const std::string& text);
int gui_get_colour(long a, long b, int64_t* colour);
int gui_set_colour(long a, long b, long c);
int gui_set_length(long object, long length);
int gui_hotspot_attributes(const std::string& t1, const std::string& t2, const std::string& t3,
                           const std::string& t4);
int gui_object_type(long object, int64_t* type);
int gui_list_view(const GuiBox& box, const std::string& t, long n);
int gui_add_column(long a, long b, const std::string& t, long c, long d);
int gui_add_list_item(long a, long b, const std::string& t, long c, const std::string& data);
int gui_add_list_subitem(long a, long b, long c, const std::string& t);
int gui_begin_update(long object);
int gui_end_update(long object);
int gui_rich_edit_box(const GuiBox& box, const std::string& t, long n);
int gui_clear_hotspots();
