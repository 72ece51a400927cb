// Files and bytes of the whole-program tests and the stand-in peers: a file's
// bytes read and written whole, big-endian numbers turned into bytes and read
// back, and bytes as the packed hexadecimal text the client protocols carry.
// Built on the C++ library and common/bytes.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace e2e {

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::string& path);
// Makes the file hold exactly these bytes.
void write_file(const std::string& path, const std::string& bytes);

// v as n big-endian bytes (its low n bytes).
std::string be_bytes(uint64_t v, int n);
// The n-byte big-endian number at byte `at` of s (n from 1 to 8, inside s).
uint64_t be_at(const std::string& s, size_t at, int n);

// Bytes as upper-case hex pairs with nothing between them.
std::string hex_packed(const std::string& bytes);
// The value of a hexadecimal digit (either case), -1 for any other character.
int hex_digit_value(char c);

}  // namespace e2e
