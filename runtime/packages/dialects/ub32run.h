// uB32run: the B32 support module. Owns the module flag (the B32 dialect on),
// the B32 values and options, the DO-loop flag and the screen save buffer, and
// runs the operations of engine opcode 448.
#pragma once
#include <cstdint>

// Non-zero in the B32 dialect. Until start-up has run the module, the word B32
// in BBEXTENSION decides.
int uB32run_mode();
// Start-up, after the other packages: the banner and its pause, or the flag cleared.
void uB32run_init();
// Puts the module's entries into the hooks the layers below read.
void uB32run_install_hooks();
// Engine handler of opcode 448.
int uOP_B32_GROUP();

// The precision restored by $TURN_OFF DOUBLE ('6' or '8').
void uB32run_set_precision_digit(const char* digit);
