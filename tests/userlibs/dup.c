/* A user library that registers names already taken: the package "DUP" with
 * the function FADD (the FLOAT package's), and a second package called "float".
 * Both registrations answer -1, which it writes to the terminal. */
#include <stdio.h>

#include "kelm_userdll.h"

#define EXPORT __attribute__((visibility("default")))

static const UserDllCallbackTable* kelm;
static void nothing(void) { kelm->call_return(); }
static const char* const taken[] = {"FADD"};
static const char* const fresh[] = {"DUPFN"};

EXPORT int UserDllSystemInit(const UserDllCallbackTable* table) {
    kelm = table;
    return 1;
}

EXPORT void UserDllInit(void) {
    char line[64];
    snprintf(line, sizeof line, "DUP %d\n", kelm->register_package("DUP", nothing, 1, taken));
    kelm->put_string(line);
    snprintf(line, sizeof line, "FLOAT %d\n", kelm->register_package("float", nothing, 1, fresh));
    kelm->put_string(line);
}
