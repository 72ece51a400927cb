// uEXCEP, the statements of the error handler state: ON ERR, ON IKEY, ON ERR
// INT, ON IKEY INT and ONRET, run through the extended-opcode table.
#pragma once

int uEXCEP_h_err();
int uEXCEP_h_ikey();
int uEXCEP_h_errint();
int uEXCEP_h_ikeyint();
int uEXCEP_h_onret();
