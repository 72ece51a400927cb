// The operating-system command statements ($EXECUTE, its capturing form and
// $HOT): their engine handlers, registered into the opcode table.
#pragma once

int uOP_EXECUTE();
int uOP_EXECPIPE();
int uOP_HOT();
void uDOLLAR_register_handlers();
