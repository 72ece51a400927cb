// The B32 value and option name tables and their lookups both ways.
#include "ub32names.h"

#include <strings.h>

namespace {

struct Name {
    const char* text;
    int number;
};
constexpr Name kGetNames[] = {{"NL1", 1},      {"NL2", 2},    {"DATE_IN", 3},   {"DATE_OUT", 4},   {"DATE_EDIT", 5},
                              {"U_USR1", 8},   {"U_USR2", 9}, {"LINE_LEN", 10}, {"CEO_IKEY", 12}};
constexpr Name kSetNames[] = {{"ACCOUNT", 6}, {"LINE_LEN", 10},    {"U_SCD", 7},    {"U_USR1", 8},
                              {"U_USR2", 9},  {"TERMINAL_ID", 11}, {"CEO_IKEY", 12}};
constexpr Name kOptionNames[] = {
    {"DOUBLE", 2}, {"SCREEN_RECORD", 18}, {"VERBOSE", 24}, {"OVERWRITE", 13}, {"SEQUENCE", 19}};

template <size_t N>
int number_of(const Name (&table)[N], const char* word) {
    for (const Name& n : table)
        if (strcasecmp(n.text, word) == 0) return n.number;
    return 0;
}

template <size_t N>
const char* name_of(const Name (&table)[N], int number) {
    for (const Name& n : table)
        if (n.number == number) return n.text;
    return nullptr;
}

}  // namespace

int uB32names_value(const char* word, bool set) {
    const int n = number_of(kGetNames, word);
    return n != 0 || !set ? n : number_of(kSetNames, word);
}

int uB32names_option(const char* word) { return number_of(kOptionNames, word); }

const char* uB32names_value_name(int number) {
    const char* n = name_of(kGetNames, number);
    return n ? n : name_of(kSetNames, number);
}

const char* uB32names_option_name(int number) { return name_of(kOptionNames, number); }
