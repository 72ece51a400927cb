/* The interface between kelm and a user library (a Linux shared object named
 * kelm*.so in a directory the installation names): the callback table kelm
 * hands to the library and the two entry points the library exports.
 * Plain C, so that a library can be written in C or C++ against it.
 *
 * Start-up: kelm calls UserDllSystemInit(&table); a result of 0 refuses the
 * library (it is unloaded). Otherwise kelm calls UserDllInit(), which
 * registers the library's packages through table->register_package (the only
 * moment registration is accepted). A registered dispatcher is called, with
 * no arguments, for each CALL of its package; it reads its arguments and
 * writes its results through the callbacks below.
 *
 * Argument i counts from 1 after the function code. A string argument's text
 * (arg_string) stays valid until the next callback; it is not NUL-terminated:
 * use arg_length. bad_function and call_return never return: they leave the
 * dispatcher (kelm unwinds the library's frames itself, so the library must
 * not hold locks or resources it would free later in that dispatcher), as
 * does any callback that meets a misused argument. */
#ifndef KELM_USERDLL_H
#define KELM_USERDLL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Argument types (arg_type). */
enum {
    KELM_ARG_NUMERIC_VARIABLE = 1,
    KELM_ARG_NUMERIC_ELEMENT = 2,      /* one subscript */
    KELM_ARG_NUMERIC_ELEMENT2 = 3,     /* two subscripts */
    KELM_ARG_NUMBER = 4,
    KELM_ARG_STRING = 5,
    KELM_ARG_STRING_VARIABLE = 6,
    KELM_ARG_STRING_PART = 7,
    KELM_ARG_LABEL = 8
};

typedef void (*UserDllDispatcher)(void);

typedef struct UserDllCallbackTable {
    /* sizeof(UserDllCallbackTable) of the kelm that filled it; a library must
     * refuse (return 0 from UserDllSystemInit) when it is smaller than the
     * size the library was built with. */
    uint32_t size;
    /* 1: register a package: 0, or -1 when the name or a function name is
     * taken, the registry is full, or registration is not open. Function
     * names must be upper case (programs' words are upper-cased first). */
    int (*register_package)(const char* name, UserDllDispatcher dispatcher, int count, const char* const* names);
    /* 2: write a NUL-terminated text to the terminal ("\n" starts a new line). */
    void (*put_string)(const char* text);
    /* 3: the function number (the CALL's first value). */
    int32_t (*function_code)(void);
    /* 4: the number of arguments after the function code. */
    int32_t (*arg_count)(void);
    /* 5: the type of argument i. */
    int32_t (*arg_type)(int32_t i);
    /* 6: the length of string argument i. */
    int32_t (*arg_length)(int32_t i);
    /* 7: the text of string argument i (not NUL-terminated). */
    char* (*arg_string)(int32_t i);
    /* 8: prepares string variable argument i for output: its capacity; the
     * text address of arg_string is then where the result goes. */
    int32_t (*arg_string_var)(int32_t i);
    /* 9: after n bytes were written into string variable argument i. */
    void (*set_string_length)(int32_t i, int32_t n);
    /* 10: the low 32 bits of numeric argument i. */
    int32_t (*arg_number)(int32_t i);
    /* 11: stores a value into numeric variable argument i. */
    void (*set_number)(int32_t i, int32_t value);
    /* 12: ends the call as "no such function" (status 37); does not return. */
    void (*bad_function)(void);
    /* 13: ends the call normally; does not return. */
    void (*call_return)(void);
    /* 14: the descriptor of an open channel, or -1. */
    int (*channel_descriptor)(int channel);
} UserDllCallbackTable;

/* Exported by the library. */
int UserDllSystemInit(const UserDllCallbackTable* table);
void UserDllInit(void);

#ifdef __cplusplus
}
#endif

#endif /* KELM_USERDLL_H */
