// rpqfunc: the raise routine, the dictionary and message file, the code tables,
// the normaliser and the QueryTables adders and lookups (see rpqfunc.h).
#include "rpqfunc.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "bytes.h"
#include "keyedfile.h"
#include "rpqhost.h"
#include "ugenv_ov.h"
#include "upath.h"

namespace rpq {

namespace {

QueryHost g_host;
Generator g_gen;

bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A native path for a name of the program's path language ("" when it cannot be resolved).
std::string native_path(const std::string& name) {
    std::string native;
    if (!uIO_resolve_path(name, &native)) return {};
    return native;
}

}  // namespace

const QueryHost& query_host() { return g_host; }
void query_host_install(const QueryHost& host) { g_host = host; }

void raise(int number, int category, int place, const std::string& text) {
    throw RpqRaise{number, category, place, text.substr(0, 20)};
}

// ---- code tables ------------------------------------------------------------------------

int type_code(char letter) {
    static const char* const kLetters = "12345678ABCDEFGIJKLMNOPQRSTUXYZgkls";
    static const int kCodes[] = {1, 2, 3, 4, 5, 6, 13, 14, 17, 8, 16, 21, 27, 11, 32, 15, 23, 30, 31, 25, 18, 12,
                                 7, 10, 29, 20, 22, 9, 19, 24, 26, 35, 33, 34, 28};
    if (letter) {
        const char* p = std::strchr(kLetters, letter);
        if (p) return kCodes[p - kLetters];
    }
    return static_cast<unsigned char>(letter) - 49;
}

int file_kind(const char* two) {
    static const char* const kKinds[] = {"IS", "IN", "UN", "DB", "IC", "CI", "CR", "RE",
                                         "TB", "BX", "CH", "AC", "UV", "UL", "I2"};
    for (int i = 0; i < 15; ++i)
        if (two[0] == kKinds[i][0] && two[1] == kKinds[i][1]) return i + 1;
    return KIND_NONE;
}

const char* file_kind_name(int kind) {
    static const char* const kNames[] = {"",          "DRASK ISAM",      "DRASK INDEX",  "UNINDEXED",
                                         "DBVISTA",   "ICOBOL",          "C-ISAM INDEXED", "C-ISAM RELATIVE",
                                         "RELATIONAL", "T'BRED BASIC",   "BBX BASIC",    "CHEETAH",
                                         "ACUCOBOL",  "VARIABLE UNINDEXED", "LINE SENSITIVE", ""};
    return kind >= 0 && kind <= 15 ? kNames[kind] : "";
}

const char* connect_type_name(int type) {
    switch (type) {
        case CONNECT_MANY_TO_ONE: return "Many to One";
        case CONNECT_ONE_TO_MANY: return "One to Many";
        case CONNECT_EQUIVALENT_FILE: return "Equivalent File";
        case CONNECT_MANY_TO_ONE_PARTIAL: return "Many to One Partial";
        case CONNECT_RELATIONAL: return "Relational";
        case CONNECT_EQUIVALENT_RECORD: return "Equivalent Record";
        default: return "";
    }
}

int operator_code(const std::string& text, size_t pos) {
    auto at = [&](const char* tok) { return text.compare(pos, std::strlen(tok), tok) == 0; };
    static const struct {
        const char* token;
        int code;
    } kTokens[] = {{"AND ", 14}, {"OR ", 23}, {"<>", 32}, {"<=", 42}, {">=", 52}, {"LIKE ", 65},
                   {" ", 201},   {">", 71},   {"<", 81},  {"=", 91},  {"^", 101}, {"*", 111},
                   {"/", 121},   {"-", 131},  {"+", 141}, {"(", 211}, {")", 221}, {",", 231}};
    for (const auto& t : kTokens)
        if (at(t.token)) return t.code;
    static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    for (int m = 0; m < 12; ++m)
        if (at(kMonths[m])) return 313 + 10 * m;
    return 0;
}

bool is_string_type(int type) { return type >= 16 && type <= 20; }

bool is_conversion_type(int type) {
    return (type >= 9 && type <= 12) || type == 15 || type == 16 || type == 21 || type == 26 ||
           (type >= 28 && type <= 35);
}

std::string normalise_query(const std::string& text, bool comma_flag) {
    std::string out = text;
    bool quoted = false;
    int depth = 0;
    for (char& c : out) {
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted) continue;
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (c == '[' || c == '(') {
            c = '(';
            ++depth;
        } else if (c == ']' || c == ')') {
            c = ')';
            --depth;
        } else if (comma_flag && ((c == ',' && depth == 0) || c == ';')) {
            c = ' ';
        }
    }
    return out;
}

size_t skip_chars(const std::string& text, size_t pos, const char* set) {
    while (pos < text.size() && std::strchr(set, text[pos]) && text[pos]) ++pos;
    return pos;
}

std::string env(const char* name) {
    const char* v = uGENV_ov_getenv(name);
    return v ? std::string(v) : std::string();
}

bool holds_statement(const std::string& text) {
    static const char* const kWords[] = {
        "LET",   "GOTO",   "GOSUB",  "RETURN", "RUN",    "EXECUTE", "CALL",   "OPEN",   "CLOSE",  "DELETE",
        "ERASE", "STOP",   "END",    "REM",    "IF",     "THEN",    "ELSE",   "FOR",    "NEXT",   "PRINT",
        "INPUT", "DIM",    "WRITE",  "READ",   "ENTER",  "LOAD",    "SAVE",   "SYSTEM", "ON",     "BYE",
        "QUIT",  "KILL",   "RENAME", "CHAIN",  "DEFINE", "POSITION", "RELEASE", "ESCAPE", "LOCK",  "UNLOCK",
        "WHILE", "WEND",   "REPEAT", "UNTIL",  "SELECT", "CASE",    "EXIT",   "ERROR",  "SHELL",  "MERGE"};
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\\') return true;
        if (!std::isalpha(static_cast<unsigned char>(c)) && c != '$') continue;
        if (i > 0 && (name_char(text[i - 1]) || text[i - 1] == '$' || text[i - 1] == '.' || text[i - 1] == ':')) continue;
        size_t j = i + (c == '$' ? 1 : 0);
        size_t k = j;
        while (k < text.size() && std::isalpha(static_cast<unsigned char>(text[k]))) ++k;
        const std::string word = normalise_query(text.substr(j, k - j), false);
        const bool whole = k >= text.size() || !(name_char(text[k]) || text[k] == '$' || text[k] == '.' || text[k] == ':');
        if (whole)
            for (const char* w : kWords)
                if (word == w) return true;
        i = k > i ? k - 1 : i;
    }
    return false;
}

// ---- dictionary -------------------------------------------------------------------------

std::string dict_key(const char* kind, const std::string& name) {
    std::string k(kind, 4);
    k += name.substr(0, kKeySize - 4);
    k.resize(kKeySize, '\0');
    return k;
}

std::string be32_bytes(uint32_t v) {
    uint8_t b[4];
    store_be32(b, v);
    return std::string(reinterpret_cast<char*>(b), 4);
}

Dictionary::Dictionary() = default;
Dictionary::~Dictionary() { close(); }

int Dictionary::open(const std::string& data_name, const std::string& keys_name, bool writable) {
    close();
    const int flags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    data_path_ = native_path(data_name);
    if (data_path_.empty() || (data_fd_ = ::open(data_path_.c_str(), flags)) < 0) return 1;
    const std::string keys = native_path(keys_name);
    if (keys.empty() || (keys_fd_ = ::open(keys.c_str(), flags)) < 0) {
        close();
        return 2;
    }
    KfeOptions options;
    index_ = std::make_unique<KeyedIndex>(keys_fd_, 0, options);
    std::memset(header_, 0, sizeof header_);
    if (::pread(data_fd_, header_, sizeof header_, 0) < 0) std::memset(header_, 0, sizeof header_);
    return 0;
}

void Dictionary::close() {
    index_.reset();
    if (data_fd_ >= 0) ::close(data_fd_);
    if (keys_fd_ >= 0) ::close(keys_fd_);
    data_fd_ = keys_fd_ = -1;
}

int Dictionary::read(int size, int64_t pos) {
    if (size > kRecordBuffer) size = kRecordBuffer;
    std::memset(rec_, 0, static_cast<size_t>(size));
    if (data_fd_ < 0 || pos < 0) return 0;
    int got = 0;
    while (got < size) {
        const ssize_t n = ::pread(data_fd_, rec_ + got, static_cast<size_t>(size - got), pos + got);
        if (n <= 0) break;
        got += static_cast<int>(n);
    }
    return got;
}

int64_t Dictionary::find(const char* kind, const std::string& name, bool exact, RecordSize size) {
    current_ = 0;
    key_.clear();
    if (!index_) return 0;
    const KeyedAnswer a = index_->find(dict_key(kind, name));
    if (!a.ok()) return 0;
    key_ = a.key;
    current_ = a.value;
    if (exact && current_ <= 0) return current_;
    if (current_ == 0) return 0;
    const int64_t pos = current_ < 0 ? -current_ : current_;
    if (read(size.read, pos) < size.least) raise(376, 2, 27);
    return current_;
}

int64_t Dictionary::next(RecordSize size) {
    current_ = 0;
    if (!index_) return 0;
    const KeyedAnswer a = index_->next();
    if (!a.ok() || a.value <= 0) {
        key_.clear();
        return 0;
    }
    key_ = a.key;
    current_ = a.value;
    if (read(size.read, current_) < size.least) current_ = 0;
    return current_;
}

std::string Dictionary::rec_text(int offset, int width) const {
    const char* p = reinterpret_cast<const char*>(rec_) + offset;
    size_t n = 0;
    while (static_cast<int>(n) < width && offset + static_cast<int>(n) < kRecordBuffer && p[n]) ++n;
    return std::string(p, n);
}

int32_t Dictionary::rec_s32(int offset) const { return offset + 4 <= kRecordBuffer ? load_be32s(rec_ + offset) : 0; }
uint32_t Dictionary::rec_u32(int offset) const { return offset + 4 <= kRecordBuffer ? load_be32(rec_ + offset) : 0; }

int Dictionary::revision() const {
    const std::string rev = env("RPQREV");
    if (!rev.empty()) {
        int v = 0;
        for (char c : rev) {
            if (!std::isdigit(static_cast<unsigned char>(c))) break;
            v = v * 10 + (c - '0');
            if (v > 1000000) break;
        }
        return v;
    }
    return load_be16(header_ + 49);
}

// ---- generation state -----------------------------------------------------------------------

void Generator::reset() {
    q = QueryTables{};
    dict.close();
    close_messages();
    buffers = false;
}

Generator& gen() { return g_gen; }
QueryTables& tables() { return g_gen.q; }

std::string message(int n, int len, bool trim) {
    Generator& g = g_gen;
    if (g.message_fd < 0 && !g.message_tried) {
        const std::string name = env("BBSQLERM");
        if (name.empty()) raise(371, 1, 23, "BBSQLERM");
        g.message_tried = true;
        const std::string path = native_path(name);
        if (!path.empty()) g.message_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (len > 64) len = 64;
    if (g.message_fd < 0 || n < 0 || len <= 0) return {};
    char buf[64] = {};
    const ssize_t got = ::pread(g.message_fd, buf, static_cast<size_t>(len), static_cast<off_t>(n) * 64);
    if (got <= 0) return {};
    std::string s(buf, static_cast<size_t>(got));
    const size_t z = s.find('\0');
    if (z != std::string::npos) s.resize(z);
    if (trim)
        while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

void close_messages() {
    if (g_gen.message_fd >= 0) ::close(g_gen.message_fd);
    g_gen.message_fd = -1;
    g_gen.message_tried = false;
}

// ---- adders and lookups ---------------------------------------------------------------------

int32_t add_file(const std::string& name) {
    QueryTables& q = tables();
    if (name.size() > 10) raise(360, 2, 19, name);
    const Name10 n = fixed_name<10>(name);
    for (int32_t i = 1; i <= q.file_count(); ++i)
        if (q.file(i).name == n) return i;
    if (q.file_count() >= kMaxFiles) raise(374, 2, 15, name);
    Dictionary& d = gen().dict;
    QueryFileEntry e;
    e.name = n;
    const int64_t recn = d.find("RECN", std::string(n.data(), 10), true, SIZE_RECN);
    if (recn <= 0) raise(360, 2, 17, name);
    e.record_position = static_cast<int32_t>(recn);
    std::memcpy(e.file_name.data(), d.rec() + 18, 10);
    const int64_t file = d.find("FILE", std::string(e.file_name.data(), 10), true, SIZE_FILE);
    if (file <= 0) raise(359, 2, 18, name_text(e.file_name));
    e.file_position = static_cast<int32_t>(file);
    std::memcpy(e.index_key_name.data(), d.rec() + 8, 10);
    e.kind = file_kind(reinterpret_cast<const char*>(d.rec() + 54));
    e.selection = d.rec()[100] == 'N';
    e.single = d.rec()[129] == 'Y';
    std::memcpy(e.link_field.data(), d.rec() + 110, 18);
    const bool unkeyed = e.kind == KIND_UN || e.kind == KIND_CR || e.kind == KIND_UV || e.kind == KIND_UL;
    e.access = (!unkeyed && q.block[BLK_INDEX] != 255) ? 1 : 0;
    q.files.push_back(e);
    return q.file_count();
}

FieldName parse_field_name(const std::string& text, size_t pos) {
    FieldName f;
    size_t i = pos;
    auto part_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    size_t s = i;
    while (i < text.size() && part_char(text[i])) ++i;
    std::string first = text.substr(s, i - s);
    if (i < text.size() && text[i] == '.') {
        if (first.size() > 10) raise(360, 2, 19, first);
        f.file = add_file(first);
        ++i;
        s = i;
        while (i < text.size() && part_char(text[i])) ++i;
        first = text.substr(s, i - s);
    }
    if (first.size() > 18) raise(379, 2, 20, first);
    f.name = first;
    if (i < text.size() && text[i] == ':') {
        ++i;
        s = i;
        if (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            int32_t v = 0;
            while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
                if (v < 100000) v = v * 10 + (text[i] - '0');
                ++i;
            }
            f.occurrence = v;
        } else {
            while (i < text.size() && part_char(text[i])) ++i;
            const std::string occ = text.substr(s, i - s);
            if (occ.size() > 18) raise(379, 2, 21, occ);
            if (!occ.empty()) f.occurrence = -add_occurrence_name(occ);
        }
    }
    f.end = i;
    return f;
}

int32_t add_occurrence_name(const std::string& name) {
    QueryTables& q = tables();
    const Name18 n = fixed_name<18>(name);
    for (size_t i = 0; i < q.occurrence_names.size(); ++i)
        if (q.occurrence_names[i].name == n) return static_cast<int32_t>(i + 1);
    if (q.occurrence_names.size() >= static_cast<size_t>(kMaxOccurrenceNames)) raise(381, 2, 5, name);
    OccurrenceNameEntry e;
    e.name = n;
    q.occurrence_names.push_back(e);
    return static_cast<int32_t>(q.occurrence_names.size());
}

int32_t add_field_reference(int32_t file, const std::string& name, int32_t position, uint8_t usage) {
    QueryTables& q = tables();
    for (size_t i = 0; i < q.fields.size(); ++i) {
        FieldRefEntry& f = q.fields[i];
        if (f.position == position && f.file == file) {
            if (usage < f.usage) f.usage = usage;
            return static_cast<int32_t>(i + 1);
        }
    }
    if (q.fields.size() >= static_cast<size_t>(kMaxFieldRefs)) raise(381, 2, 10, name);
    FieldRefEntry f;
    f.name = fixed_name<18>(name);
    f.file = file;
    f.position = position;
    f.usage = usage;
    q.fields.push_back(f);
    return static_cast<int32_t>(q.fields.size());
}

void add_conversion(int32_t file, int32_t row, int type, int32_t occurrence) {
    QueryTables& q = tables();
    for (const ConversionEntry& c : q.conversions)
        if (c.file == file && c.row == row) return;
    if (q.conversions.size() >= static_cast<size_t>(kMaxConversions)) raise(368, 2, 8);
    q.conversions.push_back(ConversionEntry{file, row, static_cast<uint8_t>(type), occurrence});
}

int32_t find_variable(const std::string& name) {
    QueryTables& q = tables();
    const Name18 n = fixed_name<18>(name);
    for (size_t i = 0; i < q.variables.size(); ++i)
        if (q.variables[i].name == n) return static_cast<int32_t>(i + 1);
    return 0;
}

int32_t append_variable(const VariableEntry& v) {
    QueryTables& q = tables();
    if (q.variables.size() >= static_cast<size_t>(kMaxVariables)) raise(369, 2, 13, name_text(v.name));
    q.variables.push_back(v);
    const int32_t row = static_cast<int32_t>(q.variables.size());
    q.variable(row).group = static_cast<uint8_t>(row);
    q.order.push_back(row);
    return row;
}

int32_t add_variable(const std::string& name, int type, int32_t position, uint8_t usage) {
    QueryTables& q = tables();
    if (const int32_t row = find_variable(name)) {
        VariableEntry& v = q.variable(row);
        if (usage < v.usage) v.usage = usage;
        return row;
    }
    VariableEntry v;
    v.name = fixed_name<18>(name);
    v.type = static_cast<uint8_t>(type);
    v.position = position;
    v.usage = usage;
    return append_variable(v);
}

namespace {

// The FIEL record of a field of a query file: its position, 0 when none.
int64_t find_fiel(int32_t file, const std::string& name) {
    QueryTables& q = tables();
    std::string key(q.file(file).name.data(), 10);
    const Name18 n = fixed_name<18>(name);
    key.append(n.data(), 18);
    const int64_t pos = gen().dict.find("FIEL", key, true, SIZE_FIEL);
    return pos > 0 ? pos : 0;
}

void check_occurrence(int32_t occurrence, int32_t count, const std::string& name) {
    if (occurrence > count) raise(483, 2, 24, name);
}

}  // namespace

int32_t resolve_field(int32_t& file, const std::string& name, int32_t occurrence, bool with_variable, uint8_t usage) {
    QueryTables& q = tables();
    Dictionary& d = gen().dict;
    if (name.empty()) return 0;
    int64_t pos = 0;
    if (file == 0) {
        int32_t found = 0;
        for (int32_t i = 1; i <= q.file_count() && !found; ++i)
            if (const int64_t p = find_fiel(i, name)) {
                found = i;
                pos = p;
            }
        if (!found) {
            const int64_t fien = d.find("FIEN", std::string(fixed_name<18>(name).data(), 18), false, SIZE_FIEL);
            if (fien != 0 && d.key().compare(0, 22, dict_key("FIEN", std::string(fixed_name<18>(name).data(), 18)), 0, 22) == 0) {
                const std::string owner = d.rec_text(26, 10);
                found = add_file(owner);
                pos = find_fiel(found, name);
                if (!pos) found = 0;
            }
        }
        if (found) {
            file = found;
        } else {
            const int64_t vari = d.find("VARI", std::string(fixed_name<18>(name).data(), 18), true, SIZE_VARI);
            if (vari <= 0) return 0;
            file = kVariableFile;
            if (!with_variable) return 0;
            const int type = type_code(static_cast<char>(d.rec()[72]));
            return add_variable(name, type, static_cast<int32_t>(vari), usage);
        }
    } else if (file == kVariableFile) {
        if (name.compare(0, 2, "QJ") == 0) return find_variable(name);
        const int64_t vari = d.find("VARI", std::string(fixed_name<18>(name).data(), 18), true, SIZE_VARI);
        if (vari <= 0) return 0;
        const int type = type_code(static_cast<char>(d.rec()[72]));
        return add_variable(name, type, static_cast<int32_t>(vari), usage);
    } else {
        pos = find_fiel(file, name);
        if (!pos) return 0;
    }
    // A field of a file: the record is in the buffer.
    d.read(SIZE_FIEL.read, pos);
    const int32_t occurrences = d.rec_s32(110);
    check_occurrence(occurrence, occurrences < 1 ? 1 : occurrences, name);
    const int type = type_code(static_cast<char>(d.rec()[72]));
    const std::string group = d.rec_text(92, 18);
    const int32_t row = add_field_reference(file, name, static_cast<int32_t>(pos), usage);
    if (occurrences > 1) {
        const Name18 g = fixed_name<18>(group);
        bool have = false;
        for (const RepeatGroupEntry& r : q.repeat_groups) have = have || (r.file == file && r.group == g);
        if (!have) {
            if (q.repeat_groups.size() >= static_cast<size_t>(kMaxRepeatGroups)) raise(370, 2, 11, name);
            q.repeat_groups.push_back(RepeatGroupEntry{file, g});
        }
    }
    if (is_conversion_type(type)) add_conversion(file, row, type, occurrence);
    // Mark the name as ambiguous when another query record has it too.
    for (int32_t i = 1; i <= q.file_count(); ++i)
        if (i != file && find_fiel(i, name)) q.field(row).ambiguous = 'Y';
    return row;
}

FieldInfo load_field(int32_t file, int32_t row) {
    QueryTables& q = tables();
    Dictionary& d = gen().dict;
    FieldInfo f;
    if (file == kVariableFile) {
        const VariableEntry& v = q.variable(row);
        f.name = name_text(v.name);
        f.type = v.type;
        if (f.name.compare(0, 3, "QJV") == 0) {
            f.length = v.width10 / 10;
            f.decimals = v.width10 % 10;
            f.storage = f.type == 17 ? f.length : 4;
            const int32_t start = v.position / 1000, end = v.position % 1000;
            if (start >= 0 && end >= start && static_cast<size_t>(end) < q.text.size())
                f.definition = normalise_query(q.text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start + 1)), false);
            return f;
        }
        d.read(SIZE_VARI.read, v.position);
        f.type = type_code(static_cast<char>(d.rec()[72]));
        f.length = d.rec_s32(73);
        f.decimals = d.rec_s32(77);
        f.storage = d.rec_s32(82);
        f.description = d.rec_text(36, 36);
        int32_t l1 = d.rec_s32(90);
        if (l1 < 0 || l1 > SIZE_VARI.read - 94) l1 = 0;
        f.definition = std::string(reinterpret_cast<const char*>(d.rec()) + 94, static_cast<size_t>(l1));
        int32_t l2 = 94 + l1 + 4 <= SIZE_VARI.read ? d.rec_s32(94 + l1) : 0;
        if (l2 < 0 || 98 + l1 + l2 + 4 > SIZE_VARI.read) l2 = 0;
        int32_t l3 = d.rec_s32(98 + l1 + l2);
        if (l3 < 0 || l3 > 40 || 102 + l1 + l2 + l3 > SIZE_VARI.read) l3 = 0;
        f.mask = std::string(reinterpret_cast<const char*>(d.rec()) + 102 + l1 + l2, static_cast<size_t>(l3));
        if (f.decimals < 0 && 121 + l1 + l2 + l3 + 18 <= SIZE_VARI.read) f.linked = d.rec_text(121 + l1 + l2 + l3, 18);
        return f;
    }
    const FieldRefEntry& r = q.field(row);
    d.read(SIZE_FIEL.read, r.position);
    return field_in_buffer();
}

FieldInfo field_in_buffer() {
    Dictionary& d = gen().dict;
    FieldInfo f;
    f.name = d.rec_text(8, 18);
    f.description = d.rec_text(36, 36);
    f.type = type_code(static_cast<char>(d.rec()[72]));
    f.length = d.rec_s32(73);
    f.decimals = d.rec_s32(77);
    f.sign = static_cast<char>(d.rec()[81]);
    f.position_word = d.rec_s32(82);
    f.default_output = d.rec()[86] == 'Y';
    f.storage = d.rec_s32(87);
    f.overlay = d.rec()[91] == 'Y';
    f.group = d.rec_text(92, 18);
    f.occurrences = d.rec_s32(110);
    f.short_heading = d.rec_text(124, 10);
    int32_t ml = d.rec_s32(138);
    if (ml < 0) ml = 0;
    if (ml > 40) ml = 40;
    f.mask = std::string(reinterpret_cast<const char*>(d.rec()) + 142, static_cast<size_t>(ml));
    if (const size_t z = f.mask.find('\0'); z != std::string::npos) f.mask.resize(z);
    if (f.decimals < 0) f.linked = d.rec_text(142 + ml, 18);
    return f;
}

OutputColumnEntry& new_column() {
    QueryTables& q = tables();
    if (q.columns.size() >= static_cast<size_t>(kMaxColumns)) raise(381, 2, 1);
    q.columns.emplace_back();
    return q.columns.back();
}

ConditionEntry& new_condition() {
    QueryTables& q = tables();
    if (q.conditions.size() >= static_cast<size_t>(kMaxConditions)) raise(386, 2, 22);
    q.conditions.emplace_back();
    return q.conditions.back();
}

bool index_definition(const Name10& key_name, int32_t number, std::vector<std::string>* fields,
                      std::string* index_name) {
    Dictionary& d = gen().dict;
    std::string key(key_name.data(), 10);
    key += be32_bytes(static_cast<uint32_t>(number));
    if (d.find("INDF", key, true, SIZE_INDF) <= 0) return false;
    if (index_name) *index_name = d.rec_text(8, 10);
    if (fields) {
        fields->clear();
        int32_t bytes = d.rec_s32(92);
        if (bytes < 0) bytes = 0;
        const int32_t count = std::min<int32_t>(bytes / 18, (SIZE_INDF.read - 96) / 18);
        for (int32_t i = 0; i < count; ++i) {
            const std::string n = d.rec_text(96 + 18 * i, 18);
            if (!n.empty()) fields->push_back(n);
        }
    }
    return true;
}

std::string report_title() {
    QueryTables& q = tables();
    const std::string t = q.block_text(BLK_TITLE, 40);
    if (!t.empty()) return t;
    std::string s = message(330, 10, true);
    if (q.file_count() > 0) {
        Dictionary& d = gen().dict;
        d.read(SIZE_RECN.read, q.file(1).record_position);
        s += " " + d.rec_text(28, 52);
    }
    return s;
}

std::string column_heading(const OutputColumnEntry& c) {
    QueryTables& q = tables();
    std::string h;
    if (c.heading_span) {
        const int32_t start = c.heading_span / 1000, end = c.heading_span % 1000;
        if (start >= 0 && end >= start && static_cast<size_t>(end) < q.text.size())
            h = q.text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start + 1));
    } else {
        const FieldInfo f = load_field(c.file, c.row);
        h = !f.short_heading.empty() ? f.short_heading : f.description;
        if (h.empty()) h = f.name;
    }
    while (!h.empty() && (h.back() == ' ' || h.back() == '\0')) h.pop_back();
    std::replace(h.begin(), h.end(), '"', ' ');
    return h;
}

int32_t column_width(const OutputColumnEntry& c, bool data_interchange) {
    int32_t w = c.width % 100;
    if (!w) {
        const FieldInfo f = load_field(c.file, c.row);
        w = f.length + (c.total == 1 || c.total == 6 ? 2 : 0);
    }
    if (!data_interchange) w = std::max<int32_t>(w, static_cast<int32_t>(column_heading(c).size()));
    return w;
}

}  // namespace rpq

namespace rpq {

std::string variable_name(int32_t file, int32_t occurrence, int32_t index, const std::string& kind, int32_t decimals) {
    std::string s = "QJ_";
    s += file == kVariableFile ? 'V' : static_cast<char>('A' + file - 1);
    s += kind;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", index);
    s += digits;
    if (occurrence > 0) s += std::to_string(occurrence);
    if (occurrence < 0) s += "_" + std::to_string(-static_cast<int64_t>(occurrence));
    if (decimals > 0) s += std::to_string(decimals);
    return s;
}

}  // namespace rpq

namespace rpq {

std::string resolve_mask_variable(const std::string& mask) {
    if (mask.empty() || mask[0] == '~') return mask;
    Dictionary& d = gen().dict;
    if (d.find("VARI", std::string(fixed_name<18>(mask).data(), 18), true, SIZE_VARI) <= 0) raise(859, 2, 21, mask);
    if (d.rec()[72] != 'A' || d.rec_s32(73) > 40) raise(860, 2, 22, mask);
    int32_t l1 = d.rec_s32(90);
    if (l1 < 0 || l1 > SIZE_VARI.read - 94) l1 = 0;
    std::string text(reinterpret_cast<const char*>(d.rec()) + 94, static_cast<size_t>(l1));
    if (const size_t z = text.find('\0'); z != std::string::npos) text.resize(z);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    return text.substr(0, 40);
}

}  // namespace rpq

namespace rpq {

int32_t variable_parameters(int32_t row) {
    const FieldInfo f = load_field(kVariableFile, row);
    int32_t n = 0;
    for (size_t i = 0; i + 1 < f.definition.size(); ++i)
        if (f.definition[i] == '$' && f.definition[i + 1] >= '1' && f.definition[i + 1] <= '9')
            n = std::max<int32_t>(n, f.definition[i + 1] - '0');
    return n;
}

int32_t variable_arguments(const std::string& text, size_t& pos, int32_t row) {
    QueryTables& q = tables();
    const int32_t count = variable_parameters(row);
    if (count == 0) return row;
    const std::string name = name_text(q.variable(row).name);
    size_t i = pos;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size() || text[i] != '(') raise(800, 2, ' ', name);
    ++i;
    ArgumentList args;
    for (int32_t k = 0; k < count; ++k) {
        while (i < text.size() && (text[i] == ' ' || text[i] == ',')) ++i;
        if (i >= text.size() || text[i] == ')') raise(800, 2, '$', name);
        const FieldName f = parse_field_name(text, i);
        int32_t file = f.file;
        const int32_t r = resolve_field(file, f.name, f.occurrence, true, USE_VARIABLE);
        if (!r) raise(800, 2, '#', f.name);
        args.file[static_cast<size_t>(k)] = file;
        args.row[static_cast<size_t>(k)] = r;
        args.occurrence[static_cast<size_t>(k)] = f.occurrence;
        i = f.end > i ? f.end : i + 1;
    }
    while (i < text.size() && (text[i] == ' ' || text[i] == ',')) ++i;
    if (i >= text.size() || text[i] != ')') raise(800, 2, '%', name);
    pos = i + 1;
    // One entry per use with its arguments; an equal use shares it.
    for (size_t v = 0; v < q.variables.size(); ++v) {
        const VariableEntry& e = q.variables[v];
        if (e.name == q.variable(row).name && e.argc == count && e.args.file == args.file && e.args.row == args.row &&
            e.args.occurrence == args.occurrence)
            return static_cast<int32_t>(v + 1);
    }
    VariableEntry& base = q.variable(row);
    if (base.argc == 0) {
        base.argc = count;
        base.args = args;
        return row;
    }
    VariableEntry copy = base;
    copy.args = args;
    copy.analysed = false;
    return append_variable(copy);
}

}  // namespace rpq

namespace rpq {

int message_mode() {
    const std::string v = env("RPQMSG");
    const char c = !v.empty() ? v[0] : static_cast<char>(tables().block[BLK_MESSAGE_MODE]);
    return c == 'N' ? 0 : c == 'D' ? 2 : 1;
}

}  // namespace rpq
