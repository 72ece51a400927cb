// The string built-ins run through the opcode table (FILL, CHR, SVAL, error
// texts, trimming, radix-40 packing, scanning, searching, number parsing), string
// comparison, and the record-field trimming of record statements.
#pragma once
#include <cstdint>

#include "engine.h"

// -1, 0 or 1: string operand 1 against string operand B, unsigned bytes.
int uSTRFN_compare(const StringOperand& a, const StringOperand& b);
// Record-field trimming (type 0, 1, 2); appends to the target when asked.
void uENGINE_trim_record_field(int type, const uint8_t* data, int32_t* length, bool append);

int uOP_FILL();
int uOP_FILL2();
int uOP_CHR();
int uOP_CHR2();
int uOP_SVAL();
int uOP_AERM();
int uOP_ERM();
int uOP_TRUN();
int uOP_TRUN2();
int uOP_CRM();
int uOP_UCM();
int uOP_SCANU();
int uOP_SCANW();
int uOP_STRPOS();
int uOP_VALUE();
// RFSLIT (two-byte line number) and RFSLITKELM (line index): the format line's
// literal into string argument register 2; error 13 without such a line.
int uOP_RFSLIT();
int uOP_RFSLITKELM();
// The bytes of a record-function item as WRITE and PRINT produce them (codes 1
// AERM$ .. 10 TRUN$ with a type), at most room into out; returns the count.
int32_t uSTRFN_item_bytes(int code, uint8_t* out, int32_t room);
// PRINT of a record-function item (sub-operation byte P_AERM .. P_TRUN2).
int uOP_PUSING_GROUP();
// SFN: a string function as a string operand (string operand 1).
int uOP_SFN();
// Puts the handlers above into the engine's opcode table.
void uSTRFN_register_handlers();
