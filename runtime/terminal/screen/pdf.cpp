// Printer definition files: the start-up load of pdf.h. Owns no state yet;
// calls the C library's file opening.
#include "pdf.h"

#include <cstdio>

int pdf_load(const char* path) {
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    std::fclose(f);
    return 0;
}
