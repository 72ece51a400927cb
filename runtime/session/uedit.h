// EDIT: named text files, or the current program, edited with an outside
// editor, locally or on the graphical client's machine; an edited program is
// loaded back.
#pragma once
#include <string>
#include <vector>

constexpr int EDIT_MAX_FILES = 10;
constexpr size_t EDIT_NAME_MAX = 256;

// The built-in package's EDIT: its string arguments are the files (more than
// EDIT_MAX_FILES: CALL error 37); ends through the CALL's normal end.
void uEDIT_call();
// EDIT with the file names given (at most EDIT_MAX_FILES; none: the program).
void uEDIT_command(const std::vector<std::string>& files);

// Runs the editor on the files; true when the first file changed (or did not
// exist before).
bool uEDIT_run_editor(const std::vector<std::string>& files);

// The local editor's words: BBEDIT, else $EDITOR, else "vi" (BBEDIT is then
// set to it in the variable block); empty when the setting holds no word.
std::vector<std::string> uEDIT_editor_words();

// Remote editing: the client-side file name and the transfer flags for a
// client of that version (send a non-empty file, fetch it back).
std::string uEDIT_client_file_name(int client_version, int pid);
int uEDIT_send_flags(int client_version);
int uEDIT_fetch_flags(int client_version);
