// uB32sman: the listing of the B32 operations (opcode 448): the "$" functions
// as parts of an expression, the B32 statements with the variables their
// results are stored into, and DO loops in the spelling of the running dialect.
#pragma once
#include <string>

#include "opcodes.h"
#include "usman_statement.h"

// At the start of each listed line.
void uB32sman_reset();
// One operation of opcode 448; false when it has no listing of its own.
bool uB32sman_list_keyword(SmanArea& w, const PcodeOp& op);
// A B32 statement waits for the variables of its results.
bool uB32sman_pending();
// A store (name) or a result register move (empty name) while one waits.
void uB32sman_result(SmanArea& w, const std::string& name);
