// uBUILTIN's variable handles: _& makes the handle of a numeric or whole
// string variable, _* stores a value through a handle and _! fetches one. A
// handle holds the variable number (bits 0-15), a program level (16-23) and
// the string kind (bit 24); only the running level's variables are reached
// (level 0, as _& makes it, or the running level's number). Calls the
// argument interface, the name tables, the engine's value cells and strings.
#include <cstring>
#include <string>

#include "engine.h"
#include "ubuiltin.h"
#include "ucallnew.h"
#include "uengine.h"
#include "unst.h"
#include "usst.h"
#include "uswap.h"

namespace {

constexpr int64_t kStringHandle = int64_t{1} << 24;
constexpr int64_t kHandleBits = (int64_t{1} << 25) - 1;
constexpr int kLevelShift = 16;
constexpr int64_t kLevelMask = 0xFF;
constexpr int64_t kVariableMask = 0xFFFF;

// A handle taken apart: the variable of the running level it names.
struct Handle {
    bool string = false;
    int32_t variable = 0;
};

// The handle argument i; error 37 for a number that is no handle, a level
// other than the running one or a variable the program does not have.
Handle handle_of(int i) {
    const NumericValue h = uCALLnew_arg_number64(i);
    if (h < 0 || h > kHandleBits) uCALLnew_bad_function();
    const int level = static_cast<int>((h >> kLevelShift) & kLevelMask);
    if (level != 0 && level != uSWAP_level()) uCALLnew_bad_function();
    Handle out;
    out.string = (h & kStringHandle) != 0;
    out.variable = static_cast<int32_t>(h & kVariableMask);
    const int count = out.string ? uSST_var_count() : uNST_count();
    if (out.variable >= count) uCALLnew_bad_function();
    return out;
}

bool numeric_variable(int32_t type) {
    return type == CALL_ARG_NUMERIC_VARIABLE || type == CALL_ARG_ELEMENT1 || type == CALL_ARG_ELEMENT2;
}

bool string_variable(int32_t type) { return type == CALL_ARG_STRING_VARIABLE || type == CALL_ARG_STRING_PART; }

[[noreturn]] void wrong_type() { uCALLnew_argument_error(CALL_ERR_TYPE); }

}  // namespace

void uBUILTIN_handle() {
    uCALLnew_check_args("EN");
    const CallArgument& a = uCALLnew_argument_row(3);
    if (uCALLnew_arg_count() != 2 ||
        !(a.type == CALL_ARG_NUMERIC_VARIABLE || (a.type == CALL_ARG_STRING_VARIABLE && a.kind == STR_WHOLE)))
        wrong_type();
    const int64_t handle = a.type == CALL_ARG_NUMERIC_VARIABLE ? a.reference : a.reference + kStringHandle;
    uCALLnew_set_number64(1, handle);
    uCALLnew_return();
}

void uBUILTIN_store_by_handle() {
    if (uCALLnew_arg_count() != 2) uCALLnew_too_few_arguments();
    const Handle h = handle_of(1);
    const int32_t type = uCALLnew_arg_type(2);
    if (!h.string) {
        if (uCALLnew_is_string_type(type)) wrong_type();
        uENGINE_set_cell(h.variable, uCALLnew_arg_number64(2));
        uCALLnew_return();
    }
    if (!uCALLnew_is_string_type(type)) wrong_type();
    const std::string value = uCALLnew_arg_text(2);
    // As an assignment: cut to the dimensioned length (error 38 when never dimensioned).
    uint8_t* data = uENGINE_string_var_data(h.variable);
    int32_t n = static_cast<int32_t>(value.size());
    if (n > uSST_var_dim(h.variable)) n = uSST_var_dim(h.variable);
    if (n > 0) std::memmove(data, value.data(), static_cast<size_t>(n));
    uSST_set_var_length(h.variable, n);
    uCALLnew_return();
}

void uBUILTIN_fetch_by_handle() {
    if (uCALLnew_arg_count() != 2) uCALLnew_too_few_arguments();
    const int32_t type = uCALLnew_arg_type(1);
    if (!numeric_variable(type) && !string_variable(type)) wrong_type();
    const Handle h = handle_of(2);
    if (h.string != string_variable(type)) wrong_type();
    if (!h.string) {
        uCALLnew_set_number64(1, uENGINE_cell(h.variable));
        uCALLnew_return();
    }
    const uint8_t* data = uENGINE_string_var_data(h.variable);
    const std::string value(reinterpret_cast<const char*>(data), static_cast<size_t>(uSST_var_length(h.variable)));
    uCALLnew_write_string(1, value.data(), static_cast<int32_t>(value.size()));
    uCALLnew_return();
}
