// rpqfile: record declaration, field reset and unpack subroutines (see rpqfile.h).
#include "rpqfile.h"

#include <algorithm>

#include "rpqfunc.h"
#include "rpqfunc_conv.h"
#include "rpqfunc_emit.h"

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
    emit_return();
    return first;
}

uint16_t emit_field_reset_subroutine(int32_t n) {
    QueryTables& q = tables();
    const uint16_t first = emitter().current;
    const QueryFileEntry e = q.file(n);
    LetBatch blanks("=FILL$(32)"), empties("=FILL$(0)"), zeros("=0");
    if (status_switch(n) || e.kind == KIND_CR) zeros.add("QJST" + std::to_string(n) + "%");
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
    const std::string status = ",QJST" + std::to_string(n) + "%";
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
    for (const RecordField& f : fields) {
        if (f.info.position_word % 100 != 0 || f.info.overlay) continue;
        if (f.info.occurrences > 1) {
            if (std::find(groups.begin(), groups.end(), f.info.group) != groups.end()) continue;
            groups.push_back(f.info.group);
            const int32_t bytes = f.info.occurrences * f.info.storage;
            if (group_referred(fields, f.info.group))
                add(rform_letters(17, bytes, 0), "," + group_variable(n, f) + "$", bytes);
            else if (!leave_out)
                add(rform_letters(20, bytes, 0), "", bytes);
            continue;
        }
        if (!f.row) {
            if (!leave_out) add(rform_letters(20, f.info.storage, 0), "", f.info.storage);
            continue;
        }
        add(rform_letters(f.info.type, f.info.storage, f.info.sign), item_list_entry(f.info.type, field_variable(n, f), ""), f.info.storage);
    }
    if (e.kind == KIND_CR) add("J", status, 2);
    close_chunk();
    // Sub-fields: each whole field with parts is split in one LET line.
    for (const RecordField& whole : fields) {
        if (whole.info.position_word % 100 != 0) continue;
        std::vector<const RecordField*> parts;
        for (const RecordField& f : fields)
            if (f.info.position_word / 100 == whole.info.position_word / 100 && f.info.position_word % 100 != 0 && f.row) parts.push_back(&f);
        if (parts.empty()) continue;
        const std::string w = variable_name(n, 0, whole.row, "", whole.info.decimals);
        std::string text = "LET ";
        int32_t at = 0, digits_total = whole.info.length;
        for (size_t k = 0; k < parts.size(); ++k) {
            const RecordField& p = *parts[k];
            const bool str = is_string_type(p.info.type);
            text += std::string(k ? "\\" : " ") + field_variable(n, p) + (str ? "$" : "") + "=";
            if (str) {
                text += w + "$(" + std::to_string(at + 1) + "," + std::to_string(at + p.info.length) + ")";
            } else if (whole.info.type == 8) {
                text += "(AND(" + w + ",2^" + std::to_string(8 - p.info.position_word % 100) + "))>0";
            } else {
                const int32_t after = digits_total - at - p.info.length;
                const bool mod = at > 0;
                text += std::string(mod ? "MOD (" : "") + w + (after > 0 ? "/10^" + std::to_string(after) : "") +
                        (mod ? ",10^" + std::to_string(p.info.length) + ")" : "");
            }
            at += p.info.length;
        }
        emit(text);
    }
    emit_return();
    return first;
}

}  // namespace rpq

namespace rpq {

KeySubroutines emit_key_subroutines(int32_t n) {
    QueryTables& q = tables();
    const QueryFileEntry e = q.file(n);
    KeySubroutines out;
    const bool unkeyed = e.kind == KIND_UN || e.kind == KIND_CR || e.kind == KIND_UV || e.kind == KIND_UL;
    if (e.connect_type == CONNECT_EQUIVALENT_RECORD) return out;
    if (e.kind != KIND_IN && (unkeyed || e.access == ACCESS_SCAN || e.access == ACCESS_DIRECT)) return out;
    out.build = emitter().current;
    std::vector<std::string> parts;
    const int32_t index = e.access >= 1 && e.access <= 96 ? e.access : 1;
    if (!index_definition(e.index_key_name, index, &parts, nullptr)) raise(361, kCategory, 2, name_text(e.file_name));
    const std::vector<RecordField> fields = record_fields(n);
    std::string letters, items;
    int32_t bytes = 0;
    bool code_switched = false;
    Dictionary& d = gen().dict;
    d.read(SIZE_FILE.read, e.file_position);
    const std::string file_code = d.rec_text(145, 4);
    for (size_t k = 0; k < parts.size(); ++k) {
        const std::string& part = parts[k];
        const auto f = std::find_if(fields.begin(), fields.end(), [&](const RecordField& r) { return r.info.name == part; });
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
    emit_return();
    return out;
}

}  // namespace rpq
