// uEXCEP, the statements of the error handler state: ON ERR, ON IKEY, ON ERR
// INT, ON IKEY INT and ONRET, run through the extended-opcode table.
#pragma once

int uOP_ERR();
int uOP_IKEY();
int uOP_ERRINT();
int uOP_IKEYINT();
int uOP_ONRET();
// Puts the handlers above into the engine's opcode table.
void uEXCEPst_register_handlers();
