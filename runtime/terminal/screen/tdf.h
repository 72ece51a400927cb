// Terminal definition files: the file format and its reader, the table of loaded
// values, the hand-over to the screen manager and to the key-sequence table, and
// the queries for single entries and the numbered mnemonics @(-n).
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

// Keyword indexes of the definition's fixed keyword table.
enum TdfKeyword : int {
    TDF_CODE = 0, TDF_COLOFFSET, TDF_CUB, TDF_CUD, TDF_CUF, TDF_CUP_INFIX, TDF_CUP_PREFIX,
    TDF_CUP_SUFFIX, TDF_CUU, TDF_ED, TDF_EL, TDF_END_BL, TDF_END_DIM, TDF_END_REV, TDF_END_US,
    TDF_KBF, TDF_KBT, TDF_ORDER, TDF_REM, TDF_ROWOFFSET, TDF_ST_BL, TDF_ST_DIM, TDF_ST_REV,
    TDF_ST_US, TDF_ROLL_OFF, TDF_ROLL_ON, TDF_BOX, TDF_VDU, TDF_ESC, TDF_BOL, TDF_NROW, TDF_NCOL,
    TDF_AUTOWRAP, TDF_DOSATTR, TDF_INIT, TDF_TERM, TDF_GRON, TDF_GROFF, TDF_COMPRESSED,
    TDF_NORMAL, TDF_CUR_ON, TDF_CUR_OFF, TDF_EREOS, TDF_EDIT_ON, TDF_EDIT_OFF, TDF_EREDIT,
    TDF_CURSOR_LEFT, TDF_CURSOR_RIGHT, TDF_CURSOR_DOWN, TDF_CURSOR_UP, TDF_STMA4_4, TDF_STMA4_5,
    TDF_SCROLL_REGION, TDF_SCROLL_UP, TDF_SCROLL_DOWN, TDF_AVOID, TDF_COOK_ON, TDF_COOK_OFF,
    TDF_ACT_KEYS, TDF_TYPE, TDF_MODE132, TDF_GUI_ESC, TDF_SYN_ERR, TDF_RUN_ERR, TDF_WYSEBOX,
    TDF_HELPEXIT, TDF_WPEXITKEY, TDF_KEYWORD_COUNT
};

// The loaded definition (module state; read through the functions below).
struct TerminalDefinition;

int tdf_load(const char* path);                 // 0, or -1 after "\nvdu failed %d\n"
void tdf_apply(int rows, int columns);
int tdf_reload(const char* path, int length);
int tdf_get_entry(const char* name, unsigned char* buffer, int size);
int tdf_send_mnemonic(int n);
int tdf_copy_mnemonic(int n, unsigned char* buffer);
int tdf_has_mnemonic(int n);
int tdf_send_entry(int keyword_index);
int tdf_entry_length(int keyword_index);
int tdf_escape_char();
int tdf_translate_out(int* character);          // replaces *character; returns it
int tdf_translate_in(int character);            // the inverse table
void term_scroll_on();
void term_scroll_off();

// Entry bytes of a keyword (nullptr and 0 when it has no value).
const unsigned char* tdf_entry_bytes(int keyword_index, int* length);
// Decimal keywords: cursor keys, terminators, offsets.
int tdf_decimal(int keyword_index);
// Page sizes as loaded (nrow/ncol, first and second values).
void tdf_page_sizes(int* rows0, int* cols0, int* rows1, int* cols1);
// Sorvex mnemonic numbering (set by the foreign-dialect package).
void tdf_set_sorvex(int on);
// The mnemonic number a Sorvex number stands for (the number itself when it is not renumbered).
int tdf_sorvex_number(int n);
// Lines written to standard output on failure go here in tests (default: stdout).
void tdf_reset();
// The next apply keeps the screen content (reload that keeps the screen).
void tdf_set_reload_keeps_screen(int on);

// Text helpers shared with the printer definition reader.
// The bytes form starting at pos: hexadecimal pairs, each followed by a
// punctuation character, a blank or the line end; other characters skipped; ':'
// ends the value. Stores at most room bytes; returns the count stored.
int tdf_parse_bytes(const std::string& line, size_t pos, unsigned char* out, int room);
// One line (LF or CR LF ends it; tabs become blanks, letters lower case); false
// at the end of the file. A line longer than max_length sets *too_long and the
// rest of it is consumed.
bool tdf_read_line(FILE* f, size_t max_length, std::string* out, bool* too_long);
