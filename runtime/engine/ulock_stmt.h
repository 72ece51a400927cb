// uLOCK, the statements: the handlers of LOCK, LOCKT, LOCKL, LOCKLT, UNLOCK,
// UNLKALL and DELAY, and their registration into the engine's opcode table.
#pragma once

int uOP_LOCK();
int uOP_LOCKT();
int uOP_LOCKL();
int uOP_LOCKLT();
int uOP_UNLOCK();
int uOP_UNLKALL();
int uOP_DELAY();
void uLOCK_register_handlers();
