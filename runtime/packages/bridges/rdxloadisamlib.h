// rdxloadisamlib: the ISAM library (libRDXisam.so) loaded once by absolute path
// with the user libraries' checks, and its 17 entry points bound by name.
#pragma once
#include <cstdint>

struct RdxIsamEntries {
    int32_t (*isopen)(const char* name, int32_t mode);
    int32_t (*isclose)(int32_t h);
    int32_t (*isread)(int32_t h, char* record, int32_t mode);
    int32_t (*iswrite)(int32_t h, char* record);
    int32_t (*isrewrite)(int32_t h, char* record);
    int32_t (*isdelete)(int32_t h, char* record);
    int32_t (*isrewrec)(int32_t h, int32_t recnum, char* record);
    int32_t (*isdelrec)(int32_t h, int32_t recnum);
    int32_t (*isindexinfo)(int32_t h, void* buffer, int32_t which);
    int32_t (*isdelcurr)(int32_t h);
    int32_t (*isstart)(int32_t h, void* key, int32_t length, char* record, int32_t mode);
    int32_t (*is_recnum)(int32_t h);
    int32_t (*is_errno)(int32_t h);
    int32_t (*is_setrecnum)(int32_t h, int32_t recnum);
    int32_t (*is_rdx_use_altquery)(int32_t h, const char* query);
    int32_t (*is_rdx_disuse_altquery)(int32_t h, const char* query);
    int32_t (*is_rdx_set_file_opt2)(int32_t h, char c1, char c2);
};

// Loads the library (once per process) and binds its entry points in order,
// up to the first missing one ("Failed get function: <name>" on the error
// stream; the later ones stay missing). 0, or -1 when the library cannot be
// loaded ("Failed to load dynamic library: <path>") or has no isopen.
int rdxloadisamlib_load();
// The bound entry points (a missing one is nullptr).
const RdxIsamEntries& rdxloadisamlib_entries();
