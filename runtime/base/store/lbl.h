// Statement labels: the LabelNameList that maps label ids to names, kept in the
// LABELS table of the memory pool. Line references hold the negated label id.
#pragma once
#include <cstdint>
#include <functional>

constexpr int LBL_FIRST_ID = 2;
constexpr int LBL_MAX_NAME = 64;

// The list's place in the pool: the LABELS table. The list keeps offsets from the
// table start, so a move of the table needs no fix-up of its contents.
struct LabelNameList {
    int64_t capacity = 0;   // bytes
    int64_t end = -1;       // offset of the end marker from the table start, -1 no list
};

void lbl_set_capacity(int64_t bytes);
int64_t lbl_capacity();
void lbl_init();        // end marker at the table start, next id 2
void lbl_clear();
// The table has moved or changed size (called by the pool's publication).
void lbl_relocate();
uint8_t* lbl_buffer();
int64_t lbl_used_size();
void lbl_set_used_size(int64_t bytes);

int lbl_define(const char* name);               // lbl_add(name, -1)
int lbl_add(const char* name, int id);          // id, -1 no room, -2 empty name, -3 no storage
const char* lbl_name(int id);                   // nullptr when none (valid until the next change)
int lbl_delete(int id);                         // 0 deleted, 1 no such label
int lbl_find(const char* name);                 // id or -1
void lbl_compact();
int lbl_next_id();
int lbl_count();                                 // live labels

// Save-file section: {id, size, size bytes} ... -1, big-endian 32-bit numbers.
// The writer returns false on a short write (the save code raises 9140).
bool lbl_save(const std::function<bool(const uint8_t*, size_t)>& write);
// The reader returns false at a short read; the records are checked before use.
// 0 loaded; 14 a record that cannot be added or is malformed.
int lbl_load(const std::function<bool(uint8_t*, size_t)>& read);
