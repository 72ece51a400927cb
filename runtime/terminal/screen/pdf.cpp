// Printer definition files: owns the PrinterDefinition area (sequence pool,
// printer records, numbered sequences). Offers pdf_load, pdf_sequence and
// pdf_free. Calls the terminal definition's line and bytes readers and fatal
// termination (condition 9087 when the pool overflows).
#include "pdf.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "basic_errors.h"
#include "kelm_control.h"
#include "tdf.h"

namespace {

constexpr size_t kMaxLine = 499;
constexpr int kPoolPerPrinter = 500;
constexpr int kMaxNumbered = 20;

struct PrinterRecord {
    int type = 0;
    int init = -1;                 // pool offsets, -1 when not defined
    int term = -1;
    int numbered[kMaxNumbered] = {};
    int number[kMaxNumbered] = {};
    int count = 0;
};

}  // namespace

struct PrinterDefinition {
    std::vector<unsigned char> pool;     // length byte, bytes, zero byte per value
    int pool_fill = 0;
    std::vector<PrinterRecord> printers;
    int current = -1;                    // printer being read
    bool loaded = false;
};

namespace {

PrinterDefinition g;

int fail(int number) {
    std::printf("\nBBPDF failed %d\n", number);
    std::fflush(stdout);
    return -1;
}

size_t skip_blanks(const std::string& s, size_t i) {
    while (i < s.size() && s[i] == ' ') ++i;
    return i;
}

// Stores a value; the pool is checked before anything is copied.
int pool_store(const unsigned char* v, int n) {
    if (n > 255) n = 255;
    if (g.pool_fill + n + 2 > static_cast<int>(g.pool.size())) uEXCEP_fatal(ERR_9087_PRINTER_DEFINITION);
    const int off = g.pool_fill;
    g.pool[static_cast<size_t>(off)] = static_cast<unsigned char>(n);
    if (n) std::memcpy(&g.pool[static_cast<size_t>(off) + 1], v, static_cast<size_t>(n));
    g.pool[static_cast<size_t>(off) + 1 + static_cast<size_t>(n)] = 0;
    g.pool_fill += n + 2;
    return off;
}

int store_bytes(const std::string& s, size_t pos) {
    unsigned char buf[kMaxLine + 1];
    const int n = tdf_parse_bytes(s, pos, buf, static_cast<int>(sizeof buf));
    return pool_store(buf, n);
}

// A decimal number of at most 9 digits at pos; false when there is none.
bool read_number(const std::string& s, size_t* pos, int* value) {
    size_t i = *pos;
    int v = 0, digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        if (++digits > 9) return false;
        v = v * 10 + (s[i++] - '0');
    }
    if (digits == 0) return false;
    *pos = i;
    *value = v;
    return true;
}

// "@(-n) bytes", blanks allowed around "(", "-" and ")".
bool numbered_line(const std::string& s, size_t i) {
    if (g.current < 0) return false;
    i = skip_blanks(s, i + 1);
    if (i >= s.size() || s[i] != '(') return false;
    i = skip_blanks(s, i + 1);
    if (i >= s.size() || s[i] != '-') return false;
    i = skip_blanks(s, i + 1);
    int n = 0;
    if (!read_number(s, &i, &n) || n < 100 || n > 119) return false;
    i = skip_blanks(s, i);
    if (i >= s.size() || s[i] != ')') return false;
    PrinterRecord& p = g.printers[static_cast<size_t>(g.current)];
    if (p.count == kMaxNumbered) return false;
    p.number[p.count] = n;
    p.numbered[p.count] = store_bytes(s, i + 1);
    ++p.count;
    return true;
}

bool parse_line(const std::string& s) {
    size_t i = skip_blanks(s, 0);
    if (i >= s.size()) return true;
    if (s[i] == '@') return numbered_line(s, i);
    const size_t start = i;
    while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
    const std::string word = s.substr(start, i - start);
    if (word == "rem") return true;
    if (word == "type") {
        if (g.current + 1 >= static_cast<int>(g.printers.size())) return false;
        size_t at = skip_blanks(s, i);
        int type = 0;
        if (!read_number(s, &at, &type)) return false;
        g.printers[static_cast<size_t>(++g.current)].type = type;
        return true;
    }
    if (word == "init" || word == "term") {
        if (g.current < 0) return false;
        PrinterRecord& p = g.printers[static_cast<size_t>(g.current)];
        (word == "init" ? p.init : p.term) = store_bytes(s, i);
        return true;
    }
    return false;
}

bool is_type_line(const std::string& s) {
    const size_t i = skip_blanks(s, 0);
    return s.compare(i, 4, "type") == 0;
}

}  // namespace

int pdf_load(const char* path) {
    pdf_free();
    std::unique_ptr<FILE, int (*)(FILE*)> file(path ? std::fopen(path, "re") : nullptr, std::fclose);
    if (!file) return fail(-1);
    std::string line;
    bool too_long = false;
    size_t count = 0;
    while (tdf_read_line(file.get(), kMaxLine, &line, &too_long))
        if (!too_long && is_type_line(line)) ++count;
    if (count == 0) return fail(-1);
    std::rewind(file.get());
    g.pool.assign(count * kPoolPerPrinter, 0);
    g.printers.assign(count, PrinterRecord{});
    int number = 0;
    while (tdf_read_line(file.get(), kMaxLine, &line, &too_long)) {
        if (too_long) {
            pdf_free();
            return fail(number);
        }
        ++number;
        if (!parse_line(line)) {
            pdf_free();
            return fail(number);
        }
    }
    g.loaded = true;
    return 0;
}

int pdf_sequence(int printer_type, int n, unsigned char* buffer, int kind) {
    if (buffer) buffer[0] = 0;
    if (!g.loaded || kind < PDF_NUMBERED || kind > PDF_TERM) return -1;
    for (const PrinterRecord& p : g.printers) {
        if (p.type != printer_type) continue;
        int off = kind == PDF_INIT ? p.init : kind == PDF_TERM ? p.term : -1;
        if (kind == PDF_NUMBERED)
            for (int i = 0; i < p.count && off < 0; ++i)
                if (p.number[i] == n) off = p.numbered[i];
        if (off < 0) return 0;
        const int len = g.pool[static_cast<size_t>(off)];
        if (buffer && len) std::memcpy(buffer, &g.pool[static_cast<size_t>(off) + 1], static_cast<size_t>(len));
        return len;
    }
    return -1;
}

void pdf_free() {
    g.pool.clear();
    g.pool_fill = 0;
    g.printers.clear();
    g.current = -1;
    g.loaded = false;
}
