// rpqfunc_conv: packed and zoned number conversion (see rpqfunc_conv.h).
#include "rpqfunc_conv.h"

#include <cstring>

#include "bytes.h"
#include "ucallnew.h"

namespace rpq {

namespace {

// The magnitude of a value without overflow at its lowest.
uint64_t magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

int64_t signed_value(uint64_t m, bool negative) {
    return negative ? static_cast<int64_t>(0 - m) : static_cast<int64_t>(m);
}

// A punched digit: its value, and whether it is negative; false for none.
bool punched(char c, int* digit, bool* negative) {
    if (c == '{') return *digit = 0, *negative = false, true;
    if (c >= 'A' && c <= 'I') return *digit = c - 'A' + 1, *negative = false, true;
    if (c == '}' || c == 'p') return *digit = 0, *negative = true, true;
    if (c >= 'J' && c <= 'R') return *digit = c - 'J' + 1, *negative = true, true;
    if (c >= 'q' && c <= 'y') return *digit = c - 'q' + 1, *negative = true, true;
    if (c >= '0' && c <= '9') return *digit = c - '0', *negative = false, true;
    return false;
}

char punch(int digit, bool negative) {
    if (digit == 0) return negative ? '}' : '{';
    return static_cast<char>((negative ? 'J' : 'A') + digit - 1);
}

}  // namespace

int64_t packed_to_number(const std::string& raw) {
    uint64_t v = 0;
    bool negative = false;
    for (size_t i = 0; i < raw.size(); ++i) {
        const uint8_t b = static_cast<uint8_t>(raw[i]);
        v = v * 10 + (b >> 4);
        if (i + 1 < raw.size()) v = v * 10 + (b & 0x0F);
        else negative = (b & 0x0F) == 0x0D;
    }
    return signed_value(v, negative);
}

std::string number_to_packed(int64_t value, size_t length, char sign) {
    std::string raw(length, '\0');
    if (length == 0) return raw;
    uint64_t m = magnitude(value);
    const bool negative = value < 0 && sign != 'N';
    if (m == 0) {
        raw[length - 1] = 0x0C;
        return raw;
    }
    raw[length - 1] = static_cast<char>((m % 10) << 4 | (negative ? 0x0D : 0x0C));
    m /= 10;
    for (size_t i = length - 1; i-- > 0 && m;) {
        uint8_t b = static_cast<uint8_t>(m % 10);
        m /= 10;
        b = static_cast<uint8_t>(b | (m % 10) << 4);
        m /= 10;
        raw[i] = static_cast<char>(b);
    }
    return raw;
}

int64_t zoned_to_number(const std::string& raw, char sign) {
    uint64_t v = 0;
    bool negative = false;
    const size_t n = raw.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = raw[i];
        const bool punched_place = (sign == 'T' && i + 1 == n) || (sign == 'L' && i == 0);
        int digit = 0;
        bool minus = false;
        if (punched_place) {
            if (punched(c, &digit, &minus)) {
                v = v * 10 + static_cast<uint64_t>(digit);
                negative = negative || minus;
            }
        } else if (c >= '0' && c <= '9') {
            v = v * 10 + static_cast<uint64_t>(c - '0');
        } else if (c == '-' && (sign == 'S' || sign == 'K')) {
            negative = true;
        }
    }
    return signed_value(v, negative);
}

std::string number_to_zoned(int64_t value, size_t length, char sign) {
    std::string raw(length, '0');
    if (length == 0) return raw;
    uint64_t m = magnitude(value);
    const bool negative = value < 0;
    size_t end = sign == 'S' ? length - 1 : length;
    for (size_t i = end; i-- > 0 && m;) {
        raw[i] = static_cast<char>('0' + m % 10);
        m /= 10;
    }
    switch (sign) {
        case 'K': raw[0] = negative ? '-' : '+'; break;
        case 'L': raw[0] = punch(raw[0] - '0', negative); break;
        case 'S': raw[length - 1] = negative ? '-' : '+'; break;
        case 'T': raw[length - 1] = punch(raw[length - 1] - '0', negative); break;
        default: break;
    }
    return raw;
}

void RPQIC_convert() {
    const std::string code = uCALLnew_arg_text(2);
    const char kind = code.size() > 0 ? code[0] : ' ';
    const char sign = code.size() > 1 ? code[1] : ' ';
    const bool to_number = code.size() > 2 && code[2] == '1';
    const std::string raw = uCALLnew_arg_text(1);
    if (to_number) {
        const int64_t v = kind == 'O' ? packed_to_number(raw) : zoned_to_number(raw, sign);
        uint8_t out[8];
        store_be64(out, static_cast<uint64_t>(v));
        if (uCALLnew_arg_string_var(3) < 8) uCALLnew_argument_error(CALL_ERR_PACKAGE6);
        uCALLnew_write_string(3, out, 8);
        return;
    }
    const std::string number = uCALLnew_arg_text(3);
    if (number.size() < 8) uCALLnew_argument_error(CALL_ERR_PACKAGE6);
    const int64_t v = static_cast<int64_t>(load_be64(reinterpret_cast<const uint8_t*>(number.data())));
    const size_t length = raw.size();
    const std::string out = kind == 'O' ? number_to_packed(v, length, sign) : number_to_zoned(v, length, sign);
    uCALLnew_write_string(1, out.data(), static_cast<int32_t>(out.size()));
}

}  // namespace rpq

#include <cctype>

#include "rpqfunc_emit.h"

namespace rpq {

namespace {

bool held_in_string(int t) { return (t >= 10 && t <= 12) || (t >= 15 && t <= 19) || t == 28 || (t >= 30 && t <= 35); }
bool packed_type(int t) { return t == 12 || t == 33 || t == 34 || t == 35; }
bool zoned_type(int t) { return t == 15 || t == 30 || t == 31 || t == 32; }
bool sortable_type(int t) { return t == 29 || t == 30 || t == 32 || t == 33 || t == 35; }
bool day_first(int t) { return t == 30 || t == 33 || (t == 29 && gen().dict.header()[0] == 0); }

// Lines through the emitter; a rejected one names its line.
void line(const std::string& text) { emit(text); }

}  // namespace

void emit_read_conversion(const FieldInfo& f, const std::string& n, char sign, bool read, int kind) {
    const int t = f.type;
    const std::string d = std::to_string(f.decimals);
    switch (t) {
        case 9:
            line("LET " + n + "=(ABS(" + n + "%)<100000)*" + n + "%*1000000+(ABS(" + n + ")<10000000000)*" + n);
            break;
        case 10: line("QSTORE " + n + "," + n + "$"); break;
        case 11:
            line("_FSCALE (" + n + "$," + d + ",QJL$)");
            line("_FSTORE (QJL$," + n + ")");
            line("LET " + n + " = " + n + " / 10 ^ " + d);
            break;
        case 16: line("LET QJL2$=UCM$(" + n + "$) \\ " + n + "$=TRUN$(QJL2$)"); break;
        default: break;
    }
    if (t == 12 || t == 15 || (read && (t == 28 || (t >= 30 && t <= 35)))) {
        if (kind == KIND_CH && t == 31) {
            line("LET " + n + " = VAL(" + n + "$(7,8),QJERR1)*10000+VAL(" + n + "$(4,5),QJERR1)*100+VAL(" + n +
                 "$(1,2),QJERR1)");
        } else {
            if (t != 28) line("LET QJL2$=FILL$(0)");
            if (packed_type(t)) line("_RPQIC (" + n + "$, \"O 1\", QJL2$)");
            else if (t == 28)
                line("LET " + n + "=VAL(" + n + "$[1,4],QJ0)*10000+VAL(" + n + "$[6,7],QJ0)*100+VAL(" + n +
                     "$[9,10],QJ0)");
            else line("_RPQIC (" + n + "$, \"D" + std::string(1, sign ? sign : ' ') + "1\", QJL2$)");
            if (t != 28) {
                if (zoned_type(t) && f.decimals > 0) {
                    line("$NUMERIC QJ0 (0.0)");
                    line("UNPACK \"P\",QJL2$[1,8],QJ0");
                    line("LET " + n + "=QJ0/10^" + d);
                } else {
                    line("UNPACK \"P\",QJL2$[1,8]," + n);
                }
            }
        }
    }
    const int32_t window = tables().date_window;
    const int64_t base = window / 100, pivot = window % 100;
    if (read && window) {
        if (t == 21 || t == 26 || t == 31 || t == 34)
            line("IF " + n + ">0 THEN IF " + n + "/10000 < " + std::to_string(pivot) + " THEN " + n + "=" + n + "+" +
                 std::to_string((base + 1) * 1000000) + " ELSE " + n + "=" + n + "+" + std::to_string(base * 1000000));
        if (sortable_type(t)) {
            auto part = [&](int64_t century) {
                return "LET QJL0=" + n + "/100*10000+" + std::to_string(century * 100) + "+MOD(" + n + ",100) \\ " + n +
                       "=QJL0";
            };
            line("IF " + n + ">0 THEN IF MOD(" + n + ",100)<" + std::to_string(pivot) + " THEN " + part(base + 1) +
                 " ELSE " + part(base));
        }
    }
    if (!sortable_type(t)) return;
    const std::string m = window ? "10000" : "100";
    const std::string d1 = window ? "10000" : "100", d2 = window ? "1000000" : "10000";
    if (read) {
        std::string s = "LET " + n + "R=MOD(" + n + "," + m + ")*10000";
        if (day_first(t)) s += "+MOD(" + n + "/" + d1 + ",100)*100+" + n + "/" + d2;
        else s += "+(" + n + "/" + d2 + ")*100+MOD(" + n + "/" + d1 + ",100)";
        line(s);
    } else {
        const std::string m1 = window ? "1000000" : "10000", m2 = window ? "10000" : "100";
        if (day_first(t))
            line("LET " + n + "=MOD(" + n + "R,100)*" + m1 + "+MOD(" + n + "R/100,100)*" + m2 + "+" + n + "R/10000");
        else
            line("LET " + n + "=MOD(" + n + "R/100,100)*" + m1 + "+MOD(" + n + "R,100)*" + m2 + "+" + n + "R/10000");
    }
}

void emit_write_conversion(const FieldInfo& f, const std::string& n, char sign) {
    const int t = f.type;
    const std::string s(1, sign ? sign : ' ');
    if (t == 9) {
        line("LET " + n + "%=" + n + "/1000000 \\ " + n + "=" + n + "-" + n + "%*1000000");
    } else if (t == 10) {
        line("QLOAD " + n + "$, " + n);
    } else if (t == 11) {
        line("FLOAD " + n + ", " + n + "$");
    } else if (packed_type(t) || zoned_type(t)) {
        line("LET QJL$=CHR$(" + n + ",8) \\ " + n + "$=FILL$(0)");
        line("_RPQIC (" + n + "$, \"" + (packed_type(t) ? "O" : "D") + s + "0\", QJL$)");
    } else if (t == 28) {
        line("LET " + n + "$=" + n + "/10000,\"-\",MOD(" + n + "/1000,10),MOD(" + n + "/100,10),\"-\",MOD(" + n +
             "/10,10),MOD(" + n + ",10)");
    }
}

std::string rform_letters(int type, int32_t size, char sign) {
    // Without a precision of 8 or more digits, 6-byte numbers unpack as "N".
    static const bool precise = [] {
        const std::string p = env("BBPRECISION");
        return !p.empty() && std::isdigit(static_cast<unsigned char>(p[0])) && p[0] >= '8';
    }();
    std::string signed_table = "*IJKLMNOPBCDEFGHP", unsigned_table = "PBCDEFGHP";
    if (!precise) {
        unsigned_table[6] = 'N';
        signed_table[14] = 'N';
    }
    auto pick = [&](const std::string& table) {
        return size >= 0 && static_cast<size_t>(size) < table.size() ? std::string(1, table[static_cast<size_t>(size)])
                                                                     : "S" + std::to_string(size);
    };
    if ((type >= 1 && type <= 8) || type == 13 || type == 14) return pick(sign == 'N' ? unsigned_table : signed_table);
    if ((type >= 21 && type <= 27) || type == 29) return pick(unsigned_table);
    if (type == 9) return "JL";
    if (type == 20) return size > 1 ? "+" + std::to_string(size) : "+";
    return size > 1 ? "S" + std::to_string(size) : "S";
}

std::string item_list_entry(int type, const std::string& name, const std::string& suffix) {
    if (type == 9) return "," + name + "%," + name;
    if (type == 20) return {};
    if (held_in_string(type)) return "," + name + "$";
    return "," + name + suffix;
}

void emit_rform_pair(const std::string& items, const std::string& letters, int32_t skip, int32_t start, bool pack,
                     const std::string& record) {
    const uint16_t rform = emitter().current;
    line("RFORM Z" + std::to_string(skip) + letters);
    if (items.empty()) return;
    line(std::string(pack ? "PACK" : "UNPACK") + " " + std::to_string(rform) + "," + record + "$(" +
         std::to_string(start + 1) + ")" + items);
}

int32_t block_size() {
    const std::string v = env("RPQBLOCK");
    int64_t n = 0;
    for (char c : v) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        n = n * 10 + (c - '0');
        if (n > 1000000) break;
    }
    return n > 0 && n <= 1000000 ? static_cast<int32_t>(n) : 8192;
}

void emit_block_buffer() {
    const std::string n = std::to_string(block_size());
    line("DIM QJR1$(" + n + ")");
    line("LET QJRPOS=" + n);
}

void emit_code_switch(int mode, const std::string& file_code) {
    const std::string dict(reinterpret_cast<const char*>(gen().dict.header()) + 51, 4);
    if (mode == 0) return emit_code4(dict);
    if (file_code.substr(0, 4) == dict || file_code.empty()) return;
    emit_code4(mode == 1 ? file_code : dict);
}

}  // namespace rpq

namespace rpq {

std::string substitute_fields(const std::string& text, int kind, int32_t file, int mode) {
    QueryTables& q = tables();
    const uint8_t usage = kind == 1 ? 4 : kind == 2 ? 2 : kind == 3 ? 11 : 0;
    const bool x_copy = mode == 1 || mode == 4 || mode == 5 || mode == 6;
    std::string out;
    bool quoted = false;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"') quoted = !quoted;
        const bool starts = !quoted && c >= 'A' && c <= 'Z' && (i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_' || text[i - 1] == '$'));
        if (!starts) {
            out += c;
            ++i;
            continue;
        }
        const FieldName f = parse_field_name(text, i);
        const size_t end = f.end > i ? f.end : i + 1;
        if (f.file && f.file != file && kind == 1) raise(817, 2, 33, f.name);
        int32_t in = f.file ? f.file : file;
        const int32_t row = in >= 1 && in <= q.file_count() ? resolve_field(in, f.name, f.occurrence, false, usage) : 0;
        if (!row || in != (f.file ? f.file : file)) {
            if (row && kind == 1) raise(817, 2, 34, f.name);
            out += text.substr(i, end - i);
            i = end;
            continue;
        }
        const FieldInfo fi = load_field(in, row);
        const std::string name = variable_name(in, f.occurrence, row, "", fi.decimals);
        const char* suffix = type_suffix(fi.type);
        out += std::string(x_copy ? "X" : " ") + name + suffix;
        if (x_copy) {
            Emitter& e = emitter();
            if ((fi.type >= 16 && fi.type <= 19) || fi.type == 26)
                emit_at(e.declaration++, "DIM X" + name + "$(" + std::to_string(fi.length) + ")");
            else if (fi.decimals > 0)
                emit_at(e.declaration++, "$NUMERIC X" + name + "(" + std::to_string(fi.length) + "." +
                                             std::to_string(fi.decimals) + ")");
            emit_at(e.declaration++, "LET X" + name + suffix + "=" + name + suffix);
        }
        i = end;
    }
    return out;
}

void emit_selection_test(int32_t file, uint16_t line_number, uint16_t target, bool test) {
    QueryTables& q = tables();
    Dictionary& d = gen().dict;
    const QueryFileEntry e = q.file(file);
    d.read(SIZE_FILE.read, e.file_position);
    const bool selecting = d.rec()[100] == 'N';
    const bool status_bytes = d.rec()[109] == 'Y';
    d.read(SIZE_RECN.read, e.record_position);
    int32_t length = d.rec_s32(80);
    if (length < 0 || length > SIZE_RECN.read - 84) length = 0;
    std::string expression = selecting ? d.rec_text(84, length) : std::string();
    if (!expression.empty()) expression = substitute_fields(normalise_query(expression, true), 1, file, 0);
    if (!test) return;
    if (expression.empty() && !(e.access == 0 && (status_bytes || e.kind == KIND_CR))) return;
    if (!line_number) {
        if (file == q.record_type_file || e.connect_type == CONNECT_EQUIVALENT_RECORD)
            emit("IF " + expression + " THEN ", EMIT_SELECTION);
        else
            emit("IF NOT (" + expression + ") THEN LET QJERR=2", EMIT_SELECTION);
        return;
    }
    const std::string second = file == 1 && e.access == 0 && status_bytes ? "QJST1%>0" : "1";
    if (e.connect_type == CONNECT_ONE_TO_MANY && !expression.empty()) expression += " OR QJERR=2";
    if (expression.empty()) expression = "1";
    emit_at(line_number, "IF NOT(" + expression + ") OR NOT(" + second + ") THEN GOTO " + std::to_string(target),
            EMIT_SELECTION);
}

void emit_conversions(int32_t file, bool flag, int32_t load_file) {
    QueryTables& q = tables();
    Dictionary& d = gen().dict;
    d.read(SIZE_FILE.read, q.file(file).file_position);
    const std::string code = d.rec_text(145, 4);
    emit_code_switch(1, code);
    const int kind = q.file(file).kind;
    for (const ConversionEntry& c : q.conversions) {
        if (c.file != file && !(file == 1 && q.all_relational)) continue;
        const int32_t in = q.all_relational ? c.file : load_file;
        const FieldInfo f = load_field(c.file, c.row);
        const bool single = f.occurrences <= 1;
        if (single != flag) continue;
        emit_read_conversion(f, variable_name(in, c.occurrence, c.row, "", f.decimals), f.sign, true, kind);
    }
    emit_code_switch(2, code);
}

}  // namespace rpq

namespace rpq {

void emit_block_reader(int32_t file, int kind, bool long_prefix) {
    const bool work = file == 0;
    const bool fixed = work || kind == KIND_UN;
    const bool prefixed = !work && kind == KIND_UV;
    const bool lines = !work && kind == KIND_UL;
    const std::string f = std::to_string(file);
    const std::string channel = work ? "QJSC" : "QJC" + std::to_string(10 * file);
    Emitter& e = emitter();
    // 1. Start.
    if (lines) line("LET QJERR=0 \\ QJL$=\"\" \\ QJRLEN=1");
    else if (prefixed) line(long_prefix ? "LET QJERR=0 \\ QJRLEN=QJRLLEN \\ QJGETRLEN=1" : "LET QJERR=0 \\ QJRLEN=2 \\ QJGETRLEN=1");
    else line("LET QJERR=0");
    // 2. Too few bytes left: keep the rest and refill.
    const uint16_t length_test = e.current;
    line("IF LEN(QJR1$)<QJRPOS+QJRLEN THEN");
    if (fixed || prefixed) line("IF QJRPOS<LEN(QJR1$) THEN LET QJR1$=QJR1$(QJRPOS+1) ELSE LET QJR1$=\"\"");
    else line("LET QJR1$=\"\"");
    const uint16_t first_refill = e.current;
    line("REM");
    line("END IF");
    // 3. The cut.
    uint16_t second_refill = 0;
    line("IF QJERR=0 AND LEN(QJR1$)>=QJRPOS+QJRLEN THEN");
    if (prefixed) {
        line("IF QJGETRLEN=1 THEN");
        if (long_prefix) {
            line("LET QJRLEN=ASC(QJR1$(QJRPOS+1,QJRPOS+QJRLLEN)) \\ QJRPOS=QJRPOS+QJRLLEN \\QJGETRLEN=0");
            line("IF QJRLLEN=2 THEN LET QJRLEN=AND(QJRLEN,2^12-1) ELSE LET QJRLEN=AND(QJRLEN,2^28-1)");
        } else {
            line("LET QJRLEN=ASC(QJR1$(QJRPOS+1,QJRPOS+2)) \\ QJRPOS=QJRPOS+2 \\QJGETRLEN=0");
        }
        emit_goto(length_test);
        emit_else();
        line("LET QJL$=CHR$(QJRLEN," + std::string(long_prefix ? "4" : "2") +
             "),QJR1$(QJRPOS+1,QJRPOS+QJRLEN) \\ QJRPOS=QJRPOS+QJRLEN \\ QJBPOS=QJBPOS+QJRLEN+QJRLLEN");
        if (long_prefix)
            line("IF MOD(QJBPOS,4) THEN LET QJRPOS=QJRPOS+(4-MOD(QJBPOS,4)) \\ QJBPOS=QJBPOS+(4-MOD(QJBPOS,4))");
    } else if (lines) {
        line("DO WHILE (QJR1$(QJRPOS+1,QJRPOS+1)<>\"<13>\" AND QJERR = 0)");
        line("IF QJR1$(QJRPOS+1,QJRPOS+1)<>\"<10>\" THEN QJL$(0)=QJR1$(QJRPOS+1,QJRPOS+1)");
        line("LET QJRPOS=QJRPOS+1");
        line("IF QJRPOS>=LEN(QJR1$) THEN");
        line("LET QJR1$=\"\"");
        second_refill = e.current;
        line("REM");
        emit_end_if();
        line("END LOOP");
        line("IF QJERR=0 THEN LET QJR1" + f + "=QJR1" + f + "+1 \\ QJRPOS=QJRPOS+1");
    } else {
        line("LET QJL$=QJR1$(QJRPOS+1,QJRPOS+QJRLEN) \\ QJRPOS=QJRPOS+QJRLEN");
    }
    // 4. Records counted.
    if (!work && (fixed || prefixed)) line("LET QJR1" + f + "=QJR1" + f + "+1");
    if (prefixed) emit_end_if();
    // 5.
    emit_else();
    line("LET QJERR=2");
    emit_end_if();
    emit_return();
    // 6. The refill; the REM lines call it.
    const uint16_t refill = e.current;
    emit_at(first_refill, "GOSUB " + std::to_string(refill));
    if (second_refill) emit_at(second_refill, "GOSUB " + std::to_string(refill));
    line("LET QJERR=0");
    line("IF EOF(" + channel + ") THEN");
    line("LET QJERR=2");
    emit_else();
    if (work) {
        line("READ FILE(" + channel + "),QJR1$(LEN(QJR1$)+1)");
    } else {
        line("READ FILE(" + channel + ",QJPOSC" + std::to_string(10 * file) + "),QJR1$(LEN(QJR1$)+1)");
        emit_file_position(file);
    }
    emit_end_if();
    line("LET QJRPOS=0");
    emit_return();
}

}  // namespace rpq
