// uCALLnew, code generation: the p-code of a CALL statement node (kind 170)
// and of single CALL arguments (also used by the STMA 9 Sorvex form). The
// registry is reached through the CALL registry hooks. Calls the emitter and
// the expression generator.
#pragma once

void uCALLnew_gen_call(int node);
// A numeric argument: a variable or element by reference (C_NV, C_A1, C_A2),
// any other expression by value (C_NE).
void uCALLnew_gen_numeric_arg(int node);
// A string argument: a whole variable by reference (C_SVAR), a literal (C_SLIT)
// or a part of a variable (C_SV) through string operand 1.
void uCALLnew_gen_value_arg(int node);
