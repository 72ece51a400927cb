// uSVLD, the save-file image (SaveFileHeader and every section after it), as
// bytes in and bytes out: the image of the program store, and the checked
// reading of an image and its installation into the store. Opening, naming
// and finding the files is the session's part (usvld_file.h).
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
constexpr size_t SAVE_KEY_HALF = SAVE_KEY_BYTES / 2;   // the secure form keeps the key in two halves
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

bool uSVLD_parse_header(const uint8_t* p, size_t n, SaveFileHeader& h, int* error);

// What the image takes from outside the program store.
struct SaveImageInput {
    bool with_variables = false;
    bool secured = false;               // the secure-key form whatever BBSECUREKEY says
    uint8_t key[SAVE_KEY_BYTES] = {};   // the program key (or BBKEY), scrambled
    std::string name;                   // the program's name (directories are cut off)
    std::vector<uint8_t> environment;   // with variables: the execution-environment section
    uint8_t revision[4] = {};           // the Sorvex revision bytes (zero outside the dialect)
};
// The image of the program store (and, with variables, of its variables).
std::vector<uint8_t> uSVLD_image_build(const SaveImageInput& in);

// A checked image: its header, its form and where each section lies.
struct SaveImagePlan {
    SaveFileHeader h;
    bool old_table = false;
    bool with_vars = false;
    bool secure = false;
    int version = 0;
    size_t table_at = 0, table_bytes = 0;   // line table + sorted count + labels
    std::vector<int> coded;                 // entries with code, in running order
    std::vector<size_t> line_at;            // stored line (length byte) per coded entry
    uint8_t key_a[SAVE_KEY_HALF] = {}, key_b[SAVE_KEY_HALF] = {};   // the secure form's key halves
    size_t npool_at = 0;
    uint32_t npool_used = 0;
    size_t desc_at = 0;
    uint32_t desc_count = 0;
    size_t nums_at = 0, strs_at = 0;
    uint32_t nums = 0, strs = 0;
    int cell_form = 0;                      // 0 none, 1 one marker, 2 two markers
    uint32_t cell_n = 0, cell_a = 0, cell_s0 = 0;
    size_t cells_at = 0;
    size_t init_at = 0;
    uint32_t init_count = 0;
    bool has_init = false;
    size_t strings_at = 0;
    uint32_t strings_next_free = 0;
};
// Reads and checks a whole image without changing anything; 0, or the BASIC
// error (89 not a sound save file; 9155 and 9156 under BBINIT's rules).
int uSVLD_image_plan(const std::vector<uint8_t>& image, SaveImagePlan& plan);

// What installing left to the caller.
struct SaveImageInstalled {
    bool old_string_offsets = false;            // saved before string offsets were aligned
    size_t environment_at = std::string::npos;  // the execution-environment section, if it is to be restored
};
// Installs a checked image into the emptied program store: line table, code,
// long names, names and, with mode 1 and an image with variables, the variable
// state. 0, or the error (9136 or 14 no room, 89 a table that does not fit).
int uSVLD_image_install(const std::vector<uint8_t>& image, const SaveImagePlan& plan, int mode,
                        SaveImageInstalled* out);
// The program key the image carries, still scrambled, into text (20 characters
// and a terminator); false for an image older than keys.
bool uSVLD_image_key(const SaveImagePlan& plan, char text[SAVE_KEY_BYTES + 1]);
