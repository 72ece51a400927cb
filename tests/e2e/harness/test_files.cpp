// The files and bytes of the whole-program tests and the peers (test_files.h).
#include "test_files.h"

#include <fstream>
#include <iterator>

#include "bytes.h"

namespace e2e {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string be_bytes(uint64_t v, int n) {
    std::string s(static_cast<size_t>(n), '\0');
    store_be_n(reinterpret_cast<uint8_t*>(s.data()), n, v);
    return s;
}

uint64_t be_at(const std::string& s, size_t at, int n) {
    return load_be_n(reinterpret_cast<const uint8_t*>(s.data()) + at, n);
}

std::string hex_packed(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace e2e
