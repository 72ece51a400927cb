/* A user library whose package "FAULTY" faults: FBOOM writes through a null
 * pointer, FZERO divides by zero, FDEEP recurses until the stack is gone. */
#include "kelm_userdll.h"

#define EXPORT __attribute__((visibility("default")))

static const UserDllCallbackTable* kelm;
static volatile int zero = 0, hundred = 100;

static int deep(int n) {
    volatile char pad[4096];
    pad[0] = (char)n;
    if (zero == 0) return deep(n + 1) + pad[0];
    return pad[0];
}

static void faulty_dispatch(void) {
    switch (kelm->function_code()) {
    case 0: *(volatile int*)0 = 1; break;
    case 1: kelm->set_number(1, hundred / zero); break;
    case 2: kelm->set_number(1, deep(0)); break;
    default: break;
    }
    kelm->call_return();
}

static const char* const names[] = {"FBOOM", "FZERO", "FDEEP"};

EXPORT int UserDllSystemInit(const UserDllCallbackTable* table) {
    kelm = table;
    return table->size >= sizeof(UserDllCallbackTable);
}

EXPORT void UserDllInit(void) { kelm->register_package("FAULTY", faulty_dispatch, 3, names); }
