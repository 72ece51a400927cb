// Test support: the value of a program variable by name, as a test checks it
// after running a program (-999999 for a numeric name the program does not
// have, "<undimensioned>" for a string variable without storage).
#pragma once
#include <string>

#include "numeric.h"
#include "uengine.h"
#include "unst.h"
#include "usst.h"
#include "ustr.h"

inline NumericValue numeric_variable(const char* name) {
    int i = uNST_find(name);
    return i < 0 ? -999999 : uENGINE_cell(i);
}

inline std::string string_variable(const char* name) {
    int i = uSST_find_var(name);
    if (i < 0 || uSST_var_offset(i) == 0) return "<undimensioned>";
    return std::string(reinterpret_cast<const char*>(uSTR_address(uSST_var_offset(i))),
                       static_cast<size_t>(uSST_var_length(i)));
}
