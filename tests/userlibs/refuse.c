/* A user library that refuses to stay loaded: UserDllSystemInit tries to
 * register a package (not allowed there) and returns 0, so UserDllInit never
 * runs and neither package exists. */
#include "kelm_userdll.h"

#define EXPORT __attribute__((visibility("default")))

static void nothing(void) {}
static const char* const early[] = {"EARLYFN"};
static const char* const late[] = {"LATEFN"};
static const UserDllCallbackTable* kelm;

EXPORT int UserDllSystemInit(const UserDllCallbackTable* table) {
    kelm = table;
    table->register_package("EARLY", nothing, 1, early);
    return 0;
}

EXPORT void UserDllInit(void) { kelm->register_package("REFUSED", nothing, 1, late); }
