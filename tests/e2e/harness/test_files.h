// Files and bytes of the whole-program tests: a file's bytes read and written
// whole, and big-endian numbers turned into bytes and read back from them.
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

}  // namespace e2e
