// The named-window table (WindowNameTable): the windows a program names, for
// every back end (character windows, the graphical client, service mode).
// 120 entries of an upper-cased, NUL-padded 10-byte name, a window id (-1:
// free) and the creation flags; a high-water count bounds the search.
#pragma once
#include <cstdint>
#include <string>

constexpr int WINNAMES_ENTRIES = 120;
constexpr int WINNAMES_NAME_BYTES = 10;

// The table's form of a name: the first 10 characters, upper-cased.
std::string winnames_key(const std::string& name);
// Entry index of a name among the entries in use, or -1.
int winnames_find(const std::string& name);
// The id of a name ("$BASE": the base window id), or -1.
int winnames_id_of(const std::string& name);
// Entry index holding an id, or -1.
int winnames_slot_of_id(int32_t id);
// The entry a new window takes: the first free one below the count, else the
// next one (the count grows); -1 when all 120 are used. Nothing is entered yet.
int winnames_take();
void winnames_enter(int index, const std::string& name, int32_t id, int32_t flags);
void winnames_free(int index);
int32_t winnames_id(int index);      // -1 for a free entry or a bad index
int32_t winnames_flags(int index);
std::string winnames_name(int index);   // the stored name without its padding
int winnames_count();                // high-water count: the search range
int winnames_in_use();
void winnames_reset();               // every entry free, count 0
void winnames_set_base_id(int32_t id);
int32_t winnames_base_id();
