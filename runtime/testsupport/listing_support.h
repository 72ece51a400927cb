// Test support: the listing of the whole program as LIST writes it to a file.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

#include "usmfp.h"

inline std::string program_listing() {
    char* buf = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buf, &size);
    uSMfp_list(0, f, SMFP_FROM_FIRST, -1, 0);
    std::fclose(f);
    std::string r(buf, size);
    std::free(buf);
    return r;
}
