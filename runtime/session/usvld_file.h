// uSVLD, the save files: SAVE, SAVE1, SAVEV, REPLACE in their forms and LOAD,
// the names programs are saved and loaded under, the program search path
// (BBPATH, BBSEARCH), redirection files and compressed programs. The image
// itself is usvld_image.h's.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "usvld_image.h"

// The image of the current program (its key, name and, with variables, the
// execution environment) as SAVE writes it; secured: in the secure-key form
// whatever BBSECUREKEY says.
std::vector<uint8_t> uSVLD_build_image(bool with_variables, bool secured = false);
// Checks and installs a save-file image with its key and environment; 0, or
// the BASIC error. A failure before anything is installed leaves the program
// store as it was; a later one leaves it cleared.
int uSVLD_load_image(const std::vector<uint8_t>& image, int mode, std::string* name);

// True while a shared program library call is active (error 9150 for SAVE,
// REPLACE and ERASE).
bool uSVLD_library_call_active();

void uSVLD_save_file(bool with_variables, const std::string& name, bool secured = false);
void uSVLD_replace_program(const std::string& name, bool with_variables);
int uSVLD_replace_status(const std::string& name, bool with_variables);
// LOAD's steps: the name (program search, redirection file) opened and read
// into the current level; raises -10 (-150 in the Sorvex dialect) when missing.
void uSVLD_load_program(const std::string& name, int mode, int new_level);
// Reads a save file at the descriptor's position; raises the error on failure.
void uSVLD_read_save_file(int fd, int mode, int new_level, std::string* name);
int uSVLD_open_program(const std::string& name, std::string* opened = nullptr);
// Opens a program by name (uSVLD_open_program) and follows redirection files to
// the save file: the one rule for LOAD, CHAIN, SWAP and RUN "name". A chain that
// comes back to a file it passed or is longer than SAVE_MAX_REDIRECTIONS is not
// a save file. A descriptor at offset 0, -1 not found, -2 not a save file.
int uSVLD_open_save_file(const std::string& name);
int uSVLD_find_program(std::string& name, int open_mode);
bool uSVLD_find_on_path(std::string& name);
void uSVLD_build_search_path();
const std::vector<std::string>& uSVLD_search_path();
bool uSVLD_is_literal_path(const std::string& name);
std::string uSVLD_first_progs_dir();
// Builds the native path a program is saved under; empty for a bad name, with
// its BASIC error (-1, -43) in *error.
std::string uSVLD_save_name(const std::string& operand, int* error = nullptr);

void uSVLD_set_program_name(const std::string& path);
const std::string& uSVLD_program_name();
const std::string& uSVLD_shown_name();
void uSVLD_set_scratch_name();
// The save work files this account left in the current directory and the first
// BBPROGS directory when a SAVE was killed (start-up; a SAVE clears its own
// directory).
void uSVLD_remove_stale_work_files();

// Extended-opcode handlers of SAVE, REPLACE and LDPRG in their forms.
int uOP_SAVE();
int uOP_SAVEV();
int uOP_SAVE1();
int uOP_SAVEV1();
int uOP_REPLACE();
int uOP_REPLACE1();
int uOP_REPLACEV();
int uOP_REPLACEV1();
int uOP_LDPRG();
// Puts them into the engine's opcode table (at start-up).
void uSVLD_register_file_handlers();
