// rpqchck: the check listing and the default report layout (see rpqchck.h).
#include "rpqchck.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "bytes.h"
#include "keyedfile.h"
#include "platfile.h"
#include "rpqfunc.h"
#include "term.h"
#include "ucallnew.h"
#include "ujobs.h"
#include "upath.h"

namespace rpq {

namespace {

constexpr int kCategory = 9;

std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* f, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, f);
    const int n = std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return std::string(buf, n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}

std::string n10(const Name10& n) { return name_text(n); }
std::string n18(const Name18& n) { return name_text(n); }

// A definition with blanks outside quotes collapsed to one.
std::string collapse_blanks(const std::string& s) {
    std::string out;
    bool quoted = false;
    for (char c : s) {
        if (c == '"') quoted = !quoted;
        if (!quoted && c == ' ' && !out.empty() && out.back() == ' ') continue;
        out += c;
    }
    return out;
}

void structure_section(QueryTables& q, std::string& out) {
    out += "\tQuery Structure\n";
    out += "Report Format is ";
    const int format_byte = q.block[BLK_FORMAT];
    if (q.report_named) out += format("Report Writer. Report Name is %s.\n", n10(q.report_name).c_str());
    else if (!q.mail_merge.empty()) out += format("Mailmerge. Mailmerge file is %s.\n", q.mail_merge.c_str());
    else if (format_byte == 1) out += "DIF.\n";
    else if (format_byte == 2) out += "Binary File.\n";
    else if (q.spans[CLAUSE_FOR].end) out += "KTR General Ledger Query.\n";
    else out += "Standard Query.\n";
    if (q.summary == 0) {
        out += "Detail line query, records will not be summarised before reporting.\n";
    } else if (q.summary == 1) {
        if (!q.report_named) out += "Summary query, summary items will be accumulated to give one set of values.\n";
    } else if (q.report_named) {
        out += "Summary query, no body lines.\nGroup lines printed to correspond with GROUP BY clause.\n";
    } else {
        const KeyItem* last = nullptr;
        for (const KeyItem& k : q.group_keys)
            if (k.row > 0) last = &k;
        std::string kind = "field", name;
        if (last) {
            kind = last->file == kVariableFile ? "variable" : "field";
            name = last->file == kVariableFile ? n18(q.variable(last->row).name) : n18(q.field(last->row).name);
        }
        out += format("Summary query, records will be grouped by %s %s, summary items will be\naccumulated and output "
                      "each time %s %s changes.\n",
                      kind.c_str(), name.c_str(), kind.c_str(), name.c_str());
    }
    if (q.summary && q.server_summary) out += "Summarisation will be done by RPQ Client Server.\n";
    if (q.set_file) {
        const FieldInfo f = load_field(q.set_file, q.set_row);
        out += format("Each occurrence of set %.18s in record %.10s will be output on a\nseparate report line.\n",
                      f.group.c_str(), n10(q.file(q.set_file).name).c_str());
    }
}

void output_section(QueryTables& q, std::string& out) {
    out += "\tQuery Output\n";
    out += "Output Destination is ";
    const int format_byte = q.block[BLK_FORMAT];
    const bool mail = !q.mail_merge.empty();
    const bool dif = format_byte == 1 && !mail, binary = format_byte == 2 && !mail;
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    const int slot = uJOBS_own_slot();
    auto such = [&](const char* prefix) {
        return format("a file such as %s%d%c%d%d%d.\n", prefix, tm.tm_mday, static_cast<char>('B' + tm.tm_hour),
                      tm.tm_min / 10, tm.tm_min % 10, slot);
    };
    if (dif && (q.terminal || q.printer)) out += such("DIF");
    else if (binary && (q.terminal || q.printer)) out += such("BN");
    else if (mail && q.terminal) out += such("ML");
    else out += (q.terminal || q.printer ? "" : "a file named ") + q.block_text(BLK_DESTINATION, 20) + ".\n";
    if (!q.terminal || mail || dif || binary) {
        std::string dir = env("BBROOT");
        const std::string sql = env("BBSQLDIR");
        if (!sql.empty()) dir += "/" + sql;
        out += "The output file will be placed in directory " + dir + ".\n";
    }
    if (!q.terminal && !q.printer) {
        const char mode = static_cast<char>(q.block[BLK_OPEN_MODE]);
        if (mode == 'Y') out += "The output file will overwrite any existing file of the same name.\n";
        else if (mode == 'A') out += "The output file will be appended to any existing file of the same name.\n";
        else out += "If the output file already exists, the query will not be run.\n";
    }
    if (dif && term_is_gui_session()) {
        if (q.block[BLK_DOWNLOAD] == 'Y') out += "Download output to client PC.\n";
        if (q.block[BLK_DOWNLOAD] == 'E') out += "Download output to EXCEL.\n";
    }
}

void access_section(QueryTables& q, std::string& out) {
    Dictionary& d = gen().dict;
    out += "\tFile Access\n";
    out += q.file_count() == 1 ? std::string("1 record is accessed.\n") : format("%d records are accessed.\n", q.file_count());
    out += "\n";
    for (int32_t i = 1; i <= q.file_count(); ++i) {
        const QueryFileEntry& e = q.file(i);
        d.read(SIZE_RECN.read, e.record_position);
        const std::string description = d.rec_text(28, 36);
        int32_t selection_length = d.rec_s32(80);
        if (selection_length < 0 || selection_length > SIZE_RECN.read - 84) selection_length = 0;
        const std::string selection = d.rec_text(84, selection_length);
        const std::string name = n10(e.name);
        out += format("Record %s, %s, in file %s.\n", name.c_str(), description.c_str(), n10(e.file_name).c_str());
        if (e.selection) out += format("%s is identified by condition %s.\n", name.c_str(), selection.c_str());
        out += format("File type is %s.\n", file_kind_name(e.kind));
        out += name + " is accessed by ";
        if (e.access >= 1 && e.access <= 96) {
            std::string index_name;
            index_definition(e.index_key_name, e.access, nullptr, &index_name);
            out += format("index %s.\n", index_name.c_str());
        } else if (e.access == ACCESS_DIRECT) {
            out += e.linked_list ? "direct read using linked list.\n" : "direct read using record number.\n";
        } else if (e.access == ACCESS_SINGLE) {
            out += "direct read of single record.\n";
        } else if (e.access == ACCESS_SCAN) {
            out += "reading through file to find matching record.\n";
        } else {
            out += "unindexed read through the file.\n";
        }
    }
}

void connection_section(QueryTables& q, std::string& out) {
    if (q.file_count() < 2) return;
    Dictionary& d = gen().dict;
    out += "\tFile Connections\n";
    bool equivalent_file = false, equivalent_record = false;
    for (int32_t i = 2; i <= q.file_count(); ++i) {
        const QueryFileEntry& e = q.file(i);
        if (e.access == ACCESS_SINGLE && !e.connect_position) {
            out += format("%s is a single record file, no connect is required for access.\n", n10(e.file_name).c_str());
            continue;
        }
        d.read(SIZE_CONN.read, e.connect_position);
        const std::string connect = d.rec_text(28, 10);
        const std::string from = e.from_file ? n10(q.file(e.from_file).name) : std::string();
        out += format("Connect from %s to %s, connect name is %s.\n", from.c_str(), n10(e.name).c_str(), connect.c_str());
        out += format("Connect type is %s.\n", connect_type_name(e.connect_type));
        equivalent_file = equivalent_file || e.connect_type == CONNECT_EQUIVALENT_FILE;
        equivalent_record = equivalent_record || e.connect_type == CONNECT_EQUIVALENT_RECORD;
    }
    if (equivalent_file) {
        out += format("The query will read all %s records", n10(q.file(1).name).c_str());
        for (int32_t i = 2; i <= q.file_count(); ++i)
            if (q.file(i).connect_type == CONNECT_EQUIVALENT_FILE)
                out += format("\nand then all %s records", n10(q.file(i).name).c_str());
        out += ".\n";
    } else if (equivalent_record) {
        out += format("The query will read all records from file %s, identify the record type,\nand include records %s",
                      n10(q.file(1).file_name).c_str(), n10(q.file(1).name).c_str());
        for (int32_t i = 2; i <= q.file_count(); ++i)
            if (q.file(i).connect_type == CONNECT_EQUIVALENT_RECORD) out += ", " + n10(q.file(i).name);
        out += ".\n";
    }
}

void variable_section(QueryTables& q, std::string& out) {
    if (q.variables.empty()) return;
    out += "\tVariables\n";
    out += q.variables.size() == 1
               ? std::string("1 variable is used.\n")
               : format("%d variables are used. These are evaluated as follows :\n", static_cast<int>(q.variables.size()));
    out += "\n";
    for (int32_t row = 1; row <= static_cast<int32_t>(q.variables.size()); ++row) {
        const FieldInfo f = load_field(kVariableFile, row);
        const bool computed = f.name.compare(0, 3, "QJV") == 0;
        out += f.name + ", " + (computed ? std::string() : f.description) + "\nValue is ";
        out += collapse_blanks(f.definition) + "\n";
        if (q.variable(row).server) out += "Variable is evaluated by RPQ Client Server.\n";
    }
}

void unused_section(QueryTables& q, std::string& out) {
    const bool detail_columns = q.summary == 0 && !q.report_named && q.block[BLK_FORMAT] == 0;
    bool heading = false;
    for (int32_t row = 1; row <= static_cast<int32_t>(q.fields.size()); ++row) {
        const FieldRefEntry& f = q.field(row);
        bool named = false;
        for (const OutputColumnEntry& c : q.columns) named = named || (c.file == f.file && c.row == row);
        if (detail_columns)
            for (const KeyItem& k : q.group_keys) named = named || (k.file == f.file && k.row == row);
        if (named) continue;
        if (!heading) out += "\tFields used in query but not output.\n";
        heading = true;
        out += "Field " + n18(f.name) + " in record " + n10(q.file(f.file).name) + ".\n";
    }
}

// ---- default layout -----------------------------------------------------------------------------

struct LayoutLine {
    char kind;
    char level;
    std::string text;
};
struct LayoutItem {
    int32_t line, column;
    std::string field, record;
    char type_letter = 0;
    int32_t width = 0, decimals = 0, total = 0, occurrence = 0, distinct = 0;
    std::string text;
    std::string blocks;   // 28-byte name blocks
};

struct Layout {
    int32_t width;
    std::vector<LayoutLine> lines;
    std::vector<LayoutItem> items;

    LayoutLine& add(char kind, char level) {
        lines.push_back(LayoutLine{kind, level, std::string(static_cast<size_t>(width), ' ')});
        return lines.back();
    }
    int32_t number() const { return static_cast<int32_t>(lines.size()); }
    // Puts text at column (from 1), cut at the page width.
    void put(LayoutLine& l, int32_t column, const std::string& text) {
        for (size_t i = 0; i < text.size(); ++i) {
            const int32_t at = column - 1 + static_cast<int32_t>(i);
            if (at >= 0 && at < width) l.text[static_cast<size_t>(at)] = text[i];
        }
    }
    void system_item(int32_t column, const std::string& text) {
        LayoutItem it;
        it.line = number();
        it.column = column;
        it.width = static_cast<int32_t>(text.size());
        it.text = text;
        items.push_back(it);
    }
};

std::string block28(const std::string& name, const std::string& record) {
    std::string b(28, '\0');
    std::memcpy(b.data(), name.data(), std::min<size_t>(name.size(), 18));
    std::memcpy(b.data() + 18, record.data(), std::min<size_t>(record.size(), 10));
    return b;
}

std::string date_picture(int type, int32_t length, bool month_first) {
    if (type == 22) return "HH:MM:SS";
    if (length <= 5) return "MM/YY";
    if (length < 10) return month_first ? "MM/DD/YY" : "DD/MM/YY";
    if (length == 10) return month_first ? "MM/DD/YYYY" : "DD/MM/YYYY";
    return month_first ? "Mmm DD,YYYY" : "DD-Mmm-YYYY";
}

// The picture of a column on a body (total false) or total line.
std::string column_picture(const OutputColumnEntry& c, bool total_line) {
    const FieldInfo f = load_field(c.file, c.row);
    const int code = c.total % 5;
    std::string mask = c.total == 5 || c.total == 10 ? std::string("~****.**%~*~ ~") : resolve_mask_variable(f.mask);
    char fill = 0;
    std::string picture = mask_picture(mask, &fill);
    if (!picture.empty()) {
        if (total_line && code == 1 && fill) {
            const size_t at = picture.find(fill);
            if (at != std::string::npos) picture.insert(at, 2, fill);
        }
        return picture;
    }
    const bool month_first = gen().dict.header()[0] != 0;
    if (is_string_type(f.type)) return std::string(static_cast<size_t>(std::max<int32_t>(f.length, 0)), 'X');
    if (f.type >= 21 && f.type <= 35) return date_picture(f.type, f.length, month_first);
    const int32_t decimals = std::max<int32_t>(f.decimals, 0);
    const int32_t width = std::max<int32_t>(f.length, decimals + 1);
    std::string p(static_cast<size_t>(width), '9');
    if (decimals > 0 && decimals < width) p[static_cast<size_t>(width - decimals - 1)] = '.';
    return p;
}

LayoutItem column_item(QueryTables& q, const OutputColumnEntry& c, int32_t line, int32_t column, int32_t width) {
    const FieldInfo f = load_field(c.file, c.row);
    LayoutItem it;
    it.line = line;
    it.column = column;
    it.field = f.name;
    if (c.file != kVariableFile) it.record = n10(q.file(c.file).name);
    Dictionary& d = gen().dict;
    d.read(c.file == kVariableFile ? SIZE_VARI.read : SIZE_FIEL.read,
           c.file == kVariableFile ? q.variable(c.row).position : q.field(c.row).position);
    it.type_letter = c.file == kVariableFile && f.name.compare(0, 3, "QJV") == 0 ? 0 : static_cast<char>(d.rec()[72]);
    it.width = width;
    it.decimals = f.decimals;
    it.total = c.total;
    it.occurrence = c.occurrence < 0 ? -1 : c.occurrence;
    it.distinct = c.distinct;
    it.text = std::string(static_cast<size_t>(width), c.file == kVariableFile ? 'V' : 'F');
    if (c.occurrence < 0) {
        const OccurrenceNameEntry& o = q.occurrence_names[static_cast<size_t>(-c.occurrence - 1)];
        it.blocks += block28(n18(o.name), o.file > 0 && o.file <= q.file_count() ? n10(q.file(o.file).name) : "");
    }
    if (c.total == 5 || c.total == 10) {
        size_t k = 0;
        for (const OutputColumnEntry& x : q.columns) {
            if (&x == &c) break;
            if (x.total == 5 || x.total == 10) ++k;
        }
        if (k < q.percent_bases.size()) {
            const PercentBaseEntry& b = q.percent_bases[k];
            const FieldInfo bf = load_field(b.file, b.row);
            it.blocks += block28(bf.name, b.file != kVariableFile ? n10(q.file(b.file).name) : "");
        }
    }
    return it;
}

// Places the columns (only those the filter takes) from column 3, one blank
// between, a new line of the kind when one would pass the width.
void place_columns(QueryTables& q, Layout& lay, char kind, char level, bool total_line, bool headings,
                   bool (*take)(const OutputColumnEntry&)) {
    LayoutLine* line = &lay.add(kind, level);
    int32_t at = 3;
    for (const OutputColumnEntry& c : q.columns) {
        const int32_t w = column_width(c, false) + (total_line && c.total % 5 == 1 ? 0 : 0);
        if (take && !take(c)) {
            at += w + 1;
            continue;
        }
        if (at + w - 1 > lay.width && at > 3) {
            line = &lay.add(kind, level);
            at = 3;
        }
        if (headings) {
            std::string h = column_heading(c);
            if (c.total >= 5) {
                const std::string names = message(50, 15, false);
                const size_t k = static_cast<size_t>(c.total % 5) * 3;
                h = format("%.3s(%s)", k < names.size() ? names.c_str() + k : "", h.c_str());
            }
            std::replace(h.begin(), h.end(), '"', ' ');
            lay.put(*line, at, h.substr(0, static_cast<size_t>(w)));
        } else {
            const std::string picture = column_picture(c, total_line);
            lay.put(*line, at, picture.substr(0, static_cast<size_t>(std::max<int32_t>(w, static_cast<int32_t>(picture.size())))));
            lay.items.push_back(column_item(q, c, lay.number(), at, w));
        }
        at += w + 1;
    }
}

void rule(Layout& lay, char kind, char level) { lay.add(kind, level).text.assign(static_cast<size_t>(lay.width), '-'); }

void count_line(Layout& lay, char kind, char level, int group) {
    LayoutLine& l = lay.add(kind, level);
    const std::string label = group ? message(334, 15, true) : message(335, 15, true);
    const int32_t column = group ? 2 * group : 2;
    lay.put(l, column, label + " 999999");
    lay.system_item(column + static_cast<int32_t>(label.size()) + 1, "cccccc");
}

Layout build_layout(QueryTables& q, int32_t width) {
    Layout lay{width, {}, {}};
    const int32_t c = width < 71 ? 0 : (width - 70) / 2;
    const bool month_first = gen().dict.header()[0] != 0;
    rule(lay, 'H', ' ');
    {
        LayoutLine& l = lay.add('H', ' ');
        lay.put(l, 1, message(327, 5, true));
        lay.put(l, 6, ":");
        lay.put(l, 8, "XXXXX");
        lay.system_item(8, "UUUUU");
        lay.put(l, c + 14, report_title().substr(0, 40));
        lay.put(l, 2 * c + 52, message(328, 5, true));
        lay.put(l, 2 * c + 57, ":");
        lay.put(l, 2 * c + 59, month_first ? "MMM DD,YYYY" : "DD-MMM-YYYY");
        lay.system_item(2 * c + 59, "DDDDDDDDDDD");
    }
    {
        LayoutLine& l = lay.add('H', ' ');
        lay.put(l, c + 14, message(337, 30, false));
        lay.put(l, 2 * c + 52, message(329, 5, true));
        lay.put(l, 2 * c + 57, ":");
        lay.put(l, 2 * c + 59, "9999");
        lay.system_item(2 * c + 59, "PPPP");
    }
    place_columns(q, lay, 'H', ' ', false, true, nullptr);
    rule(lay, 'H', ' ');
    const int groups = static_cast<int>(std::count_if(q.group_keys.begin(), q.group_keys.end(),
                                                      [](const KeyItem& k) { return k.row > 0; }));
    const int heading_levels = q.summary >= 2 ? groups - 1 : (q.summary == 0 ? groups : 0);
    for (int g = 1; g <= heading_levels; ++g) {
        const KeyItem& k = q.group_keys[static_cast<size_t>(g - 1)];
        const char level = static_cast<char>('0' + g % 10);
        lay.add('S', level);
        LayoutLine& l = lay.add('S', level);
        const FieldInfo f = load_field(k.file, k.row);
        const std::string label = (f.description.empty() ? f.name : f.description) + " : ";
        lay.put(l, 1, label);
        OutputColumnEntry col;
        col.file = k.file;
        col.row = k.row;
        col.occurrence = k.occurrence;
        const std::string picture = column_picture(col, false);
        const int32_t at = static_cast<int32_t>(label.size()) + 1;
        lay.put(l, at, picture);
        lay.items.push_back(column_item(q, col, lay.number(), at, static_cast<int32_t>(picture.size())));
    }
    if (q.summary == 0) place_columns(q, lay, 'B', ' ', false, false, nullptr);
    else if (q.summary >= 2)
        place_columns(q, lay, 'G', static_cast<char>('0' + groups % 10), false, false, nullptr);
    auto totalled = [](const OutputColumnEntry& x) { return x.total != 0; };
    const bool frame = !(q.summary == 1);
    for (int g = (q.summary >= 2 ? groups - 1 : groups); g >= 0; --g) {
        const char kind = g ? 'G' : 'T';
        const char level = g ? static_cast<char>('0' + g % 10) : ' ';
        if (frame) rule(lay, kind, level);
        place_columns(q, lay, kind, level, true, false, +totalled);
        if (frame) rule(lay, kind, level);
        if (q.block[BLK_COUNT_LINES]) count_line(lay, kind, level, g);
    }
    return lay;
}

// The records of a layout: REPT, the REPL lines and the REPI items, each with its key.
struct StoredRecord {
    std::string bytes, key;
};

std::vector<StoredRecord> layout_records(const std::string& name, const Layout& lay) {
    std::vector<StoredRecord> out;
    const std::string n = std::string(fixed_name<10>(name).data(), 10);
    {
        std::string r(58, '\0');
        store_be32(reinterpret_cast<uint8_t*>(r.data()), 58);
        std::memcpy(r.data() + 4, "REPT", 4);
        std::memcpy(r.data() + 8, n.data(), 10);
        store_be32(reinterpret_cast<uint8_t*>(r.data()) + 54, static_cast<uint32_t>(lay.width));
        out.push_back(StoredRecord{r, dict_key("REPT", n)});
    }
    for (size_t i = 0; i < lay.lines.size(); ++i) {
        const LayoutLine& l = lay.lines[i];
        std::string r(static_cast<size_t>(lay.width) + 32, '\0');
        uint8_t* p = reinterpret_cast<uint8_t*>(r.data());
        store_be32(p, static_cast<uint32_t>(lay.width + 32));
        std::memcpy(p + 4, "REPL", 4);
        std::memcpy(p + 8, n.data(), 10);
        store_be32(p + 18, static_cast<uint32_t>(i + 1));
        p[22] = static_cast<uint8_t>(l.kind);
        p[23] = static_cast<uint8_t>(l.level);
        store_be32(p + 24, static_cast<uint32_t>(lay.width));
        std::memcpy(p + 28, l.text.data(), l.text.size());
        out.push_back(StoredRecord{r, dict_key("REPL", r.substr(8, 14))});
    }
    for (const LayoutItem& it : lay.items) {
        std::string r(92, '\0');
        uint8_t* p = reinterpret_cast<uint8_t*>(r.data());
        std::memcpy(p + 4, "REPI", 4);
        std::memcpy(p + 8, n.data(), 10);
        store_be32(p + 18, static_cast<uint32_t>(it.line));
        store_be32(p + 22, static_cast<uint32_t>(it.column));
        std::memcpy(p + 26, it.field.data(), std::min<size_t>(it.field.size(), 18));
        std::memcpy(p + 44, it.record.data(), std::min<size_t>(it.record.size(), 10));
        p[54] = static_cast<uint8_t>(it.type_letter);
        store_be32(p + 55, static_cast<uint32_t>(it.width));
        store_be32(p + 59, static_cast<uint32_t>(it.decimals));
        store_be32(p + 63, static_cast<uint32_t>(it.total));
        store_be32(p + 67, static_cast<uint32_t>(it.occurrence));
        p[79] = ' ';
        store_be32(p + 80, static_cast<uint32_t>(it.distinct));
        store_be32(p + 84, 0);
        store_be32(p + 88, static_cast<uint32_t>(it.text.size()));
        r += it.text + it.blocks;
        store_be32(reinterpret_cast<uint8_t*>(r.data()), static_cast<uint32_t>(r.size()));
        out.push_back(StoredRecord{r, dict_key("REPI", r.substr(8, 18))});
    }
    return out;
}

// The append lock on bytes 1-4 of the data file, held while it lives.
class AppendLock {
public:
    explicit AppendLock(int fd) : fd_(fd) { held_ = plat::lock_range(fd_, -1, 1, 4, true) == 0; }
    ~AppendLock() {
        if (held_) plat::unlock_range(fd_, 1, 4);
    }
    bool held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

}  // namespace

std::string mask_picture(const std::string& mask, char* fill) {
    // Exactly "~" P "~" c "~" d "~".
    if (mask.size() < 7 || mask[0] != '~' || mask.back() != '~') return {};
    const size_t a = mask.find('~', 1);
    if (a == std::string::npos || a + 4 != mask.size() - 1 || mask[a + 2] != '~') return {};
    if (fill) *fill = mask[a + 1];
    return mask.substr(1, a - 1);
}

std::string check_listing_text() {
    QueryTables& q = tables();
    std::string out;
    structure_section(q, out);
    output_section(q, out);
    access_section(q, out);
    connection_section(q, out);
    variable_section(q, out);
    unused_section(q, out);
    return out;
}

int write_check_listing(const std::string& name) {
    std::string native;
    if (!uIO_resolve_path(name, &native)) return -1;
    // A fixed name in the working directory: never through a link, only a
    // regular file of this account is replaced.
    const int fd = plat::open_own_rewrite(native.c_str());
    if (fd < 0) return -1;
    const std::string text = check_listing_text();
    const int w = plat::write_all(fd, text.data(), text.size());
    plat::close_fd(fd);
    return w == 0 ? 0 : -1;
}

int store_layout(const std::string& name, int32_t width) {
    QueryTables& q = tables();
    if (width < 1 || width > 400) return 795;
    const Layout lay = build_layout(q, width);
    const std::vector<StoredRecord> records = layout_records(name, lay);
    Dictionary& d = gen().dict;
    const std::string data = d.data_path();
    const std::string prefix = env("BBDICT");
    Dictionary w;
    if (w.open(prefix.empty() ? "RPQDICT" : prefix + "DICT", prefix.empty() ? "RPQKEYS" : prefix + "KEYS", true) != 0)
        return 795;
    AppendLock lock(w.data_fd());
    if (!lock.held()) return 795;
    const std::string n = std::string(fixed_name<10>(name).data(), 10);
    if (w.find("REPT", n, true, SIZE_REPT) > 0) return 795;
    uint8_t head[4];
    if (::pread(w.data_fd(), head, 4, 1) != 4) return 795;
    uint32_t offset = load_be32(head);
    const uint32_t start = offset;
    // The records first, behind the append offset (nothing refers to them yet).
    std::vector<uint32_t> positions;
    for (const StoredRecord& r : records) {
        if (static_cast<uint64_t>(offset) + r.bytes.size() > 0x7fffffffu) return 795;
        if (plat::write_all_at(w.data_fd(), r.bytes.data(), r.bytes.size(), offset) != 0) return 795;
        positions.push_back(offset);
        offset += static_cast<uint32_t>(r.bytes.size());
    }
    // Then the keys, the head last, so that the layout has a name only when whole.
    std::vector<size_t> added;
    auto undo = [&] {
        for (size_t k : added) w.index()->remove(records[k].key, positions[k]);
        return 795;
    };
    for (size_t k = records.size(); k-- > 0;) {
        const KeyedAnswer a = w.index()->add(records[k].key, positions[k]);
        if (!a.ok() || a.value != static_cast<int64_t>(positions[k])) return undo();
        added.push_back(k);
    }
    uint8_t tail[4];
    store_be32(tail, offset);
    if (plat::write_all_at(w.data_fd(), tail, 4, 1) != 0) return undo();
    (void)start;
    (void)data;
    return 0;
}

void RPQchck_run(int32_t mode) {
    if (mode == 1) {
        const std::string name = "RPQCHCK." + std::to_string(uJOBS_own_slot());
        if (write_check_listing(name) != 0) raise(839, kCategory, 1, name);
        uCALLnew_set_number(3, 0);
        return;
    }
    uint8_t arg[14] = {};
    const int32_t n = std::min<int32_t>(uCALLnew_arg_length(4), 14);
    if (n > 0) std::memcpy(arg, uCALLnew_arg_string(4), static_cast<size_t>(n));
    std::string name(reinterpret_cast<const char*>(arg), 10);
    name.resize(std::strlen(name.c_str()));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    const int32_t width = static_cast<int32_t>(load_be32(arg + 10));
    uCALLnew_set_number(3, name.empty() ? 795 : store_layout(name, width));
}

}  // namespace rpq
