// The runtime variable block (RuntimeEnvBlock): 7168 bytes of "name=value" entries
// filled from the BBENV file and changed by SETENV. Offers the lookup every
// option reader uses (process environment first, then the block), the set with
// "$NAME" expansion and the option re-read, and the BBENV loader.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kRuntimeEnvBlockSize = 7168;
constexpr size_t kRuntimeEnvEntryMax = 255;     // characters of one entry

// Results of uGENV_ov_setenv.
enum : int {
    GENV_STORED = 0,
    GENV_NO_ROOM = -1,
    GENV_NO_EQUALS = -2,
    GENV_IN_PROCESS_ENV = -3,
    GENV_TRUNCATED = -4,
};

// Value of a configuration variable, or nullptr when absent or empty. The text
// stays valid until the next set.
const char* uGENV_ov_getenv(const char* name);
// True when the setting is there and its value starts with Y or y.
bool uGENV_ov_yes(const char* name);

// Stores "name=value"; loading is 1 while the BBENV file is loaded.
int uGENV_ov_setenv(const char* entry, int loading);

// Appends an entry as it stands (no expansion, no option re-read); 0 or -1.
int uGENV_ov_append(const char* entry);

// Offset of the entry of that name in the block, -1 when none.
int uGENV_ov_find_entry(const char* name);

// Clears the block and loads the BBENV file, then runs the checks.
void uGENV_ov_load();

// Empties the block (tests, start-up).
void uGENV_ov_clear();

// The block's bytes and end position (listing, tests).
const char* uGENV_ov_block();
size_t uGENV_ov_end();

// True while the BBENV file is being loaded.
bool uGENV_ov_loading();
