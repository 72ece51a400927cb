// rpqfunc_emit: the line emitter (see rpqfunc_emit.h).
#include "rpqfunc_emit.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platfile.h"
#include "rpqhost.h"
#include "ucallnew.h"

namespace rpq {

namespace {

Emitter g_emitter;

constexpr size_t kBatchLimit = 100;

std::string number_text(uint16_t n) { return std::to_string(n); }

// KELMRPQLINES: every entered line appended to that file (never through a link).
void record_line(const std::string& line) {
    const std::string path = env("KELMRPQLINES");
    if (path.empty()) return;
    const int fd = plat::open_own_append(path.c_str());
    if (fd < 0) return;
    const std::string out = line + "\n";
    plat::write_all(fd, out.data(), out.size());
    plat::close_fd(fd);
}

// The text naming a rejected line.
std::string rejected_text(const std::string& line, int kind, const std::string& context) {
    switch (kind) {
        case EMIT_VARIABLE: return message(82, 8, true) + " : " + context.substr(0, 18);
        case EMIT_SELECTION: return message(879, 20, true);
        case EMIT_REPORT: return message(684, 20, true);
        case EMIT_CONNECT: return message(880, 20, true);
        default: break;
    }
    std::string fragment = line.size() > 6 ? line.substr(6, 45) : std::string();
    for (const char* word : {"LET", "THEN"})
        for (size_t at; (at = fragment.find(word)) != std::string::npos;) fragment.erase(at, std::strlen(word));
    for (size_t at; (at = fragment.find('$')) != std::string::npos;) fragment.erase(at, 1);
    return fragment;
}

// Enters one line (its number first); a rejected one ends the generation with
// the number that follows it.
void enter(const std::string& line, uint16_t after, int kind, const std::string& context) {
    record_line(line);
    const QueryHost& host = query_host();
    const int error = host.enter_line ? host.enter_line(line.c_str()) : 25;
    if (error == 0) return;
    if (env("BBUNIDEV").compare(0, 4, "BBVE") == 0) {
        uCALLnew_put_string(("\r\n" + line + "\r\n").c_str());
        char key = 0;
        (void)!::read(0, &key, 1);
    }
    raise(after, 2, 29, rejected_text(line, kind, context));
}

void check_region() {
    const Emitter& e = g_emitter;
    // A region that reaches the next region's first line cannot be generated.
    if (e.limit && e.current >= e.limit) raise(e.current, 2, 28, "region full");
}

void enter_batch(std::string& batch, bool at_end) {
    if (at_end) emit_end(batch.substr(1));
    else emit(batch.substr(1));
}

}  // namespace

Emitter& emitter() { return g_emitter; }
void emit_reset() { g_emitter = Emitter{}; }

void emit_region(uint16_t first, uint16_t limit) {
    g_emitter.current = first;
    g_emitter.limit = limit;
}

void emit(const std::string& text, int kind, const std::string& context) {
    check_region();
    const uint16_t n = g_emitter.current++;
    enter(number_text(n) + " " + text, g_emitter.current, kind, context);
}

void emit_at(uint16_t number, const std::string& text, int kind, const std::string& context) {
    enter(number_text(number) + " " + text, static_cast<uint16_t>(number + 1), kind, context);
}

void emit_end(const std::string& text) {
    if (g_emitter.end_counter >= 59990) raise(g_emitter.end_counter, 2, 28, "region full");
    const uint16_t n = g_emitter.end_counter++;
    enter(number_text(n) + " " + text, g_emitter.end_counter, EMIT_PLAIN, {});
}

void emit_gosub(uint16_t target) { emit("GOSUB " + number_text(target)); }
void emit_goto(uint16_t target) { emit("GOTO " + number_text(target)); }
void emit_counter_difference(const std::string& first, const std::string& second) {
    emit("LET QJCC" + first + "=QJCC-QJCC" + second);
}
void emit_else() { emit("ELSE"); }
void emit_end_if() { emit("END IF"); }
void emit_for(int32_t from, int32_t to) { emit("FOR QJL = " + std::to_string(from) + " TO " + std::to_string(to)); }
void emit_next() { emit("NEXT QJL"); }
void emit_screen_reset() { emit("STMA 8,5"); }
void emit_error_test(const std::string& comparison) { emit("IF QJERR" + comparison + "2 THEN"); }
void emit_return() { emit("RETURN"); }
void emit_rem() { emit("REM"); }
void emit_print() { emit("PRINT"); }

void emit_close(const std::string& channel, bool at_end) {
    const std::string text = "IF " + channel + ">=0 THEN IF GPOS(" + channel + ")<>-1 THEN CLOSE FILE(" + channel + ")";
    if (at_end) emit_end(text);
    else emit(text);
}

void emit_file_position(int32_t file) {
    const std::string n = std::to_string(10 * file);
    emit("LET QJPOSC" + n + "=GPOS(QJC" + n + ")");
}

void emit_code4(const std::string& code) {
    emit("LET QJL$=\"" + literal_text(code.substr(0, 4)) + "\"");
    emit("STMA 10,0,QJL$");
}

void batch_dim(const std::string& prefix, const std::string& name, const std::string& suffix, int32_t size) {
    batch_dim_items(prefix + name + suffix + "$(" + std::to_string(size) + ")", prefix + name + suffix + "$(0)");
}

void batch_dim_items(const std::string& items, const std::string& release) {
    Emitter& e = g_emitter;
    if (e.dim.empty()) e.dim = " DIM ", e.reset_dim = " DIM ";
    const char sep = e.dim.size() == 5 ? ' ' : ',';
    e.dim += sep + items;
    e.reset_dim += sep + release;
    if (e.dim.size() > kBatchLimit) {
        enter_batch(e.dim, false);
        enter_batch(e.reset_dim, true);
        e.dim.clear();
        e.reset_dim.clear();
    }
}

void batch_let(const std::string& prefix, const std::string& name, const std::string& suffix,
               const std::string& closing) {
    Emitter& e = g_emitter;
    if (e.let.empty()) e.let = " LET ";
    const char sep = e.let.size() == 5 ? ' ' : ',';
    e.let += sep + prefix + name + suffix + " ";
    if (e.let.size() > kBatchLimit) {
        e.let += closing;
        enter_batch(e.let, false);
        e.let.clear();
    }
}

void LetBatch::add(const std::string& item) {
    if (text_.empty()) text_ = " LET ";
    text_ += (text_.size() == 5 ? ' ' : ',') + item + " ";
    if (text_.size() > kBatchLimit) flush();
}

void LetBatch::flush() {
    if (text_.size() > 5) {
        text_ += closing_;
        enter_batch(text_, false);
    }
    text_.clear();
}

void batch_numeric(const std::string& prefix, const std::string& name, const std::string& suffix, int32_t decimals) {
    Emitter& e = g_emitter;
    if (e.numeric.empty()) e.numeric = " $NUMERIC ";
    const char sep = e.numeric.size() == 10 ? ' ' : ',';
    e.numeric += sep + prefix + name + suffix + "(" + std::to_string(decimals + 2) + "." + std::to_string(decimals) + ")";
    if (e.numeric.size() > kBatchLimit) {
        enter_batch(e.numeric, false);
        e.numeric.clear();
    }
}

void flush_batches(const std::string& let_closing) {
    Emitter& e = g_emitter;
    if (e.dim.size() > 5) {
        enter_batch(e.dim, false);
        enter_batch(e.reset_dim, true);
    }
    if (e.let.size() > 5) {
        e.let += let_closing;
        enter_batch(e.let, false);
    }
    if (e.numeric.size() > 10) enter_batch(e.numeric, false);
    e.dim.clear();
    e.reset_dim.clear();
    e.let.clear();
    e.numeric.clear();
}

const char* type_suffix(int type) { return is_string_type(type) ? "$" : " "; }

void declare_field(const std::string& prefix, const FieldInfo& f, const std::string& name) {
    const int t = f.type;
    if (t < 1 || t > 35 || t == 20) return;
    if (t == 16) return batch_dim(prefix, name, "", f.length);
    if (t >= 17 && t <= 19) return batch_dim(prefix, name, "", f.storage);
    if (t == 10 || t == 11 || t == 12 || t == 15 || t == 28 || (t >= 30 && t <= 35))
        batch_dim(prefix, name, "", f.storage);
    if (f.decimals > 0) batch_numeric(prefix, name, "", f.decimals);
    batch_let(prefix, name, "");
    if (t == 29 || t == 30 || t == 32 || t == 33 || t == 35) batch_let(prefix, name + "R", "");
}

std::string literal_text(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '"') out += "<34>";
        else if (c < 32 || c == 127) out += "<" + std::to_string(c) + ">";
        else out += static_cast<char>(c);
    }
    return out;
}

}  // namespace rpq
