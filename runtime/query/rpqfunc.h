// rpqfunc: the generator's utilities that every phase uses: the raise routine of
// the error path, the data dictionary (keyed index over a data file of records)
// and the message file, the code tables (type letters, file kinds, operators),
// the query text normaliser, and the adders and lookups of QueryTables. Calls
// the keyed file engine, the path layer and the variable lookup.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rpqtables.h"

class KeyedIndex;

namespace rpq {

// ---- error path -------------------------------------------------------------------------
// Thrown by raise; caught by the driver, which ends the generation.
struct RpqRaise {
    int number, category, place;
    std::string text;
};
// Ends the generation with the message number, the category (the phase) and the
// place; the text is cut to 20 characters.
[[noreturn]] void raise(int number, int category, int place, const std::string& text = {});

// ---- code tables ------------------------------------------------------------------------
int type_code(char letter);
int file_kind(const char* two);
const char* file_kind_name(int kind);
const char* connect_type_name(int type);
// Kind x 10 + token length of the operator at pos, 0 none.
int operator_code(const std::string& text, size_t pos);
bool is_string_type(int type);
bool is_conversion_type(int type);

// Normalises a query text outside double quotes: upper case, "[" "]" to "(" ")",
// and with comma_flag a comma at depth 0 and every semicolon to a blank.
std::string normalise_query(const std::string& text, bool comma_flag);

// ---- dictionary -------------------------------------------------------------------------
constexpr int kKeySize = 58;
constexpr int kRecordBuffer = 923;

// Record sizes (read, least).
struct RecordSize {
    int read, least;
};
constexpr RecordSize SIZE_RECN{184, 84}, SIZE_FILE{149, 149}, SIZE_FIEL{200, 160}, SIZE_VARI{459, 139},
    SIZE_INDF{478, 118}, SIZE_CONN{923, 103}, SIZE_REPT{58, 58}, SIZE_REPL{388, 32}, SIZE_REPI{684, 92};

class Dictionary {
public:
    Dictionary();
    ~Dictionary();
    // Opens the two files (read only; writable for storing a layout). 0, 1 when the
    // data file cannot be opened, 2 the keys file.
    int open(const std::string& data_name, const std::string& keys_name, bool writable);
    void close();
    bool is_open() const { return data_fd_ >= 0; }

    // Reads size bytes at pos into the record buffer (zero-filled first): bytes read.
    int read(int size, int64_t pos);
    // Looks a key up (kind + name bytes, zero-padded to 58). Exact: a result of 0 or
    // below means no record and nothing is read. Otherwise the record at the found
    // position is read; fewer than least bytes raise 376.
    int64_t find(const char* kind, const std::string& name, bool exact, RecordSize size);
    // Steps to the next key and reads its record; 0 at the end (or a short record).
    int64_t next(RecordSize size);
    // The key the last look-up or step stands on.
    const std::string& key() const { return key_; }
    const uint8_t* rec() const { return rec_; }
    std::string rec_text(int offset, int width) const;      // up to the first zero
    int32_t rec_s32(int offset) const;
    uint32_t rec_u32(int offset) const;
    int64_t current() const { return current_; }

    // The first 60 bytes of the data file.
    const uint8_t* header() const { return header_; }
    int revision() const;

    int data_fd() const { return data_fd_; }
    KeyedIndex* index() { return index_.get(); }
    const std::string& data_path() const { return data_path_; }

private:
    int data_fd_ = -1, keys_fd_ = -1;
    std::unique_ptr<KeyedIndex> index_;
    uint8_t rec_[kRecordBuffer] = {};
    uint8_t header_[60] = {};
    std::string key_;
    int64_t current_ = 0;
    std::string data_path_;
};

// The dictionary key of a kind and its name parts.
std::string dict_key(const char* kind, const std::string& name);
std::string be32_bytes(uint32_t v);

// ---- the generation's state -----------------------------------------------------------------
struct FieldInfo {
    int type = 0;
    int32_t length = 0, storage = 0, decimals = 0, occurrences = 1, position_word = 0;
    char sign = 0;
    bool default_output = false;
    bool overlay = false;          // fields: takes no part in unpacking
    std::string name, description, short_heading, mask, group, linked;
    std::string definition;        // variables: the expression text
};

struct Generator {
    QueryTables q;
    Dictionary dict;
    int message_fd = -1;
    bool message_tried = false;
    bool buffers = false;          // an error now clears the generated lines
    void reset();
};
Generator& gen();
QueryTables& tables();

// Message n cut to len (at most 64), trailing blanks removed with trim.
std::string message(int n, int len, bool trim);
void close_messages();

// ---- adders and lookups ---------------------------------------------------------------------
// The file's row, added when new (RECN and FILE records read).
int32_t add_file(const std::string& name);
struct FieldName {
    int32_t file = 0;              // 0 any
    std::string name;
    int32_t occurrence = 0;
    size_t end = 0;
};
// Reads [record.]field[:occurrence] at pos of text.
FieldName parse_field_name(const std::string& text, size_t pos);
// The row of a known field (file in/out; 99 a variable), 0 unknown.
int32_t resolve_field(int32_t& file, const std::string& name, int32_t occurrence, bool with_variable, uint8_t usage);
// The field's description (file 99: the variable's).
FieldInfo load_field(int32_t file, int32_t row);
// The field whose FIEL record the dictionary's buffer holds.
FieldInfo field_in_buffer();
// The variable row for a name (a VARI record or a QJV expression), appended when new.
int32_t add_variable(const std::string& name, int type, int32_t position, uint8_t usage);
int32_t find_variable(const std::string& name);
// Appends a variable entry at the end of the evaluation order (369 when full).
int32_t append_variable(const VariableEntry& v);
int32_t add_field_reference(int32_t file, const std::string& name, int32_t position, uint8_t usage);
void add_conversion(int32_t file, int32_t row, int type, int32_t occurrence);
int32_t add_occurrence_name(const std::string& name);
OutputColumnEntry& new_column();
ConditionEntry& new_condition();

// Index definition of a file key name and number: the key field names and the
// index name; false when there is none.
bool index_definition(const Name10& key_name, int32_t number, std::vector<std::string>* fields,
                      std::string* index_name);

// The report title: block bytes 20-59, else message 330, a blank and the first
// record's description.
std::string report_title();
// A column's heading and its width (explicit, else the field's display length,
// plus 2 for a SUM, raised to the heading's length outside data interchange).
std::string column_heading(const OutputColumnEntry& c);
int32_t column_width(const OutputColumnEntry& c, bool data_interchange);

// The first position at or after pos whose character is not in set.
size_t skip_chars(const std::string& text, size_t pos, const char* set);

// A variable name from the process environment or the variable block, "" unset.
std::string env(const char* name);

// Query text given by users may not smuggle statements into generated lines: a
// "\" outside quotes or a statement keyword is refused (388).
bool holds_statement(const std::string& text);

}  // namespace rpq

namespace rpq {
// The generated variable of a field: "QJ_", the record's letter ("V" for a
// variable), the kind text, three digits of the index, the occurrence ("%d",
// "_%d" for a negative one, nothing for 0) and the decimals when above 0.
std::string variable_name(int32_t file, int32_t occurrence, int32_t index, const std::string& kind, int32_t decimals);
}  // namespace rpq

namespace rpq {
// An edit mask that does not begin with "~" names a dictionary text variable
// (type letter "A", at most 40 long) whose quoted text is the mask (859, 860).
std::string resolve_mask_variable(const std::string& mask);
}  // namespace rpq

namespace rpq {
// The number of parameters of a variable: the highest n of "$n" in its definition.
int32_t variable_parameters(int32_t row);
// After a variable's name at pos: its arguments "(" field ... ")" when its
// definition has parameters (800 with places " ", "$", "#", "%", category 2);
// the row of the variable entry of this use (an equal use is shared).
int32_t variable_arguments(const std::string& text, size_t& pos, int32_t row);
}  // namespace rpq

namespace rpq {
// 0, 1 or 2 from RPQMSG ("N" 0, "D" 2, other 1), or without it from block byte 129.
int message_mode();
}  // namespace rpq
