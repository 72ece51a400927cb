// Explicit loads and stores of 16-, 32- and 64-bit integers in big- and
// little-endian byte order. Every stored or shared format (save files, keyed
// and direct files, shared tables, p-code operands) goes through these; never
// copy a struct or a native integer to such bytes.
#pragma once
#include <cstdint>

// Big-endian (most significant byte first).
inline constexpr uint16_t load_be16(const uint8_t* p) {
    return static_cast<uint16_t>((uint16_t{p[0]} << 8) | p[1]);
}
inline constexpr uint32_t load_be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline constexpr uint64_t load_be64(const uint8_t* p) {
    return (uint64_t{load_be32(p)} << 32) | load_be32(p + 4);
}
inline constexpr void store_be16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline constexpr void store_be32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
inline constexpr void store_be64(uint8_t* p, uint64_t v) {
    store_be32(p, static_cast<uint32_t>(v >> 32));
    store_be32(p + 4, static_cast<uint32_t>(v));
}

// Little-endian (least significant byte first).
inline constexpr uint16_t load_le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (uint16_t{p[1]} << 8));
}
inline constexpr uint32_t load_le32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline constexpr uint64_t load_le64(const uint8_t* p) {
    return uint64_t{load_le32(p)} | (uint64_t{load_le32(p + 4)} << 32);
}
inline constexpr void store_le16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline constexpr void store_le32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline constexpr void store_le64(uint8_t* p, uint64_t v) {
    store_le32(p, static_cast<uint32_t>(v));
    store_le32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Signed views of the same forms (two's complement, no undefined behaviour).
inline constexpr int16_t load_be16s(const uint8_t* p) { return static_cast<int16_t>(load_be16(p)); }
inline constexpr int32_t load_be32s(const uint8_t* p) { return static_cast<int32_t>(load_be32(p)); }
inline constexpr int64_t load_be64s(const uint8_t* p) { return static_cast<int64_t>(load_be64(p)); }
inline constexpr int16_t load_le16s(const uint8_t* p) { return static_cast<int16_t>(load_le16(p)); }
inline constexpr int32_t load_le32s(const uint8_t* p) { return static_cast<int32_t>(load_le32(p)); }
inline constexpr int64_t load_le64s(const uint8_t* p) { return static_cast<int64_t>(load_le64(p)); }
