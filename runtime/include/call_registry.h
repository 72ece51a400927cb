// What the compiler and the lister ask of the CALL-package registry: the
// tokeniser's name lookup, the package and function number of a function id,
// and the names the lister writes. Offered as hooks that the CALL package
// module installs at start-up; until then every answer is "no CALL names".
#pragma once

constexpr int CALL_PACKAGE_NAME_BYTES = 16;   // 15 characters and a NUL
constexpr int CALL_FUNCTIONS_PER_PACKAGE = 128;
constexpr int CALL_SHARED_ENTRY_FIRST = 8192; // ids of shared-library entries

struct CallRegistryHooks {
    // 1 and the id (package row x 128 + function) when an upper-cased word is a
    // CALL function name, else 0. With skip_underscore, names beginning "_"
    // do not match; first receives the registered name's first character.
    int (*find_function)(const char* name, int* id, int skip_underscore, char* first);
    // The function number of an id, its package's name (CALL_PACKAGE_NAME_BYTES,
    // empty for an opcode package) and opcode (0 for a package called by name);
    // -1 for an id no row has.
    int (*function_package)(int id, char* package, int* opcode);
    // Whether registry row `row` is the Sorvex package (opcode 449).
    bool (*is_svx_package)(int row);
    // The name of function `function` of the package called by `package` (any
    // letter case) when opcode is 0, or of the package owning `opcode`;
    // nullptr when there is none.
    const char* (*function_name)(const char* package, int opcode, int function);
    // For a shared-library entry id: whether `count` arguments of the kinds in
    // `kinds` ('N' numeric, 'S' string) fit the entry's parameters, and its
    // name into `name` (CALL_ENTRY_NAME_BYTES). False when they do not fit or
    // the entry is gone.
    bool (*check_entry)(int id, int count, const char* kinds, char* name);
};
constexpr int CALL_ENTRY_NAME_BYTES = 20;

const CallRegistryHooks& call_registry();
// Whether a function takes the words ON and OFF as argument values: the Sorvex
// package's AUTOLOCK, FILELOCK, READLOCK, @DISPSUB, @EDITSUB, @OFFSET, #ERRJMP.
bool call_takes_on_off(int id);
// Whether a Sorvex function takes its first arguments as FILE(channel[, n]):
// AUTOLOCK, FILELOCK, FLUSH, GETRNO, INIT, RADD, RDEL, READLOCK, RKADD to
// RWRITE, SLOCK, SUNLOCK.
bool call_has_file_form(int id);
// Whether the FILE form may go on with INDEX(arguments): RKADD to RKREAD.
bool call_has_index_part(int id);
// Installed by the CALL package module's start-up; a null member keeps its "off" answer.
void call_registry_install(const CallRegistryHooks& hooks);
// Back to the "off" answers (tests).
void call_registry_reset();
