// svdata: the service value conversions. Numbers are read and printed without
// the process locale ("." always); sizes other than 0, 4, 6, 8 never reach here.
#include "svdata.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

int number_size(int numeric_size) { return numeric_size == 0 ? 4 : numeric_size; }

void store_be(char* dest, int room, int64_t v, int size) {
    for (int i = 0; i < size && i < room; ++i)
        dest[i] = static_cast<char>((static_cast<uint64_t>(v) >> (8 * (size - 1 - i))) & 0xFF);
}

int64_t load_be(const char* src, int avail, int size) {
    uint64_t v = 0;
    for (int i = 0; i < size; ++i) v = (v << 8) | (i < avail ? static_cast<unsigned char>(src[i]) : 0u);
    const int shift = 64 - 8 * size;
    return shift > 0 ? static_cast<int64_t>(v << shift) >> shift : static_cast<int64_t>(v);
}

// A decimal text with scale digits kept: digits after them are cut off, the
// value held to the field's range.
int64_t decimal_to_scaled(const char* t, int scale, int size) {
    while (*t == ' ' || *t == '\t') ++t;
    bool negative = false;
    if (*t == '-' || *t == '+') negative = *t++ == '-';
    const __int128 limit = (static_cast<__int128>(1) << (8 * size - 1)) - 1;
    __int128 v = 0;
    int after = -1;
    for (; *t; ++t) {
        if (*t == '.' && after < 0) {
            after = 0;
            continue;
        }
        if (*t < '0' || *t > '9') break;
        if (after >= 0 && after >= scale) continue;
        if (v <= limit) v = v * 10 + (*t - '0');
        if (after >= 0) ++after;
    }
    for (int k = after < 0 ? 0 : after; k < scale && v <= limit; ++k) v *= 10;
    if (v > limit) v = negative ? limit + 1 : limit;
    return static_cast<int64_t>(negative ? -v : v);
}

}  // namespace

int svdata_field_size(int type, int length, int numeric_size) {
    if (type == 1 || type == 5) return length > 0 ? length : 0;
    if (type >= 2 && type <= 4) return number_size(numeric_size);
    return 0;
}

int64_t svdata_text_to_number(const char* text, int scale, int numeric_size) {
    if (numeric_size != 0) return decimal_to_scaled(text, scale, numeric_size);
    if (scale <= 0) return static_cast<int32_t>(decimal_to_scaled(text, 0, 4));
    char* end = nullptr;
    double d = std::strtod(text, &end);   // the C locale's "." (the process locale is never changed)
    d *= std::pow(10.0, scale);
    d = d >= 0 ? std::trunc(d + 0.5) : std::trunc(d - 0.5);
    if (!(d >= -2147483648.0 && d <= 2147483647.0)) d = d < 0 ? -2147483648.0 : 2147483647.0;
    return static_cast<int32_t>(d);
}

std::string svdata_number_to_text(int64_t value, int scale, int numeric_size) {
    const bool negative = value < 0;
    const unsigned __int128 magnitude =
        negative ? static_cast<unsigned __int128>(-static_cast<__int128>(value)) : static_cast<unsigned __int128>(value);
    std::string digits;
    for (unsigned __int128 m = magnitude; m > 0; m /= 10) digits.insert(digits.begin(), static_cast<char>('0' + m % 10));
    if (digits.empty()) digits = "0";
    if (scale > 0) {
        if (static_cast<int>(digits.size()) < scale + 1) digits.insert(0, static_cast<size_t>(scale + 1) - digits.size(), '0');
        digits.insert(digits.size() - static_cast<size_t>(scale), ".");
        if (numeric_size == 0) {
            while (digits.back() == '0') digits.pop_back();
            if (digits.back() == '.') digits.pop_back();
        }
    }
    if (negative && digits != "0") digits.insert(0, "-");
    return digits;
}

int svdata_text_to_item(const SvdataCalls& calls, const char* text, char* dest, int room, int type, int length,
                        int scale, bool escaped, int numeric_size) {
    const int size = svdata_field_size(type, length, numeric_size);
    if (size == 0) return 0;
    if (type == 2 || type == 3 || type == 4) {
        store_be(dest, room, svdata_text_to_number(text, scale, numeric_size), size);
        return size;
    }
    const int n = size < room ? size : room;
    if (n > 0) std::memset(dest, 0, static_cast<size_t>(n));
    if (type == 1 || !escaped) {
        const size_t len = std::strlen(text);
        std::memcpy(dest, text, len < static_cast<size_t>(n) ? len : static_cast<size_t>(n));
    } else if (calls.str_to_bin && n > 0) {
        calls.str_to_bin(text, dest, n);
    }
    return size;
}

int svdata_item_to_text(const SvdataCalls& calls, const char* src, int avail, std::string& out, int type,
                        int length, int scale, bool escaped, int numeric_size) {
    const int size = svdata_field_size(type, length, numeric_size);
    if (size == 0) return 0;
    if (avail < 0) avail = 0;
    if (type == 2 || type == 3 || type == 4) {
        out += svdata_number_to_text(load_be(src, avail, size), scale, numeric_size);
        return size;
    }
    std::string field(static_cast<size_t>(size), '\0');
    std::memcpy(field.data(), src, static_cast<size_t>(avail < size ? avail : size));
    if (type == 1) {
        field.resize(std::strlen(field.c_str()));
        while (!field.empty() && field.back() == ' ') field.pop_back();
        out += field;
    } else if (escaped && calls.bin_to_str) {
        std::string text(2 * static_cast<size_t>(size) + 1, '\0');
        calls.bin_to_str(field.data(), size, text.data());
        out += text.c_str();
    } else {
        out += field;   // raw: the bytes as they are (a single parameter)
    }
    return size;
}

std::string svdata_list_to_record(const SvdataCalls& calls, const char* list, int list_length,
                                  const SvdataItem* const* items, int count, int numeric_size) {
    std::string record;
    int at = 0;
    for (int i = 0; i < count && at < list_length; ++i) {
        int type = 0, length = 0, scale = 0;
        const char* text = list + at;
        const void* nul = std::memchr(text, 0, static_cast<size_t>(list_length - at));
        const int text_length = nul ? static_cast<int>(static_cast<const char*>(nul) - text) : list_length - at;
        std::string value(text, static_cast<size_t>(text_length));
        at += text_length + 1;
        if (!calls.describe || !calls.describe(items[i], &type, &length, &scale)) continue;
        const int size = svdata_field_size(type, length, numeric_size);
        const size_t pos = record.size();
        record.resize(pos + static_cast<size_t>(size));
        svdata_text_to_item(calls, value.c_str(), record.data() + pos, size, type, length, scale, true, numeric_size);
    }
    return record;
}

std::string svdata_record_to_list(const SvdataCalls& calls, const char* record, int record_length,
                                  const SvdataItem* const* items, int count, int numeric_size) {
    std::string list;
    int at = 0;
    for (int i = 0; i < count; ++i) {
        int type = 0, length = 0, scale = 0;
        if (!calls.describe || !calls.describe(items[i], &type, &length, &scale)) continue;
        const int avail = at < record_length ? record_length - at : 0;
        at += svdata_item_to_text(calls, record + (at < record_length ? at : record_length), avail, list, type,
                                  length, scale, true, numeric_size);
        list.push_back('\0');
    }
    return list;
}
