// rpqrepl: the report layout (see rpqrepl.h).
#include "rpqrepl.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "rpqfunc.h"
#include "rpqfunc_conv.h"
#include "rpqfunc_emit.h"
#include "rpqhead.h"
#include "upath.h"
#include "ujobs.h"

namespace rpq {

namespace {

constexpr int kCategory = 7;
ReportLayout g_layout;

int flag_env(const char* name) {
    const std::string v = env(name);
    return !v.empty() && (v[0] == 'y' || v[0] == 'Y') ? 1 : 0;
}

bool is_date(int type) { return type >= 21 && type <= 35; }

// Text as a literal part of a mask: apostrophes cannot stand inside one, so each
// is printed as a one-character item.
void literal_part(const std::string& text, std::string& mask, std::string& items) {
    std::string run;
    auto close = [&] {
        if (!run.empty()) mask += "'" + literal_text(run) + "'";
        run.clear();
    };
    for (char ch : text) {
        if (ch == '\'') {
            close();
            mask += "A1";
            items += ",\"'\"";
        } else {
            run += ch;
        }
    }
    close();
}

// One print line: the mask into QJL2$, PRINT USING with its items, and with
// channel output the writer (54940 a whole line, 54942 a part ending before
// next_position).
void print_line(const std::string& mask, const std::string& items, bool whole = true, int next_position = 0,
                bool counted = false) {
    const ReportLayout& r = g_layout;
    std::string set = "LET QJL2$=\"" + mask + (r.channel ? "L10T1Z\"" : "\"");
    if (r.channel && !whole && next_position > 0) set += " \\ QJL =" + std::to_string(next_position - 1);
    if (counted) set += "\\QJPRINTED=QJPRINTED+1";
    emit(set, EMIT_REPORT);
    std::string print = "PRINT USING QJL2$" + items;
    if (r.channel) print += ",QJLOL$";
    else if (items.empty() || !whole) print += ",";
    emit(print, EMIT_REPORT);
    if (r.channel) emit_gosub(whole ? 54940 : 54942);
}

// A blank line.
void blank_line() {
    if (g_layout.channel) emit("LET QJLOS$(0)=\"<13><10>\"");
    else emit_print();
}

// Page test and line count before n lines.
void page_test(int n) {
    if (tables().block[BLK_NO_OVERFLOW] == 'N') return;
    emit("IF QJLINE-" + std::to_string(n) + "<0 AND QJPGE>0 THEN GOSUB 53000");
}
void line_count(int n) { emit("LET QJLINE=QJLINE-" + std::to_string(n)); }
void page_test_at(uint16_t line, int n) {
    if (tables().block[BLK_NO_OVERFLOW] == 'N') {
        emit_at(line, "REM");
        return;
    }
    emit_at(line, "IF QJLINE-" + std::to_string(n) + "<0 AND QJPGE>0 THEN GOSUB 53000");
}

// ---- columns ----------------------------------------------------------------------------------

struct EditMask;
struct Placed {
    OutputColumnEntry c;
    FieldInfo f;
    int position = 0, width = 0, line = 0;
    std::string mask_piece;      // the edit mask's print format, "" none
};

// An edit mask "~P~c~d~": the picture P, its digit character c and its decimal
// character d. The column prints the text of P before the first c, then the
// number right-aligned over the rest of P (sign after it when P ends in "s").
struct EditMask {
    bool used = false;
    std::string prefix;
    int positions = 0, decimals = 0, length = 0;
    bool sign_after = false;
    char decimal = '.';
};

EditMask edit_mask(const OutputColumnEntry& c, const FieldInfo& f) {
    EditMask m;
    const ReportLayout& r = g_layout;
    if (r.dif || c.width % 100 != 0 || is_string_type(f.type) || (f.type >= 21 && f.type <= 35)) return m;
    if (c.total == 5 || c.total == 10) return m;
    const std::string text = resolve_mask_variable(f.mask);
    if (text.empty()) return m;
    if (text[0] != '~') raise(407, kCategory, 5, text);
    if (std::count(text.begin(), text.end(), '~') != 4 || text.back() != '~') raise(407, kCategory, 6, text);
    const size_t a = text.find('~', 1), b = text.find('~', a + 1);
    const std::string picture = text.substr(1, a - 1), digit = text.substr(a + 1, b - a - 1),
                      point = text.substr(b + 1, text.size() - b - 2);
    if (digit.size() != 1 || point.size() != 1 || picture.empty()) raise(407, kCategory, 6, text);
    const size_t first = picture.find(digit[0]);
    if (first == std::string::npos) raise(407, kCategory, 6, text);
    m.used = true;
    m.length = static_cast<int>(picture.size());
    m.prefix = picture.substr(0, first);
    std::replace(m.prefix.begin(), m.prefix.end(), '\'', ' ');
    std::string digits = picture.substr(first);
    if (!digits.empty() && (digits.back() == 's' || digits.back() == 'S')) {
        m.sign_after = true;
        digits.pop_back();
    }
    m.positions = static_cast<int>(digits.size());
    const size_t dot = digits.find(point[0]);
    if (dot != std::string::npos) m.decimals = static_cast<int>(digits.size() - dot - 1);
    m.decimal = point[0];
    if (c.total == 1 || c.total == 6) m.positions += 2, m.length += 2;
    return m;
}

// A column's heading; a total's is its kind's three letters and the heading in brackets.
std::string total_heading(const OutputColumnEntry& c) {
    const std::string h = column_heading(c);
    if (!c.total) return h;
    return message(50, 15, false).substr(static_cast<size_t>((c.total % 5) * 3), 3) + "(" + h + ")";
}

std::vector<Placed> place_columns() {
    QueryTables& q = tables();
    const ReportLayout& r = g_layout;
    const int report_width = static_cast<int>(q.block_number(BLK_WIDTH, 2));
    std::vector<Placed> out;
    int pos = r.dif ? 1 : 3, line = 0;
    for (size_t i = 0; i < q.columns.size(); ++i) {
        Placed p;
        p.c = q.columns[i];
        p.f = load_field(p.c.file, p.c.row);
        p.width = column_width(p.c, r.dif);
        if (!r.dif && p.c.total) p.width = std::max<int>(p.width, static_cast<int>(total_heading(p.c).size()));
        const EditMask m = edit_mask(p.c, p.f);
        if (m.used) {
            p.width = std::max<int>(m.length, static_cast<int>(total_heading(p.c).size()));
            std::string piece;
            if (!m.prefix.empty()) piece += "'" + literal_text(m.prefix) + "'";
            if (m.decimal != '.') piece += std::string("L12_") + m.decimal;
            piece += std::string(" ") + (m.sign_after ? "E" : "D") + std::to_string(m.positions) + "." + std::to_string(m.decimals);
            p.mask_piece = piece;
        }
        if (q.block[BLK_QUOTE] && is_string_type(p.f.type) && !r.dif) p.width += 2;
        const bool broken = std::find(q.breaks.begin(), q.breaks.end(), static_cast<int32_t>(i)) != q.breaks.end() && i > 0;
        if (!r.dif && i > 0 && (broken || pos + p.width - 1 > report_width)) {
            ++line;
            pos = 3;
        }
        p.position = pos;
        p.line = line;
        pos += p.width + 1;
        out.push_back(p);
    }
    return out;
}

// The print format of a column (without its position).
std::string column_format(const Placed& p, bool fill_zero = false) {
    QueryTables& q = tables();
    const ReportLayout& r = g_layout;
    const int t = p.f.type;
    const std::string w = std::to_string(p.width);
    if (is_string_type(t) || t == 26) {
        if (t == 26) return "A11";
        const std::string letter = (r.mail || r.trimmed) ? "S" : "A";
        const int quote = q.block[BLK_QUOTE];
        if (r.dif && quote) {
            const std::string qt = "'<" + std::to_string(quote) + ">'";
            return qt + letter + w + qt;
        }
        return letter + w;
    }
    if (is_date(t)) {
        const std::string pos = std::to_string(p.position);
        if (t == 22) return r.trimmed ? "'DD:DD:DD'L8_0L7D-8XD8.0L7 " : "'DD:DD:DD'L8_0L7DT" + pos + "D8.0L7 ";
        if (t == 24 || t == 25) return r.trimmed ? "'DD/DD'L8_0L7D-5XOD5.0L7 " : "'DD/DD'L8_0L7DT" + pos + "OD5.0L7 ";
        if (t == 27 || t == 28 || p.f.length >= 10)
            return r.trimmed ? "'DD/DD/DDDD'L8_0L7D-10XOD10.0L7 " : "'DD/DD/DDDD'L8_0L7DT" + pos + "OD10.0L7 ";
        return r.trimmed ? "'DD/DD/DD'L8_0L7D-8XOD8.0L7 " : "'DD/DD/DD'L8_0L7DT" + pos + "OD8.0L7 ";
    }
    if (!p.mask_piece.empty()) return p.mask_piece;
    // A percentage is held in hundredths of a per cent.
    const int d = p.c.total == 5 || p.c.total == 10 ? 2 : std::max<int32_t>(p.f.decimals, 0);
    if (r.dif) return "L8_0D" + w + "." + std::to_string(d);
    return std::string(fill_zero ? "O" : " ") + "F" + w + "." + std::to_string(d);
}

// The piece of a column at its position.
// base: the columns already written by the partial lines before this one.
std::string column_piece(const Placed& p, int base = 0) {
    const ReportLayout& r = g_layout;
    std::string s;
    if (!r.mail && !r.trimmed && !r.dif) s = "T" + std::to_string(p.position - base);
    return s + column_format(p);
}

// The item of a column: prefix, name and suffix.
std::string column_item(const Placed& p, const std::string& prefix, const std::string& total, int index) {
    const int t = p.f.type;
    if (is_date(t)) return ",QJLD" + std::to_string(index) + (t == 26 ? "$" : "");
    const std::string name = prefix + column_variable(p.c) + total;
    if (is_string_type(t)) return g_layout.trimmed ? ",TRUN$(" + name + "$,1)" : "," + name + "$";
    return "," + name;
}

// The display form of a date column n into QJLD<n>: day and month (in the
// dictionary's order) and the year as one number for the date mask; a four-digit
// year takes the multipliers 1000000 and 10000, a two-digit one 10000 and 100.
void date_display(const Placed& p, const std::string& prefix, int n) {
    QueryTables& q = tables();
    const std::string v = prefix + column_variable(p.c);
    const std::string d = "QJLD" + std::to_string(n);
    const bool month_first = gen().dict.header()[0] != 0;
    const int t = p.f.type;
    const bool four = t == 27 || t == 28 || p.f.length >= 10;
    const std::string m1 = four ? "1000000" : "10000", m2 = four ? "10000" : "100";
    auto joined = [&](const std::string& day, const std::string& month, const std::string& year) {
        const std::string& first = month_first ? month : day;
        const std::string& second = month_first ? day : month;
        emit(d + "=" + first + "*" + m1 + "+" + second + "*" + m2 + "+" + year);
    };
    if (t == 21 || t == 31 || t == 34) {
        joined("MOD(" + v + ",100)", "MOD(" + v + "/100,100)",
               q.date_window || !four ? "MOD(" + v + "/10000,100)" : v + "/10000");
    } else if (t == 23) {
        emit("STMA 11," + v + ",QJL11,QJL12,QJL13");
        emit("IF QJL12=0 THEN LET QJL11,QJL13=0");
        joined("QJL12", "QJL11", four ? "QJL13+1900" : "MOD(QJL13,100)");
    } else if (t == 24) {
        emit(d + "=MOD(" + v + "/100,100)*100+" + v + "/10000");
    } else if (t == 25) {
        emit(d + "=MOD(" + v + ",100)*100+MOD(" + v + "/100,100)");
    } else if (t == 27 || t == 28) {
        joined("MOD(" + v + ",100)", "MOD(" + v + "/100,100)", v + "/10000");
    } else if (t != 22 && t != 26) {
        if (q.date_window) emit(d + "=" + v + "/10000*100+MOD(" + v + ",100)");
        else emit(d + "=" + v);
    }
}

// The date text of QJL11-QJL13 into QJLD<n>$.
void date_text(int n) {
    const bool month_first = gen().dict.header()[0] != 0;
    const std::string d = "QJLD" + std::to_string(n) + "$";
    if (month_first)
        emit(d + "=QJLDAT$(3*QJL12-2,3*QJL12),\" \",FILL$(48,QJL11<10),QJL11,\",\",FILL$(48,QJL13<10),QJL13");
    else
        emit(d + "=FILL$(48,QJL11<10),QJL11,\"-\",QJLDAT$(3*QJL12-2,3*QJL12),\"-\",FILL$(48,QJL13<10),QJL13");
}

// The lines of a columnar set: one print line per placed line, with prefix and
// the total suffix of each column (empty: the plain value); skip decides which
// columns print.
template <typename Pick>
int print_columns(const std::vector<Placed>& placed, Pick pick, bool distinct = false) {
    int lines = 0;
    int current = -1;
    std::string mask, items;
    auto flush = [&] {
        if (current >= 0) {
            print_line(mask, items);
            ++lines;
        }
        mask.clear();
        items.clear();
    };
    int index = 0, base = 0;
    for (const Placed& p : placed) {
        ++index;
        std::string total, prefix;
        if (!pick(p, total, prefix)) continue;
        if (p.line != current) {
            flush();
            current = p.line;
            base = 0;
        }
        // A mask of more than 100 characters is written as a partial line of
        // the columns before this one; the rest continues from position 1.
        if (mask.size() > 100 && g_layout.channel && !g_layout.dif) {
            print_line(mask, items, false, p.position - base);
            mask.clear();
            items.clear();
            base = p.position - 1;
        }
        if (g_layout.dif && !mask.empty()) {
            std::string sep;
            for (int b = BLK_SEPARATORS; b < BLK_SEPARATORS + 10 && tables().block[static_cast<size_t>(b)]; ++b)
                sep += "<" + std::to_string(tables().block[static_cast<size_t>(b)]) + ">";
            if (!sep.empty()) mask += "'" + sep + "'";
        }
        if (distinct && p.c.distinct) {
            // A DISTINCT column prints blanks while its value repeats the
            // previous record's: the line so far, then the column on its own.
            if (!mask.empty()) {
                print_line(mask, items, false, p.position - base);
                base = p.position - 1;
            }
            const std::string at = "T" + std::to_string(p.position - base);
            const int end = p.position - base + p.width;
            const std::string v = prefix + column_variable(p.c) + column_suffix(p.c);
            const std::string copy = variable_name(p.c.file, p.c.occurrence, p.c.row, "P", p.f.decimals) + column_suffix(p.c);
            emit("IF QJDISTINCT=0 AND " + copy + "=" + v + " THEN");
            print_line(at + "'" + std::string(static_cast<size_t>(p.width), ' ') + "'", "", false, end);
            emit_else();
            print_line(at + column_format(p), column_item(p, prefix, total, index), false, end);
            emit_end_if();
            mask.clear();
            items.clear();
            base = p.position - 1 + p.width;
            continue;
        }
        mask += column_piece(p, base);
        items += column_item(p, prefix, total, index);
    }
    if (distinct && mask.empty() && current >= 0) mask = "' '";
    flush();
    return lines;
}

// ---- settings, output name -----------------------------------------------------------------------

void read_settings() {
    QueryTables& q = tables();
    ReportLayout& r = g_layout;
    r = ReportLayout{};
    const int kind = q.block[BLK_FORMAT];
    r.keyed = kind == 2;
    r.dif = kind == 1;
    r.mail = !q.mail_merge.empty();
    r.writer = q.report_named;
    // Only totals are printed when a total is written with OF; other totals
    // come under the detail lines of their groups.
    r.summary = q.summary_of && q.summary != 0;
    r.trimmed = r.dif && q.block[BLK_TRIM] == 'Y';
    const std::string destination = q.block_text(BLK_DESTINATION, 20);
    r.terminal = q.terminal;
    r.printer = q.printer;
    r.output_name = destination;
    if ((r.dif || r.mail || r.keyed) && (r.terminal || r.printer) && !(r.mail && r.printer)) {
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        const char* prefix = r.dif ? "DIF" : r.mail ? "ML" : "BN";
        r.output_name = std::string(prefix) + std::to_string(tm.tm_mday) + static_cast<char>('B' + tm.tm_hour) +
                        std::to_string(tm.tm_min / 10) + std::to_string(tm.tm_min % 10) +
                        std::to_string(uJOBS_own_slot());
        r.terminal = r.printer = false;
    }
    r.file_output = r.dif || r.mail || r.keyed;
    r.channel = !r.terminal;
}

// ---- output subroutines ----------------------------------------------------------------------------

void open_sequence(const std::string& channel, char mode) {
    if (mode == 'Y') {
        emit("OPEN FILE(" + channel + ",1),QJL1$");
    } else if (mode == 'A') {
        emit("OPEN FILE(" + channel + ",2),QJL1$");
    } else {
        // An existing file is never written: the run stops with message 503.
        emit("OPEN QJERR,FILE(" + channel + ",5),QJL1$");
        emit("IF QJERR=0 THEN");
        emit("CLOSE FILE(" + channel + ")");
        emit("PRINT @(-30);\"" + literal_text(message(503, 50, false)) + "\";");
        emit("STMA 8,5");
        emit_goto(59000);
        emit_end_if();
        emit("OPEN FILE(" + channel + ",2),QJL1$");
    }
}

int32_t keyed_width(const Placed& p);
std::vector<size_t> key_columns(const std::vector<Placed>& placed);

void emit_open() {
    QueryTables& q = tables();
    const ReportLayout& r = g_layout;
    emit_region(54900, 54930);
    char mode = static_cast<char>(q.block[BLK_OPEN_MODE]);
    if (r.printer) {
        const std::string dest = q.block_text(BLK_DESTINATION, 20);
        const char digit = dest.size() > 7 && dest[7] >= '0' && dest[7] <= '9' ? dest[7] : '0';
        emit(std::string("LET QJL1$=\"@LPT") + digit + std::to_string(q.block_number(BLK_WIDTH, 2)) + "\"");
        mode = 'Y';
    } else {
        emit("LET QJL1$=\"" + literal_text(r.output_name) + "\"");
    }
    emit("LET QJOC =SYS(34)");
    open_sequence("QJOC ", mode);
    // PRINT USING hands its line over into the bytes QJLOL$ already holds.
    emit("LET QJLOL$=FILL$(32,250)");
    if (r.keyed && q.block[BLK_KEY_COLUMNS] != 0) {
        const std::vector<Placed> placed = place_columns();
        const std::vector<size_t> keys = key_columns(placed);
        int32_t length = 2, key_length = 0;
        for (const Placed& p : placed) length += keyed_width(p);
        for (size_t i : keys) key_length += keyed_width(placed[i]);
        emit("LET QJL1$=\"" + literal_text(r.output_name) + "X\"");
        emit("LET QJOCX=SYS(34)");
        open_sequence("QJOCX", mode);
        emit("LET QJRLEN=" + std::to_string(length) + " \\ QJKLEN=" + std::to_string(key_length));
        emit_gosub(58300);
    }
    emit_return();
}

void emit_close_subroutine() {
    emit_region(54930, 54935);
    if (g_layout.keyed && tables().block[BLK_KEY_COLUMNS] != 0) {
        emit_close("QJOCX", false);
        emit("LET QJL$=CHR$(QJOREC,4)");
        emit("WRITE FILE(QJOC, 6),QJL$[1,4]");
    } else {
        emit("IF QJLOS$<>\"\" THEN WRITE FILE(QJOC),QJLOS$[1,LEN(QJLOS$)]");
        emit("LET QJLOS$=\"\"");
    }
    if (g_layout.printer) emit("PRINT @(-30);");
    emit_close("QJOC", false);
    emit_return();
}

void emit_writer() {
    QueryTables& q = tables();
    const ReportLayout& r = g_layout;
    // 54935: an empty line.
    emit_region(54935, 54940);
    emit("LET QJLOL$=FILL$(32,250)");
    emit_goto(54940);
    emit_region(54940, 54960);
    if (r.dif) {
        std::string ends;
        for (int b = BLK_LINE_ENDS; b < BLK_LINE_ENDS + 10 && q.block[static_cast<size_t>(b)]; ++b)
            ends += "<" + std::to_string(q.block[static_cast<size_t>(b)]) + ">";
        emit("LET QJL$=TRUN$(QJLOL$,1),\"" + ends + "\"");
    } else if (r.keyed) {
        emit("LET QJL$=QJLOL$");
    } else {
        emit("LET QJL$=TRUN$(QJLOL$,1),\"<13><10>\"");
    }
    emit_goto(54943);
    if (r.mail) emit("LET QJL$=TRUN$(QJLOL$,1)");
    else if (r.writer) emit("LET QJLOL$=TRUN$(QJLOL$,1) \\ QJL$=QJLOL$(1,LEN(QJLOL$)-1)");
    else emit("IF QJL>0 THEN LET QJL$=QJLOL$(1,QJL) ELSE LET QJL$=\"\"");
    emit("IF LEN(QJLOS$)+LEN(QJL$)>(SYS(99)<=0)*2200+(SYS(99)>0)*700 THEN");
    emit("WRITE FILE(QJOC),QJLOS$[1,LEN(QJLOS$)]");
    emit("LET QJLOS$=\"\"");
    emit_end_if();
    emit("LET QJLOS$(0)=QJL$");
    emit_return();
}

// ---- page heading ---------------------------------------------------------------------------------

void rule_line(int width) {
    const int first = std::min(width, 79);
    print_line("'" + std::string(static_cast<size_t>(first), '-') + "'", "");
}

void emit_page_heading(const std::vector<Placed>& placed) {
    QueryTables& q = tables();
    const ReportLayout& r = g_layout;
    emit_region(53000, 53200);
    const int width = static_cast<int>(q.block_number(BLK_WIDTH, 2));
    emit("LET QJPGE=QJPGE+1 \\ QJLINE=" + std::to_string(q.block_number(BLK_PAGE_LENGTH, 2)));
    if (q.block[BLK_SUMMARY_PAGE] == 'Y' && !r.file_output && !r.terminal) emit("IF QJPGE=1 THEN GOSUB 52500");
    if (r.terminal) {
        emit("IF QJPGE>1 THEN GOSUB 58000");
        rule_line(width);
    } else {
        emit("IF QJPGE>1 THEN LET QJLOS$(0)=\"<12>\"");
    }
    if (RPQrepl_qa_mode()) emit("LET QJL11=1 \\ QJL12=1 \\ QJL13=70");
    else emit("LET QJL11=SYS(1) \\ QJL12=SYS(2) \\ QJL13=SYS(3)");
    date_text(1);
    const int f = width <= 70 ? 0 : (width - 70) / 2;
    {
        std::string mask = "'" + literal_text(message(327, 5, true)) + ": 'T8A10T" + std::to_string(f + 14) + "A40T" +
                           std::to_string(2 * f + 52) + "'" + literal_text(message(328, 5, true)) + ": 'T" +
                           std::to_string(2 * f + 59) + "A11";
        print_line(mask, ",QJLUS$,\"" + literal_text(report_title()) + "\",QJLD1$");
    }
    {
        std::string m337 = message(337, 30, false);
        m337.resize(30, ' ');
        std::string mask = "T" + std::to_string(f + 14), items;
        literal_part(m337, mask, items);
        mask += "T" + std::to_string(2 * f + 52) + "'" + literal_text(message(329, 5, true)) + ": 'T" +
                std::to_string(2 * f + 59) + "F4.0";
        print_line(mask, items + ",QJPGE");
    }
    // Column headings.
    int heading_lines = 0, current = -1;
    std::string mask, items;
    for (const Placed& p : placed) {
        if (p.line != current) {
            if (current >= 0) print_line(mask, items), ++heading_lines;
            mask.clear();
            items.clear();
            current = p.line;
        }
        const std::string h = total_heading(p.c);
        mask += "T" + std::to_string(p.position);
        literal_part(h, mask, items);
    }
    if (current >= 0) print_line(mask, items), ++heading_lines;
    rule_line(width);
    line_count(heading_lines + (r.terminal ? 6 : 3));
    emit_return();
}

// ---- group headings ----------------------------------------------------------------------------

void emit_group_headings(const std::vector<Placed>& placed) {
    QueryTables& q = tables();
    ReportLayout& r = g_layout;
    emit_region(53500, 53900);
    const size_t g = q.group_keys.size();
    const size_t count = r.summary && g > 0 ? g - 1 : g;
    for (size_t i = 0; i < count; ++i) {
        const KeyItem& k = q.group_keys[i];
        const int level = static_cast<int>(i) + 1;
        r.heading[static_cast<size_t>(level)] = emitter().current;
        if (r.file_output) {
            emit_rem();
            emit_return();
            continue;
        }
        if (k.flag) emit("IF QJCB<>0 THEN GOSUB 53000");
        page_test(2);
        line_count(2);
        blank_line();
        if (k.row <= 0) {
            // The ledger level key: the break level and the current record's number at that level.
            std::string mask = "T" + std::to_string(2 * level), items;
            literal_part(" " + message(333, 20, true) + " ", mask, items);
            mask += "F1.0";
            items += ",QJBLEV";
            literal_part(" " + message(336, 20, true) + ": ", mask, items);
            mask += "F3.0";
            items += ",QJLSQ2[QJBLEV]";
            print_line(mask, items);
            emit_return();
            continue;
        }
        const FieldInfo f = load_field(k.file, k.row);
        Placed p;
        p.c.file = k.file;
        p.c.row = k.row;
        p.c.occurrence = k.occurrence;
        p.f = f;
        p.width = f.length;
        for (const Placed& c : placed)
            if (c.c.file == k.file && c.c.row == k.row) p.width = c.width;
        std::string mask = "T" + std::to_string(2 * level), items;
        literal_part(f.description + " : ", mask, items);
        const std::string name = variable_name(k.file, k.occurrence, k.row, "", f.decimals);
        if (is_date(f.type)) {
            date_display(p, "", 99);
            mask += column_format(p);
            items += ",QJLD99";
        } else {
            mask += column_format(p);
            items += "," + name + (is_string_type(f.type) ? "$" : "");
        }
        print_line(mask, items);
        emit_return();
    }
}

// ---- detail, totals --------------------------------------------------------------------------------

// The bytes a column takes in a keyed output record.
int32_t keyed_width(const Placed& p) {
    const int t = p.f.type;
    if (is_string_type(t)) return p.f.length;
    if (t == 9) return 6;
    if (t == 10 || t == 11) return 8;
    if (t == 15) {
        static const int kDigits[] = {2, 4, 6, 9, 11, 14, 16, 18};
        for (int n = 0; n < 8; ++n)
            if (kDigits[n] >= p.f.storage) return n + 1;
        return 8;
    }
    if ((tables().date_window && (t == 21 || t == 26 || t == 29)) || t == 28 || (t >= 30 && t <= 35)) return 4;
    return std::clamp<int32_t>(p.f.storage, 1, 8);
}

// The key columns of keyed output (block bytes 116-125, column numbers from 1).
std::vector<size_t> key_columns(const std::vector<Placed>& placed) {
    std::vector<size_t> out;
    for (int b = BLK_KEY_COLUMNS; b < BLK_KEY_COLUMNS + 10; ++b) {
        const size_t n = tables().block[static_cast<size_t>(b)];
        if (n == 0) break;
        if (n <= placed.size()) out.push_back(n - 1);
    }
    return out;
}

std::string keyed_item(const Placed& p, char separator) {
    const bool summary = g_layout.summary;
    const std::string prefix = summary && !p.c.total ? "B" : "";
    const std::string total = summary && p.c.total ? total_suffix(p.c) : "";
    const std::string v = prefix + column_variable(p.c) + total;
    std::string s(1, separator);
    if (is_string_type(p.f.type)) return s + v + "$";
    return s + "CHR$(" + v + "," + std::to_string(keyed_width(p)) + ")";
}

// A keyed output record: with key columns its key through KADD and the record
// at its number, without them the record as a line of the output file.
void keyed_record(const std::vector<Placed>& placed) {
    const std::vector<size_t> keys = key_columns(placed);
    int32_t length = 2;
    for (const Placed& p : placed) length += keyed_width(p);
    auto items_into = [&](const std::string& head, const std::vector<size_t>& which, const std::string& more,
                          bool to_writer) {
        char separator = ' ';
        std::string line = head;
        bool pending = false;
        for (size_t i : which) {
            line += keyed_item(placed[i], separator);
            separator = ',';
            pending = true;
            if (line.size() > 120) {
                emit(line);
                if (to_writer) emit_gosub(54940);
                line = more;
                separator = ' ';
                pending = false;
            }
        }
        if (pending) emit(line);
        else if (line == head) emit(line + "\"\"");
    };
    std::vector<size_t> all;
    for (size_t i = 0; i < placed.size(); ++i) all.push_back(i);
    if (!keys.empty()) {
        items_into("LET QJOREC=QJOREC+1 \\ QJLOL$=", keys, "LET QJLOL$(0)=", false);
        // The runtime's KADD takes the key, the cursor, the control string and the value.
        emit("KADD QJLOL$,QJOB$,QJOD$,QJOREC");
        items_into("LET QJLOS$=CHR$(1,2),", all, "LET QJLOS$(0)=", false);
        emit("WRITE FILE(QJOC,QJOREC*" + std::to_string(length) + "),QJLOS$[1," + std::to_string(length) + "]");
    } else {
        items_into("LET QJLOL$=", all, "LET QJLOL$=", true);
        emit_gosub(54940);
    }
    emit_return();
}

void emit_detail_line(const std::vector<Placed>& placed) {
    QueryTables& q = tables();
    const ReportLayout& r = g_layout;
    emit_region(53200, 53400);
    if (r.keyed) {
        keyed_record(placed);
        return;
    }
    int lines = 0;
    for (const Placed& p : placed) lines = std::max(lines, p.line + 1);
    page_test(lines);
    line_count(lines);
    int index = 0;
    for (const Placed& p : placed) {
        ++index;
        if (is_date(p.f.type)) date_display(p, r.summary && !p.c.total ? "B" : "", index);
    }
    print_columns(
        placed,
        [&](const Placed& p, std::string& total, std::string& prefix) {
            if (r.summary && p.c.total) total = total_suffix(p.c);
            if (r.summary && !p.c.total) prefix = "B";
            return true;
        },
        true);
    if (r.terminal) emit("STMA 8,5");
    // The previous values of the DISTINCT columns, for the next record's test.
    emit_distinct_copy_line(r.summary ? 1 : 0);
    (void)q;
    emit_return();
}

// The total line of a level (g+1: the grand total).
void total_line(const std::vector<Placed>& placed, int level, bool grand, int* printed) {
    QueryTables& q = tables();
    const ReportLayout& r = g_layout;
    bool any = false;
    for (const Placed& p : placed) any = any || p.c.total;
    int lines = 0;
    if (any) {
        auto rule = [&] {
            std::string mask;
            for (const Placed& p : placed)
                if (p.c.total) mask += "T" + std::to_string(p.position) + "'" + std::string(static_cast<size_t>(p.width), '-') + "'";
            print_line(mask, "");
            ++lines;
        };
        if (!r.summary) rule();
        lines += print_columns(placed, [&](const Placed& p, std::string& total, std::string&) {
            if (!p.c.total) return false;
            total = total_suffix(p.c);
            return true;
        });
        if (!r.summary) rule();
    }
    if (q.block[BLK_COUNT_LINES] != 0) {
        std::string mask = grand ? "T2" : "T" + std::to_string(2 * level), items;
        literal_part(message(grand ? 335 : 334, 15, true), mask, items);
        mask += "OF6.0";
        print_line(mask, items + ",QJCCT");
        ++lines;
    }
    *printed = lines;
}

// The accumulator of a column at a level: name, letter, level.
std::string acc(const Placed& p, int level) {
    return column_variable(p.c) + total_letter(p.c.total) + std::to_string(level);
}

void group_arithmetic(const std::vector<Placed>& placed, int level) {
    const int g = static_cast<int>(tables().group_keys.size());
    const std::string n = std::to_string(level);
    for (const Placed& p : placed) {
        const int kind = p.c.total % 5;
        if (!p.c.total) continue;
        const std::string v = column_variable(p.c);
        const char L = total_letter(p.c.total);
        const std::string a = v + L;
        if (kind == 1) {
            emit("LET " + a + "=" + a + std::to_string(g + 1) + "-" + a + n);
        } else if (kind == 2) {
            emit("IF (QJCC-QJCC" + n + ")=0 THEN LET " + a + "=0 ELSE LET " + a + "=(" + a + std::to_string(g + 1) +
                 "-" + a + n + ")/(QJCC-QJCC" + n + ")");
        } else if (kind == 3 || kind == 4) {
            const std::string fn = kind == 3 ? "MIN" : "MAX";
            emit("LET " + a + "=" + a + n);
            const std::string up = a + std::to_string(level - 1);
            const std::string started = level - 1 == 0 ? "0" : "QJCC" + std::to_string(level - 1);
            // The level above takes this group's value when it is its first group.
            emit("IF QJCC" + n + "=" + started + " THEN LET " + up + "=" + a + n + " ELSE LET " + up + "=" + fn + "(" +
                 up + "," + a + n + ")");
        } else {
            // The group's part of the column over the group's part of its base,
            // in hundredths of a per cent (numbers of two decimals are held so).
            const std::string b = base_variable(percent_base(p.c)) + "P";
            const std::string g1 = std::to_string(g + 1);
            emit("IF (" + b + g1 + "-" + b + n + ")>0 THEN LET " + v + total_suffix(p.c) + "=(" + a + g1 + "-" + a + n +
                 ")*10000/(" + b + g1 + "-" + b + n + ") ELSE LET " + v + total_suffix(p.c) + "=0");
        }
    }
    for (const Placed& p : placed) {
        const int kind = p.c.total % 5;
        if (kind == 1 || kind == 2 || (kind == 0 && p.c.total)) {
            const std::string a = column_variable(p.c) + total_letter(p.c.total);
            emit("LET " + a + n + "=" + a + std::to_string(g + 1));
        }
        if (kind == 0 && p.c.total) {
            const std::string b = base_variable(percent_base(p.c)) + "P";
            emit("LET " + b + n + "=" + b + std::to_string(g + 1));
        }
    }
}

void emit_group_totals(const std::vector<Placed>& placed) {
    QueryTables& q = tables();
    ReportLayout& r = g_layout;
    emit_region(53900, 54900);
    const int g = static_cast<int>(q.group_keys.size());
    for (int level = 1; level <= g; ++level) {
        r.total[static_cast<size_t>(level)] = emitter().current;
        if (r.file_output) {
            emit("LET QJCC" + std::to_string(level) + "=QJCC");
            emit_return();
            continue;
        }
        const std::string n = std::to_string(level);
        group_arithmetic(placed, level);
        emit_counter_difference("T", n);
        emit("LET QJCC" + n + "=QJCC");
        if (!r.summary && RPQrepl_suppress_single()) emit("IF QJCCT<2 THEN RETURN");
        const uint16_t free = emitter().current;
        emit_rem();
        emit_rem();
        int printed = 0;
        // In summary mode the innermost level's total is the detail line itself.
        if (r.summary && level == g) emit_gosub(53200);
        else total_line(placed, level, false, &printed);
        if (level == g) emit("LET QJDISTINCT =1 ");
        emit_return();
        page_test_at(free, printed);
        emit_at(static_cast<uint16_t>(free + 1), "LET QJLINE=QJLINE-" + std::to_string(printed));
    }
}

void grand_arithmetic(const std::vector<Placed>& placed) {
    const int g = static_cast<int>(tables().group_keys.size());
    for (const Placed& p : placed) {
        const int kind = p.c.total % 5;
        if (!p.c.total) continue;
        const std::string a = column_variable(p.c) + total_letter(p.c.total);
        if (kind == 2) emit("IF QJCC THEN LET " + a + "=" + a + std::to_string(g + 1) + "/QJCC ELSE LET " + a + "=0");
        else if (kind == 1) emit("LET " + a + "=" + a + std::to_string(g + 1));
        else if (kind == 3 || kind == 4) emit("LET " + a + "=" + a + "0");
        else {
            const std::string b = base_variable(percent_base(p.c)) + "P" + std::to_string(g + 1);
            const std::string pv = column_variable(p.c) + total_suffix(p.c);
            emit("IF " + b + " THEN LET " + pv + "=" + a + std::to_string(g + 1) + "*10000/" + b + " ELSE LET " + pv + "=0");
        }
    }
}

void emit_grand_total(const std::vector<Placed>& placed) {
    QueryTables& q = tables();
    const ReportLayout& r = g_layout;
    emit_region(53400, 53500);
    if (r.file_output) {
        emit_return();
        return;
    }
    const int g = static_cast<int>(q.group_keys.size());
    emit_rem();
    emit_rem();
    grand_arithmetic(placed);
    emit("LET QJCCT=QJCC");
    int printed = 0;
    total_line(placed, g + 1, true, &printed);
    emit_return();
    page_test_at(53400, printed);
    emit_at(53401, "LET QJLINE=QJLINE-" + std::to_string(printed));
    (void)acc;
}

// ---- mail merge ------------------------------------------------------------------------------------

// The time of day into QJLT$ (hh:mm).
void time_lines() {
    if (RPQrepl_qa_mode()) emit("LET QJL11=99 \\ QJL12=99");
    else emit("LET QJL11=SYS(13) \\ QJL12=SYS(14)");
    emit("LET QJLT$=FILL$(48,QJL12<10),QJL12,\":\",FILL$(48,QJL11<10),QJL11");
}

void date_lines() {
    if (RPQrepl_qa_mode()) emit("LET QJL11=1 \\ QJL12=1 \\ QJL13=70");
    else emit("LET QJL11=SYS(1) \\ QJL12=SYS(2) \\ QJL13=SYS(3)");
    date_text(1);
}

// The template at 53000: each of its lines one print line, "<" markers the
// output columns in order, "<!" keywords the date, time, user and form feed.
void emit_mail_merge(const std::vector<Placed>& placed) {
    QueryTables& q = tables();
    emit_region(53000, 53200);
    std::string text;
    {
        std::string native;
        const int fd = uIO_resolve_path(q.mail_merge, &native) ? ::open(native.c_str(), O_RDONLY | O_CLOEXEC) : -1;
        if (fd < 0) raise(485, kCategory, 2, q.mail_merge);
        char buf[4096];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
        ::close(fd);
    }
    int index = 0;
    for (const Placed& p : placed) date_display(p, "", ++index);
    emit("LET QJLOS$(0)=\"<12>\"");
    std::string mask, items, run;
    size_t next_column = 0;
    auto close_run = [&] {
        if (run.empty()) return;
        std::string piece;
        literal_part(run, piece, items);
        mask += piece;
        run.clear();
    };
    auto partial_if_full = [&] {
        if (mask.size() > 70 || items.size() > 100) {
            print_line(mask, items, false);
            mask.clear();
            items.clear();
        }
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') continue;
        if (c == '\n') {
            close_run();
            if (mask.empty() && items.empty()) emit_gosub(54935);
            else print_line(mask, items);
            mask.clear();
            items.clear();
            continue;
        }
        if (c != '<') {
            run += c;
            continue;
        }
        const size_t end = text.find('>', i + 1);
        const std::string marker = text.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
        i = end == std::string::npos ? text.size() : end;
        close_run();
        if (!marker.empty() && marker[0] == '!') {
            const std::string word = marker.substr(1);
            if (word == "DATE") {
                date_lines();
                mask += "A11";
                items += ",QJLD1$";
            } else if (word == "FORMFEED") {
                emit("LET QJLOS$(0)=\"<12>\"");
            } else if (word == "TIME") {
                time_lines();
                mask += "A5";
                items += ",QJLT$";
            } else if (word == "USER") {
                mask += "S5";
                items += ",QJLUS$";
            } else {
                raise(362, kCategory, 4, word);
            }
        } else {
            if (next_column >= placed.size()) raise(515, kCategory, 3, marker);
            const Placed& p = placed[next_column++];
            const int t = p.f.type;
            const std::string v = column_variable(p.c);
            if ((t >= 16 && t <= 18) || t == 26) emit("LET " + v + "$=TRUN$(" + v + "$,1)");
            mask += column_format(p);
            items += column_item(p, "", "", static_cast<int>(next_column));
        }
        partial_if_full();
    }
    close_run();
    if (!mask.empty() || !items.empty()) print_line(mask, items);
    emit_return();
}

// ---- stored layouts ----------------------------------------------------------------------------------

struct StoredItem {
    int32_t column = 0, width = 0;
    char kind = 0;
    uint32_t attributes = 0, negative = 0;
    bool zero = false;
};
struct StoredLine {
    int32_t number = 0;
    char kind = 0, level = 0;
    std::string text, condition;
    std::vector<StoredItem> items;
};

std::vector<StoredLine> read_layout() {
    QueryTables& q = tables();
    Dictionary& d = gen().dict;
    const std::string name(q.report_name.data(), 10);
    std::vector<StoredLine> lines;
    const std::string lprefix = dict_key("REPL", name).substr(0, 14);
    for (int64_t pos = d.find("REPL", name, false, SIZE_REPL); pos != 0 && d.key().compare(0, 14, lprefix) == 0;
         pos = d.next(SIZE_REPL)) {
        StoredLine l;
        l.number = d.rec_s32(18);
        l.kind = static_cast<char>(d.rec()[22]);
        l.level = static_cast<char>(d.rec()[23]);
        const int32_t length = std::clamp<int32_t>(d.rec_s32(24), 0, SIZE_REPL.read - 32);
        l.text.assign(reinterpret_cast<const char*>(d.rec()) + 28, static_cast<size_t>(length));
        for (char& c : l.text)
            if (c == '"' || c == '\'' || c == '\0') c = ' ';
        const int32_t cl = 28 + length + 4 <= SIZE_REPL.read ? d.rec_s32(28 + length) : 0;
        if (cl > 0 && 32 + length + cl <= SIZE_REPL.read)
            l.condition.assign(reinterpret_cast<const char*>(d.rec()) + 32 + length, static_cast<size_t>(cl));
        lines.push_back(l);
    }
    const std::string iprefix = dict_key("REPI", name).substr(0, 14);
    for (int64_t pos = d.find("REPI", name, false, SIZE_REPI); pos != 0 && d.key().compare(0, 14, iprefix) == 0;
         pos = d.next(SIZE_REPI)) {
        const int32_t line = d.rec_s32(18);
        StoredItem it;
        it.column = d.rec_s32(22);
        it.attributes = d.rec_u32(71);
        it.negative = d.rec_u32(75);
        it.zero = d.rec()[79] == 'Y';
        it.width = d.rec_s32(88);
        it.kind = static_cast<char>(d.rec()[92]);
        for (StoredLine& l : lines)
            if (l.number == line) l.items.push_back(it);
    }
    for (StoredLine& l : lines)
        std::sort(l.items.begin(), l.items.end(), [](const StoredItem& a, const StoredItem& b) { return a.column < b.column; });
    return lines;
}

// The total arithmetic of a group level's totals (1..g), shared with the columnar totals.
void group_arithmetic(const std::vector<Placed>& placed, int level);
void grand_arithmetic(const std::vector<Placed>& placed);

// The terminal's attribute codes of an item (bits 1, 2, 4, 8 in that order),
// its opening or its closing codes printed as a text item of their own (a
// literal next to the line's literals would run into them).
struct Codes {
    std::string mask, item;
};
Codes attribute_codes(uint32_t bits, bool open) {
    static const char* const kOpen[] = {"<22>", "<20>", "<14>", "<28>"};
    static const char* const kClose[] = {"<2>", "<21>", "<15>", "<29>"};
    std::string codes;
    int n = 0;
    for (int i = 0; i < 4; ++i)
        if (bits & (1u << i)) codes += open ? kOpen[i] : kClose[i], ++n;
    if (!n) return {};
    return {"A" + std::to_string(n), ",\"" + codes + "\""};
}

// One layout line as a print line; on group total and grand total lines the
// columns print their totals.
void layout_line(const StoredLine& l, const std::vector<Placed>& placed) {
    QueryTables& q = tables();
    const ReportLayout& r = g_layout;
    const bool totals = l.kind == 'G' || l.kind == 'T';
    if (!l.condition.empty()) emit("IF (" + substitute_fields(l.condition, 0, 1, 0) + ") THEN", EMIT_REPORT);
    std::string mask, items;
    int32_t pos = 1;
    for (const StoredItem& it : l.items) {
        if (it.column > pos) {
            std::string text = l.text.substr(static_cast<size_t>(std::min<int32_t>(pos - 1, static_cast<int32_t>(l.text.size()))),
                                              static_cast<size_t>(it.column - pos));
            text.resize(static_cast<size_t>(it.column - pos), ' ');
            mask += "'" + literal_text(compress_repeats(text)) + "'";
        }
        const size_t piece = mask.size(), piece_items = items.size();
        switch (it.kind) {
            case 'F':
            case 'V': {
                const Placed* p = nullptr;
                for (const Placed& c : placed)
                    if (c.c.line == l.number && c.c.column == it.column) p = &c;
                if (!p) break;
                Placed w = *p;
                w.width = is_string_type(w.f.type) ? std::min<int32_t>(it.width, w.f.length) : it.width;
                mask += column_format(w, it.zero);
                const bool total = totals && w.c.total;
                const std::string prefix = r.summary && !w.c.total ? "B" : "";
                items += column_item(w, prefix, total ? total_suffix(w.c) : "", 0);
                break;
            }
            case 'C': mask += "A30"; items += ",QJCPY$"; break;
            case 'D':
                date_lines();
                mask += "A11";
                items += ",QJLD1$";
                break;
            case 'O': literal_part(q.block_text(BLK_DESTINATION, 10), mask, items); break;
            case 'P': mask += "F4.0"; items += ",QJPGE"; break;
            case 'Q': literal_part(name_text(q.report_name), mask, items); break;
            case 'T':
                time_lines();
                mask += "A5";
                items += ",QJLT$";
                break;
            case 'U': mask += "A5"; items += ",QJLUS$"; break;
            case 'c':
                mask += "D6.0";
                items += l.kind == 'T' ? ",QJCC" : ",QJCCT";
                break;
            default: break;
        }
        if (r.terminal && it.attributes && mask.size() > piece) {
            const Codes a = attribute_codes(it.attributes, true), z = attribute_codes(it.attributes, false);
            mask = mask.substr(0, piece) + a.mask + mask.substr(piece) + z.mask;
            items = items.substr(0, piece_items) + a.item + items.substr(piece_items) + z.item;
        }
        pos = it.column + it.width;
    }
    if (pos - 1 < static_cast<int32_t>(l.text.size())) {
        std::string rest = l.text.substr(static_cast<size_t>(pos - 1));
        while (!rest.empty() && rest.back() == ' ') rest.pop_back();
        if (!rest.empty()) mask += "'" + literal_text(compress_repeats(rest)) + "'";
    }
    if (mask.empty()) mask = "' '";
    print_line(mask, items, true, 0, true);
    if (!l.condition.empty()) emit_end_if();
}

// A stored layout's page test: QJLINE starts at 0, so the first lines bring the
// first page heading.
void layout_page_test(int n) {
    if (tables().block[BLK_NO_OVERFLOW] == 'N') emit("IF QJPGE=0 THEN GOSUB 53000");
    else emit("IF QJLINE-" + std::to_string(n) + "<0 THEN GOSUB 53000");
}

void emit_stored_layout(const std::vector<Placed>& placed) {
    QueryTables& q = tables();
    ReportLayout& r = g_layout;
    const std::vector<StoredLine> lines = read_layout();
    const int g = static_cast<int>(q.group_keys.size());
    int footers = 0;
    for (const StoredLine& l : lines) footers += l.kind == 'F';
    auto lines_of = [&](char kind) {
        std::vector<const StoredLine*> v;
        for (const StoredLine& l : lines)
            if (l.kind == kind) v.push_back(&l);
        return v;
    };
    // Page heading.
    emit_region(53000, 53200);
    if (q.block[BLK_SUMMARY_PAGE] == 'Y' && !r.file_output && !r.terminal) emit("IF QJPGE=0 THEN GOSUB 52500");
    emit("IF QJPGE>0 THEN GOSUB 52900");
    emit("IF QJSETX>0 THEN GOSUB 52800");
    emit("LET QJPGE=QJPGE+1 \\ QJLINE=" +
         std::to_string(static_cast<int>(q.block_number(BLK_PAGE_LENGTH, 2)) + (r.terminal ? 0 : 2) - footers - 2));
    emit("LET QJPRINTED=0");
    if (r.terminal) emit("IF QJPGE>1 THEN GOSUB 58000");
    else emit("IF QJPGE>1 THEN LET QJLOS$(0)=\"<12>\"");
    for (const StoredLine* l : lines_of('H')) layout_line(*l, placed);
    emit("LET QJLINE=QJLINE-QJPRINTED");
    emit_return();
    // Group headings, one block per level.
    emit_region(53500, 53900);
    for (int level = 1; level <= g; ++level) {
        std::vector<const StoredLine*> run;
        for (const StoredLine& l : lines)
            if (l.kind == 'S' && (l.level == '0' + level % 10)) run.push_back(&l);
        if (run.empty()) continue;
        const uint16_t first = emitter().current;
        r.heading[static_cast<size_t>(level)] = first;
        emit_rem();
        emit("LET QJPRINTED=0");
        for (const StoredLine* l : run) layout_line(*l, placed);
        emit("LET QJLINE=QJLINE-QJPRINTED");
        emit_return();
        const KeyItem& k = q.group_keys[static_cast<size_t>(level - 1)];
        if (k.flag) emit_at(first, "GOSUB 53000");
        else if (q.block[BLK_NO_OVERFLOW] != 'N')
            emit_at(first, "IF QJLINE-" + std::to_string(run.size()) + "<0 THEN GOSUB 53000");
    }
    // Detail.
    emit_region(53200, 53400);
    const auto body = lines_of('B');
    if (body.empty()) {
        emit_gosub(52800);
        emit_return();
    } else {
        layout_page_test(static_cast<int>(body.size()));
        emit("LET QJPRINTED=0");
        for (const StoredLine* l : body) layout_line(*l, placed);
        emit_gosub(52800);
        emit("LET QJLINE=QJLINE-QJPRINTED");
        emit_return();
    }
    // Group totals.
    emit_region(53900, 54900);
    for (int level = 1; level <= g; ++level) {
        std::vector<const StoredLine*> run;
        for (const StoredLine& l : lines)
            if (l.kind == 'G' && (l.level == '0' + level % 10)) run.push_back(&l);
        r.total[static_cast<size_t>(level)] = emitter().current;
        layout_page_test(static_cast<int>(run.size()));
        group_arithmetic(placed, level);
        const std::string n = std::to_string(level);
        emit_counter_difference("T", n);
        emit("LET QJCC" + n + "=QJCC");
        if (RPQrepl_suppress_single()) emit("IF QJCCT<2 THEN RETURN");
        emit("LET QJPRINTED=0");
        for (const StoredLine* l : run) layout_line(*l, placed);
        emit("LET QJLINE=QJLINE-QJPRINTED");
        if (level == g) emit("LET QJDISTINCT =1 ");
        emit_return();
    }
    // Grand total.
    emit_region(53400, 53500);
    const auto grand = lines_of('T');
    layout_page_test(static_cast<int>(grand.size()));
    grand_arithmetic(placed);
    emit("LET QJCCT=QJCC");
    emit("LET QJPRINTED=0");
    for (const StoredLine* l : grand) layout_line(*l, placed);
    emit("LET QJLINE=QJLINE-QJPRINTED");
    emit_return();
    // Page footer: blank lines to the page's end, then the footer lines.
    emit_region(52900, 53000);
    emit("LET QJPRINTED=0");
    if (r.terminal) {
        emit_rem();
    } else {
        const uint16_t top = emitter().current;
        emit("IF QJLINE > 0 THEN");
        emit("LET QJLINE=QJLINE-1");
        emit_gosub(54935);
        emit_goto(top);
        emit_end_if();
    }
    for (const StoredLine* l : lines_of('F')) layout_line(*l, placed);
    emit_return();
    emit_at(emitter().declaration, "RETURN");
}

}  // namespace

int RPQrepl_qa_mode() {
    static const int v = flag_env("RPQQA");
    return v;
}

int RPQrepl_suppress_single() { return flag_env("RPQSUPPTOT"); }

char total_letter(int kind) {
    static const char kLetters[] = "SALHPSALHP";
    return kind >= 1 && kind <= 10 ? kLetters[kind - 1] : 0;
}

std::string column_variable(const OutputColumnEntry& c) {
    const FieldInfo f = load_field(c.file, c.row);
    return variable_name(c.file, c.occurrence, c.row, "", f.decimals);
}

namespace {
// The number of a percentage column among the query's percentage columns.
int percent_number(const OutputColumnEntry& c) {
    int k = 0;
    for (const OutputColumnEntry& o : tables().columns) {
        if (&o == &c || (o.file == c.file && o.row == c.row && o.occurrence == c.occurrence && o.total == c.total)) break;
        if (o.total == 5 || o.total == 10) ++k;
    }
    return k;
}
}  // namespace

std::string total_suffix(const OutputColumnEntry& c) {
    if (c.total != 5 && c.total != 10) return std::string(1, total_letter(c.total));
    const int k = percent_number(c);
    return std::string("P") + static_cast<char>('A' + k / 26 % 26) + static_cast<char>('A' + k % 26);
}

OutputColumnEntry percent_base(const OutputColumnEntry& c) {
    OutputColumnEntry e;
    const size_t k = static_cast<size_t>(percent_number(c));
    if ((c.total == 5 || c.total == 10) && k < tables().percent_bases.size()) {
        const PercentBaseEntry& b = tables().percent_bases[k];
        e.file = b.file;
        e.row = b.row;
        e.occurrence = b.occurrence;
        e.total = 5;
    }
    return e;
}

std::string base_variable(const OutputColumnEntry& base) { return column_variable(base); }

std::string column_suffix(const OutputColumnEntry& c) {
    return is_string_type(load_field(c.file, c.row).type) ? "$" : "";
}

const ReportLayout& report_layout() { return g_layout; }

const ReportLayout& RPQrepl_emit_report_layout() {
    read_settings();
    ReportLayout& r = g_layout;
    // Not built yet: say so rather than print through a layout or template that is not read.
    if (!r.terminal) {
        emit_open();
        emit_close_subroutine();
        emit_writer();
    } else {
        emit_at(54900, "RETURN");
        emit_at(54930, "RETURN");
    }
    const std::vector<Placed> placed = place_columns();
    if (r.writer) {
        emit_stored_layout(placed);
        return g_layout;
    }
    if (r.mail) emit_mail_merge(placed);
    else emit_page_heading(placed);
    if (!r.summary) emit_detail_line(placed);
    else emit_detail_line(placed);
    emit_group_headings(placed);
    emit_group_totals(placed);
    emit_grand_total(placed);
    return g_layout;
}

}  // namespace rpq
