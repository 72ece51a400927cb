/* A stand-in database-integration library for the bridge tests, written
 * against kelm_mldbb.h: each call appends one line to the file MLDSTUB_LOG
 * names ("SEND code name recno length extra hexdata", "SETID length text").
 * Built a second time without MLD_BB_SETIDSTRING (MLDSTUB_NO_SETID). */
#include <stdio.h>
#include <stdlib.h>

#include "kelm_mldbb.h"

#define EXPORT __attribute__((visibility("default")))

static FILE* log_file(void) {
    const char* path = getenv("MLDSTUB_LOG");
    return path ? fopen(path, "a") : 0;
}

EXPORT int32_t SendMLDMessage(int32_t code, const char* name, int32_t recno, const void* data, int32_t length,
                              int32_t extra) {
    FILE* f = log_file();
    if (!f) return 0;
    fprintf(f, "SEND %d %s %d %d %d ", code, name, recno, length, extra);
    for (int32_t i = 0; i < length; ++i) fprintf(f, "%02X", ((const unsigned char*)data)[i]);
    fputc('\n', f);
    fclose(f);
    return 0;
}

#ifndef MLDSTUB_NO_SETID
EXPORT int32_t MLD_BB_SETIDSTRING(const char* text, int32_t length) {
    FILE* f = log_file();
    if (!f) return 0;
    fprintf(f, "SETID %d %s\n", length, text);
    fclose(f);
    return 0;
}
#endif
