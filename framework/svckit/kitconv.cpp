// The kit's conversions. Parsing and printing of numbers use from_chars and
// to_chars, which know no locale.
#include "kitconv.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "svclink.h"

int kit_c_type(int type, int length, int scale) {
    switch (type) {
        case 4: return 1;
        case 2:
        case 3: return length > 9 || scale > 0 ? 4 : length < 5 ? 2 : 3;
        case 1:
        case 5: return 5;
        default: return -1;
    }
}

bool kit_utf8_to_utf16(const std::string& in, std::u16string& out) {
    out.clear();
    for (size_t i = 0; i < in.size();) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        uint32_t cp;
        int n;
        if (c < 0x80) cp = c, n = 1;
        else if ((c >> 5) == 6) cp = c & 0x1f, n = 2;
        else if ((c >> 4) == 14) cp = c & 0x0f, n = 3;
        else if ((c >> 3) == 30) cp = c & 0x07, n = 4;
        else return false;
        if (i + static_cast<size_t>(n) > in.size()) return false;
        for (int k = 1; k < n; ++k) {
            const unsigned char d = static_cast<unsigned char>(in[i + static_cast<size_t>(k)]);
            if ((d >> 6) != 2) return false;
            cp = cp << 6 | (d & 0x3f);
        }
        i += static_cast<size_t>(n);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xd800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return true;
}

bool kit_utf16_to_utf8(const std::u16string& in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        uint32_t cp = in[i];
        if (cp >= 0xd800 && cp < 0xdc00) {
            if (i + 1 >= in.size() || in[i + 1] < 0xdc00 || in[i + 1] >= 0xe000) return false;
            cp = 0x10000 + ((cp - 0xd800) << 10) + (in[++i] - 0xdc00);
        } else if (cp >= 0xdc00 && cp < 0xe000) {
            return false;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        } else {
            out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        }
    }
    return true;
}

int kit_text_to_binary(const std::string& text, int type, int length, int scale, bool padded, void* out) {
    const size_t L = static_cast<size_t>(length > 0 ? length : 0);
    switch (type) {
        case 1: {
            char* o = static_cast<char*>(out);
            if (padded) {
                std::memset(o, ' ', L);
                std::memcpy(o, text.data(), text.size() < L ? text.size() : L);
            } else {
                const size_t n = text.size() < L ? text.size() : L;
                std::memcpy(o, text.data(), n);
                o[n] = '\0';
            }
            return 0;
        }
        case 2:
        case 3: {
            const char* b = text.data();
            const char* e = b + text.size();
            while (b < e && *b == ' ') ++b;
            if (b < e && *b == '+') ++b;
            const int c = kit_c_type(type, length, scale);
            if (c == 4) {
                double v = 0;
                std::from_chars(b, e, v);
                std::memcpy(out, &v, sizeof v);
            } else {
                long long v = 0;
                std::from_chars(b, e, v);
                if (c == 2) {
                    const int16_t s = static_cast<int16_t>(v);
                    std::memcpy(out, &s, sizeof s);
                } else {
                    const int32_t s = static_cast<int32_t>(v);
                    std::memcpy(out, &s, sizeof s);
                }
            }
            return 0;
        }
        case 4:
            *static_cast<unsigned char*>(out) = text.empty() || text[0] != '0' ? 1 : 0;
            return 0;
        case 5:
            StrToBin(text.c_str(), static_cast<char*>(out), length);
            return 0;
        case 6: {
            std::u16string w;
            if (!kit_utf8_to_utf16(text, w)) return -1;
            if (w.size() > L) w.resize(L);
            std::memcpy(out, w.data(), w.size() * sizeof(char16_t));
            if (w.size() < L) static_cast<char16_t*>(out)[w.size()] = 0;
            return 0;
        }
        default: return -1;
    }
}

int kit_binary_to_text(const void* value, int type, int length, int scale, bool padded, std::string& text) {
    const size_t L = static_cast<size_t>(length > 0 ? length : 0);
    switch (type) {
        case 1: {
            const char* v = static_cast<const char*>(value);
            if (padded) {
                size_t n = L;
                while (n > 0 && v[n - 1] == ' ') --n;
                text.assign(v, n);
            } else {
                const void* nul = std::memchr(v, '\0', L + 1);
                text.assign(v, nul ? static_cast<size_t>(static_cast<const char*>(nul) - v) : L);
            }
            return text.size() > L ? -3 : 0;
        }
        case 2:
        case 3: {
            char buf[64];
            const int c = kit_c_type(type, length, scale);
            std::to_chars_result r;
            if (c == 4) {
                double v;
                std::memcpy(&v, value, sizeof v);
                r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, scale > 0 ? scale : 0);
            } else if (c == 2) {
                int16_t v;
                std::memcpy(&v, value, sizeof v);
                r = std::to_chars(buf, buf + sizeof buf, static_cast<int>(v));
            } else {
                int32_t v;
                std::memcpy(&v, value, sizeof v);
                r = std::to_chars(buf, buf + sizeof buf, v);
            }
            if (r.ec != std::errc()) return -3;
            text.assign(buf, r.ptr);
            return text.size() > L + 2 ? -3 : 0;
        }
        case 4:
            text = *static_cast<const unsigned char*>(value) ? "1" : "0";
            return 0;
        case 6: {
            const char16_t* w = static_cast<const char16_t*>(value);
            size_t n = 0;
            while (n < L && w[n] != 0) ++n;
            return kit_utf16_to_utf8(std::u16string(w, n), text) ? 0 : -1;
        }
        default: return -1;
    }
}
