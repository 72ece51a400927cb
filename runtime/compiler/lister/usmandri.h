// The lister's FIND and plain range printing, and the set of characters that
// string literals always list as escapes (BBSLITLIST).
#pragma once
#include <cstdint>
#include <string>

// A comma-separated list of decimal codes 0..126.
void uSMANdri_set_escaped_characters(const char* list);
bool uSMANdri_is_escaped(int ch);
// FIND: the index of the next (direction >= 0) or previous line whose text holds
// `text`, made the current line; -1 at the end (current line unchanged).
int32_t uSMANdri_find(int32_t from_index, int direction, const std::string& text);
int uSMANdri_contains(const std::string& text, const std::string& pattern);
void uSMANdri_list_from(int32_t from_index, int32_t to_index);
