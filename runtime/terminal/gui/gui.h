// The graphical client protocol as far as the runtime's lower layers and the
// development-studio link use it: request framing, the reply reader, the
// handshake, data blocks, the studio offer and argument lists, the message box
// and the built-in file transfer. A GUI-client session of its own (WINIT and
// the window operations) is not built: operations that need it answer 12.
#pragma once
#include <string>

constexpr int GUI_NO_CLIENT = 12;
constexpr int GUI_NO_REPLY = 101;
constexpr int GUI_REPLY_SLOT = 1024;

// The connected client's version number (100 until a handshake succeeded, 0
// when no client speaks the protocol on this session).
int gui_client_version();
// The -F switch: a character session whose client also speaks the protocol.
void gui_set_front_end(bool on);
bool gui_front_end();
// The reply lead character ("~" at start; the terminal definition's gui_esc).
void gui_set_lead_char(int byte);

// Request framing: ESC "PTS", the operation and ";", the parameters, ESC "\".
void gui_begin(int op);
void gui_put_number(long n);
// A text parameter and its ";" (for clients 306 and later each ";" inside it
// goes as "%~@;"), cut to 1023 bytes.
void gui_put_string(const std::string& text);
void gui_put(const std::string& raw);
void gui_end();
void gui_flush();

// Reads one reply into at most n fields; the number of fields read, -1 when
// the connection ended first. Bytes that are not part of a reply go to the
// type-ahead in their order.
int gui_read_reply(std::string* fields, int n);
// The first field of a one-field reply as a number; 101 otherwise.
int gui_read_status();

// Data blocks: upper-case hexadecimal pairs (the raw form is not used here).
std::string gui_hex_encode(const void* bytes, int n);
bool gui_hex_decode(std::string& out, const char* text, int length);

// Operation 10 with protocol 323 and the lead character: 0 with the client's
// version learnt, or the status (below 200) that stopped it.
int gui_handshake();
// Operation 149, once per process, for clients 313 and later: status 0 makes
// the development studio attached (and the terminal's studio key mode on).
int gui_studio_offer();
bool gui_studio_attached();
// Operations 150 and 151: the studio's replies and notices; the client's status.
int gui_send_args(int count, const std::string* texts);
int gui_send_id_args(int id, int count, const std::string* texts);
// Operation 95: a message box; the button pressed is stored into *button. 0, or
// 1 when the reply did not hold two fields; 12 without a client.
int gui_message_box(const std::string& title, const std::string& text, int* button);

// Sends client operation op with a parameter text (at most 1023 bytes, ending
// ";"); 0 on success. Needs a GUI-client session: 12.
int gui_command(int op, const char* text, int length);
// Tells the client that an outside edit begins (1) or ends (0); 12 without a
// GUI-client session.
int gui_edit_notice(int begin);
// File transfer with the client (operation 97): flags bit 0 set receives the
// client file into the local one, else the local file is sent; 0x02 text mode,
// 0x04 (receive) refuse an existing local file, 0x20 (send) 0 for an existing
// file that cannot be opened, 0x80 (receive) append. 0 or an error code.
// Local files are never opened through a symbolic link; a received file is
// created owner-only.
int gui_file_transfer(const char* client_name, const char* local_path, int flags);
