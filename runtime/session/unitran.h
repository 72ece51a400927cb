// The line translator: cuts a line into statements, has each tokenised, parsed and
// compiled, then stores the line in the program or runs it at once; loads BASIC
// source text (ENTER), translates supplied texts (DENTER), and owns the recovery
// points to which translation errors return and the jump back to command level.
#pragma once
#include <cstdio>
#include <cstdint>
#include <string>

#include "basic_errors.h"
#include "kelm_control.h"
#include "procstate.h"

constexpr int UNITRAN_LINE_MAX = 256;           // characters of a line
constexpr int UNITRAN_NAME_MAX = 335;           // a source file name
constexpr int UNITRAN_INCLUDE_LEVELS = 3;

// The mode flags (procstate.h), UNITRAN_resume_execution and
// UNITRAN_translation_error (kelm_control.h) are kept below every caller;
// this installs the translator's step behind the translation-error entry.
void UNITRAN_install();
// The current translation error number (0 none).
int UNITRAN_current_error();

// The 257-byte line buffer shared by the reader, the translator and the reports.
char* UNITRAN_line_buffer();

// Translates the line buffer as a typed line (numbered lines stored, others run).
void UNITRAN_translate_typed_line();
// Translates a text as one line whose statements are stored and nothing runs;
// the translation error number (0 none). The engine leaves it as its numeric result.
int UNITRAN_translate_text(const char* text);
// The automatic END IF of the statement parser: as above, under the caller's point.
int UNITRAN_translate_text_inner(const char* text);
// DENTER: a text of at most 256 characters, translated like UNITRAN_translate_text.
int UNITRAN_denter(const char* text);
// The syntax check of a supplied text: the first statement is translated, nothing
// stored or run; the translation error number.
int UNITRAN_syntax_check(const char* text);
// $PARSE: translates a text (at most 255 characters) as a command line in
// immediate mode under its own recovery point; nothing is stored or run, and
// the program, the include stack and the name tables stay as they were. The
// translation error number.
int UNITRAN_translate_operand(const char* text);
// EVAL's line: a text of one statement translated as an immediate line and run
// with the error trap armed. The translation error number (a text of more than
// one statement is error 2; nothing of it runs); 0 when it ran, with the BASIC
// error it raised (0 none) in *basic_error; -2 for a text longer than a line
// (never cut).
int UNITRAN_eval_line(const char* text, int* basic_error);

// The source loader (ENTER, EDIT, the query generator): 1 loaded, 0 not opened
// (with raise: BASIC error -10 from the open, 89 for a save file).
int UNITRAN_load_source(const char* name, bool raise);
// ENTER: refuses when listing is not allowed unless a program runs, then loads.
void UNITRAN_enter(const char* name);
// Opens a source text file as the current source file; true when opened and not
// a save file.
bool UNITRAN_open_source_file(const char* name, bool raise);
// Opens a text file of commands or source for reading; nullptr unless it is a
// regular file (a device, a FIFO or a directory would never end or block).
FILE* UNITRAN_open_text_file(const char* path);
bool UNITRAN_push_source_level();
void UNITRAN_pop_source_level();
void UNITRAN_set_level_name(const char* name);

// Runs the line just compiled at once (the built-in CALLs after translating a
// text): mode flags 1, the immediate marker 1, the engine runs it.
void UNITRAN_run_compiled_line();

// The decimal text as 8 big-endian bytes (code generation).
void UNITRAN_number_to_bytes(const char* text, uint8_t out[8]);

// Writes the line being translated and the formatted message of error number n,
// to the terminal and the batch report (a name that cannot be entered).
void UNITRAN_line_warning(int number);

// The statement number within the current line (0 when idle).
int UNITRAN_statement_counter();
// 1 while a typed line or the start program runs.
int UNITRAN_immediate_marker();
void UNITRAN_set_immediate_marker(int v);
// Keep-default-text flag: the next pass does not preset the input line.
bool UNITRAN_keep_default_text();
void UNITRAN_set_keep_default_text(bool on);

// Options read by the option readers: BBREMBAD ("N" off), BBSTRIPLNO.
void UNITRAN_set_rembad(bool on);
void UNITRAN_set_strip_line_numbers(bool on);
// Closes the source file being loaded and its include levels (return to command mode).
void UNITRAN_close_source();

// Extended-opcode handlers: ENTER (load a source file into the program) and
// DENTER (translate a text into the program; the error number is the result).
int uOP_ENTER();
int uOP_DENTER();
// Puts them into the engine's opcode table (at start-up).
void UNITRAN_register_handlers();
