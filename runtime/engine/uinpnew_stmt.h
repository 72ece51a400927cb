// uINPNEW, the statements: the handlers of INPUT, IVAR, IVARU, ISTR, ISUSE,
// ISUSE1, TINPUT and TIEND, and their registration into the engine's table.
#pragma once
#include <cstdint>

int uOP_INPUT();
int uOP_IVAR();
int uOP_IVARU();
int uOP_ISTR();
int uOP_ISUSE();
int uOP_ISUSE1();
int uOP_TINPUT();
int uOP_TIEND();
void uINPNEW_register_handlers();
// True while an INPUT item (IVAR, IVARU, ISTR, ISUSE) waits for its answer.
bool uINPNEW_reading_item();
// The item being read: its line and the place of its opcode in the line (as
// uENGINE_enter_line skips); false when no item is being read.
bool uINPNEW_item_position(int32_t* line, int* skip);
