// rpqfile: record declaration, field reset and unpack subroutines (see rpqfile.h).
#include "rpqfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "bytes.h"
#include "platfile.h"
#include "upath.h"
#include "usst.h"

#include "rpqfunc.h"
#include "rpqfunc_conv.h"
#include "rpqfunc_emit.h"
#include "rpqfile_select.h"

namespace rpq {

namespace {

constexpr int kCategory = 5;

// The record's status switch: FILE byte 109 "Y" (or a C-ISAM relative file).
bool status_switch(int32_t file) {
    Dictionary& d = gen().dict;
    d.read(SIZE_FILE.read, tables().file(file).file_position);
    return d.rec()[109] == 'Y';
}

bool reached_through_lftabl(int32_t file) {
    Dictionary& d = gen().dict;
    d.read(SIZE_FILE.read, tables().file(file).file_position);
    return d.rec()[144] == 'Y';
}

// The record whose file and status record n uses: the group's first record
// for an equivalent record.
int32_t status_record(int32_t n) {
    const QueryFileEntry& e = tables().file(n);
    return e.connect_type == CONNECT_EQUIVALENT_RECORD && e.from_file ? e.from_file : n;
}

std::string field_variable(int32_t file, const RecordField& f) {
    return variable_name(file, 0, f.row, "", f.info.decimals);
}

// The repeat-group row of a field's group (1 when none is listed).
int32_t group_row(int32_t file, const std::string& group) {
    const QueryTables& q = tables();
    const Name18 g = fixed_name<18>(group);
    for (size_t i = 0; i < q.repeat_groups.size(); ++i)
        if (q.repeat_groups[i].file == file && q.repeat_groups[i].group == g) return static_cast<int32_t>(i + 1);
    return 1;
}

bool group_referred(const std::vector<RecordField>& fields, const std::string& group) {
    return std::any_of(fields.begin(), fields.end(), [&](const RecordField& f) { return f.row && f.info.group == group; });
}

// The first field met of a group the query refers to (noted in seen).
bool new_referred_group(const std::vector<RecordField>& fields, const RecordField& f, std::vector<std::string>& seen) {
    if (!group_referred(fields, f.info.group)) return false;
    if (std::find(seen.begin(), seen.end(), f.info.group) != seen.end()) return false;
    seen.push_back(f.info.group);
    return true;
}

// The group string of a field's group ("S" and the repeat-group row).
std::string group_variable(int32_t file, const RecordField& f) {
    return variable_name(file, 0, group_row(file, f.info.group), "S", 0);
}

// A record-type group: the records of other record types of the group's
// first record's file (Equivalent Record), and the REM lines its read
// subroutine keeps for each of them until their field reset and unpack exist.
struct GroupLines {
    std::map<int32_t, std::vector<uint16_t>> resets;
    std::map<int32_t, uint16_t> unpacks;
};
GroupLines& group_lines() {
    static GroupLines g;
    return g;
}

std::vector<int32_t> group_members(int32_t first) {
    const QueryTables& q = tables();
    std::vector<int32_t> out;
    if (first != q.record_type_file) return out;
    for (int32_t n = first + 1; n <= q.file_count(); ++n)
        if (q.files[static_cast<size_t>(n - 1)].connect_type == CONNECT_EQUIVALENT_RECORD) out.push_back(n);
    return out;
}

void reserve_reset(int32_t member) {
    group_lines().resets[member].push_back(emitter().current);
    emit_rem();
}

// The database paths of the query's DBVISTA files, in order of first use.
std::vector<std::string>& database_paths() {
    static std::vector<std::string> paths;
    return paths;
}

// The database lines of a DBVISTA record: its database (once per path), its
// data file and its key file with the position and length of each key part.
void database_lines(const QueryFileEntry& e, const std::vector<RecordField>& fields) {
    Dictionary& d = gen().dict;
    d.read(SIZE_FILE.read, e.file_position);
    const std::string path = d.rec_text(56, 40);
    const std::string parameter_name = d.rec_text(130, 10);
    const int32_t record_length = d.rec_s32(96);
    const int32_t file_number = d.rec_s32(140);
    std::vector<std::string>& paths = database_paths();
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
        paths.push_back(path);
        emit("LET QJVDBN=" + std::to_string(paths.size()));
        if (env("EXTDBDIR").compare(0, 1, "Y") == 0) {
            emit("LET QJL1$=\"" + literal_text(path) + "\"");
            emit_gosub(58055);
        }
    }
    emit("LET QJL1$=\"" + literal_text(parameter_name) + "\"\\QJVREC=" + std::to_string(record_length) +
         "\\QJVFN=" + std::to_string(file_number));
    emit_gosub(58030);
    const int32_t index = e.access >= 1 && e.access <= 96 ? e.access : 1;
    std::string key(e.index_key_name.data(), 10);
    key += be32_bytes(static_cast<uint32_t>(index));
    if (d.find("INDF", key, true, SIZE_INDF) <= 0) raise(361, kCategory, 2, name_text(e.file_name));
    const int32_t count = std::clamp<int32_t>(d.rec_s32(92) / 18, 0, (SIZE_INDF.read - 100) / 18);
    std::vector<std::string> parts;
    for (int32_t k = 0; k < count; ++k) parts.push_back(d.rec_text(96 + 18 * k, 18));
    const std::string index_path = d.rec_text(68, 20);
    const int32_t key_file = d.rec_s32(96 + 18 * count);
    emit("LET QJL1$=\"" + literal_text(index_path) + "\"\\QJVKFN=" + std::to_string(key_file) + "\\QJVKD$=CHR$(" +
         std::to_string(count) + ",2)");
    const std::string head = "LET QJVKD$(0)=";
    std::string text = head;
    for (const std::string& part : parts) {
        int32_t at = 0, length = 0;
        std::vector<std::string> groups;
        for (const RecordField& f : fields) {
            if (f.info.position_word % 100 != 0 || f.info.overlay) continue;
            if (f.info.name == part) {
                length = f.info.storage;
                break;
            }
            if (f.info.occurrences > 1) {
                if (std::find(groups.begin(), groups.end(), f.info.group) != groups.end()) continue;
                groups.push_back(f.info.group);
                at += f.info.occurrences * f.info.storage;
            } else {
                at += f.info.storage;
            }
        }
        text += std::string(text.size() == head.size() ? " " : ",") + "CHR$(" + std::to_string(at) + ",2),CHR$(" +
                std::to_string(length) + ",2)";
        if (text.size() + 6 >= 96) {
            emit(text);
            text = head;
        }
    }
    if (text.size() + 6 > 25) emit(text);
    emit_gosub(58040);
}


// The sub-fields of a whole field, in dictionary order.
std::vector<const RecordField*> sub_fields(const RecordField& whole, const std::vector<RecordField>& fields) {
    std::vector<const RecordField*> parts;
    if (whole.info.position_word % 100 != 0) return parts;
    for (const RecordField& f : fields)
        if (f.info.position_word / 100 == whole.info.position_word / 100 && f.info.position_word % 100 != 0) parts.push_back(&f);
    return parts;
}

// The expression of one sub-field taken out of its whole field w: its bytes
// of a string, its bit of a flag byte, or its digits of a number.
std::string piece_of(const std::string& w, const RecordField& whole, const RecordField& p, int32_t at) {
    if (is_string_type(p.info.type)) return w + "$(" + std::to_string(at + 1) + "," + std::to_string(at + p.info.length) + ")";
    if (whole.info.type == 8) return "(AND(" + w + ",2^" + std::to_string(8 - p.info.position_word % 100) + "))>0";
    const int32_t after = whole.info.length - at - p.info.length;
    const bool mod = at > 0;
    return std::string(mod ? "MOD (" : "") + w + (after > 0 ? "/10^" + std::to_string(after) : "") +
           (mod ? ",10^" + std::to_string(p.info.length) + ")" : "");
}

// The LET line that splits a whole field into the sub-fields the query
// names ("" when it names none); each sub-field starts where the ones before
// it end, named or not.
std::string split_line(int32_t n, const RecordField& whole, const std::vector<RecordField>& fields) {
    if (!whole.row) return {};
    const std::string w = variable_name(n, 0, whole.row, "", whole.info.decimals);
    std::string text = "LET ";
    bool any = false;
    int32_t at = 0;
    for (const RecordField* p : sub_fields(whole, fields)) {
        if (p->row) {
            text += std::string(any ? "\\" : " ") + field_variable(n, *p) + (is_string_type(p->info.type) ? "$" : "") + "=" +
                    piece_of(w, whole, *p, at);
            any = true;
        }
        at += p->info.length;
    }
    return any ? text : std::string();
}

// The LET line that composes a whole field from its sub-fields (a sub-field
// the query does not name keeps the whole field's own piece).
std::string compose_line(int32_t n, const RecordField& whole, const std::vector<RecordField>& fields) {
    const std::string w = variable_name(n, 0, whole.row, "", whole.info.decimals);
    const bool str = is_string_type(whole.info.type);
    std::string text = "LET " + w + (str ? "$" : "") + "=";
    int32_t at = 0;
    bool first = true;
    for (const RecordField* p : sub_fields(whole, fields)) {
        std::string piece = p->row ? field_variable(n, *p) + (is_string_type(p->info.type) ? "$" : "") : piece_of(w, whole, *p, at);
        at += p->info.length;
        const int32_t after = whole.info.length - at;
        if (!str) piece = (p->row ? piece : "INT(" + piece + ")") + "*10^" + std::to_string(after < 0 ? 0 : after);
        text += std::string(first ? " " : str ? "," : "+") + piece;
        first = false;
    }
    // The bytes or digits after the last sub-field stay as they are.
    if (at < whole.info.length)
        text += str ? "," + w + "$(" + std::to_string(at + 1) + "," + std::to_string(whole.info.length) + ")"
                    : "+MOD (" + w + ",10^" + std::to_string(whole.info.length - at) + ")";
    return text;
}

}  // namespace

std::vector<RecordField> record_fields(int32_t file) {
    QueryTables& q = tables();
    Dictionary& d = gen().dict;
    std::vector<RecordField> out;
    const std::string record(q.file(file).name.data(), 10);
    const std::string prefix = dict_key("FIES", record).substr(0, 14);
    for (int64_t pos = d.find("FIES", record, false, SIZE_FIEL); pos != 0 && d.key().compare(0, 14, prefix) == 0;
         pos = d.next(SIZE_FIEL)) {
        RecordField f;
        f.info = field_in_buffer();
        f.info.occurrences = std::max<int32_t>(f.info.occurrences, 1);
        f.position = static_cast<int32_t>(pos < 0 ? -pos : pos);
        out.push_back(f);
    }
    for (RecordField& f : out)
        for (size_t r = 0; r < q.fields.size(); ++r)
            if (q.fields[r].file == file && q.fields[r].position == f.position) f.row = static_cast<int32_t>(r + 1);
    return out;
}

uint16_t emit_declaration_subroutine(int32_t n) {
    QueryTables& q = tables();
    const uint16_t first = emitter().current;
    const QueryFileEntry e = q.file(n);
    const std::string num = std::to_string(n);
    if (e.connect_type != CONNECT_EQUIVALENT_RECORD) {
        batch_let("", "QJR1" + num, "");
        batch_let("", "QJERNX" + num, "");
        if (status_switch(n) || e.kind == KIND_CR) batch_let("", "QJST" + num + "%", "");
        if (e.kind == KIND_IN || e.kind == KIND_DB ||
            (e.kind == KIND_IS && e.access != ACCESS_SCAN && e.access != ACCESS_DIRECT))
            batch_dim("", "QJB" + num, "", 544);
        const bool indexed = e.access >= 1 && e.access <= ACCESS_SCAN;
        if (!reached_through_lftabl(n) && (e.kind == KIND_IN || (e.kind == KIND_IS && indexed)))
            batch_dim("", "QJIN" + num, "", 18);
        const bool unkeyed = e.kind == KIND_UN || e.kind == KIND_CR || e.kind == KIND_UV || e.kind == KIND_UL;
        if (!unkeyed && indexed && e.kind != KIND_RE) {
            const int32_t index = e.access == ACCESS_SCAN ? 1 : e.access;
            if (!index_definition(e.index_key_name, index, nullptr, nullptr)) raise(361, kCategory, 2, name_text(e.file_name));
        }
    }
    if (e.connect_type != CONNECT_EQUIVALENT_FILE) {
        const std::vector<RecordField> fields = record_fields(n);
        std::vector<std::string> groups;
        for (const RecordField& f : fields) {
            if (f.info.type == 20) continue;
            if (f.info.occurrences > 1) {
                if (new_referred_group(fields, f, groups))
                    batch_dim("", group_variable(n, f), "", f.info.occurrences * f.info.storage);
                continue;
            }
            if (f.row) declare_field("", f.info, field_variable(n, f));
        }
    }
    flush_batches("=0");
    if (e.kind == KIND_RE && e.connect_type != CONNECT_EQUIVALENT_RECORD && !(q.all_relational && n != 1))
        RPQfile_emit_select(n);
    if (e.kind == KIND_DB && e.connect_type != CONNECT_EQUIVALENT_RECORD) database_lines(e, record_fields(n));
    emit_return();
    return first;
}

uint16_t emit_field_reset_subroutine(int32_t n) {
    QueryTables& q = tables();
    const uint16_t first = emitter().current;
    const QueryFileEntry e = q.file(n);
    LetBatch blanks("=FILL$(32)"), empties("=FILL$(0)"), zeros("=0");
    if (status_switch(n) || e.kind == KIND_CR) zeros.add("QJST" + std::to_string(status_record(n)) + "%");
    const std::vector<RecordField> fields = record_fields(n);
    std::vector<std::string> groups;
    for (const RecordField& f : fields) {
        if (f.info.type == 20) continue;
        if (f.info.occurrences > 1) {
            if (new_referred_group(fields, f, groups)) blanks.add(group_variable(n, f) + "$");
            continue;
        }
        if (!f.row) continue;
        const std::string v = field_variable(n, f);
        const int t = f.info.type;
        if (t == 15 || t == 28 || t == 30 || t == 31 || t == 32 || (t >= 16 && t <= 20)) blanks.add(v + "$");
        if (t == 10 || t == 11 || t == 12 || t == 33 || t == 34 || t == 35) empties.add(v + "$");
        if (t == 29 || t == 30 || t == 32 || t == 33 || t == 35) zeros.add(v + "R");
        if (!is_string_type(t)) zeros.add(v);
    }
    blanks.flush();
    empties.flush();
    zeros.flush();
    emit_return();
    return first;
}

uint16_t emit_unpack_subroutine(int32_t n) {
    QueryTables& q = tables();
    const uint16_t first = emitter().current;
    const QueryFileEntry e = q.file(n);
    const std::string status = ",QJST" + std::to_string(status_record(n)) + "%";
    const std::vector<RecordField> fields = record_fields(n);
    std::string letters, items;
    int32_t chunk = 0, start = 0;
    auto close_chunk = [&] {
        if (chunk > 0) emit_rform_pair(items, letters, chunk, start, false, "QJL");
        start += chunk;
        chunk = 0;
        letters.clear();
        items.clear();
    };
    auto add = [&](const std::string& letter, const std::string& item, int32_t bytes) {
        letters += letter;
        items += item;
        chunk += bytes;
        if (items.size() > 100 || letters.size() > 80) close_chunk();
    };
    if (status_switch(n)) add("J", status, 2);
    std::vector<std::string> groups;
    const bool leave_out = e.kind == KIND_CH || e.kind == KIND_RE;
    // A relational record's row holds the columns of its statement (with the
    // whole query served by the source, record 1's row those of every record).
    std::vector<int32_t> owners{n};
    std::vector<std::pair<int32_t, RecordField>> columns;
    if (e.kind == KIND_RE) {
        owners.clear();
        for (const SelectColumn& c : select_columns(n)) {
            add(c.letters, c.item, c.bytes);
            if (std::find(owners.begin(), owners.end(), c.file) == owners.end()) owners.push_back(c.file);
        }
    } else {
        for (const RecordField& f : fields) columns.emplace_back(n, f);
    }
    for (const auto& [owner, f] : columns) {
        if (f.info.position_word % 100 != 0 || f.info.overlay) continue;
        if (f.info.occurrences > 1) {
            if (std::find(groups.begin(), groups.end(), f.info.group) != groups.end()) continue;
            groups.push_back(f.info.group);
            const int32_t bytes = f.info.occurrences * f.info.storage;
            if (group_referred(owner == n ? fields : record_fields(owner), f.info.group))
                add(rform_letters(17, bytes, 0), "," + group_variable(owner, f) + "$", bytes);
            else if (!leave_out)
                add(rform_letters(20, bytes, 0), "", bytes);
            continue;
        }
        if (!f.row) {
            if (!leave_out) add(rform_letters(20, f.info.storage, 0), "", f.info.storage);
            continue;
        }
        add(rform_letters(f.info.type, f.info.storage, f.info.sign), item_list_entry(f.info.type, field_variable(owner, f), ""),
            f.info.storage);
    }
    if (e.kind == KIND_CR) add("J", status, 2);
    close_chunk();
    // Sub-fields: each whole field with parts is split in one LET line.
    for (int32_t owner : owners) {
        const std::vector<RecordField> own = owner == n ? fields : record_fields(owner);
        for (const RecordField& whole : own) {
            const std::string text = split_line(owner, whole, own);
            if (!text.empty()) emit(text);
        }
    }
    emit_return();
    return first;
}

}  // namespace rpq

namespace rpq {

namespace {

// The key of a relational record: the values of its "?" markers, the fields
// of the record it is connected from, one per connection pair, packed in the
// order of the markers (none for record 1 or a query the source serves whole).
KeySubroutines relational_key_subroutines(int32_t n) {
    QueryTables& q = tables();
    const QueryFileEntry e = q.file(n);
    KeySubroutines out;
    out.build = emitter().current;
    std::string letters, items;
    int32_t bytes = 0;
    if (!q.all_relational && n > 1 && e.connect_position && e.access != ACCESS_DIRECT) {
        Dictionary& d = gen().dict;
        d.read(SIZE_CONN.read, e.connect_position);
        const int32_t count = std::min<int32_t>(std::max<int32_t>(d.rec_s32(86), 0) / 36, 20);
        std::vector<std::pair<std::string, std::string>> pairs;
        for (int32_t p = 0; p < count; ++p) pairs.emplace_back(d.rec_text(90 + 36 * p, 18), d.rec_text(108 + 36 * p, 18));
        auto row_of = [&](int32_t file, const std::string& name) {
            const Name18 nm = fixed_name<18>(name);
            for (size_t r = 0; r < q.fields.size(); ++r)
                if (q.fields[r].file == file && q.fields[r].name == nm) return static_cast<int32_t>(r + 1);
            return 0;
        };
        for (const auto& [from, to] : pairs) {
            const int32_t mine = row_of(n, to), theirs = row_of(e.from_file, from);
            if (!mine || !theirs) continue;
            const FieldInfo m = load_field(n, mine), t = load_field(e.from_file, theirs);
            letters += rform_letters(m.type, m.storage, m.sign);
            items += item_list_entry(t.type, variable_name(e.from_file, 0, theirs, "", t.decimals), "");
            bytes += m.storage;
        }
    }
    if (!items.empty()) {
        emit_rform_pair(items, letters, bytes, 0, true, "QJL1");
    } else {
        emit("LET QJL1$=\"\"");
    }
    emit_return();
    out.unpack = emitter().current;
    emit_rem();
    emit_return();
    return out;
}

}  // namespace

KeySubroutines emit_key_subroutines(int32_t n) {
    QueryTables& q = tables();
    const QueryFileEntry e = q.file(n);
    KeySubroutines out;
    const bool unkeyed = e.kind == KIND_UN || e.kind == KIND_CR || e.kind == KIND_UV || e.kind == KIND_UL;
    if (e.connect_type == CONNECT_EQUIVALENT_RECORD) return out;
    if (e.kind != KIND_IN && (unkeyed || e.access == ACCESS_SCAN || e.access == ACCESS_DIRECT)) return out;
    if (e.kind == KIND_RE) return relational_key_subroutines(n);
    out.build = emitter().current;
    std::vector<std::string> parts;
    const int32_t index = e.access >= 1 && e.access <= 96 ? e.access : 1;
    if (!index_definition(e.index_key_name, index, &parts, nullptr)) raise(361, kCategory, 2, name_text(e.file_name));
    const std::vector<RecordField> fields = record_fields(n);
    std::string letters, items;
    int32_t bytes = 0;
    bool code_switched = false;
    std::vector<const RecordField*> split_wholes;
    Dictionary& d = gen().dict;
    d.read(SIZE_FILE.read, e.file_position);
    const std::string file_code = d.rec_text(145, 4);
    for (size_t k = 0; k < parts.size(); ++k) {
        const std::string& part = parts[k];
        auto f = std::find_if(fields.begin(), fields.end(), [&](const RecordField& r) { return r.info.name == part; });
        if (f != fields.end() && f->info.position_word % 100 != 0) {
            // A sub-field: the key holds its whole field, composed first.
            const int32_t number = f->info.position_word / 100 * 100;
            f = std::find_if(fields.begin(), fields.end(), [&](const RecordField& r) { return r.info.position_word == number; });
            if (f != fields.end() && f->row) {
                emit(compose_line(n, *f, fields));
                split_wholes.push_back(&*f);
            }
        }
        if (f == fields.end() || !f->row) {
            int32_t vf = kVariableFile;
            if (!resolve_field(vf, part, 0, true, USE_ACCESS)) raise(362, kCategory, 12, part);
            continue;
        }
        const FieldInfo& info = f->info;
        const std::string v = field_variable(n, *f);
        if (n == 1) {
            const int t = info.type;
            if ((t >= 9 && t <= 11) || t == 28 || (t >= 30 && t <= 35) || ((t == 12 || t == 15) && info.sign == 'N'))
                emit_write_conversion(info, v, info.sign);
            if (t == 16) {
                if (!code_switched) emit_code_switch(1, file_code);
                code_switched = true;
                emit("LET " + v + "$=CRM$(" + v + "$)");
            }
        }
        if (e.kind == KIND_CH && k > 0) {
            letters += "S";
            items += ",\":\"";
            bytes += 1;
        }
        letters += rform_letters(info.type, info.storage, info.sign);
        items += item_list_entry(info.type, v, "");
        bytes += info.storage;
    }
    if (code_switched) emit_code_switch(2, file_code);
    const uint16_t rform = emitter().current;
    emit_rform_pair(items, letters, bytes, 0, true, "QJL1");
    if (reached_through_lftabl(n) && bytes % 2) emit("LET QJL1$(0)=FILL$(0,1)");
    emit_return();
    out.unpack = emitter().current;
    if (e.kind == KIND_RE || e.kind == KIND_CH || items.empty()) emit_rem();
    else emit("UNPACK " + std::to_string(rform) + ",QJL1$" + items);
    for (const RecordField* whole : split_wholes) {
        const std::string text = split_line(n, *whole, fields);
        if (!text.empty()) emit(text);
    }
    emit_return();
    return out;
}

}  // namespace rpq

namespace rpq {

namespace {

const char* reader_prefix(int kind) {
    switch (kind) {
        case KIND_IC: return "IC";
        case KIND_CI: return "CI";
        case KIND_TB: return "TB";
        case KIND_BX: return "BBX";
        case KIND_CH: return "CH";
        case KIND_AC: return "ACU";
        default: return nullptr;
    }
}

// The status lines after a foreign call: a negative status outside the
// handled ones stops the run with the error, a status of 900 to 999 as itself.
void foreign_status_lines(int error) {
    emit("IF QJERR<0 THEN STMA 19," + std::to_string(error));
    emit("IF QJERR>=900 AND QJERR<=999 THEN STMA 19,QJERR");
}

// The field reference row of a field of a query file, 0 when none.
int32_t field_row(int32_t file, const std::string& name) {
    const QueryTables& q = tables();
    const Name18 n = fixed_name<18>(name);
    for (size_t r = 0; r < q.fields.size(); ++r)
        if (q.fields[r].file == file && q.fields[r].name == n) return static_cast<int32_t>(r + 1);
    return 0;
}

std::string pair_variable(int32_t file, const std::string& name) {
    const int32_t row = field_row(file, name);
    if (!row) return name;
    const FieldInfo f = load_field(file, row);
    return variable_name(file, 0, row, "", f.decimals) + (is_string_type(f.type) ? "$" : "");
}

}  // namespace

ReadLines emit_read_subroutine(int32_t n, const ReadTargets& t) {
    QueryTables& q = tables();
    const QueryFileEntry e = q.file(n);
    const std::string num = std::to_string(n);
    const std::string c = std::to_string(10 * n);
    const int32_t a = e.access;
    const int k = e.kind;
    Dictionary& d = gen().dict;
    d.read(SIZE_FILE.read, e.file_position);
    const int32_t record_length = d.rec_s32(96);
    const int32_t start_offset = d.rec_s32(101);
    const int32_t limit = e.count_limit;
    const bool status = d.rec()[109] == 'Y';
    const bool record_number_switch = d.rec()[128] == 'Y';
    const bool single_read = d.rec()[129] == 'Y';
    const bool lftabl = d.rec()[144] == 'Y';
    const bool unkeyed = k == KIND_UN || k == KIND_CR || k == KIND_UV || k == KIND_UL;
    const bool foreign = reader_prefix(k) != nullptr;
    const bool equivalent_follower = e.connect_type == CONNECT_EQUIVALENT_FILE && e.from_file != 1;
    ReadLines out;
    out.first = emitter().current;
    // 1.
    emit("IF QJL0=1 LET QJERR=0 ELSE QJERR=QJERNX" + num);
    // 2.
    if (q.all_relational && n > 1 && a != ACCESS_SINGLE) {
        emit_return();
        return out;
    }
    // 3. Reading through the file: the loop top.
    uint16_t top = 0;
    if (a == ACCESS_SCAN) {
        if (k == KIND_IS || k == KIND_UN || k == KIND_CR) emit("LET QJR1" + num + "=0");
        else if (k != KIND_RE) emit("LET QJL1$=FILL$(0)");
        if (k == KIND_IS || k == KIND_UN || k == KIND_CR) {
            top = emitter().current;
            emit("LET QJR1" + num + "=QJR1" + num + "+1");
            if (limit > 0) emit("IF QJR1" + num + ">" + std::to_string(limit) + " THEN LET QJERR=2");
            else if (lftabl)
                emit("IF QJR1" + num + ">ASC(LFTABL$((QJC" + c + "-1)*26+21,(QJC" + c + "-1)*26+24)) THEN LET QJERR=2");
        }
    }
    // 4. The keyed fetch.
    if (!unkeyed && a != ACCESS_DIRECT) {
        if (a != ACCESS_SCAN && t.key_build) emit_gosub(t.key_build);
        if (foreign) {
            const std::string p = reader_prefix(k);
            const std::string key = std::to_string(a == ACCESS_SCAN ? 0 : std::max(a - 1, 0));
            if (n == 1 || e.connect_type == CONNECT_ONE_TO_MANY || equivalent_follower || a == ACCESS_SCAN) {
                emit("IF QJL0=1 THEN _" + p + "START(QJC" + c + "," + key + ",QJL1$,QJERR)");
                foreign_status_lines(944);
                const uint16_t next = emitter().current;
                emit("IF NOT QJERR THEN _" + p + "NEXT (QJC" + c + "," + key + ",QJL$,QJERR)");
                emit("IF ABS(QJERR)=3 THEN");
                emit("QJERR=0");
                emit_goto(next);
                emit_end_if();
                foreign_status_lines(945);
            } else {
                emit("_" + p + "GET (QJC" + c + "," + key + ",QJL1$,QJL$,QJERR)");
                emit("IF QJERR=-3 OR QJERR=-4 THEN LET QJERR=2");
                foreign_status_lines(946);
            }
            emit("IF QJERR THEN LET QJERR=2");
        } else if (k == KIND_RE) {
            emit("IF QJL0=1 THEN _EXEC (\"" + num + "\",QJL1$,QJVSTAT) ELSE LET QJVSTAT=0");
            emit("IF QJVSTAT=-1 THEN LET QJERR=2 ELSE IF QJVSTAT=0 THEN LET QJERR=0 ELSE STMA 19,941");
            emit("IF QJVSTAT=0 THEN _FETCH (\"" + num + "\",QJL$,QJVSTAT)");
            if (e.connect_type == CONNECT_ONE_TO_MANY) emit("IF QJVSTAT THEN LET QJERR=2 ELSE LET QJERR=0");
            else emit("IF QJVSTAT=-1 THEN LET QJERR=2 ELSE IF QJVSTAT=0 THEN LET QJERR=0 ELSE STMA 19,942");
        } else if ((k == KIND_IS && a != ACCESS_SCAN) || k == KIND_IN || k == KIND_DB) {
            const bool trapped = e.connect_type == CONNECT_ONE_TO_MANY || equivalent_follower;
            // A logical file goes by its number first; on a channel's index the
            // runtime's keyed statements take the key, the cursor, the control
            // string and the value.
            const std::string args = lftabl || k == KIND_DB
                                         ? "QJC" + std::to_string(10 * n + 1) + ",QJB" + num + "$,QJL1$,QJR1" + num
                                         : "QJL1$,QJB" + num + "$,QJIN" + num + "$,QJR1" + num;
            if (trapped) emit("ON ERR THEN GOTO " + std::to_string(emitter().current + 2));
            emit("IF QJL0=1 THEN KFIND " + args + " ELSE KNEXT " + args);
            if (trapped) emit("ON ERR THEN GOTO 58120");
        }
    }
    // 5. The direct read.
    const bool opens_if = k == KIND_IC || k == KIND_CI || k == KIND_RE || k == KIND_TB || k == KIND_BX ||
                          k == KIND_AC || (k == KIND_CH && a != ACCESS_DIRECT);
    if (opens_if) {
        emit_error_test("<>");
    } else {
        if (a == ACCESS_DIRECT) emit("IF QJR1" + num + "<=0 THEN LET QJERR=2");
        else if ((a != ACCESS_UNINDEXED && a != ACCESS_SINGLE && a != ACCESS_SCAN) || k == KIND_IN)
            emit("IF QJR1" + num + "=0 THEN LET QJERR=2");
        if (a != ACCESS_UNINDEXED && a != ACCESS_SINGLE &&
            (a != ACCESS_SCAN || (k != KIND_IS && k != KIND_UN) || lftabl || limit > 0))
            emit_error_test("<>");
        if (a == ACCESS_UNINDEXED) {
            if (t.block_read) emit_gosub(t.block_read);
        } else {
            std::string number;
            if (!unkeyed && a >= 1 && a <= 96) number = "ABS(QJR1" + num + ")";
            if (k == KIND_IN) number = "ABS(QJR1" + num + ")";
            if (a == ACCESS_SINGLE) number = lftabl ? "1" : (start_offset < 0 ? "QJBOFF" + num : std::to_string(start_offset));
            if (!number.empty()) emit("LET QJR1" + num + "=" + number);
            if (k == KIND_CH) {
                emit("_CHREAD (QJC" + c + ",QJR1" + num + ",QJL$,QJERR)");
                foreign_status_lines(947);
            } else if (k != KIND_IN) {
                if (lftabl || k == KIND_DB) {
                    emit("LREAD FILE(QJC" + c + ",QJR1" + num + "),QJL$");
                } else {
                    const int32_t r = record_length + (k == KIND_CR ? 1 : 0);
                    std::string position;
                    if (a == ACCESS_SINGLE || record_number_switch) position = "QJR1" + num;
                    else if (start_offset == -1 || (start_offset == -2 && record_length == -2))
                        position = "QJBOFF" + num + "+(QJR1" + num + "-1)*QJRLEN" + num;
                    else if (start_offset == -2) position = "QJBOFF" + num + "+(QJR1" + num + "-1)*" + std::to_string(r);
                    else if (record_length == -2)
                        position = std::to_string(start_offset) + "+(QJR1" + num + "-1)*QJRLEN" + num;
                    else position = std::to_string(start_offset) + "+(QJR1" + num + "-1)*" + std::to_string(r);
                    std::string length;
                    if (a == ACCESS_SCAN)
                        length = record_length < 0 ? "(1,QJRLEN" + num + ")" : "(1," + std::to_string(record_length) + ")";
                    emit("READ FILE(QJC" + c + "," + position + "),QJL$" + length);
                }
                if (a == ACCESS_SCAN && (k == KIND_IS || k == KIND_UN) && !lftabl && limit <= 0) {
                    emit("IF EOF(QJC" + c + ") THEN LET QJERR=2");
                    emit_error_test("<>");
                }
            }
        }
        if (a == ACCESS_UNINDEXED) {
            if (single_read) emit("IF QJCC=1 THEN LET QJERR=2");
            else if (lftabl) {
                emit("LET QJL1$=FILL$(0)");
                emit("IF QJL$(1,MIN(LEN(QJL$),100))=QJL1$(1,MIN(LEN(QJL$),100)) THEN LET QJERR=2");
            }
            if (limit > 0) emit("IF QJR1" + num + ">" + std::to_string(limit) + " THEN LET QJERR=2");
            emit("IF QJERR THEN RETURN");
        }
    }
    // 6.-10.
    emit("LET QJL$(0)=FILL$(0)");
    if ((k == KIND_IN || (k == KIND_IS && a >= 1 && a <= 96)) && t.key_unpack) emit_gosub(t.key_unpack);
    const std::vector<int32_t> members = group_members(n);
    if (!members.empty()) {
        // 8. The record type: the first type whose test holds; the fields of
        // all the others are blank.
        emit("LET QJRECTYP=0");
        if (t.field_reset) emit_gosub(t.field_reset);
        for (int32_t m : members) reserve_reset(m);
        for (size_t k = 0; k <= members.size(); ++k) {
            const int32_t m = k ? members[k - 1] : n;
            emit("IF QJRECTYP=0 THEN");
            if (!k) {
                if (t.unpack) emit_gosub(t.unpack);
            } else {
                group_lines().unpacks[m] = emitter().current;
                emit_rem();
            }
            const uint16_t before = emitter().current;
            emit_selection_test(m, 0, 0, true);
            if (emitter().current == before) emit("IF 1 THEN ");   // a type without a test takes any record
            emit("LET QJRECTYP=" + std::to_string(k + 1));
            emit_else();
            if (!k) {
                if (t.field_reset) emit_gosub(t.field_reset);
            } else {
                reserve_reset(m);
            }
            emit_end_if();
            emit_end_if();
        }
    } else if (k != KIND_IN && t.unpack) {
        emit_gosub(t.unpack);
    }
    if ((a >= 1 && a <= 96) || a == ACCESS_DIRECT) emit_end_if();
    // 11. The connect test.
    const bool tested = !(unkeyed && a != ACCESS_SCAN && a != ACCESS_DIRECT);
    if (tested) {
        out.connect_test = emitter().current;
        if (a == ACCESS_SCAN && (k == KIND_IN || k == KIND_DB || foreign)) emit("LET QJL0=2");
        if (a == ACCESS_SCAN && status && top) emit("IF QJST" + num + "%<=0 THEN GOTO " + std::to_string(top));
        if (e.selection && members.empty() &&
            (e.connect_type == CONNECT_MANY_TO_ONE || e.connect_type == CONNECT_MANY_TO_ONE_PARTIAL)) {
            if (a == ACCESS_SCAN && top) {
                emit_selection_test(n, emitter().current, top, true);
                ++emitter().current;
            } else {
                emit_selection_test(n, 0, 0, true);
            }
        }
        if (e.connect_type == CONNECT_EQUIVALENT_FILE && t.previous_connect_test) {
            emit_goto(t.previous_connect_test);
        } else {
            std::string test = a == ACCESS_SCAN ? "IF 1<>1" : "IF QJERR=2";
            if (n > 1 && e.connect_position && a != ACCESS_DIRECT) {
                d.read(SIZE_CONN.read, e.connect_position);
                int32_t pairs = std::min<int32_t>(std::max<int32_t>(d.rec_s32(86), 0) / 36, 20);
                std::vector<std::pair<std::string, std::string>> names;
                for (int32_t p = 0; p < pairs; ++p) {
                    const std::string from = d.rec_text(90 + 36 * p, 18), to = d.rec_text(108 + 36 * p, 18);
                    if (from.empty() && to.empty()) break;
                    names.emplace_back(from, to);
                }
                if (e.connect_type == CONNECT_MANY_TO_ONE_PARTIAL && !names.empty()) names.pop_back();
                for (const auto& [from, to] : names) {
                    if (from.compare(0, 3, "QJR") == 0) test += " OR QJR1" + std::to_string(e.from_file) + "<>";
                    else test += " OR " + pair_variable(e.from_file, from) + "<>";
                    test += pair_variable(n, to);
                }
            }
            test += " THEN";
            if (a == ACCESS_SCAN && top) {
                emit(test + " GOTO " + std::to_string(top));
                emit_end_if();
                emit_error_test("=");
            } else {
                emit(test);
            }
            emit("LET QJERR=2");
            if (t.field_reset) emit_gosub(t.field_reset);
            for (int32_t m : members) reserve_reset(m);
            emit_end_if();
        }
    }
    // 12.
    emit("QJERNX" + num + "=QJERR");
    emit_return();
    return out;
}

}  // namespace rpq

namespace rpq {

namespace {

FileAccess g_access;

// What the opens of one generation share: the program's own LFTABL$, the
// logical opens and their placeholder, the file-name list, the DBVISTA paths.
struct OpenState {
    int32_t lftabl_capacity = 0;   // room of the program's LFTABL$, 0 none
    int32_t logical_opens = 0;
    uint16_t placeholder = 0;      // the REM line the LFTABL$ DIM replaces
    bool table_emptied = false;
    int32_t list_channel = 0;      // channel number of the list's own file, 0 none
    int32_t list_stars = 0;
    uint16_t open_first = 0;       // first line of the open subroutine being written
};
OpenState g_open;

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// The room the running program dimensioned its LFTABL$ with (0 when it has none).
int32_t program_lftabl_capacity() {
    const int v = uSST_find_var("LFTABL$");
    if (v < 0 || uSST_var_offset(v) == 0) return 0;
    return std::max<int32_t>(uSST_var_dim(v), 0);
}

struct Pattern {
    std::string path;
    bool had = false;     // the path held a "*"
    bool list = false;    // ... and names a file-name list
    int32_t stars = 0;
};

// The file-name pattern: the k-th "*" of the path takes the k-th character of
// the substitution text (166 when the text has none left); a text beginning
// with "*" makes it a file-name list, whose "*" stay. Blanks go.
Pattern substitute_pattern(const std::string& path) {
    const QueryTables& q = tables();
    const bool list = q.block[BLK_SUBSTITUTION] == '*';
    Pattern p;
    size_t k = list ? 1 : 0;
    for (char ch : path) {
        if (ch != '*') {
            p.path += ch;
            continue;
        }
        p.had = true;
        ++p.stars;
        if (list) {
            p.path += '*';
            ++k;
            continue;
        }
        const char sub = k < 10 ? static_cast<char>(q.block[static_cast<size_t>(BLK_SUBSTITUTION) + k]) : '\0';
        if (sub == '\0') raise(166, kCategory, 11, path);
        p.path += sub;
        ++k;
    }
    p.list = list && p.had;
    p.path.erase(std::remove(p.path.begin(), p.path.end(), ' '), p.path.end());
    return p;
}

// The generated name of the query variable that holds the file-name list
// (substitution text characters 2 to 10).
std::string list_variable() {
    const QueryTables& q = tables();
    std::string name(reinterpret_cast<const char*>(q.block.data()) + BLK_SUBSTITUTION + 1, 9);
    name = trimmed(name.c_str());
    const int32_t row = name.empty() ? 0 : find_variable(name);
    if (!row || !is_string_type(q.variables[static_cast<size_t>(row - 1)].type)) raise(362, kCategory, 12, name);
    return variable_name(kVariableFile, 0, row, "", 0);
}

// The first file of a file-name list: its three lines at 58400 and the support
// group that puts the next name in place of the "*" run of QJL1$.
void start_file_list(int32_t channel, int32_t stars) {
    const std::string v = list_variable() + "$";
    g_open.list_channel = channel;
    g_open.list_stars = stars;
    g_access.file_list = true;
    emit_at(58400, "IF QJDNREP=LEN(TRUN$(" + v + ",1)) THEN");
    emit_at(58412, "  SCANUNTIL QJL3," + v + "," + v + "(1,1),QJDNREP+1");
    emit_at(58414, "  LET QJDNREP$=" + v + "(QJDNREP+1,QJL3) \\ QJDNREP=QJL3+1 ");
}

// The parameter file's entry of a name: start offset, record length, count,
// physical name; B is 512 only with RPQSVX exactly "Y".
struct ParameterEntryFound {
    int64_t start = 0, base = 0;
    int32_t length = 0, count = 0;
    std::string physical;
};
ParameterEntryFound parameter_entry(const std::string& wanted) {
    const std::string name = env("BBSQLPARAM");
    if (name.empty()) raise(168, kCategory, 16, "BBSQLPARAM");
    std::string native;
    int fd = -1;
    if (uIO_resolve_path(name, &native)) fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) raise(168, kCategory, 6, name);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    ParameterEntryFound e;
    e.base = env("RPQSVX") == "Y" ? 512 : 0;
    uint8_t rec[42];
    if (::pread(fd, rec, 42, e.base) != 42) raise(169, kCategory, 7, wanted);
    uint32_t entries = load_be32(rec + 32);
    if (entries == 0 || entries > 999) entries = 999;
    std::string want = wanted.substr(0, 10);
    want.resize(10, '\0');
    for (uint32_t i = 1; i <= entries; ++i) {
        if (::pread(fd, rec, 42, e.base + 42 * static_cast<int64_t>(i)) != 42) raise(169, kCategory, 9, wanted);
        std::string got(reinterpret_cast<char*>(rec) + 2, 10);
        for (char& ch : got)
            if (ch == ' ') ch = '\0';
        if (got != want) continue;
        e.physical = std::string(reinterpret_cast<char*>(rec) + 12, 10);
        e.physical = e.physical.c_str();
        while (!e.physical.empty() && e.physical.back() == ' ') e.physical.pop_back();
        e.start = load_be32s(rec + 22);
        e.length = load_be16(rec + 26);
        e.count = load_be32s(rec + 28);
        return e;
    }
    raise(169, kCategory, 10, wanted);
}

// RPQUSER.BB: lines of the installation that compute a file's start offset
// and record length. It is code, so it must be the user's (or root's) own
// regular file that no one else may write, never a link (167 otherwise).
void user_lines() {
    std::string native;
    if (!uIO_resolve_path("RPQUSER.BB", &native)) raise(167, kCategory, 5, "RPQUSER.BB");
    const int fd = ::open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) raise(167, kCategory, 5, "RPQUSER.BB");
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || plat::settings_file_refusal(st.st_uid, st.st_mode))
        raise(167, kCategory, 5, "RPQUSER.BB");
    char buf[4096];
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    std::string line;
    for (ssize_t i = 0; i <= n; ++i) {
        const unsigned char ch = i < n ? static_cast<unsigned char>(buf[i]) : 0;
        if (i < n && ch >= 32 && ch != 127) {
            line += static_cast<char>(ch);
            continue;
        }
        if (!line.empty()) emit(line);
        line.clear();
    }
}

bool numeric_template_type(int t) {
    return (t >= 1 && t <= 6) || t == 13 || t == 14 || (t >= 21 && t <= 27) || t == 29;
}

// The record layout that a Thoroughbred, BBx, CHEETAH or ACUCOBOL reader is
// opened with, built in QJL$: one item per whole field (a repeated field once,
// as one text of its whole length; CHEETAH: only the fields the query names,
// each after its field number).
void template_lines(int32_t n, const QueryFileEntry& e, const std::string& parameter_name) {
    const bool cheetah = e.kind == KIND_CH;
    emit("LET QJL$=\"\"");
    if (cheetah) emit("LET QJL$(0)=\"" + literal_text(parameter_name) + "\"");
    const std::vector<RecordField> fields = record_fields(n);
    std::vector<std::string> groups;
    std::string pending;
    for (const RecordField& f : fields) {
        if (f.info.position_word % 100 != 0) continue;
        std::string item;
        if (f.info.occurrences > 1) {
            if (std::find(groups.begin(), groups.end(), f.info.group) != groups.end()) continue;
            groups.push_back(f.info.group);
            if (cheetah && !group_referred(fields, f.info.group)) continue;
            item = "A" + std::to_string(f.info.occurrences * f.info.storage);
        } else {
            if (cheetah && !f.row) continue;
            const int t = f.info.type;
            if (numeric_template_type(t))
                item = "N" + std::to_string(f.info.length) + (f.info.decimals > 0 ? "." + std::to_string(f.info.decimals) : "");
            else if (t == 7) item = "P";
            else if (t != 8 && t != 9) item = "A" + std::to_string(f.info.storage);
        }
        if (cheetah) item = "," + std::to_string(f.info.position_word / 100) + item;
        pending += item;
        if (pending.size() > 120) {
            emit("LET QJL$(0)=\"" + pending + "\"");
            pending.clear();
        }
    }
    emit("LET QJL$(0)=\"" + pending + "\"");
}

bool logical_open(const QueryFileEntry& e, bool lftabl) { return lftabl || e.kind == KIND_DB; }

// One file's name into QJL1$ and its open on the channel QJC<c>; for record n,
// an index file when index is set.
void name_and_open(int32_t n, const QueryFileEntry& e, bool index, const std::string& given_path, int32_t start,
                   int32_t record_length, const std::string& parameter_name, bool lftabl) {
    const int kind = e.kind;
    const int32_t c = index ? 10 * n + 1 : 10 * n;
    const std::string num = std::to_string(n);
    const Pattern pattern = substitute_pattern(given_path);
    if (pattern.list) {
        if (!g_open.list_channel) start_file_list(c, pattern.stars);
        else if (pattern.stars != g_open.list_stars) raise(166, kCategory, 15, given_path);
    }
    const bool own_list = pattern.list && g_open.list_channel == c;
    if (start == -1) {
        const ParameterEntryFound p = parameter_entry(parameter_name);
        if (!index) {
            emit("LET QJBOFF=" + std::to_string(p.start) + "+" + std::to_string(p.length) + "+" + std::to_string(p.base));
            emit("LET QJRLEN" + num + "=" + std::to_string(p.length));
            if (!pattern.had) emit("LET QJL1$=\"" + literal_text(p.physical) + "\"");
            if (p.count > 0) tables().file(n).count_limit = p.count;
            emit("LET QJBOFF" + num + "=QJBOFF");
        } else {
            emit("LET QJBOFF=" + std::to_string(p.start));
            if (!pattern.had) emit("LET QJL1$=\"" + literal_text(p.physical) + "\"");
        }
    }
    if (!(start == -1 && !pattern.had)) {
        const size_t width = kind == KIND_DB && !index ? 10 : index ? 20 : 40;
        emit("LET QJL1$=\"" + literal_text(pattern.path.substr(0, width)) + "\"");
        if (pattern.list) {
            if (own_list) emit("IF QJERR1=0 THEN LET QJDNREP=1");
            emit_gosub(58400);
        }
    }
    const std::string p = "QJC" + std::to_string(c);
    const char* prefix = reader_prefix(kind);
    if (prefix) {
        const bool with_template = kind == KIND_TB || kind == KIND_BX || kind == KIND_CH || kind == KIND_AC;
        if (with_template) template_lines(n, e, parameter_name);
        emit(std::string("_") + prefix + "OPEN (QJL1$, 0, " + (with_template ? "QJL$," : " ") + " " + p + ")");
        emit("IF " + p + "<0 THEN STMA 19,943");
        emit("IF " + p + ">=900 AND " + p + "<=999 THEN STMA 19," + p);
        emit_end("IF " + p + ">=0 THEN _" + prefix + "CLOSE (" + p + ")");
    } else if (logical_open(e, lftabl)) {
        emit("LET " + p + "=" + std::to_string(++g_open.logical_opens));
        emit("LOPEN FILE(" + p + ",QJL$),QJL1$");
    } else {
        if (pattern.list) {
            emit("IF QJERR1=0 THEN LET " + p + "=SYS(34) ELSE IF GPOS(" + p + ")<>-1 THEN CLOSE FILE(" + p + ")");
            emit("IF QJERR1=2 THEN IF QJCC THEN RETURN ELSE STMA 19,950");
        } else {
            emit("LET " + p + "=SYS(34)");
        }
        if (own_list) {
            emit("OPEN QJERR1, FILE(" + p + ",4),QJL1$");
            const uint16_t first_open = n == 1 ? g_open.open_first : g_access.slots.front()[SLOT_OPEN];
            emit("IF QJERR1 THEN GOTO " + std::to_string(first_open));
        } else {
            emit("OPEN FILE(" + p + ",4),QJL1$");
        }
        emit_close(p, true);
    }
    if (start == -2 || record_length == -2) {
        emit("DIM QJDISK$[40],QJTYP$[1]");
        emit(std::string("LET QJTYP$=\"") + (index ? "I" : "D") + "\"\\QJIND=" + std::to_string(index ? e.access : 0) +
             "\\QJCHAN=" + p + "\\QJDISK$=\"" + literal_text(pattern.path.substr(0, index ? 20 : 40)) + "\" ");
        user_lines();
        if (!index && start == -2) emit("LET QJBOFF" + num + "=QJBOFF");
        if (!index && record_length == -2) emit("LET QJRLEN" + num + "=QJRL");
    }
}

// The start of an unindexed read: the record length, the block buffer and the
// file's first position.
void unindexed_start(int32_t n, const QueryFileEntry& e, bool lftabl, int32_t record_length, int32_t start_offset) {
    const std::string c = "QJC" + std::to_string(10 * n);
    if (lftabl) {
        emit("LET QJRLEN=ASC(LFTABL$(19,20))");
        emit("LET QJC10=ASC(LFTABL$(1,2))");
        emit("LET QJOFF=ASC(LFTABL$(3,6))");
        emit("LET QJRDTYPE=(LFTABL$[25,25]=\"D\")");
    } else if (e.kind != KIND_UV && e.kind != KIND_UL) {
        if (record_length < 0) emit("LET QJRLEN=QJRLEN" + std::to_string(n));
        else emit("LET QJRLEN=" + std::to_string(record_length + (e.kind == KIND_CR ? 1 : 0)));
    }
    emit_block_buffer();
    if (lftabl) {
        // A direct file whose first record is all NUL starts after it.
        emit("IF QJRDTYPE THEN");
        emit("LET QJL1=MIN(QJRLEN,100) \\ QJL1$=FILL$(0,QJL1)");
        emit("READ FILE(QJC10,QJOFF),QJL$(1,QJL1)");
        emit("IF QJL$=QJL1$ THEN POSITION FILE(QJC10,QJOFF+QJRLEN) ELSE POSITION FILE(QJC10,QJOFF)");
        emit("LET QJL$,QJL1$=\"\"");
        emit_else();
        emit("POSITION FILE(QJC10,QJOFF+QJRLEN)");
        emit_end_if();
    } else if (start_offset == -1 || start_offset == -2) {
        emit("POSITION FILE(" + c + ",QJBOFF" + std::to_string(n) + ")");
    } else if (e.kind == KIND_UV && start_offset == -3) {
        emit("LET QJBPOS=128");
        emit("READ FILE(" + c + ",0),QJL$");
        emit("IF ASC(QJL$[2,2])=126 THEN LET QJRLLEN=2 ELSE LET QJRLLEN=4");
        emit("POSITION FILE(" + c + ",128)");
    } else {
        emit("POSITION FILE(" + c + "," + std::to_string(start_offset) + ")");
    }
    emit_file_position(n);
}

}  // namespace

uint16_t emit_open_subroutine(int32_t n) {
    QueryTables& q = tables();
    const QueryFileEntry e = q.file(n);
    Dictionary& d = gen().dict;
    const uint16_t first = emitter().current;
    g_open.open_first = first;
    d.read(SIZE_FILE.read, e.file_position);
    const std::string path = trimmed(d.rec_text(56, 40));
    const int32_t record_length = d.rec_s32(96);
    const int32_t start_offset = d.rec_s32(101);
    const bool lftabl = d.rec()[144] == 'Y';
    const std::string file = name_text(e.file_name);
    const std::string parameter_name = d.rec_text(130, 10);
    // 1. The first logical open keeps the program's table and empties LFTABL$.
    if (logical_open(e, lftabl) && !g_open.table_emptied) {
        if (g_open.lftabl_capacity > 0) {
            emit("DIM QJLFTABL$(" + std::to_string(g_open.lftabl_capacity) + ")");
            emit("LET QJLFTABL$=LFTABL$");
            emit("DIM LFTABL$(0)");
        }
        g_open.placeholder = emitter().current;
        emit_rem();
        emit("LET LFTABL$=FILL$(0)");
        g_open.table_emptied = true;
    }
    // 2.-3.
    if (e.kind != KIND_IN) name_and_open(n, e, false, path, start_offset, record_length, parameter_name, lftabl);
    if (e.access == ACCESS_UNINDEXED) unindexed_start(n, e, lftabl, record_length, start_offset);
    // 4. The index file.
    if (e.kind == KIND_IS && (e.access == ACCESS_SCAN || e.access == ACCESS_DIRECT)) {
        emit_return();
        return first;
    }
    if (e.kind == KIND_IS || e.kind == KIND_IN || e.kind == KIND_DB) {
        const int32_t index = e.access >= 1 && e.access <= 96 ? e.access : 1;
        std::string key(e.index_key_name.data(), 10);
        key += be32_bytes(static_cast<uint32_t>(index));
        if (d.find("INDF", key, true, SIZE_INDF) <= 0) raise(361, kCategory, 2, file);
        const std::string index_path = trimmed(d.rec_text(68, 20));
        const int32_t index_offset = d.rec_s32(88);
        name_and_open(n, e, true, index_path.empty() ? path : index_path, index_offset, 0, parameter_name, lftabl);
        if (!logical_open(e, lftabl)) {
            const std::string offset = index_offset == -1 || index_offset == -2 ? "QJBOFF" : std::to_string(index_offset);
            emit("LET QJIN" + std::to_string(n) + "$=CHR$(QJC" + std::to_string(10 * n + 1) + ",2),CHR$(" + offset +
                 ",4),CHR$(0,2),QJL1$,FILL$(0)");
        }
    }
    emit_return();
    return first;
}

namespace {

// The program's files of its own LFTABL$ are reopened (after the query closed
// its own logical files) and positioned where they were.
void table_lines(const std::string& table, bool open_line, bool at_end) {
    auto put = [&](const std::string& text) { at_end ? emit_end(text) : emit(text); };
    put("FOR QJL = 1 TO LEN(" + table + ")/26");
    put("LET QJL1=ASC(" + table + "([QJL-1]*26+1,[QJL-1]*26+2))");
    if (open_line) put("STME 10, QJERR, QJL1$, QJL1");
}

void reopen_loop() {
    table_lines("LFTABL$", true, false);
    emit("LET QJL2=GPOS(QJL1)");
    emit_close("QJL1", false);
    emit("OPEN FILE(QJL1,4),QJL1$");
    emit("POSITION FILE(QJL1,QJL2)");
    emit("NEXT QJL");
    emit_return();
}

// The close area of the logical files: those the query opened are closed
// (not the program's own), then the program's table and files come back.
void logical_close_area() {
    Emitter& em = emitter();
    const std::string capacity = std::to_string(g_open.lftabl_capacity);
    table_lines("LFTABL$", false, true);
    if (g_open.lftabl_capacity > 0) {
        emit_end("FOR QJL0=1 TO LEN(QJLFTABL$)/26");
        emit_end("IF QJL1=ASC(QJLFTABL$([QJL0-1]*26+1,[QJL0-1]*26+2)) THEN GOTO " + std::to_string(em.end_counter + 3));
        emit_end("NEXT QJL0");
    }
    emit_close("QJL1", true);
    emit_end("NEXT QJL");
    emit_end("DIM LFTABL$(0)");
    if (g_open.lftabl_capacity > 0) {
        emit_end("DIM LFTABL$(" + capacity + ")");
        emit_end("LET LFTABL$=QJLFTABL$");
        emit_end("DIM QJLFTABL$(0)");
        table_lines("LFTABL$", true, true);
        emit_close("QJL1", true);
        emit_end("IF GPOS(QJL1)=-1 THEN OPEN FILE(QJL1,5),QJL1$");
        emit_end("NEXT QJL");
    }
}

}  // namespace

const FileAccess& RPQfile_emit_file_access() {
    QueryTables& q = tables();
    g_access = FileAccess{};
    g_open = OpenState{};
    database_paths().clear();
    group_lines() = GroupLines{};
    if (q.files.empty()) raise(373, kCategory, 1);
    g_open.lftabl_capacity = program_lftabl_capacity();
    // The fields of the records' selection tests are referred to before any
    // declaration is written, so that they are declared and unpacked.
    for (int32_t n = 1; n <= q.file_count(); ++n)
        if (q.file(n).selection) emit_selection_test(n, 0, 0, false);
    emit_region(55000, 58000);
    emitter().end_counter = 59020;
    if (q.file(1).kind == KIND_IS && q.block[BLK_INDEX] == 255) q.file(1).kind = KIND_UN;
    KeySubroutines previous_keys;
    ReadTargets previous;
    bool lftabl_used = false;
    for (int32_t n = 1; n <= q.file_count(); ++n) {
        gen().dict.read(SIZE_FILE.read, q.file(n).file_position);
        q.file(n).count_limit = std::max<int32_t>(gen().dict.rec_s32(105), 0);
        const bool long_prefix = gen().dict.rec_s32(101) == -3;
        if (gen().dict.rec()[144] == 'Y') lftabl_used = true;
        const QueryFileEntry e = q.file(n);
        switch (e.kind) {
            case KIND_DB: g_access.dbvista = true; break;
            case KIND_IC: g_access.icobol = true; break;
            case KIND_CI: g_access.cisam = true; break;
            case KIND_RE: g_access.relational = true; break;
            case KIND_TB: g_access.tbred = true; break;
            case KIND_BX: g_access.bbx = true; break;
            case KIND_CH: g_access.cheetah = true; break;
            case KIND_AC: g_access.acucobol = true; break;
            default: break;
        }
        std::array<uint16_t, kRecordSlots> slot{};
        if (e.connect_type == CONNECT_EQUIVALENT_RECORD) {
            // Another record type of the group's file: read by the group's
            // first record, whose reserved lines now call its subroutines.
            slot[SLOT_DECLARATION] = emit_declaration_subroutine(n);
            slot[SLOT_FIELD_RESET] = emit_field_reset_subroutine(n);
            for (uint16_t line : group_lines().resets[n]) emit_at(line, "GOSUB " + std::to_string(slot[SLOT_FIELD_RESET]));
            const uint16_t unpack = emit_unpack_subroutine(n);
            if (group_lines().unpacks.count(n)) emit_at(group_lines().unpacks[n], "GOSUB " + std::to_string(unpack));
            g_access.slots.push_back(slot);
            continue;
        }
        const bool equivalent = e.connect_type == CONNECT_EQUIVALENT_FILE && n > 1;
        slot[SLOT_DECLARATION] = emit_declaration_subroutine(n);
        ReadTargets t;
        slot[SLOT_FIELD_RESET] = equivalent ? g_access.slots.back()[SLOT_FIELD_RESET] : emit_field_reset_subroutine(n);
        t.field_reset = slot[SLOT_FIELD_RESET];
        if (e.kind == KIND_RE) {
            slot[SLOT_OPEN] = emitter().current;
            emit_return();
        } else {
            slot[SLOT_OPEN] = emit_open_subroutine(n);
        }
        if (e.access == ACCESS_UNINDEXED && e.kind != KIND_RE) {
            t.block_read = emitter().current;
            emit_block_reader(n, e.kind, long_prefix);
        }
        if (e.kind != KIND_IN) t.unpack = equivalent ? previous.unpack : emit_unpack_subroutine(n);
        const KeySubroutines keys = equivalent ? previous_keys : emit_key_subroutines(n);
        t.key_build = keys.build;
        t.key_unpack = keys.unpack;
        if (equivalent) t.previous_connect_test = g_access.slots.back()[SLOT_CONNECT_TEST];
        const ReadLines r = emit_read_subroutine(n, t);
        slot[SLOT_READ] = r.first;
        slot[SLOT_CONNECT_TEST] = r.connect_test;
        g_access.slots.push_back(slot);
        previous = t;
        previous_keys = keys;
    }
    flush_batches("=0");
    // 9. The program's own logical files are opened again after the query's.
    if (lftabl_used && !g_access.dbvista) {
        g_access.reopen_loop = emitter().current;
        reopen_loop();
    }
    // 10. The table's room, and the close area of the logical files.
    if (g_open.table_emptied) {
        emit_at(g_open.placeholder, "DIM LFTABL$(" + std::to_string(26 * g_open.logical_opens) + ")");
        logical_close_area();
    }
    return g_access;
}

}  // namespace rpq
