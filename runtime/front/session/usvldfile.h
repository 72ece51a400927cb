// The save file of the program store (SaveFileHeader and the sections after
// it): SAVE, SAVE1, SAVEV, REPLACE in their forms and LOAD, the names programs
// are saved and loaded under, the program search path (BBPATH, BBSEARCH),
// redirection files and compressed programs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int SAVE_BLOCK = 64;
constexpr int SAVE_HEADER_BLOCKS = 3;
constexpr uint16_t SAVE_MAGIC_FIRST = 7777;
constexpr uint16_t SAVE_MAGIC_LAST = 7793;
constexpr uint16_t SAVE_MAGIC_PROGRAM = 7790;
constexpr uint16_t SAVE_MAGIC_VARS = 7791;
constexpr uint16_t SAVE_MAGIC_SECURE = 7792;
constexpr uint16_t SAVE_MAGIC_SECURE_VARS = 7793;
// The older versions the reader knows: 7777 has a 16-byte header and no key;
// the key comes with 7778; odd versions from 7779 on hold the variables; up to
// 7779 the code byte count has 16 bits; up to 7781 the header is one block;
// 7782 brings the full header (counts, block count, BBINIT flag) and the
// INITIALISED table; up to 7785 the line table has its old form; 7786 to 7789
// are refused.
constexpr uint16_t SAVE_MAGIC_NAMES_ONLY = 7777;
constexpr uint16_t SAVE_MAGIC_FIRST_WITH_KEY = 7778;
constexpr uint16_t SAVE_MAGIC_FIRST_WITH_VARS = 7779;
constexpr uint16_t SAVE_MAGIC_SHORT_CODE_LAST = 7779;
constexpr uint16_t SAVE_MAGIC_ONE_BLOCK_LAST = 7781;
constexpr uint16_t SAVE_MAGIC_FIRST_FULL_HEADER = 7782;
constexpr uint16_t SAVE_MAGIC_OLD_TABLE_LAST = 7785;
constexpr uint16_t SAVE_MAGIC_REFUSED_FIRST = 7786;
constexpr uint16_t SAVE_MAGIC_REFUSED_LAST = 7789;
constexpr size_t SAVE_NAMES_ONLY_HEADER_BYTES = 16;

// Byte offsets of the header fields: block 1 from 0, block 2 from 64, block 3
// from 128 (widths in bytes where a field is not 2 or 4).
enum SaveHeaderOffset : size_t {
    SAVE_AT_MAGIC = 0,
    SAVE_AT_LINES = 2,
    SAVE_AT_NUMERIC_NAMES = 4,
    SAVE_AT_STRING_VARS = 6,
    SAVE_AT_KEY = 8,                 // SAVE_KEY_BYTES; version 7777: the code byte count
    SAVE_AT_CODE_BYTES = 28,         // 4 bytes (2 up to version 7779)
    SAVE_AT_RESERVED = 32,
    SAVE_AT_CODE_BYTES_LOW = 36,     // the code byte count's low 16 bits
    SAVE_AT_LONG_NAMES = 40,
    SAVE_AT_COUNTS_VALID = 44,
    SAVE_AT_BLOCKS = 46,
    SAVE_AT_MARK = 48,               // SAVE_HEADER_MARK
    SAVE_AT_INIT_FLAG = 50,
    SAVE_AT_ARRAY_CELLS = 54,
    SAVE_AT_STRING_NEXT_FREE = 58,
    SAVE_AT_NAME = 64,               // SAVE_NAME_BYTES
    SAVE_AT_ERROR_WORD_1 = 85,
    SAVE_AT_ERROR_WORD_2 = 89,
    SAVE_AT_TIMED_INPUT = 93,
    SAVE_AT_USER = 97,               // SAVE_USER_BYTES
    SAVE_AT_LOGIN = 108,             // SAVE_USER_BYTES
    SAVE_AT_ERROR_WORD_3 = 119,
    SAVE_AT_ERROR_WORD_4 = 123,
    SAVE_AT_REVISION = 128,          // 4 bytes
    SAVE_AT_REPAIR = 132,
};
constexpr size_t SAVE_KEY_BYTES = 20;
constexpr size_t SAVE_NAME_BYTES = 20;
constexpr size_t SAVE_USER_BYTES = 10;
constexpr uint16_t SAVE_HEADER_MARK = 530;
constexpr uint32_t SAVE_NO_TIMED_INPUT = 0xFFFF;
constexpr uint16_t SAVE_REDIRECT_MAGIC = 53764;   // then a 62-byte program name
constexpr int SAVE_REDIRECT_NAME_BYTES = 62;
constexpr int SAVE_MAX_REDIRECTIONS = 16;

// The three header blocks as decoded (big-endian in the file).
struct SaveFileHeader {
    uint16_t magic = 0;
    uint16_t lines = 0;
    uint16_t numeric_names = 0;
    uint16_t string_vars = 0;
    uint8_t key[SAVE_KEY_BYTES] = {};
    uint32_t code_bytes = 0;
    uint16_t long_names = 0;
    uint16_t counts_valid = 0;
    uint16_t blocks = SAVE_HEADER_BLOCKS;
    uint16_t init_flag = 0;
    uint32_t array_cells = 0;
    uint32_t string_next_free = 0;
    char name[SAVE_NAME_BYTES + 1] = {};
    uint32_t err_words[4] = {};
    uint32_t timed_input = SAVE_NO_TIMED_INPUT;
    char user[SAVE_USER_BYTES + 1] = {};
    char login[SAVE_USER_BYTES + 1] = {};
    uint8_t revision[4] = {};
    uint8_t repair = 1;
};

// Image of a whole save file (write) and its parse (read): tests and the
// statements share them.
std::vector<uint8_t> uSVLD_build_image(bool with_variables);
// Parses and installs a save-file image; 0, or the BASIC error. A failure before
// anything is installed leaves the program store as it was.
int uSVLD_load_image(const std::vector<uint8_t>& image, int mode, std::string* name);
bool uSVLD_parse_header(const uint8_t* p, size_t n, SaveFileHeader& h, int* error);

// True while a shared program library call is active (error 9150 for SAVE,
// REPLACE and ERASE).
bool uSVLD_library_call_active();

// BBVERBOSE: warnings of block IFs, loops and FORs left open or closed twice.
void uSVLD_structure_check();

void uSVLD_save_file(bool with_variables, const std::string& name);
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
