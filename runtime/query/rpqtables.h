// QueryTables: the generator's picture of one query, shared by every phase (the
// clause splitter and the analysis fill it, the check listing and the emitters
// read it). Rows are numbered from 1 in every table; file 99 stands for a
// dictionary variable. Names are fixed-width, zero-padded and compared over
// their full width. Also the output settings block and the limits of each table.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace rpq {

using Name10 = std::array<char, 10>;
using Name18 = std::array<char, 18>;

// Fixed-width name from a text (cut to the width, zero-padded).
template <size_t N>
std::array<char, N> fixed_name(const std::string& s) {
    std::array<char, N> a{};
    std::memcpy(a.data(), s.data(), s.size() < N ? s.size() : N);
    return a;
}
// The name up to its first zero byte.
template <size_t N>
std::string name_text(const std::array<char, N>& a) {
    size_t n = 0;
    while (n < N && a[n]) ++n;
    return std::string(a.data(), n);
}

constexpr int kVariableFile = 99;
constexpr int kVersion = 444;

// Table limits.
constexpr int kMaxFiles = 20;
constexpr int kMaxFieldRefs = 500;
constexpr int kMaxRepeatGroups = 100;
constexpr int kMaxVariables = 200;
constexpr int kMaxColumns = 200;
constexpr int kMaxPercentBases = 200;
constexpr int kMaxOccurrenceNames = 200;
constexpr int kMaxConversions = 100;
constexpr int kMaxOccurrenceFields = 100;
constexpr int kMaxGroupKeys = 20;
constexpr int kMaxSortKeys = 20;
constexpr int kMaxConditions = 25;
constexpr int kMaxFormula = 100;
constexpr int kMaxParameters = 20;
constexpr int kMaxBreaks = 5;
constexpr int kMaxDefaultItems = 40;

// Lookup contexts (the smallest one a field was used in is kept).
enum Usage : uint8_t {
    USE_COLUMN = 1, USE_GROUP = 3, USE_WHERE = 5, USE_SORT = 6, USE_VARIABLE = 7, USE_OCCURRENCE = 8,
    USE_FOR = 9, USE_ACCESS = 10, USE_CONNECT = 11, USE_PARAMETER_FILE = 12,
};

// Connect types of a file entry.
enum ConnectType : uint8_t {
    CONNECT_NONE = 0, CONNECT_MANY_TO_ONE = 1, CONNECT_ONE_TO_MANY = 2, CONNECT_EQUIVALENT_FILE = 3,
    CONNECT_MANY_TO_ONE_PARTIAL = 4, CONNECT_RELATIONAL = 5, CONNECT_RELATIONAL_ONE_TO_MANY = 6,
    CONNECT_EQUIVALENT_RECORD = 20,
};

// File kinds (the FILE record's two letters).
enum FileKind : int {
    KIND_NONE = 0, KIND_IS = 1, KIND_IN = 2, KIND_UN = 3, KIND_DB = 4, KIND_IC = 5, KIND_CI = 6, KIND_CR = 7,
    KIND_RE = 8, KIND_TB = 9, KIND_BX = 10, KIND_CH = 11, KIND_AC = 12, KIND_UV = 13, KIND_UL = 14, KIND_I2 = 15,
};

// Access paths besides index numbers 1-96.
constexpr int32_t ACCESS_UNINDEXED = 0;
constexpr int32_t ACCESS_SCAN = 97;
constexpr int32_t ACCESS_SINGLE = 98;
constexpr int32_t ACCESS_DIRECT = 99;

// The record slot table: five line numbers per record.
enum RecordSlot : int {
    SLOT_DECLARATION = 0, SLOT_OPEN = 1, SLOT_READ = 2, SLOT_FIELD_RESET = 3, SLOT_CONNECT_TEST = 4,
};
constexpr int kRecordSlots = 5;

struct QueryFileEntry {
    Name10 name{};                 // record name as written in the query
    int32_t access = 0;            // index 1-96, 97, 98, 99, 0
    uint8_t connect_type = 0;
    int32_t connect_position = 0;  // dictionary position of the CONN record
    int32_t file_position = 0;     // of the FILE record
    int32_t record_position = 0;   // of the RECN record
    int32_t from_file = 0;
    int32_t linked_file = 0;       // the record that reads many-to-one from it
    int32_t connect_pairs = 0;
    int32_t connect_extra = 0;
    int32_t connect_condition_position = 0;
    int32_t connect_condition_length = 0;
    int32_t clear_line = 0;
    int32_t count_limit = 0;       // records to read at most (0 none): FILE byte 105 or the parameter file
    int kind = KIND_NONE;
    Name10 file_name{};            // the FILE record's name (RECN byte 18)
    Name10 index_key_name{};       // FILE byte 8: the key name of its INDF records
    bool single = false;           // FILE byte 129 "Y"
    bool linked_list = false;      // read through the link field of its file
    bool selection = false;        // FILE byte 100 "N"
    Name18 link_field{};           // FILE byte 110
};

struct FieldRefEntry {
    Name18 name{};
    int32_t file = 0;
    int32_t position = 0;          // dictionary position of the FIEL record
    char ambiguous = 0;            // "Y" when another query record has a field of that name
    uint8_t usage = 0;
};

struct RepeatGroupEntry {
    int32_t file = 0;
    Name18 group{};
};

struct ArgumentList {
    std::array<int32_t, 10> file{}, row{}, occurrence{};
};

struct VariableEntry {
    Name18 name{};
    uint8_t type = 0;
    int32_t width10 = 0;           // length x 10 + decimals (quoted text width x 10)
    int32_t position = 0;          // VARI record position, or start x 1000 + end for QJV
    uint8_t group = 0;             // dependency group (stage context)
    uint8_t written = 0;
    bool analysed = false;
    int32_t eval_class = 0;        // 0 plain, 1 record level, 3 PREVIOUS, 4 RUNNING_TOTAL, 5 SUM_OF, -1, 2
    int32_t stage = 0;             // stage code, finally the record of first evaluation
    int32_t depends_file = 0;
    uint8_t usage = 0;
    int32_t argc = 0;
    ArgumentList args;
    bool server = false;           // computed by the relational server
};

struct OutputColumnEntry {
    int32_t row = 0;
    int32_t file = 0;
    int32_t occurrence = 0;
    uint8_t total = 0;             // 0 none, 1 SUM .. 5 PCT, 6-10 with OF
    int32_t heading_span = 0;      // start x 1000 + end, 0 none
    int32_t width = 0;             // explicit WIDTH + 100 x computed width
    uint8_t distinct = 0;
    int32_t line = 0, column = 0, placement = 0;   // stored layouts
};

struct PercentBaseEntry {
    int32_t file = 0, occurrence = 0, row = 0;
};

struct OccurrenceNameEntry {
    Name18 name{};
    int32_t file = 0, row = 0;
};

struct ConversionEntry {
    int32_t file = 0, row = 0;
    uint8_t type = 0;
    int32_t occurrence = 0;
};

struct OccurrenceField {
    int32_t file = 0, row = 0, occurrence = 0;
};

struct KeyItem {
    int32_t file = 0, row = 0;
    char order = 'A';
    int32_t occurrence = 0;
    uint8_t flag = 0;              // NEWPAGE after a group key
};

// Operator kinds of a comparison.
enum OperatorKind : uint8_t { OP_NE = 3, OP_LE = 4, OP_GE = 5, OP_LIKE = 6, OP_GT = 7, OP_LT = 8, OP_EQ = 9 };
// Kinds of a comparison's right side.
enum RightKind : uint8_t { RIGHT_FIELD = 1, RIGHT_EXPRESSION = 2, RIGHT_PARAMETER = 3, RIGHT_CONSTANT = 4, RIGHT_DATE = 5 };

struct ConditionEntry {
    uint8_t sum_flag = 0;
    uint8_t simple = 1;            // can be handed to the relational server
    int32_t left_file = 0, left_row = 0, left_occurrence = 0;
    int32_t substring = 0;         // start x 100 + end, both inclusive
    uint8_t op = 0;
    uint8_t right_kind = 0;
    int32_t right_file = 0, right_row = 0, right_occurrence = 0;
    int32_t date_value = 0;
    int32_t right_position = 0;    // in the query text
    int32_t right_length = 0;
    char stage = 0;                // stage letter
};

struct ParameterEntry {
    int32_t file = 0, row = 0, op = 0, sum_flag = 0;
};

// Clause kinds.
enum ClauseKind : int { CLAUSE_SELECT = 0, CLAUSE_FROM, CLAUSE_WHERE, CLAUSE_GROUP, CLAUSE_SORT, CLAUSE_FOR, CLAUSE_LEVEL };
constexpr int kClauses = 7;
struct ClauseSpan {
    int32_t start = 0, end = 0;    // inclusive; end 0: absent
};

// The output settings block: 256 bytes, unsigned big-endian numbers.
constexpr int kBlockSize = 256;
enum BlockOffset : int {
    BLK_DESTINATION = 0, BLK_TITLE = 20, BLK_PAGE_LENGTH = 60, BLK_WIDTH = 62, BLK_LIMIT_LINES = 64,
    BLK_LIMIT_RECORDS = 66, BLK_COUNT_LINES = 68, BLK_INDEX = 69, BLK_FORMAT = 71, BLK_SEPARATORS = 72,
    BLK_LINE_ENDS = 82, BLK_QUOTE = 92, BLK_MAIL_MERGE = 93, BLK_SUBSTITUTION = 103, BLK_OPEN_MODE = 113,
    BLK_DOWNLOAD = 114, BLK_TRIM = 115, BLK_KEY_COLUMNS = 116, BLK_ROW_LIMIT = 126, BLK_UPPER = 128,
    BLK_MESSAGE_MODE = 129, BLK_SUMMARY_PAGE = 130, BLK_NO_OVERFLOW = 131, BLK_ERROR = 234,
};

struct QueryTables {
    std::string text;                            // the normalised query text
    std::array<ClauseSpan, kClauses> spans{};

    std::vector<QueryFileEntry> files;
    std::vector<FieldRefEntry> fields;
    std::vector<RepeatGroupEntry> repeat_groups;
    std::vector<VariableEntry> variables;
    std::vector<int32_t> order;                  // variable rows in evaluation order
    std::vector<OutputColumnEntry> columns;
    std::vector<PercentBaseEntry> percent_bases;
    std::vector<OccurrenceNameEntry> occurrence_names;
    std::vector<ConversionEntry> conversions;
    std::vector<OccurrenceField> occurrence_fields;
    std::vector<KeyItem> group_keys;
    std::vector<KeyItem> sort_keys;
    std::vector<ConditionEntry> conditions;
    std::vector<ParameterEntry> parameters;
    std::vector<int32_t> breaks;                 // item counts, closed by the item count

    Name10 report_name{};
    bool report_named = false;
    int32_t report_width = 0;
    int32_t level = 0;
    std::string formula;                         // condition skeleton
    std::string stages;                          // stage letter of each comparison, in order
    std::vector<std::pair<char, std::string>> stage_texts;   // condition text per stage
    std::string for_assignment;                  // "%s$=%s"
    std::string mail_merge;                      // template file name
    bool summary_of = false;                     // a total written with OF
    int summary = 0;                             // 0 detail, 1 no groups, 2 one key, 3 several
    bool summary_flag = false;                   // summarising needed (before its final value)
    bool server_summary = false;                 // relational summarising
    bool all_relational = false;
    bool sort_needed = false;                    // a sort work file is needed
    bool sorted_by_index = false;
    int32_t record_type_file = 0;
    int32_t set_file = 0;                        // the query's set: record and field position
    int32_t set_position = 0;
    int32_t set_row = 0;
    int32_t set_occurrences = 0;

    std::array<uint8_t, kBlockSize + 1> block{};   // the output settings copy
    bool check_listing = false;
    bool terminal = false, printer = false;
    int32_t date_window = 0;

    // Row access (rows from 1).
    QueryFileEntry& file(int32_t row) { return files[static_cast<size_t>(row - 1)]; }
    FieldRefEntry& field(int32_t row) { return fields[static_cast<size_t>(row - 1)]; }
    VariableEntry& variable(int32_t row) { return variables[static_cast<size_t>(row - 1)]; }
    ConditionEntry& condition(int32_t row) { return conditions[static_cast<size_t>(row - 1)]; }
    int32_t file_count() const { return static_cast<int32_t>(files.size()); }

    uint32_t block_number(int offset, int width) const {
        uint32_t v = 0;
        for (int i = 0; i < width; ++i) v = v << 8 | block[static_cast<size_t>(offset + i)];
        return v;
    }
    std::string block_text(int offset, int width) const {
        std::string s(reinterpret_cast<const char*>(block.data()) + offset, static_cast<size_t>(width));
        size_t n = s.find('\0');
        if (n != std::string::npos) s.resize(n);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
};

}  // namespace rpq
