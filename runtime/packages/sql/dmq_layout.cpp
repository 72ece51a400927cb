// The DMQ package's texts (dmq.h): layout texts parsed into field descriptors,
// and the compatibility numbering of "?" markers by a small lexer that knows
// quoted texts, quoted names and comments. Calls the converters' field form.
#include <cctype>
#include <string>
#include <vector>

#include "dmq.h"
#include "odbcconv.h"

namespace {

bool separator(char c) { return c == ' ' || c == ','; }

// Reads a decimal number at text[i]: false when there is none or it exceeds limit.
bool read_number(const std::string& text, size_t& i, unsigned limit, unsigned& value) {
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        value = value * 10 + static_cast<unsigned>(text[i++] - '0');
        if (value > limit) return false;
    }
    return true;
}

}  // namespace

bool DMQ_parse_layout(const std::string& text, bool compat, bool blank_fill, std::vector<unsigned char>& layout,
                      int& fields, int& record_length) {
    layout.clear();
    fields = 0;
    record_length = 0;
    unsigned char fill = blank_fill ? ' ' : 0;
    const char fixed = compat ? 'C' : 'A';
    const char variable = compat ? 'A' : 'V';
    bool dangling = false;   // a separator or fill setting after the last field
    size_t i = 0;
    while (i < text.size()) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        if (separator(c)) {
            dangling = true;
            ++i;
            continue;
        }
        ++i;
        if (c == 'P') {
            if (i >= text.size()) return false;
            fill = static_cast<unsigned char>(text[i++]);
            dangling = true;
            continue;
        }
        OdbcField f;
        f.fill = fill;
        unsigned length = 0, decimals = 0;
        if (c == fixed || c == variable) {
            if (!read_number(text, i, 0xFFFF, length)) return false;
            f.kind = c == fixed ? ODBC_KIND_FIXED_TEXT : ODBC_KIND_VARIABLE_TEXT;
        } else if (c == 'N' || c == 'S') {
            if (!read_number(text, i, 8, length) || length == 0) return false;
            if (i < text.size() && text[i] == '.') {
                ++i;
                if (!read_number(text, i, ODBC_DECIMALS_MAX, decimals)) return false;
            }
            f.kind = c == 'N' ? ODBC_KIND_UNSIGNED : ODBC_KIND_SIGNED;
        } else if (c == 'D' || c == 'J') {
            length = 4;
            f.kind = c == 'D' ? ODBC_KIND_DATE : ODBC_KIND_JDATE;
        } else if (c == 'Y' || c == 'X') {
            length = 8;
            f.kind = c == 'Y' ? ODBC_KIND_DATE_TIME : ODBC_KIND_XTIME;
        } else if (c == 'B') {
            length = 1;
            f.kind = ODBC_KIND_BOOLEAN;
        } else {
            return false;
        }
        // A field is followed by a separator or the end.
        if (i < text.size() && !separator(text[i])) return false;
        f.length = static_cast<uint16_t>(length);
        f.decimals = static_cast<uint8_t>(decimals);
        layout.resize(layout.size() + KELM_ODBC_DESCRIPTOR_SIZE);
        odbc_put_field(layout.data(), fields, f);
        ++fields;
        record_length += static_cast<int>(length);
        dangling = false;
    }
    return !dangling;
}

std::string DMQ_number_markers(const std::string& s) {
    std::string out;
    out.reserve(s.size() + 16);
    int marker = 0;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\'' || c == '"') {
            // A quoted text or name, a doubled quote inside it kept.
            const size_t end = s.find(c, i + 1);
            const size_t stop = end == std::string::npos ? s.size() : end + 1;
            out.append(s, i, stop - i);
            i = stop;
        } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            const size_t end = s.find('\n', i);
            const size_t stop = end == std::string::npos ? s.size() : end;
            out.append(s, i, stop - i);
            i = stop;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            const size_t end = s.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? s.size() : end + 2;
            out.append(s, i, stop - i);
            i = stop;
        } else if (c == '?') {
            out += ':' + std::to_string(++marker);
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}
