// uCRM: radix-40 text packing, three characters in one big-endian 16-bit
// group, over an alphabet of four special characters, the digits and the
// capital letters. Owns the current special characters. Calls nothing.
#pragma once
#include <cstdint>

// Packs n characters into at most room bytes; returns the bytes written.
int32_t uCRM_pack_text(uint8_t* dst, int32_t room, const uint8_t* src, int32_t n);
// Unpacks n bytes into at most room characters; returns the characters
// written. dst may overlap src.
int32_t uCRM_unpack_text(uint8_t* dst, int32_t room, const uint8_t* src, int32_t n);

// The inner loops: `count` characters (a multiple of 3 except at the end) to
// `bytes` bytes, and back. Missing characters count as symbol 0.
void uCRM_pack_groups(uint8_t* dst, int32_t bytes, const uint8_t* src, int32_t count);
void uCRM_unpack_groups(uint8_t* dst, int32_t count, const uint8_t* src, int32_t bytes);

// The alphabet mapping: symbol 0-39 of a character (0 for any character
// outside the alphabet), and the character of a symbol.
int uCRM_symbol_of(uint8_t c);
uint8_t uCRM_char_of(int symbol);

// Set, or copy out, the first min(n, 4) special characters.
void uCRM_set_specials(const uint8_t* text, int32_t n);
void uCRM_get_specials(uint8_t* buf, int32_t n);
// Resets the specials by dialect: " ,-." standard, " /,." Sorvex.
void uCRM_default_specials(bool sorvex = false);
