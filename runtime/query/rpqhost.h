// What the query generator needs of the session above it (the program's line
// store): installed by the session at start-up. Until then nothing is deleted.
#pragma once
#include <cstdint>

namespace rpq {

struct QueryHost {
    // Deletes the program lines numbered first to last (nothing when none is there).
    void (*delete_lines)(int32_t first, int32_t last) = nullptr;
    // Enters a numbered line into the program as if typed (a REM line stays a
    // comment): the translation error number, 0 none.
    int (*enter_line)(const char* text) = nullptr;
};

const QueryHost& query_host();
void query_host_install(const QueryHost& host);

}  // namespace rpq
