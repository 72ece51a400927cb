// uCALLnew, argument interface: fills the argument table of the collecting
// frame from the engine's registers (sub-operations of opcode 434), and offers
// the reads and writes of arguments by slot and by argument number, the
// signature check and the argument errors with their trace messages.
// Calls the engine's registers, value cells and arrays, the string table and
// string area, the line table, the message texts and the BASIC error raise.
#include <algorithm>
#include <cstdint>
#include <cctype>
#include <cstring>

#include "engine.h"
#include "basic_errors.h"
#include "uarray.h"
#include "ucallnew_frames.h"
#include "uconfig.h"
#include "uengine.h"
#include "uexcep.h"
#include "uexcep2.h"
#include "ulsimple.h"
#include "usst.h"
#include "ustr.h"
#include "dialect_hooks.h"

namespace {

constexpr int32_t kTraceBit = 128;

EngineRegisters& regs() { return uENGINE_registers(); }

int32_t low_word(NumericValue v) { return static_cast<int32_t>(numeric_low_word(v)); }

CallArgument& new_row(int32_t type) {
    uCALLnew_check_room();
    CallFrame& f = uCALLnew_collecting_frame();
    CallArgument& a = f.slots[static_cast<size_t>(f.count++)];
    a = CallArgument{};
    a.type = type;
    return a;
}

CallArgument& row(int slot) {
    CallFrame& f = uCALLnew_running_frame();
    if (slot < 1 || slot > f.count) uCALLnew_argument_error(CALL_ERR_SLOT);
    return f.slots[static_cast<size_t>(slot - 1)];
}

bool numeric_type(int32_t t) { return t >= CALL_ARG_NUMERIC_VARIABLE && t <= CALL_ARG_NUMBER; }
bool variable_string(const CallArgument& a) {
    return (a.type == CALL_ARG_STRING_VARIABLE || a.type == CALL_ARG_STRING_PART) && a.kind != STR_TEMPORARY;
}

// The variable's data now (the string area moves); BASIC error 38 without storage.
uint8_t* variable_data(const CallArgument& a) {
    const int32_t off = uSST_var_offset(a.reference);
    if (off == 0) uEXCEP_raise_error(CALL_ERROR_NO_STORAGE);
    return uSTR_address(off);
}

// Where a string argument's text begins.
uint8_t* text_of(CallArgument& a) {
    if (!uCALLnew_is_string_type(a.type)) uCALLnew_argument_error(CALL_ERR_TYPE);
    if (!variable_string(a)) return reinterpret_cast<uint8_t*>(a.text.data());
    uint8_t* d = variable_data(a);
    return a.kind == STR_WHOLE ? d : d + (a.first - 1);
}

// The length a part of a variable has now: from its start to its end (kind 2)
// or to the variable's end (kind 1), within the variable's current length.
int32_t part_length(const CallArgument& a) {
    const int32_t len = uSST_var_length(a.reference);
    if (a.kind == STR_WHOLE) return len;
    const int32_t last = a.kind == STR_SUBSTRING ? std::min(a.second, len) : len;
    return std::max(0, last - a.first + 1);
}

int message_of(int kind) {
    switch (kind) {
    case CALL_ERR_PACKAGE: return ERR_9855_CALL_ARGUMENT_REFUSED;
    case CALL_ERR_TOO_FEW: return ERR_9843_CALL_ARGUMENT_COUNT;
    case CALL_ERR_SIGNATURE: return ERR_9853_CALL_BAD_CODE;
    case CALL_ERR_TYPE: return ERR_9840_CALL_ARGUMENT_TYPE;
    case CALL_ERR_SLOT: return ERR_9854_CALL_ARGUMENT_MISSING;
    case CALL_ERR_PACKAGE6: return ERR_9849_CALL_ARGUMENT_TOO_SHORT;
    case CALL_ERR_BAD_FUNCTION: return 0;
    default: return ERR_9151_CANNOT_EXAMINE;
    }
}

void store_value(CallArgument& a) {
    const NumericValue v = regs().a;
    switch (a.type) {
    case CALL_ARG_NUMERIC_VARIABLE: uENGINE_set_cell(a.reference, v); break;
    case CALL_ARG_ELEMENT1: uARRAY_store_element_1(a.reference, a.first, v); break;
    case CALL_ARG_ELEMENT2: uARRAY_store_element_2(a.reference, a.first, a.second, v); break;
    default: uCALLnew_argument_error(CALL_ERR_TYPE);
    }
    a.value = v;
}

}  // namespace

// ---- Filling the table --------------------------------------------------------------------

void uCALLnew_check_room() {
    if (uCALLnew_collecting_frame().count < CALL_ARGUMENT_SLOTS) return;
    uCALLnew_trace_message(ERR_9832_CALL_TOO_MANY_ARGUMENTS);
    uEXCEP_raise_error(CALL_ERROR_BAD_ARGUMENTS);
}

void uCALLnew_add_numeric_variable(int32_t variable) {
    const NumericValue v = uENGINE_cell(variable);
    CallArgument& a = new_row(CALL_ARG_NUMERIC_VARIABLE);
    a.reference = variable;
    a.value = v;
}

void uCALLnew_add_element1(int32_t variable) {
    const NumericValue i = regs().a;
    const NumericValue v = uARRAY_numeric_element_1(variable, i);
    CallArgument& a = new_row(CALL_ARG_ELEMENT1);
    a.reference = variable;
    a.first = low_word(i);
    a.value = v;
}

void uCALLnew_add_element2(int32_t variable) {
    const NumericValue i = regs().a, j = regs().b;
    const NumericValue v = uARRAY_numeric_element_2(variable, i, j);
    CallArgument& a = new_row(CALL_ARG_ELEMENT2);
    a.reference = variable;
    a.first = low_word(i);
    a.second = low_word(j);
    a.value = v;
}

void uCALLnew_add_number() {
    const NumericValue v = regs().a;
    new_row(CALL_ARG_NUMBER).value = v;
}

void uCALLnew_add_string_literal() {
    const StringOperand& s = regs().s1;
    CallArgument& a = new_row(CALL_ARG_STRING);
    if (s.data && s.length > 0) a.text.assign(reinterpret_cast<const char*>(s.data), static_cast<size_t>(s.length));
    a.length = static_cast<int32_t>(a.text.size());
}

void uCALLnew_add_string_part() {
    const StringOperand s = regs().s1;
    const int32_t end = regs().end_sel;
    CallArgument& a = new_row(CALL_ARG_STRING_PART);
    if (s.kind == STR_TEMPORARY || s.variable < 0) {
        // A piece of no variable: kept as a value.
        a.kind = STR_TEMPORARY;
        if (s.data && s.length > 0) a.text.assign(reinterpret_cast<const char*>(s.data), static_cast<size_t>(s.length));
        a.length = static_cast<int32_t>(a.text.size());
        return;
    }
    a.reference = s.variable;
    a.kind = s.kind;
    a.first = s.kind == STR_WHOLE ? 1 : s.start;
    a.second = s.kind == STR_SUBSTRING ? end : 0;
    a.offset = uSST_var_offset(s.variable);
    a.length = part_length(a);
}

void uCALLnew_add_string_variable(int32_t variable) {
    CallArgument& a = new_row(CALL_ARG_STRING_VARIABLE);
    a.reference = variable;
    a.kind = STR_WHOLE;
    a.offset = uSST_var_offset(variable);
    a.first = 1;
    a.length = uSST_var_length(variable);
}

void uCALLnew_add_label() {
    const NumericValue v = regs().a;
    new_row(CALL_ARG_LABEL).reference = low_word(v);
}

// ---- By slot -----------------------------------------------------------------------------

const CallArgument& uCALLnew_argument_row(int slot) { return row(slot); }

int32_t uCALLnew_arg_type_at(int slot) { return row(slot).type; }

int32_t uCALLnew_arg_number_at(int slot) { return low_word(uCALLnew_arg_number64_at(slot)); }

NumericValue uCALLnew_arg_number64_at(int slot) {
    const CallArgument& a = row(slot);
    if (!numeric_type(a.type)) uCALLnew_argument_error(CALL_ERR_TYPE);
    return a.value;
}

void uCALLnew_arg_to_register_at(int slot) { regs().a = uCALLnew_arg_number64_at(slot); }

void uCALLnew_set_number_at(int slot, int32_t value) { uCALLnew_set_number64_at(slot, NumericValue{value}); }

void uCALLnew_set_number_pair_at(int slot, uint32_t low, int32_t high) {
    uCALLnew_set_number64_at(slot, numeric_from_words(low, high));
}

void uCALLnew_set_number64_at(int slot, NumericValue value) {
    row(slot);   // the slot check comes before the register changes
    regs().a = value;
    uCALLnew_store_register_at(slot);
}

void uCALLnew_store_register_at(int slot) { store_value(row(slot)); }

int32_t uCALLnew_arg_length_at(int slot) {
    CallArgument& a = row(slot);
    if (!uCALLnew_is_string_type(a.type)) uCALLnew_argument_error(CALL_ERR_TYPE);
    return a.length;
}

char* uCALLnew_arg_string_at(int slot) { return reinterpret_cast<char*>(text_of(row(slot))); }

int32_t uCALLnew_arg_substring_at(int slot, char* buffer, int32_t position, int32_t count) {
    CallArgument& a = row(slot);
    const uint8_t* t = text_of(a);
    const int32_t length = a.length;
    if (count < 0) count = 0;
    if (position < 1) position = 1;
    if (position > length) return 0;
    if (position - 1 + count > length) count = length - position + 1;
    if (count > 0 && buffer) std::memmove(buffer, t + (position - 1), static_cast<size_t>(count));
    return count;
}

int32_t uCALLnew_arg_string_var_at(int slot) {
    CallArgument& a = row(slot);
    if (!variable_string(a)) uCALLnew_argument_error(CALL_ERR_TYPE);
    variable_data(a);
    const int32_t dim = uSST_var_dim(a.reference);
    int32_t capacity = 0;
    switch (a.kind) {
    case STR_WHOLE: capacity = dim; break;
    case STR_FROM:
        a.first = std::max(1, uSST_var_length(a.reference) - a.length + 1);
        capacity = dim - a.first + 1;
        break;
    default: capacity = a.second - a.first + 1; break;
    }
    capacity = std::clamp(capacity, 0, std::max(0, dim - a.first + 1));
    a.length = capacity;
    return capacity;
}

void uCALLnew_set_string_length_at(int slot, int32_t n) {
    CallArgument& a = row(slot);
    if (!variable_string(a)) uCALLnew_argument_error(CALL_ERR_TYPE);
    variable_data(a);
    // Never past the part's room: a handler cannot have written more.
    const int32_t room = std::max(0, uSST_var_dim(a.reference) - a.first + 1);
    const int32_t capacity = a.kind == STR_SUBSTRING ? std::clamp(a.second - a.first + 1, 0, room) : room;
    n = std::clamp(n, 0, capacity);
    const int32_t current = uSST_var_length(a.reference);
    switch (a.kind) {
    case STR_WHOLE: uSST_set_var_length(a.reference, std::min(n, std::max(0, a.length))); break;
    case STR_FROM: uSST_set_var_length(a.reference, a.first + n - 1); break;
    default: {
        const int32_t end = a.first + n - 1;
        if (n < capacity || end > current) uSST_set_var_length(a.reference, end);
        break;
    }
    }
}

int32_t uCALLnew_arg_reference_at(int slot) {
    const CallArgument& a = row(slot);
    if (a.type < CALL_ARG_STRING_VARIABLE) uCALLnew_argument_error(CALL_ERR_TYPE);
    return a.reference;
}

int32_t uCALLnew_arg_start_at(int slot) {
    const CallArgument& a = row(slot);
    if (a.type < CALL_ARG_STRING_VARIABLE) uCALLnew_argument_error(CALL_ERR_TYPE);
    return a.first;
}

int32_t uCALLnew_arg_variable_at(int slot) {
    const CallArgument& a = row(slot);
    if (a.type != CALL_ARG_NUMERIC_VARIABLE && a.type != CALL_ARG_STRING_VARIABLE && a.type != CALL_ARG_STRING_PART)
        uCALLnew_argument_error(CALL_ERR_TYPE);
    return a.reference;
}

// ---- By argument number ----------------------------------------------------------------------

int32_t uCALLnew_function_code() { return uCALLnew_arg_number_at(1); }
int32_t uCALLnew_arg_count() { return uCALLnew_running_frame().count - 1; }
int32_t uCALLnew_arg_type(int i) { return uCALLnew_arg_type_at(i + 1); }
int32_t uCALLnew_arg_length(int i) { return uCALLnew_arg_length_at(i + 1); }
char* uCALLnew_arg_string(int i) { return uCALLnew_arg_string_at(i + 1); }
int32_t uCALLnew_arg_string_var(int i) { return uCALLnew_arg_string_var_at(i + 1); }
void uCALLnew_set_string_length(int i, int32_t n) { uCALLnew_set_string_length_at(i + 1, n); }
int32_t uCALLnew_arg_number(int i) { return uCALLnew_arg_number_at(i + 1); }
NumericValue uCALLnew_arg_number64(int i) { return uCALLnew_arg_number64_at(i + 1); }
int32_t uCALLnew_arg_int32(int i, int32_t outside) {
    const NumericValue v = uCALLnew_arg_number64(i);
    return v < INT32_MIN || v > INT32_MAX ? outside : static_cast<int32_t>(v);
}
int32_t uCALLnew_arg_held32(int i) {
    return static_cast<int32_t>(std::clamp<NumericValue>(uCALLnew_arg_number64(i), INT32_MIN, INT32_MAX));
}
void uCALLnew_set_number(int i, int32_t value) { uCALLnew_set_number_at(i + 1, value); }
void uCALLnew_set_number64(int i, NumericValue value) { uCALLnew_set_number64_at(i + 1, value); }
int32_t uCALLnew_arg_reference(int i) { return uCALLnew_arg_reference_at(i + 1); }
int32_t uCALLnew_arg_start(int i) { return uCALLnew_arg_start_at(i + 1); }
int32_t uCALLnew_arg_variable(int i) { return uCALLnew_arg_variable_at(i + 1); }
void uCALLnew_arg_to_register(int i) { uCALLnew_arg_to_register_at(i + 1); }

int32_t uCALLnew_arg_substring(int i, char* buffer, int32_t count) {
    return uCALLnew_arg_substring_at(i + 1, buffer, 1, count);
}

std::string uCALLnew_arg_text(int i) {
    const int32_t n = uCALLnew_arg_length(i);
    const char* t = uCALLnew_arg_string(i);
    return n > 0 ? std::string(t, static_cast<size_t>(n)) : std::string();
}

int32_t uCALLnew_arg_string_copy(int i, char* buffer, int32_t size) {
    if (!buffer || size < 1) return 0;
    const int32_t n = uCALLnew_arg_substring(i, buffer, size - 1);
    buffer[n] = '\0';
    return n;
}

void uCALLnew_write_string(int i, const void* bytes, int32_t n) {
    const int32_t capacity = uCALLnew_arg_string_var(i);
    n = std::clamp(n, 0, capacity);
    if (n > 0) std::memmove(uCALLnew_arg_string(i), bytes, static_cast<size_t>(n));
    uCALLnew_set_string_length(i, n);
}

int32_t uCALLnew_arg_line(int i) {
    const CallArgument& a = row(i + 1);
    if (a.type == CALL_ARG_LABEL) return a.reference;
    const int32_t number = uCALLnew_arg_number(i);
    if (number == 0) return 0;
    int32_t at = uLSIMPLE_find_line(number);
    if (at < 0) at = uLSIMPLE_line_slot_for_number(number);
    if (at < 0) uEXCEP_raise_error(CALL_ERROR_NO_LINE);
    return at;
}

// ---- Checks and errors -------------------------------------------------------------------------

void uCALLnew_check_args(const char* signature) {
    const CallFrame& f = uCALLnew_running_frame();
    const int letters = signature ? static_cast<int>(std::strlen(signature)) : 0;
    if (letters > f.count) uCALLnew_argument_error(CALL_ERR_TOO_FEW);
    for (int k = 0; k < letters; ++k) {
        const int32_t t = f.slots[static_cast<size_t>(k)].type;
        bool ok;
        switch (std::toupper(static_cast<unsigned char>(signature[k]))) {
        case 'E': ok = t >= CALL_ARG_NUMERIC_VARIABLE && t <= CALL_ARG_NUMBER; break;
        case 'N': ok = t >= CALL_ARG_NUMERIC_VARIABLE && t <= CALL_ARG_ELEMENT2; break;
        case 'S': ok = t == CALL_ARG_STRING_VARIABLE || t == CALL_ARG_STRING_PART; break;
        case 'X': ok = t >= CALL_ARG_STRING && t <= CALL_ARG_STRING_PART; break;
        default: uCALLnew_argument_error(CALL_ERR_SIGNATURE);
        }
        if (!ok) uCALLnew_argument_error(CALL_ERR_TYPE);
    }
}

void uCALLnew_trace_message(int number) {
    if (number <= 0 || !(uCONFIG_settings().trace & kTraceBit)) return;
    char text[132];
    uexcep2_error_text(number, text, sizeof text, true);
    uCALLnew_put_string("\n");
    uCALLnew_put_string(text);
}

void uCALLnew_argument_error(int kind) {
    if (kind != CALL_ERR_BAD_FUNCTION) uCALLnew_trace_message(message_of(kind));
    if (dialect_hooks().svx_strict_arguments()) uEXCEP_raise_error(CALL_ERROR_BAD_ARGUMENTS);
    if (uCALLnew_depth() == 0) uEXCEP_raise_error(CALL_ERROR_BAD_ARGUMENTS);
    uCALLnew_set_status(CALL_ERROR_BAD_ARGUMENTS);
    throw CallResume{CALL_ARGUMENT_ERROR};
}

void uCALLnew_bad_function() { uCALLnew_argument_error(CALL_ERR_BAD_FUNCTION); }
void uCALLnew_too_few_arguments() { uCALLnew_argument_error(CALL_ERR_TOO_FEW); }

void uCALLnew_return() {
    if (uCALLnew_depth() == 0) uEXCEP_raise_error(CALL_ERROR_BAD_ARGUMENTS);
    throw CallResume{CALL_NORMAL_END};
}

bool uCALLnew_is_string_type(int32_t type) { return type >= CALL_ARG_STRING && type <= CALL_ARG_STRING_PART; }
