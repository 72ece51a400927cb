// rpqfile: record declaration, field reset and unpack subroutines (see rpqfile.h).
#include "rpqfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "bytes.h"
#include "platfile.h"
#include "upath.h"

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
            // The runtime's keyed statements take the key, the cursor, the control string and the value.
            const std::string args = "QJL1$,QJB" + num + "$," +
                                     (lftabl || k == KIND_DB ? "QJC" + std::to_string(10 * n + 1) : "QJIN" + num + "$") +
                                     ",QJR1" + num;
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
    if (k != KIND_IN && t.unpack) emit_gosub(t.unpack);
    if ((a >= 1 && a <= 96) || a == ACCESS_DIRECT) emit_end_if();
    // 11. The connect test.
    const bool tested = !(unkeyed && a != ACCESS_SCAN && a != ACCESS_DIRECT);
    if (tested) {
        out.connect_test = emitter().current;
        if (a == ACCESS_SCAN && (k == KIND_IN || k == KIND_DB || foreign)) emit("LET QJL0=2");
        if (a == ACCESS_SCAN && status && top) emit("IF QJST" + num + "%<=0 THEN GOTO " + std::to_string(top));
        if (e.selection && (e.connect_type == CONNECT_MANY_TO_ONE || e.connect_type == CONNECT_MANY_TO_ONE_PARTIAL)) {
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

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// The file-name pattern: the k-th "*" of the path takes the k-th character of
// the substitution text (166 when the text has none left); blanks go.
std::string substitute_pattern(const std::string& path, bool* had_pattern) {
    const QueryTables& q = tables();
    std::string out;
    size_t k = 0;
    *had_pattern = false;
    for (char ch : path) {
        if (ch != '*') {
            out += ch;
            continue;
        }
        *had_pattern = true;
        // A file-name list (the text begins with "*") is not built yet.
        if (q.block[BLK_SUBSTITUTION] == '*') raise(9054, kCategory, 0, path);
        const char sub = k < 10 ? static_cast<char>(q.block[static_cast<size_t>(BLK_SUBSTITUTION) + k]) : '\0';
        if (sub == '\0') raise(166, kCategory, 11, path);
        out += sub;
        ++k;
    }
    out.erase(std::remove(out.begin(), out.end(), ' '), out.end());
    return out;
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

// One file's name into QJL1$ and its open on the channel QJC<c>; for record n,
// an index file when index is set.
void name_and_open(int32_t n, const QueryFileEntry& e, bool index, const std::string& given_path, int32_t start,
                   int32_t record_length, const std::string& parameter_name) {
    const int kind = e.kind;
    const int32_t c = index ? 10 * n + 1 : 10 * n;
    const std::string num = std::to_string(n);
    bool pattern = false;
    const std::string path = substitute_pattern(given_path, &pattern);
    if (start == -1) {
        const ParameterEntryFound p = parameter_entry(parameter_name);
        if (!index) {
            emit("LET QJBOFF=" + std::to_string(p.start) + "+" + std::to_string(p.length) + "+" + std::to_string(p.base));
            emit("LET QJRLEN" + num + "=" + std::to_string(p.length));
            if (!pattern) emit("LET QJL1$=\"" + literal_text(p.physical) + "\"");
            if (p.count > 0) tables().file(n).count_limit = p.count;
            emit("LET QJBOFF" + num + "=QJBOFF");
        } else {
            emit("LET QJBOFF=" + std::to_string(p.start));
            if (!pattern) emit("LET QJL1$=\"" + literal_text(p.physical) + "\"");
        }
    }
    if (!(start == -1 && !pattern)) emit("LET QJL1$=\"" + literal_text(path) + "\"");
    const std::string p = "QJC" + std::to_string(c);
    const char* prefix = reader_prefix(kind);
    if (prefix) {
        emit(std::string("_") + prefix + "OPEN (QJL1$, 0,  " + p + ")");
        emit("IF " + p + "<0 THEN STMA 19,943");
        emit("IF " + p + ">=900 AND " + p + "<=999 THEN STMA 19," + p);
        emit_end("IF " + p + ">=0 THEN _" + prefix + "CLOSE (" + p + ")");
    } else {
        emit("LET " + p + "=SYS(34)");
        emit("OPEN FILE(" + p + ",4),QJL1$");
        emit_close(p, true);
    }
    if (start == -2 || record_length == -2) {
        emit("DIM QJDISK$[40],QJTYP$[1]");
        emit(std::string("LET QJTYP$=\"") + (index ? "I" : "D") + "\"\\QJIND=" + std::to_string(index ? e.access : 0) +
             "\\QJCHAN=" + p + "\\QJDISK$=\"" + literal_text(path.substr(0, index ? 20 : 40)) + "\" ");
        user_lines();
        if (!index && start == -2) emit("LET QJBOFF" + num + "=QJBOFF");
        if (!index && record_length == -2) emit("LET QJRLEN" + num + "=QJRL");
    }
}

}  // namespace

uint16_t emit_open_subroutine(int32_t n) {
    QueryTables& q = tables();
    const QueryFileEntry e = q.file(n);
    Dictionary& d = gen().dict;
    const uint16_t first = emitter().current;
    d.read(SIZE_FILE.read, e.file_position);
    const std::string path = trimmed(d.rec_text(56, 40));
    const int32_t record_length = d.rec_s32(96);
    const int32_t start_offset = d.rec_s32(101);
    const bool lftabl = d.rec()[144] == 'Y';
    const std::string file = name_text(e.file_name);
    const std::string parameter_name = d.rec_text(130, 10);
    // Not built yet: stop with "not available" rather than write a program that cannot open it.
    if (lftabl || e.kind == KIND_DB || start_offset == -3 || e.kind == KIND_TB || e.kind == KIND_BX ||
        e.kind == KIND_CH || e.kind == KIND_AC || e.kind == KIND_I2)
        raise(9054, kCategory, 0, file);
    if (e.kind != KIND_IN) name_and_open(n, e, false, path, start_offset, record_length, parameter_name);
    if (e.access == ACCESS_UNINDEXED) {
        if (e.kind != KIND_UV && e.kind != KIND_UL) {
            if (record_length < 0) emit("LET QJRLEN=QJRLEN" + std::to_string(n));
            else emit("LET QJRLEN=" + std::to_string(record_length + (e.kind == KIND_CR ? 1 : 0)));
        }
        emit_block_buffer();
    }
    if (e.kind == KIND_IS && (e.access == ACCESS_SCAN || e.access == ACCESS_DIRECT)) {
        emit_return();
        return first;
    }
    if (e.kind == KIND_IS || e.kind == KIND_IN) {
        const int32_t index = e.access >= 1 && e.access <= 96 ? e.access : 1;
        std::string key(e.index_key_name.data(), 10);
        key += be32_bytes(static_cast<uint32_t>(index));
        if (d.find("INDF", key, true, SIZE_INDF) <= 0) raise(361, kCategory, 2, file);
        const std::string index_path = trimmed(d.rec_text(68, 20));
        const int32_t index_offset = d.rec_s32(88);
        name_and_open(n, e, true, index_path.empty() ? path : index_path, index_offset, 0, parameter_name);
        const std::string offset = index_offset == -1 || index_offset == -2 ? "QJBOFF" : std::to_string(index_offset);
        emit("LET QJIN" + std::to_string(n) + "$=CHR$(QJC" + std::to_string(10 * n + 1) + ",2),CHR$(" + offset +
             ",4),CHR$(0,2),QJL1$,FILL$(0)");
    }
    emit_return();
    return first;
}

const FileAccess& RPQfile_emit_file_access() {
    QueryTables& q = tables();
    g_access = FileAccess{};
    if (q.files.empty()) raise(373, kCategory, 1);
    emit_region(55000, 58000);
    emitter().end_counter = 59020;
    if (q.file(1).kind == KIND_IS && q.block[BLK_INDEX] == 255) q.file(1).kind = KIND_UN;
    KeySubroutines previous_keys;
    ReadTargets previous;
    for (int32_t n = 1; n <= q.file_count(); ++n) {
        gen().dict.read(SIZE_FILE.read, q.file(n).file_position);
        q.file(n).count_limit = std::max<int32_t>(gen().dict.rec_s32(105), 0);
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
        // Record-type groups are not built yet.
        if (e.connect_type == CONNECT_EQUIVALENT_RECORD) raise(9054, kCategory, 0, name_text(e.name));
        std::array<uint16_t, kRecordSlots> slot{};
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
        if (e.access == ACCESS_UNINDEXED) {
            t.block_read = emitter().current;
            emit_block_reader(n, e.kind, false);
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
    return g_access;
}

}  // namespace rpq
