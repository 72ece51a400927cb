// rpqfunc_emit: the line emitter of the generated program: the counters (current
// line, end counter, declaration counter), the two entry forms and the text of
// a rejected line, the statement routines, the DIM / reset-DIM / LET /
// $NUMERIC batches and the declaration of one field variable. Each region is
// bounded by the next region's first line. With KELMRPQLINES naming a file every
// entered line is also appended to it. Calls the session's line entry (rpqhost)
// and rpqfunc.
#pragma once
#include <cstdint>
#include <string>

#include "rpqfunc.h"

namespace rpq {

// A LET batch of its own: " LET " and items, entered with its closing text
// when it passes 100 characters and by flush.
class LetBatch {
public:
    explicit LetBatch(std::string closing) : closing_(std::move(closing)) {}
    void add(const std::string& item);
    void flush();

private:
    std::string text_, closing_;
};

struct Emitter {
    uint16_t current = 0;          // current-line counter
    uint16_t end_counter = 59020;  // end section
    uint16_t declaration = 52800;  // report declarations
    uint16_t limit = 0;            // first line of the next region, 0 none
    std::string dim, reset_dim, let, numeric;
};
Emitter& emitter();
void emit_reset();

// Starts a region: the current counter at first, lines up to limit - 1.
void emit_region(uint16_t first, uint16_t limit);

// Error kinds of a rejected line.
enum EmitKind : int { EMIT_PLAIN = 0, EMIT_VARIABLE = 1, EMIT_SELECTION = 2, EMIT_REPORT = 3, EMIT_CONNECT = 4 };

// "n text" at the current counter, which then advances.
void emit(const std::string& text, int kind = EMIT_PLAIN, const std::string& context = {});
// "n text" at a given number; the current counter is left as it was.
void emit_at(uint16_t number, const std::string& text, int kind = EMIT_PLAIN, const std::string& context = {});
// At the end counter, which advances.
void emit_end(const std::string& text);

// Statement routines.
void emit_gosub(uint16_t target);
void emit_goto(uint16_t target);
void emit_counter_difference(const std::string& first, const std::string& second);
void emit_else();
void emit_end_if();
void emit_for(int32_t from, int32_t to);
void emit_next();
void emit_screen_reset();
void emit_error_test(const std::string& comparison);
void emit_return();
void emit_rem();
void emit_print();
void emit_close(const std::string& channel, bool at_end);
void emit_file_position(int32_t file);
void emit_code4(const std::string& code);

// Declaration batches.
void batch_dim(const std::string& prefix, const std::string& name, const std::string& suffix, int32_t size);
void batch_let(const std::string& prefix, const std::string& name, const std::string& suffix,
               const std::string& closing = "=0");
void batch_numeric(const std::string& prefix, const std::string& name, const std::string& suffix, int32_t decimals);
void flush_batches(const std::string& let_closing = "=0");
// Items written as they stand into the DIM batch and its release.
void batch_dim_items(const std::string& items, const std::string& release);

// The declaration items of one field variable (name without its type suffix).
void declare_field(const std::string& prefix, const FieldInfo& f, const std::string& name);
// "$" for the string types, else a blank.
const char* type_suffix(int type);

// A text for a generated string literal: '"' as <34>, control characters as <n>.
std::string literal_text(const std::string& s);

}  // namespace rpq
