// uSMAN, CALL statements: the lister's text of the CALL group (opcode 434) and
// of the built-in package's opcode 453: the function's name and its arguments,
// or "$CALL" with the status variable and the package name. Names come from
// the registry through the CALL registry hooks.
#pragma once

#include "opcodes.h"

// One operation of a CALL statement (the CALL group, or an opcode package's
// opcode with its function byte); true when it was one.
bool uSMAN_list_call(const PcodeOp& op);
