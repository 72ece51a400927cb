// The program line store: the line table (LineTableEntry, in the LINES table of
// the memory pool) with its running order, the sorted part, insertion and
// replacement, find and walk, the sequence check and the texts of line numbers.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

// In-memory form of a line-table entry (16 bytes in the LINES table).
struct LineTableEntry {
    uint16_t number;    // low 16 bits of the line number, label id, or 0
    uint16_t flags;
    int32_t code;       // offset of the packed code in CODE, -1 none
    int32_t next;       // next entry in running order, 0 ends
    uint32_t ordinal;   // position among numbered lines (statement counting)
};
static_assert(sizeof(LineTableEntry) == 16);

enum LineFlags : uint16_t {
    LINE_REFERENCED = 0x0001,
    LINE_MARK = 0x0002,
    LINE_UNNUMBERED = 0x0004,
    LINE_LABEL = 0x0008,
    LINE_BIT16 = 0x0010,
    LINE_TO_DELETE = 0x0020,
    LINE_REACHABLE = 0x0040,
    LINE_FREE = 0x0080,
};

constexpr int LINE_ENTRY_BYTES = 16;
constexpr int32_t LINE_MAX_NUMBER = 131071;
constexpr int32_t LINE_MAX_ENTRIES = 65535;
constexpr int32_t LINE_REF_FIRST = 0;          // "from the first line"
constexpr int32_t LINE_REF_LAST = -0xffff;     // "to the last line"

// Reading.
int32_t uLSIMPLE_entry_count();
int32_t uLSIMPLE_last_index();
void uLSIMPLE_set_entry_count(int32_t count);
int32_t uLSIMPLE_current_line();
void uLSIMPLE_set_current_line(int32_t index);
// The current index and the entry count in place, for the engine's line steps
// (the same words as the two pairs of calls above; valid for the process's life).
int32_t* uLSIMPLE_current_line_slot();
const int32_t* uLSIMPLE_entry_count_slot();
int32_t uLSIMPLE_line_number(int32_t index);
int32_t uLSIMPLE_line_code(int32_t index);
int32_t uLSIMPLE_next_line(int32_t index);
int32_t uLSIMPLE_next_link(int32_t index);
int32_t uLSIMPLE_prev_line(int32_t index);
int32_t uLSIMPLE_prev_line_or_head(int32_t index);
int32_t uLSIMPLE_first_line();
// The live line (an entry with code) at index, else the next one after it along
// the running order; index <= 0 asks for the first. -1 when there is none.
int32_t uLSIMPLE_live_line_at_or_after(int32_t index);
int32_t uLSIMPLE_last_line();
int32_t uLSIMPLE_find_line(int32_t number);
int32_t uLSIMPLE_find_line_at_or_after(int32_t number);
// The entry before which a number would go (entries without code included); its
// predecessor into *prev. -1 when it would go at the end.
int32_t uLSIMPLE_find_insert_point(int32_t number, int32_t* prev);
// The entry of the number along the links, or the nearest numbered line before it.
int32_t uLSIMPLE_find_line_or_before(int32_t number);
int32_t uLSIMPLE_line_ordinal(int32_t index);
int32_t uLSIMPLE_nth_line(int32_t n);
int32_t uLSIMPLE_nth_statement(int32_t number, int32_t count);
int32_t uLSIMPLE_last_continuation(int32_t index);
bool uLSIMPLE_is_unnumbered(int32_t index);
bool uLSIMPLE_is_marked(int32_t index);
bool uLSIMPLE_is_to_delete(int32_t index);
uint16_t uLSIMPLE_flags(int32_t index);
LineTableEntry uLSIMPLE_entry(int32_t index);
int32_t uLSIMPLE_sorted_count();
void uLSIMPLE_set_sorted_count(int32_t n);
int32_t uLSIMPLE_last_stored();
int32_t uLSIMPLE_numbered_counter();
int32_t uLSIMPLE_resume_line();
int32_t uLSIMPLE_note_resume_line();
void uLSIMPLE_set_resume_line(int32_t index);
// Validity of a line reference value for the code generator.
bool uLSIMPLE_reference_in_sorted_part(int32_t value);

// Writing.
int32_t uLSIMPLE_line_slot_for_number(int32_t number);
// Finds or creates the entry, deletes a replaced line's code and continuation
// entries, stores the code; the index, or -1 when the table is full.
int32_t uLSIMPLE_insert_line(int32_t number, int32_t code_offset);
// Creates an entry after prev (0 = at the front); the index or -1.
int32_t uLSIMPLE_create_entry(int32_t prev, int32_t number);
void uLSIMPLE_store_code(int32_t index, int32_t code_offset);
// The line's code moved within CODE (workspace compaction); nothing else changes.
void uLSIMPLE_relocate_code(int32_t index, int32_t code_offset);
void uLSIMPLE_set_number(int32_t index, int32_t number);
void uLSIMPLE_delete_code(int32_t index);
// Deletes a line and the continuation entries behind it.
void uLSIMPLE_delete_line(int32_t index);
void uLSIMPLE_mark_free(int32_t index);
// Takes an entry out of the running order and marks it free.
void uLSIMPLE_remove_entry(int32_t index);
void uLSIMPLE_mark_line(int32_t index);
void uLSIMPLE_unmark_line(int32_t index);
int32_t uLSIMPLE_next_marked_line(int32_t index);
void uLSIMPLE_unmark_all();
void uLSIMPLE_set_unnumbered(int32_t index);
void uLSIMPLE_set_to_delete(int32_t index);
void uLSIMPLE_clear_to_delete(int32_t index);
void uLSIMPLE_delete_marked_for_delete();
void uLSIMPLE_set_referenced(int32_t index);
void uLSIMPLE_move_entry(int32_t after, int32_t entry);
void uLSIMPLE_place_label_placeholder(int32_t label_number);
void uLSIMPLE_set_load_mode(bool on);
bool uLSIMPLE_load_mode();
void uLSIMPLE_reset_sequence_check();
void uLSIMPLE_strip_numbers();
void uLSIMPLE_sweep();
void uLSIMPLE_relink_in_order();
bool uLSIMPLE_has_unnumbered();
void uLSIMPLE_number_for_statement_counting();
bool uLSIMPLE_clear_and_reserve(int32_t count);
void uLSIMPLE_clear();

// Save-file section: the 9-byte records, the sorted count, then the label list.
bool uLSIMPLE_write_table(uint8_t* buf, size_t bufsize, const std::function<bool(const uint8_t*, size_t)>& write);
// 0, 14 no room, or -1 malformed / short input.
int uLSIMPLE_read_table(int32_t count, const std::function<bool(uint8_t*, size_t)>& read);
int uLSIMPLE_read_old_table(int32_t count, const std::function<bool(uint8_t*, size_t)>& read);

// Options read by the option readers: BBOVERWRITE, BBSEQUENCE.
void uLSIMPLE_set_overwrite(bool on);
void uLSIMPLE_set_sequence_check(bool on);
// Told when an entry loses or changes its code (ON ERR / ON IKEY targets).
void uLSIMPLE_set_code_change_hook(void (*fn)(int32_t index));

// Line texts.
std::string uLSIMPLE_line_number_text(int32_t number);
std::string uLSIMPLE_index_text(int32_t index, const char* format);
// Texts of program positions in messages ("20 (Physical line 2)"); the escape
// module's names, kept here beside the line texts they are made of.
std::string uESCOP_line_label(int32_t index);
std::string uESCOP_line_number_text(int32_t index, const char* format);
