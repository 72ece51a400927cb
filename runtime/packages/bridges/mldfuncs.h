// mldfuncs: the database-integration library (libMLDBB.so) loaded once by
// absolute path with the user libraries' checks, and its two entry points.
#pragma once
#include <cstdint>

struct MldEntries {
    int32_t (*send)(int32_t code, const char* name, int32_t recno, const void* data, int32_t length, int32_t extra);
    int32_t (*set_id)(const char* text, int32_t length);
};

// Loads the library (once per process) and binds SendMLDMessage and
// MLD_BB_SETIDSTRING ("Failed get function: <name>" on the error stream for a
// missing one, which is then skipped): 0, or -1 when the library cannot be
// loaded ("Failed to load dynamic library: <path>").
int mldfuncs_load_library();
const MldEntries& mldfuncs_entries();
