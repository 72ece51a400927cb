// RUN, CON and NEW, and the clearing of the program store.
#pragma once

void uSVLD_run_program();
void uSVLD_clear_program();
// The run-time reset of RUN: variables, dimensions, stacks, DATA pointer.
void uSVLD_reset_for_run();
// Stop position: STOP and errors record where CON continues.
void uSVLD_set_stopped(bool on);
bool uSVLD_stopped();

// Extended-opcode handlers.
int uSVLD_h_run();
int uSVLD_h_runl();
int uSVLD_h_runf();
int uSVLD_h_con();
int uSVLD_h_new();
int uSVLD_h_stop();
int uSVLD_h_bye();
