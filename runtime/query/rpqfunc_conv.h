// rpqfunc_conv: the conversions of fields held in other vendors' forms: packed
// decimal and zoned decimal text with a punched or separate sign, to and from
// the runtime's numbers (RPQIC, SQL function 4). Calls the CALL argument
// interface.
#pragma once
#include <cstdint>
#include <string>

namespace rpq {

// Raw bytes of a field to its value; sign is the field's sign letter.
int64_t packed_to_number(const std::string& raw);
int64_t zoned_to_number(const std::string& raw, char sign);
// A value into a field of length bytes (digits that do not fit are dropped).
std::string number_to_packed(int64_t value, size_t length, char sign);
std::string number_to_zoned(int64_t value, size_t length, char sign);

// RPQIC with its arguments ("esxs": raw, code, number).
void RPQIC_convert();

}  // namespace rpq

#include "rpqfunc.h"

namespace rpq {

// The generated lines that convert a field after reading it (read true) or, for
// the date types with a sortable form, take the date back from that form (read
// false); name is the field's generated variable, kind the current file's kind.
void emit_read_conversion(const FieldInfo& f, const std::string& name, char sign, bool read, int kind);
// The lines that convert a field's value into its stored form before writing.
void emit_write_conversion(const FieldInfo& f, const std::string& name, char sign);
// The RFORM letters of an item of size bytes.
std::string rform_letters(int type, int32_t size, char sign);
// The field's variables for an UNPACK or PACK item list.
std::string item_list_entry(int type, const std::string& name, const std::string& suffix);
// "RFORM Z<skip><letters>" and, with items, the PACK or UNPACK line over the record variable.
void emit_rform_pair(const std::string& items, const std::string& letters, int32_t skip, int32_t start, bool pack,
                     const std::string& record);
// The block buffer of the unkeyed readers: RPQBLOCK's leading digits, else 8192.
int32_t block_size();
void emit_block_buffer();
// The 4-character code lines: mode 0 the dictionary's, mode 1 the file's and mode
// 2 the dictionary's again, these two only when the file's code differs.
void emit_code_switch(int mode, const std::string& file_code);

}  // namespace rpq

namespace rpq {

// A dictionary expression with each field name of the file replaced by its
// generated variable ("X" copies in modes 1, 4, 5 and 6, declared at the
// declaration counter); names that are no field stay as they are. With kind 1
// a field of another file is error 817.
std::string substitute_fields(const std::string& text, int kind, int32_t file, int mode);
// The record selection test of a file: at the current counter (line 0), or as
// "IF NOT(..) OR NOT(..) THEN GOTO target" at the given line.
void emit_selection_test(int32_t file, uint16_t line, uint16_t target, bool test);
// The read conversions of a file's conversion entries (flag: fields with one
// occurrence, else those with several), between the code switches.
void emit_conversions(int32_t file, bool flag, int32_t load_file);

}  // namespace rpq

namespace rpq {

// The block reader subroutine at the current counter: for file n of kind UN,
// UV or UL (channel QJC<10n>), or for the sort work file (n 0, channel QJSC). It
// cuts the next record into QJL$ and sets QJERR (2: no further record).
// long_prefix: FILE byte 101 holds -3 (the long length prefix).
void emit_block_reader(int32_t file, int kind, bool long_prefix);

}  // namespace rpq
