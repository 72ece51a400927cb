// What a string operand of the engine's registers holds and offers, read from
// the string table at the time of the call (a handler may have grown or moved
// the variable since the operand was loaded). Calls the string table and the
// engine's variable data.
#pragma once
#include <algorithm>
#include <cstdint>

#include "engine.h"
#include "uengine.h"
#include "usst.h"

// The bytes the operand holds now: a variable's current length from the
// operand's start, never more than the piece the operand was given (a source
// operand carries its content, an output operand its room, TRUN$ a shortened
// content). A temporary text: its length.
inline int32_t uENGINE_operand_content(const StringOperand& s) {
    if (s.kind == STR_TEMPORARY || s.variable < 0) return std::max(s.length, 0);
    const int32_t have = uSST_var_length(s.variable) - (s.start - 1);
    return std::clamp(have, 0, std::max(s.length, 0));
}

// The bytes the operand can take: a whole variable or a tail its DIM length
// from the operand's start; a substring or a temporary text its length.
inline int32_t uENGINE_operand_room(const StringOperand& s) {
    if (s.kind == STR_TEMPORARY || s.variable < 0 || s.kind == STR_SUBSTRING) return std::max(s.length, 0);
    return std::max(uSST_var_dim(s.variable) - (s.start - 1), 0);
}

// The operand's first byte, found again through the variable's entry.
inline uint8_t* uENGINE_operand_data(const StringOperand& s) {
    if (s.kind == STR_TEMPORARY || s.variable < 0) return s.data;
    uint8_t* d = uENGINE_string_var_data(s.variable);
    return d ? d + (s.start - 1) : nullptr;
}
