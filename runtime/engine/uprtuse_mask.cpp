// PRINT USING mask preparation: upper case outside quotes, repeat counts
// written out (literals, fields, parenthesised groups), the BBGROUP text put in
// for G. Part of uPRTUSE; offers uPRTUSE_prepare_mask and the one-count
// expansion used by the dynamic count. Calls the error raise only.
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "basic_errors.h"
#include "kelm_control.h"
#include "uprtuse.h"

namespace {

constexpr size_t kMaskLimit = 1024;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool one_of(char c, const char* set) { return c != 0 && std::string_view(set).find(c) != std::string_view::npos; }

// The end of the quoted literal that opens at i (one past its closing quote),
// or npos when it has none.
size_t literal_end(const std::string& m, size_t i) {
    const size_t q = m.find('\'', i + 1);
    return q == std::string::npos ? q : q + 1;
}

// One past the ")" that matches the "(" at i (quotes respected), or npos.
size_t group_end(const std::string& m, size_t i) {
    int depth = 0;
    for (size_t j = i; j < m.size(); ++j) {
        if (m[j] == '\'') {
            j = literal_end(m, j);
            if (j == std::string::npos) return j;
            --j;
            continue;
        }
        if (m[j] == '(') ++depth;
        if (m[j] == ')' && --depth == 0) return j + 1;
    }
    return std::string::npos;
}

// One past a field and the width that follows it: the letter, its digits and,
// for the numeric fields, "." and the decimals. O takes the field behind it.
size_t field_end(const std::string& m, size_t i, bool group) {
    const char letter = m[i];
    size_t j = i + 1;
    if (letter == 'O') {
        if (j < m.size() && (one_of(m[j], "ADEFKMNRS") || (group && m[j] == 'G'))) return field_end(m, j, group);
        return j;
    }
    if (letter == 'G') return j;
    while (j < m.size() && is_digit(m[j])) ++j;
    if (one_of(letter, "DEFMN") && j < m.size() && m[j] == '.') {
        ++j;
        while (j < m.size() && is_digit(m[j])) ++j;
    }
    return j;
}

// The copies of unit k times in place of [from, to); error 60 past the limit.
void write_copies(std::string& m, size_t from, size_t to, const std::string& unit, uint64_t k) {
    const size_t rest = m.size() - (to - from);
    if (!unit.empty() && k > (kMaskLimit - (rest < kMaskLimit ? rest : kMaskLimit)) / unit.size())
        uEXCEP_raise_error(ERR_60_TEXT_TOO_LONG);
    std::string copies;
    for (uint64_t n = 0; n < k; ++n) copies += unit;
    if (rest + copies.size() > kMaskLimit) uEXCEP_raise_error(ERR_60_TEXT_TOO_LONG);
    m.replace(from, to - from, copies);
}

// The repeat count may stand at i: not directly behind a field letter, a
// digit, "." or "_".
bool count_may_start(const std::string& m, size_t i) {
    if (i == 0) return true;
    const char prev = m[i - 1];
    return !(one_of(prev, "ADEFKLMNRST") || is_digit(prev) || prev == '.' || prev == '_');
}

// The text with lower case raised outside quotes, cut at a NUL outside quotes.
std::string raise_case(const uint8_t* data, int32_t length) {
    std::string m;
    bool quoted = false;
    for (int32_t i = 0; i < length; ++i) {
        char c = static_cast<char>(data[i]);
        if (c == '\'') quoted = !quoted;
        if (!quoted) {
            if (c == 0) break;
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        m += c;
    }
    return m;
}

// Every G outside quotes becomes the group text; behind an O, an O goes
// before every D, E and F of that text.
std::string put_in_groups(const std::string& m, const std::string& group) {
    std::string out;
    bool quoted = false;
    for (size_t i = 0; i < m.size(); ++i) {
        const char c = m[i];
        if (c == '\'') quoted = !quoted;
        if (quoted || c != 'G') {
            out += c;
        } else if (i > 0 && m[i - 1] == 'O') {
            bool inner_quoted = false;
            for (char g : group) {
                if (g == '\'') inner_quoted = !inner_quoted;
                if (!inner_quoted && one_of(g, "DEF")) out += 'O';
                out += g;
            }
        } else {
            out += group;
        }
        if (out.size() > kMaskLimit) uEXCEP_raise_error(ERR_60_TEXT_TOO_LONG);
    }
    return out;
}

}  // namespace

bool uPRTUSE_expand_count_at(std::string& m, size_t at, bool group) {
    size_t j = at;
    uint64_t k = 0;
    bool digits = false;
    while (j < m.size() && (is_digit(m[j]) || m[j] == ' ' || m[j] == ',')) {
        if (is_digit(m[j])) {
            digits = true;
            k = k > (UINT64_MAX - 9) / 10 ? UINT64_MAX : k * 10 + static_cast<uint64_t>(m[j] - '0');
        }
        ++j;
    }
    if (!digits || j >= m.size()) return false;
    const char c = m[j];
    size_t end;
    std::string unit;
    if (c == '\'') {
        end = literal_end(m, j);
        if (end == std::string::npos) return false;
        unit = m.substr(j, end - j);
    } else if (one_of(c, "ADEFKMNORS") || (group && c == 'G')) {
        end = field_end(m, j, group);
        unit = m.substr(j, end - j);
    } else if (c == '(') {
        end = group_end(m, j);
        if (end == std::string::npos) return false;
        unit = m.substr(j + 1, end - j - 2) + ",";
    } else {
        return false;
    }
    write_copies(m, at, end, unit, k);
    return true;
}

std::string uPRTUSE_prepare_mask(const uint8_t* mask, int32_t length, const std::string& group_text) {
    std::string m = raise_case(mask, length);
    if (m.size() > kMaskLimit - 1) uEXCEP_raise_error(ERR_60_TEXT_TOO_LONG);
    const bool group = !group_text.empty();
    // One count at a time, from the start again, until none is left to write out.
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i < m.size() && !changed;) {
            if (m[i] == '\'') {
                const size_t e = literal_end(m, i);
                if (e == std::string::npos) break;
                i = e;
                continue;
            }
            if (!is_digit(m[i])) {
                ++i;
                continue;
            }
            if (count_may_start(m, i) && uPRTUSE_expand_count_at(m, i, group)) {
                changed = true;
                break;
            }
            while (i < m.size() && is_digit(m[i])) ++i;
        }
    }
    if (group) {
        const std::string g = raise_case(reinterpret_cast<const uint8_t*>(group_text.data()),
                                         static_cast<int32_t>(group_text.size()));
        m = put_in_groups(m, g);
    }
    return m;
}
