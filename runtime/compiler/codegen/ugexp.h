// uGEXP: the expression generator. Walks expression nodes of the syntax tree
// and emits the code that leaves a number in the accumulator or a string in
// string operand 1, with the short forms, the B-register nesting, the
// floating-point group for decimal values and the BBINIT checks. Keeps the
// operand stacks within the engine's depths (operand B 50, string B 10,
// subscripts 16): deeper nesting is translation error 2.
// Calls the emitter (pcg), the tokeniser and the name tables.
#pragma once
#include <cstdint>

constexpr int UGEXP_B_STACK = 50;
constexpr int UGEXP_STRING_B_STACK = 10;
constexpr int UGEXP_SUBSCRIPT_STACK = 16;

// Clears the statement's state (subscript flag, pending and pushed counts).
void uGEXP_reset_statement();

// A numeric expression whose integer value is left in A. Returns 0.
int uGEXP_compile_expression(int node);
// A numeric expression; 1 when the value left in A is a double, 0 an integer.
int uGEXP_compile_numeric(int node);
// A plain variable (or element) loaded on the integer path.
void uGEXP_load_variable(int node);
// A string operand into string operand 1; output 1: as a statement's output
// area (SOUT forms), 0: as a source (SIN forms).
void uGEXP_compile_string(int node, int output);

// A string variable with its selectors: the element (SELEM), then the whole
// variable (op0), from a start position (op1) or positions start..end (op2),
// each op the plain form whose X form is op + 1.
void uGEXP_string_selector(int node, int op0, int op1, int op2);

// Moving A to B around a left operand, and the same for string operand B.
void uGEXP_save_boolean();
void uGEXP_restore_boolean();
void uGEXP_save_string();
void uGEXP_restore_string();

// SELEM (sets the subscript flag); L0 SELEM when the flag is set.
void uGEXP_push_subscript();
void uGEXP_push_zero_subscript();
// A string operation that takes its subscript from the stack has been emitted.
void uGEXP_subscript_consumed();

// CHECK/CHECKX of the variable a node names (BBINIT only).
void uGEXP_check_variable(int node);
// The value word of a token as a signed 16-bit number.
int uGEXP_token_value(int token);
// The ASUB sequence of an element with three or four subscripts.
void uGEXP_array_element(int node, int code);

// One of the ten string functions: arguments, the opcode, the function's code
// byte; 1 when the node is one, 0 (nothing emitted) otherwise.
int pcg_string_function(int opcode, int node);
// A string function as a piece of a string assignment (appending to the
// string output target); 1 when the node is one, 0 otherwise.
int uGEXP_string_piece(int node);
// A PRINT item that is a string piece printing itself ($DATE$, FCB$, ICHR$,
// T_ERM$): its code, 1; else 0.
int pcg_print_piece(int node);

// In scaled-decimal mode, whether a numeric variable node or token names a
// decimal scalar, and its count of decimal places.
bool uGEXP_is_decimal_variable_node(int node);
int uGEXP_decimal_places(int node);
// Whether a node is a VAL or F_VAL function.
bool uGEXP_is_val_function(int node);
// Whether a node is a numeric variable leaf or element (502, 503, 599).
bool uGEXP_is_numeric_target(int node);
