// RUN, CON and NEW, and the clearing of the program store.
#pragma once
#include <cstdint>

void uSVLD_run_program();
void uSVLD_clear_program();
// The run-time reset of RUN: variables, dimensions, stacks, DATA pointer.
void uSVLD_reset_for_run();
// Stop position: STOP and errors record where CON continues.
void uSVLD_set_stopped(bool on);
bool uSVLD_stopped();
// The position saved when execution stopped inside a line (a watch point): CON
// continues there once, `offset` bytes past the line's LBEG. Index -1 forgets it.
void uSVLD_set_continue_position(int32_t index, int offset);

// Extended-opcode handlers.
int uOP_RUN();
int uOP_RUNL();
int uOP_RUNF();
int uOP_CON();
int uOP_NEW();
int uOP_STOP();
int uOP_BYE();
// Puts the handlers above into the engine's opcode table.
void uSVLD_register_handlers();
