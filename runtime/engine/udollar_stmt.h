// The operating-system command statements ($EXECUTE, its capturing form and
// $HOT): their engine handlers, registered into the opcode table.
#pragma once

int uOP_EXECUTE();
int uOP_EXECPIPE();
int uOP_HOT();
void uDOLLAR_register_handlers();
// The command level reads its own line (event keys may start a "!" program).
void uDOLLAR_set_command_input(bool reading);
// A program level has ended: an event program that returned to the level it
// was started from is over.
void uDOLLAR_level_ended();
