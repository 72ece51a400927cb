// The operations on the graphical client that the runtime's lower layers use.
// No graphical client speaks to this build yet: every operation answers that
// none is in use (status 12), and the version is 0.
#pragma once

constexpr int GUI_NO_CLIENT = 12;

// The connected client's version number (0: none).
int gui_client_version();
// Sends client operation op with a parameter text (at most 1023 bytes, ending
// ";"); 0 on success.
int gui_command(int op, const char* text, int length);
// Tells the client that an outside edit begins (1) or ends (0).
int gui_edit_notice(int begin);
// File transfer with the client: flags bit 0 set receives the client file into
// the local one, else the local file is sent; 0 or an error code.
int gui_file_transfer(const char* client_name, const char* local_path, int flags);
