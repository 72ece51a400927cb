// PACK and UNPACK: numbers and strings into and out of a binary record string
// by a format of one-letter field codes (big-endian integers, strings, bits,
// positions, zero fill); and EXTRACT, which cuts the next word out of a text.
#pragma once
#include <cstdint>

// Engine handlers. PACK and UNPACK set the statement up (record = string
// operand 1, format = string argument register 2); each item opcode takes the
// next field code of the format.
int uOP_PACK();
int uOP_UNPACK();
int uOP_PKSTR();
int uOP_PKEXP();
int uOP_PKVAR();
int uOP_PKVARX();
int uOP_PKAR();
int uOP_PKARX();
int uOP_UNPKSTR();
int uOP_UNPKVAR();
int uOP_UNPKVARX();
int uOP_UNPKAR();
int uOP_UNPKARX();
int uOP_L0S1();
int uOP_EXTRACT();
// An array item of three or four subscripts (ASUB with code 91 or 92): the
// elements from the one at offset on, packed or unpacked as the statement is.
void uPACK_array_item(int32_t array, int64_t offset);
// Puts the handlers above into the engine's opcode table.
void uPACK_register_handlers();
