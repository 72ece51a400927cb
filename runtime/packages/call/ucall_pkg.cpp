// ucall_pkg: registration, dispatcher and the four sub-functions of UCALL.
// Wrong argument counts are argument errors with message 9843, too small
// output variables 9849, a separator code above 4 9853, a selector outside
// 0-3 9838. UCALL 1 and 2 treat a separator number whose code is 0 as none,
// and UCALL 2 leaves out the blanks that pad a formatted code at its end
// (they are no separators); UCALL 3 works in 64 bits and gives status 37 when
// a scaling would leave the 32-bit range. Calls the argument interface.
#include "ucall_pkg.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basic_errors.h"
#include "ucallnew.h"
#include "ugenv_ov.h"

namespace {

const char* const kNames[] = {"UCALL"};

// Unit-of-measure texts by code character; the last for any other character.
constexpr char kUnitCodes[] = "123456789ABCDEFGHIJKLMNOP";
const char* const kUnits[] = {"EACH", "PAIR", "LB  ", "FOOT", "ROLL", "PINT", "QT  ", "GAL ", "ASST",
                              "CARD", "SHT ", "DRUM", "SET ", "BOX ", "PKG ", "CASE", "BAG ", "INCH",
                              "ML  ", "LITR", "GRAM", "KG  ", "MM  ", "METR", "CM  ", "UNK."};
static_assert(sizeof kUnits / sizeof kUnits[0] == 26);

constexpr char kSeparators[] = "- /.";   // codes 1 to 4
constexpr int kBareLength = 12;
constexpr int kFormattedLength = 16;
constexpr int64_t kScaleLimit = 1073741824;

[[noreturn]] void fail(int message) {
    uCALLnew_trace_message(message);
    uCALLnew_bad_function();
}

void need_arguments(int n) {
    if (uCALLnew_arg_count() != n) fail(ERR_9843_CALL_ARGUMENT_COUNT);
}

void need_room(int i, int room) {
    if (uCALLnew_arg_string_var(i) < room) fail(ERR_9849_CALL_ARGUMENT_TOO_SHORT);
}

void unit_of_measure() {
    need_arguments(3);
    const std::string code = uCALLnew_arg_text(2);
    need_room(3, 4);
    const char* hit = code.empty() || code[0] == '\0' ? nullptr : std::strchr(kUnitCodes, code[0]);
    uCALLnew_write_string(3, kUnits[hit ? hit - kUnitCodes : 25], 4);
}

void insert_separators() {
    need_arguments(7);
    // Each number is position * 10 + separator code, read in 64 bits: a
    // position beyond the code is left out, never taken from the low word.
    NumericValue numbers[4];
    for (int k = 0; k < 4; ++k) numbers[k] = uCALLnew_arg_number64(2 + k);
    // The bare code without its trailing NULs and blanks, its field refilled with blanks.
    std::string code = uCALLnew_arg_text(6);
    while (!code.empty() && (code.back() == '\0' || code.back() == ' ')) code.pop_back();
    if (code.size() > static_cast<size_t>(kBareLength)) code.resize(kBareLength);
    need_room(6, kBareLength);
    need_room(7, kFormattedLength);
    std::string out;
    size_t copied = 0;
    for (NumericValue n : numbers) {
        if (n == 0) continue;
        const NumericValue separator = n % 10;
        if (separator < 0 || separator > 4) fail(ERR_9853_CALL_BAD_CODE);
        if (separator == 0) continue;
        const NumericValue position = n / 10;
        if (position < static_cast<NumericValue>(copied) || position > static_cast<NumericValue>(code.size())) continue;
        out.append(code, copied, static_cast<size_t>(position) - copied);
        copied = static_cast<size_t>(position);
        out += kSeparators[separator - 1];
    }
    out.append(code, copied, std::string::npos);
    out.resize(kFormattedLength, ' ');
    std::string bare = code;
    bare.resize(kBareLength, ' ');
    uCALLnew_write_string(6, bare.data(), kBareLength);
    uCALLnew_write_string(7, out.data(), kFormattedLength);
}

void remove_separators() {
    need_arguments(7);
    need_room(6, kBareLength);
    std::string formatted = uCALLnew_arg_text(7);
    while (!formatted.empty() && (formatted.back() == ' ' || formatted.back() == '\0')) formatted.pop_back();
    std::string out;
    int32_t numbers[4] = {0, 0, 0, 0};
    int seen = 0;
    for (char c : formatted) {
        const char* s = c ? std::strchr(kSeparators, c) : nullptr;
        if (s && seen < 4) {
            numbers[seen++] = static_cast<int32_t>(out.size()) * 10 + static_cast<int32_t>(s - kSeparators) + 1;
            continue;
        }
        if (out.size() < static_cast<size_t>(kBareLength)) out += c;
    }
    out.resize(kBareLength, ' ');
    uCALLnew_write_string(6, out.data(), kBareLength);
    for (int k = 0; k < 4; ++k) uCALLnew_set_number(2 + k, numbers[k]);
}

void decimal_text() {
    need_arguments(5);
    const std::string raw = uCALLnew_arg_text(2);
    std::string text = raw.c_str();   // up to a NUL
    if (raw.size() >= 20 && text.size() >= 20) uCALLnew_bad_function();
    if (text.size() > 19) text.resize(19);
    // Places beyond 32 bits are as many as any: never the low word.
    const int32_t places = uCALLnew_arg_held32(3);
    int32_t status = 0;
    int32_t after_point = 0;
    const size_t point = text.find('.');
    if (point != std::string::npos) {
        after_point = static_cast<int32_t>(text.size() - point - 1);
        text.erase(point, 1);
    }
    int64_t value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX || value < INT32_MIN) status = ERR_37_BAD_CALL;
    if (places < after_point) {
        status = 1;
    } else {
        // Once refused (or zero) the value stays as it is: the loop ends there.
        for (int32_t k = after_point; k < places && status != ERR_37_BAD_CALL && value != 0; ++k) {
            if (value > kScaleLimit || value > INT32_MAX / 10 || value < INT32_MIN / 10) {
                status = ERR_37_BAD_CALL;
                continue;
            }
            value *= 10;
        }
    }
    uCALLnew_set_number(4, status);
    uCALLnew_set_number64(5, value);
}

}  // namespace

void ucall_pkg_register() {
    const char* v = uGENV_ov_getenv("BBUCALL");
    if (v && (v[0] == 'N' || v[0] == 'n')) return;
    if (uCALLnew_register_package("UCALL", ucall_pkg_dispatch, 1, kNames) != 0)
        uCALLnew_init_failure("\nError in initialisation of UCALL package. Inform Tech. Support\n");
}

void ucall_pkg_dispatch() {
    // A selector beyond 32 bits is outside 0-3, never its low word.
    const NumericValue selector = uCALLnew_arg_number64(1);
    switch (selector < 0 || selector > 3 ? -1 : static_cast<int>(selector)) {
    case 0: unit_of_measure(); break;
    case 1: insert_separators(); break;
    case 2: remove_separators(); break;
    case 3: decimal_text(); break;
    default: fail(ERR_9838_UCALL_SELECTOR);
    }
    uCALLnew_return();
}
