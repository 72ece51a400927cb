/* A user library that registers the package "P1" and serves its functions
 * through the callbacks: PPING writes a text, PADD adds two numbers into a
 * variable, PECHO copies a string into a string variable, PCOUNT gives the
 * number of arguments, PBAD ends as an unknown function, PTEXT reads its
 * string argument (a variable without storage raises a BASIC error inside a
 * callback). */
#include <string.h>

#include "kelm_userdll.h"

#define EXPORT __attribute__((visibility("default")))

static const UserDllCallbackTable* kelm;

static void p1_dispatch(void) {
    switch (kelm->function_code()) {
    case 0: /* PPING */
        kelm->put_string("PING\n");
        break;
    case 1: /* PADD a, b, v */
        kelm->set_number(3, kelm->arg_number(1) + kelm->arg_number(2));
        break;
    case 2: { /* PECHO text, variable */
        int32_t n = kelm->arg_length(1);
        char buf[256];
        if (n > (int32_t)sizeof buf) n = sizeof buf;
        memcpy(buf, kelm->arg_string(1), (size_t)n);
        int32_t room = kelm->arg_string_var(2);
        if (n > room) n = room;
        memcpy(kelm->arg_string(2), buf, (size_t)n);
        kelm->set_string_length(2, n);
        break;
    }
    case 3: /* PCOUNT v */
        kelm->set_number(1, kelm->arg_count());
        break;
    case 4: /* PBAD */
        kelm->bad_function();
        kelm->put_string("NOT REACHED\n");
        break;
    case 5: /* PTEXT s */
        kelm->arg_string(1);
        kelm->put_string("NOT REACHED\n");
        break;
    default:
        kelm->bad_function();
    }
    kelm->call_return();
}

static const char* const names[] = {"PPING", "PADD", "PECHO", "PCOUNT", "PBAD", "PTEXT"};

EXPORT int UserDllSystemInit(const UserDllCallbackTable* table) {
    if (table->size < sizeof(UserDllCallbackTable)) return 0;
    kelm = table;
    return 1;
}

EXPORT void UserDllInit(void) {
    if (kelm->register_package("P1", p1_dispatch, 6, names) != 0) kelm->put_string("P1 REFUSED\n");
}
