// Small text helpers shared by the runtime's modules.
#pragma once
#include <string>

// The text without its leading and trailing blanks.
inline std::string trim_blanks(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}
