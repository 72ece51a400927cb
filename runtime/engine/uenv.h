// uENV: the execution environment of a program level. Captures it from its
// owners (FOR/GOSUB/FN tables, error state, DATA pointer, radix-40 specials,
// current line, jump history) and writes it back; builds and reads its stored
// image (big-endian, in the save file beside the variables), every count and
// line index checked against the tables before anything is written back.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "basic_errors.h"
#include "uexcep.h"
#include "ufor.h"

struct ExecutionEnvironment {
    std::string program_name;
    int32_t gosub_top = 0;
    int32_t gosub[GOSUB_DEPTH] = {};
    int32_t last_for_variable = -1;
    ForStackEntry for_table[FOR_TABLE_SIZE];
    FnTable fn;
    ErrorHandlerState errors;          // ON ERR / ON IKEY, ERR and the error line
    int32_t data_line = 0;
    int32_t data_item = 0;
    uint8_t specials[4] = {' ', ',', '-', '.'};
    uint32_t timed_input_left = 0xFFFF;   // tenths of a second; 0xFFFF none
    int32_t channel = 0;
    int32_t current_line = -1;
    int32_t resume_line = 0;
    int32_t history[4] = {-1, -1, -1, -1};
};

// Image versions are the save-file magic numbers.
constexpr int ENV_VERSION_CURRENT = 7790;
constexpr int ENV_VERSION_LAST_SHORT_LINES = 7785;   // up to here: 2-byte line numbers
constexpr int ENV_VERSION_LAST_NO_FOR_COUNT = 7781;  // up to here: 8 FOR entries, no count
constexpr int ENV_OLD_FOR_ENTRIES = 8;
constexpr int ENV_OLD_GOSUB_ENTRIES = 20;
constexpr int ENV_ERROR_BAD_IMAGE = ERR_89_WRONG_FILE_KIND;

// What a loaded image is checked against; for old versions, line numbers are
// turned into line-table indices by find_line (-1 when there is no such line).
struct EnvImageLimits {
    int32_t line_count = 0;        // the highest line-table index
    int32_t variable_count = 0;    // numeric names defined
    std::function<int32_t(int32_t)> find_line;
};

// The image of env (the current format, without the 2-byte length prefix).
std::vector<uint8_t> uENV_build_image(const ExecutionEnvironment& env);
// Reads an image of `length` bytes (without the prefix) into *env; 0, or
// ENV_ERROR_BAD_IMAGE when a count, an index or the length does not fit
// (then *env is unchanged).
int uENV_parse_image(const uint8_t* image, size_t length, int version, const EnvImageLimits& limits,
                     ExecutionEnvironment* env);

// Capture from and restore to the owning modules.
void uENV_capture(ExecutionEnvironment* env);
void uENV_restore(const ExecutionEnvironment& env);

// The save file's section: 2-byte length L, then the image of the current
// environment, appended to out.
void uENV_save_image(std::vector<uint8_t>& out);
// Reads the section at data (available bytes from there: the 2-byte length and
// the image), checks it against the tables now loaded and restores it. 0, or
// ENV_ERROR_BAD_IMAGE with nothing restored; an empty image (L = 0) restores
// nothing. *consumed gets 2 + L on success.
int uENV_load_image(const uint8_t* data, size_t available, int version, size_t* consumed);
