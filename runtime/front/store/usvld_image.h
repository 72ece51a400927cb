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
constexpr uint16_t SAVE_REDIRECT_MAGIC = 53764;   // then a 62-byte program name
constexpr int SAVE_REDIRECT_NAME_BYTES = 62;
constexpr int SAVE_MAX_REDIRECTIONS = 16;

// The three header blocks as decoded (big-endian in the file).
struct SaveFileHeader {
    uint16_t magic = 0;
    uint16_t lines = 0;
    uint16_t numeric_names = 0;
    uint16_t string_vars = 0;
    uint8_t key[20] = {};
    uint32_t code_bytes = 0;
    uint16_t long_names = 0;
    uint16_t counts_valid = 0;
    uint16_t blocks = SAVE_HEADER_BLOCKS;
    uint16_t init_flag = 0;
    uint32_t array_cells = 0;
    uint32_t string_next_free = 0;
    char name[21] = {};
    uint32_t err_words[4] = {};
    uint32_t timed_input = 0xFFFF;
    char user[11] = {};
    char login[11] = {};
    uint8_t revision[4] = {};
    uint8_t repair = 1;
};

bool uSVLD_parse_header(const uint8_t* p, size_t n, SaveFileHeader& h, int* error);

// What the image takes from outside the program store.
struct SaveImageInput {
    bool with_variables = false;
    uint8_t key[20] = {};               // the program key (or BBKEY), scrambled
    std::string name;                   // the program's name (directories are cut off)
    std::vector<uint8_t> environment;   // with variables: the execution-environment section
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
    uint8_t key_a[10] = {}, key_b[10] = {};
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
bool uSVLD_image_key(const SaveImagePlan& plan, char text[21]);
