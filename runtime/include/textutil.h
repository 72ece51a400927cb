// Small text helpers shared by the runtime's modules: blanks trimmed, letters
// upper-cased and texts compared without regard to the case of their letters
// (byte by byte, the C locale's letters). The C library only.
#pragma once
#include <cctype>
#include <string>
#include <string_view>

// The text without its leading and trailing blanks.
inline std::string trim_blanks(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// The text with its letters in upper case.
inline std::string upper_case(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The two bytes are the same but for the case of a letter.
inline bool same_letter_ignoring_case(char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

// The texts are as long and the same but for the case of their letters.
inline bool same_text_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!same_letter_ignoring_case(a[i], b[i])) return false;
    return true;
}

// The text begins with the prefix but for the case of their letters.
inline bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && same_text_ignoring_case(text.substr(0, prefix.size()), prefix);
}
