// uCALLnew: the CALL-package registry (rows, limits, name lookup, start-up
// registration), the run-time CALL operation (opcode 434), the return point
// behind which every package handler runs, and the argument interface that
// handlers use (argument table in a stack of call frames, signature check,
// argument errors). Calls the engine's registers and stores, the string and
// name tables, the user-library boundary and the terminal.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "basic_errors.h"
#include "call_registry.h"
#include "numeric.h"

using CallDispatcher = void (*)();

// BASIC errors of the CALL interface and its packages.
constexpr int CALL_ERROR_NOT_REGISTERED = 1;   // the statement form's status 1
constexpr int CALL_ERROR_NO_LINE = ERR_14_OUT_OF_MEMORY;
constexpr int CALL_ERROR_BAD_CHANNEL = ERR_27_BAD_CHANNEL;
constexpr int CALL_ERROR_BAD_ARGUMENTS = ERR_37_BAD_CALL;
constexpr int CALL_ERROR_NO_STORAGE = ERR_38_NOT_DIMENSIONED;
constexpr int CALL_ERROR_CHANNEL_CLOSED = ERR_44_CHANNEL_NOT_OPEN;
constexpr int CALL_ERROR_NOT_AVAILABLE = ERR_9054_NOT_SUPPORTED;
constexpr int CALL_ERROR_NOT_TERMINAL = ERR_9404_NOT_A_TERMINAL;
constexpr int CALL_ERROR_BAD_PARAMETER = 63;   // a wrong argument count of a package function
// The status $CALL gives for a package whose code faulted while its status stood at 0.
constexpr int CALL_ERROR_FAULTED = ERR_37_BAD_CALL;

// ---- Registry ---------------------------------------------------------------------

constexpr int CALL_REGISTRY_ROWS = 32;
// Rows kept free while the user libraries register, for the packages that
// register after them (KelmSock, ORACLE, KZ).
constexpr int CALL_ROWS_AFTER_USER_LIBRARIES = 3;
constexpr int CALL_PACKAGE_NAME_MAX = 15;
constexpr int CALL_OPCODE_BUILTIN = 453;
constexpr int CALL_OPCODE_SORVEX = 449;
constexpr int CALL_OPCODE_SORVEX_MAP = 472;

struct CallPackageEntry {
    std::string name;                    // empty for a package that owns an opcode
    int32_t opcode = 0;                  // 0: called by name
    CallDispatcher dispatcher = nullptr;
    std::vector<std::string> functions;  // position = function number
    bool outside = false;                // a user library's: called across the C boundary
};

// 0, or -1 when the name is taken (any letter case), a function name is already
// a CALL name, or the registry is full. The name is cut to 15 characters.
int uCALLnew_register_package(const char* name, CallDispatcher dispatcher, int count, const char* const* names);
// The same for a package that owns an engine opcode (no name).
int uCALLnew_register_opcode_package(int opcode, CallDispatcher dispatcher, int count, const char* const* names);
// A user library's registration: accepted only while uCALLnew_set_outside_registration
// is on, and never into the rows kept for the later packages.
int uCALLnew_register_outside_package(const char* name, CallDispatcher dispatcher, int count,
                                      const char* const* names);
void uCALLnew_set_outside_registration(bool open);

// Registers the built-in package, runs the package table's initialisers in order,
// then starts the B32 module.
void uCALLnew_run_package_inits();
// Puts the registry behind the compiler's and lister's hooks (start-up).
void uCALLnew_install_hooks();

const std::vector<CallPackageEntry>& uCALLnew_packages();
void uCALLnew_clear_packages();   // tests

int uCALLnew_find_function(const char* name, int* id, int skip_underscore, char* first);
int uCALLnew_function_package(int id, char* package, int* opcode);
int uCALLnew_find_package(const char* name);
bool uCALLnew_is_svx_package(int row);
// -1 when word occurs in text (any letter case; BBEXTENSION when text is null), else 0.
int uCALLnew_extension_enabled(const char* text, const char* word);

// ---- Run time -------------------------------------------------------------------------

// Handler of engine opcode 434: the sub-operation byte and its operands at the
// code pointer.
int uCALLnew_run_call();
int uOP_CALL_GROUP();
// Puts the handlers of opcodes 434 and 453 (the built-in package) into the
// engine's table (start-up).
void uCALLnew_register_handlers();

// Resumptions at a CALL's return point.
enum CallResumption : int {
    CALL_RETURNED = 0,        // the handler returned
    CALL_ARGUMENT_ERROR = 1,  // an argument error ended it (status 37)
    CALL_NORMAL_END = 2,      // uCALLnew_return
};
// Thrown inside the runtime's own handlers by an argument error and by
// uCALLnew_return; caught only by uCALLnew_run_handler.
struct CallResume {
    int resumption;
};

// How a handler's call ended: the resumption and the call's status.
struct CallOutcome {
    int resumption;
    int status;
    bool faulted = false;   // the handler faulted (its message is written)
};
// Runs a handler behind the return point of the CALL whose arguments were just
// collected, with the status 0 before it. `name` is
// what the fault message names. An outside handler (a user library's) runs
// across the C boundary with the fault guard; a fault, or an exception of the
// runtime's own handler that is no control transfer, writes "Exception during
// call of package <name>" and the call ends with the status as it stood.
// BASIC errors raised inside the handler leave through here, its frame popped.
CallOutcome uCALLnew_run_handler(CallDispatcher handler, const std::string& name, bool outside);
// The status of the innermost running call (0 when none runs).
int uCALLnew_status();
void uCALLnew_set_status(int status);
// Number of calls whose handlers are running (nesting depth).
int uCALLnew_depth();

// Writes a text to the terminal ("\n" as a new line), as packages and user
// libraries write.
void uCALLnew_put_string(const char* text);
// A package initialiser's registration failed: the message on the error stream,
// then the process ends with exit code 1.
[[noreturn]] void uCALLnew_init_failure(const char* message);

// ---- Argument interface ------------------------------------------------------------------

constexpr int CALL_ARGUMENT_SLOTS = 20;

enum CallArgumentType : int32_t {
    CALL_ARG_NUMERIC_VARIABLE = 1,
    CALL_ARG_ELEMENT1 = 2,
    CALL_ARG_ELEMENT2 = 3,
    CALL_ARG_NUMBER = 4,
    CALL_ARG_STRING = 5,
    CALL_ARG_STRING_VARIABLE = 6,
    CALL_ARG_STRING_PART = 7,
    CALL_ARG_LABEL = 8,
};

// One row of the argument table.
struct CallArgument {
    int32_t type = 0;
    int32_t reference = 0;   // variable number (types 1, 2, 3, 6, 7); line reference (type 8)
    int32_t kind = 0;        // string kind of types 6 and 7 (StringKind)
    NumericValue value = 0;  // types 1-4, taken when the argument was evaluated
    std::string text;        // the bytes of a string value (type 5, and type 7 of kind 3)
    int32_t length = 0;      // types 5-7; the capacity once prepared for output
    int32_t offset = 0;      // storage offset of the variable at evaluation; 0 none
    int32_t first = 0;       // first subscript (types 2, 3); start position (type 7)
    int32_t second = 0;      // second subscript (type 3); end position (type 7)
};

// Argument-error kinds with a message (the others are 37: none; any other: 9151).
enum CallArgumentErrorKind : int {
    CALL_ERR_PACKAGE = 1,       // 9855
    CALL_ERR_TOO_FEW = 2,       // 9843
    CALL_ERR_SIGNATURE = 3,     // 9853
    CALL_ERR_TYPE = 4,          // 9840
    CALL_ERR_SLOT = 5,          // 9854
    CALL_ERR_PACKAGE6 = 6,      // 9849
    CALL_ERR_BAD_FUNCTION = ERR_37_BAD_CALL,   // no message
};

// Filling the table (the sub-operations of opcode 434).
void uCALLnew_begin_arguments();                     // C_INIT
void uCALLnew_add_numeric_variable(int32_t variable);  // C_NV
void uCALLnew_add_element1(int32_t variable);        // C_A1 (subscript in A)
void uCALLnew_add_element2(int32_t variable);        // C_A2 (A, B)
void uCALLnew_add_number();                          // C_NE (A)
void uCALLnew_add_string_literal();                  // C_SLIT (string operand 1)
void uCALLnew_add_string_part();                     // C_SV (string operand 1)
void uCALLnew_add_string_variable(int32_t variable); // C_SVAR
void uCALLnew_add_label();                           // C_LABEL (A)
// With 20 rows in use: message 9832 (trace) and BASIC error 37.
void uCALLnew_check_room();

// By slot (slot 1 = the function code); each range-checks the slot (kind 5).
int32_t uCALLnew_arg_type_at(int slot);
int32_t uCALLnew_arg_number_at(int slot);
NumericValue uCALLnew_arg_number64_at(int slot);
void uCALLnew_arg_to_register_at(int slot);
void uCALLnew_set_number_at(int slot, int32_t value);
void uCALLnew_set_number_pair_at(int slot, uint32_t low, int32_t high);
void uCALLnew_set_number64_at(int slot, NumericValue value);
void uCALLnew_store_register_at(int slot);
int32_t uCALLnew_arg_length_at(int slot);
char* uCALLnew_arg_string_at(int slot);
int32_t uCALLnew_arg_substring_at(int slot, char* buffer, int32_t position, int32_t count);
int32_t uCALLnew_arg_string_var_at(int slot);
void uCALLnew_set_string_length_at(int slot, int32_t n);
int32_t uCALLnew_arg_reference_at(int slot);
int32_t uCALLnew_arg_start_at(int slot);
int32_t uCALLnew_arg_variable_at(int slot);

// By argument number i (argument i = slot i + 1).
int32_t uCALLnew_function_code();
int32_t uCALLnew_arg_count();
int32_t uCALLnew_arg_type(int i);
int32_t uCALLnew_arg_length(int i);
char* uCALLnew_arg_string(int i);
// The text of string argument i as a std::string (re-read on every call).
std::string uCALLnew_arg_text(int i);
int32_t uCALLnew_arg_string_var(int i);
void uCALLnew_set_string_length(int i, int32_t n);
int32_t uCALLnew_arg_number(int i);
NumericValue uCALLnew_arg_number64(int i);
// Numeric argument i when it fits 32 bits, else `outside` (a value the caller
// refuses), never its low word: a channel or size of 2^32 + 1 is not 1.
int32_t uCALLnew_arg_int32(int i, int32_t outside);
// Numeric argument i held to the 32-bit range: a count or limit ("up to n")
// beyond it means as much as any, never its low word.
int32_t uCALLnew_arg_held32(int i);
void uCALLnew_set_number(int i, int32_t value);
void uCALLnew_set_number64(int i, NumericValue value);
int32_t uCALLnew_arg_reference(int i);
int32_t uCALLnew_arg_start(int i);
int32_t uCALLnew_arg_variable(int i);
void uCALLnew_arg_to_register(int i);
int32_t uCALLnew_arg_substring(int i, char* buffer, int32_t count);
// Copies min(length, size - 1) bytes and a NUL; nothing when size < 1.
int32_t uCALLnew_arg_string_copy(int i, char* buffer, int32_t size);
// Prepares string variable i for output and writes text into it, cut to its
// capacity; the variable's length becomes the bytes written.
void uCALLnew_write_string(int i, const void* bytes, int32_t n);
int32_t uCALLnew_arg_line(int i);

// The signature check (letters E, N, S, X; slot 1 first).
void uCALLnew_check_args(const char* signature);
// Argument error of kind k: never returns.
[[noreturn]] void uCALLnew_argument_error(int kind);
[[noreturn]] void uCALLnew_bad_function();
[[noreturn]] void uCALLnew_too_few_arguments();
[[noreturn]] void uCALLnew_return();
bool uCALLnew_is_string_type(int32_t type);
// With bit 128 of BBTRACE: a new line and the message of that number.
void uCALLnew_trace_message(int number);
// The row of slot (tests and the user-library boundary).
const CallArgument& uCALLnew_argument_row(int slot);
