// The help file reader: the help file and the files it includes (at most 16 open),
// lines read in 180-character pieces, include lines and trailing "<file"
// references, and the per-process work file holding the selected section.
// Calls only the C library and the settings (BBTRACE for its messages).
#pragma once
#include <cstdint>
#include <string>

constexpr int HPROC_PIECE = 180;       // characters read at most per line
constexpr int HPROC_MAX_FILES = 16;    // open files at once, the help file included

enum : int { HPROC_SCANNING = 0, HPROC_COPYING = 1, HPROC_WORK = 2 };

// Opens the help file and creates its work file "H<pid>.WRK" beside it
// (exclusive, no link followed, 0600). 0, or -1 with nothing left open.
int hproc_open(const std::string& path);
// The next line without its line end, at most 180 characters; -1 at the end of
// everything.
int hproc_read_line(std::string* line);
// Whether the line before the last one read ended with a line end, and whether
// the last one read is a piece that stops inside a word.
bool hproc_after_complete_line();
bool hproc_word_continues();
void hproc_set_mode(int mode);
int64_t hproc_work_tell();
void hproc_work_seek(int64_t offset);
// Opens an included file (relative names from the help file's directory); 0, or
// -1 when it cannot be opened or 16 files are open.
int hproc_push_file(const std::string& name);
// Closes every file and removes the work file.
void hproc_close();
// The work file's path while open (empty otherwise).
std::string hproc_work_path();
