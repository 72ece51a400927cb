// The service kit's conversions between the framework's text forms and the
// binary C forms of callers without pointers, by declared type, length and
// scale. Numbers are read and written with "." whatever the locale.
#pragma once

#include <string>

// The C form of an item: 1 one byte, 2 int16, 3 int32, 4 double, 5 text or
// bytes, -1 other types.
int kit_c_type(int type, int length, int scale);
// Text → binary into out (room for the C form; texts and wide texts at most
// the declared length). padded: text fields are blank-filled, no NUL.
// 0, or -3 when the value does not fit.
int kit_text_to_binary(const std::string& text, int type, int length, int scale, bool padded, void* out);
// Binary → text; 0, or -3 when it does not fit length + 1 bytes (texts) or a
// conversion fails (-1).
int kit_binary_to_text(const void* value, int type, int length, int scale, bool padded, std::string& text);
// UTF-8 ↔ UTF-16; false on a malformed sequence.
bool kit_utf8_to_utf16(const std::string& in, std::u16string& out);
bool kit_utf16_to_utf8(const std::u16string& in, std::string& out);
