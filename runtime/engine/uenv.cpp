// The execution environment of a program level: owns its stored image (writer
// and checked reader, all versions) and its capture and restore. Offers uenv.h;
// calls the FOR/GOSUB/FN tables, the error state, the radix-40 specials, the
// line store, the name table and the program name (the session services).
#include "uenv.h"

#include <cstring>

#include "bytes.h"
#include "numeric.h"
#include "session_services.h"
#include "ucrm.h"
#include "ulsimple.h"
#include "unst.h"


namespace {

constexpr int FOR_OLD_ENTRY_BYTES = 32;
constexpr int HISTORY_GROUP_BYTES = 20;

// The stored numbers of the environment: 8 bytes, low word then high word.
void put_value(ByteWriter& w, NumericValue v) {
    uint8_t b[8];
    numeric_store_words_be(b, v);
    w.bytes(b, 8);
}
NumericValue get_value(ByteReader& r) {
    const uint8_t* p = r.bytes(8);
    return p ? numeric_load_words_be(p) : 0;
}

// Line fields: indices in the current format, 2-byte line numbers in old ones.
// All reads go through one bounded reader: a read past the end fails it, so
// that a truncated image is refused as a whole.
class LineField {
public:
    LineField(ByteReader& r, int version, const EnvImageLimits& lim)
        : r_(r), old_(version <= ENV_VERSION_LAST_SHORT_LINES), lim_(lim) {}
    bool old() const { return old_; }

    // A line index where 0 means "none" (FN letters, NEXT lines, DATA line).
    int32_t optional() {
        if (!old_) return checked(r_.s32(), 0);
        int32_t number = static_cast<int32_t>(r_.u16());
        return number == 0 ? 0 : lookup(number);
    }
    // A line index where -1 means "none" (GOSUB returns, FOR and handler lines).
    int32_t required() {
        if (!old_) return checked(r_.s32(), -1);
        return lookup(static_cast<int32_t>(r_.u16()));
    }
    // Always 4 bytes (body line, current line, resume line, history).
    int32_t index4(int32_t lowest) { return checked(r_.s32(), lowest); }

private:
    int32_t checked(int32_t v, int32_t lowest) {
        if (v < lowest || v > lim_.line_count) {
            if (v != -1) r_.fail();
        }
        return v;
    }
    int32_t lookup(int32_t number) {
        if (!lim_.find_line) return -1;
        int32_t i = lim_.find_line(number);
        return i < 0 ? -1 : i;
    }
    ByteReader& r_;
    bool old_;
    const EnvImageLimits& lim_;
};

void write_for_entry(ByteWriter& w, const ForStackEntry& e) {
    w.u32(static_cast<uint32_t>(e.variable));
    put_value(w, e.start);
    put_value(w, e.limit);
    put_value(w, e.step);
    put_value(w, e.value);
    w.u32(static_cast<uint32_t>(e.for_line));
    w.u32(static_cast<uint32_t>(e.next_line));
    w.u32(static_cast<uint32_t>(e.body_line));
}

bool read_for_table(ByteReader& r, LineField& lines, int version, const EnvImageLimits& lim,
                    ForStackEntry table[FOR_TABLE_SIZE]) {
    const bool oldest = version <= ENV_VERSION_LAST_NO_FOR_COUNT;
    int n = oldest ? ENV_OLD_FOR_ENTRIES : static_cast<int>(r.u16());
    if (r.failed() || n > FOR_TABLE_SIZE) return false;
    for (int i = 0; i < FOR_TABLE_SIZE; ++i) table[i] = ForStackEntry{};
    for (int i = 0; i < n && !r.failed(); ++i) {
        ForStackEntry& e = table[i];
        e.variable = r.s32();
        if (oldest) {
            // 4-byte values of the 32-bit releases.
            e.start = r.s32();
            e.limit = r.s32();
            e.step = r.s32();
            e.value = r.s32();
        } else {
            e.start = get_value(r);
            e.limit = get_value(r);
            e.step = get_value(r);
            e.value = get_value(r);
        }
        if (lines.old()) {
            e.for_line = lines.required();
            e.next_line = lines.optional();
            r.skip(4);
        } else {
            e.for_line = lines.required();
            e.next_line = lines.optional();
        }
        e.body_line = lines.index4(0);
        if (e.variable == -1) {
            e = ForStackEntry{};
            continue;
        }
        if (e.variable < 0 || e.variable >= lim.variable_count || e.step == 0) return false;
    }
    return !r.failed();
}

}  // namespace

std::vector<uint8_t> uENV_build_image(const ExecutionEnvironment& env) {
    ByteWriter w;
    // Every 4-byte field: the value's low 32 bits.
    auto put32 = [&w](int64_t v) { w.u32(static_cast<uint32_t>(v)); };
    int32_t top = env.gosub_top < 0 ? 0 : (env.gosub_top > GOSUB_DEPTH ? GOSUB_DEPTH : env.gosub_top);
    put32(top);
    for (int i = 0; i < top; ++i) put32(env.gosub[i]);

    int n = 0;
    for (int i = 0; i < FOR_TABLE_SIZE; ++i)
        if (env.for_table[i].variable != -1) n = i + 1;
    put32(env.last_for_variable);
    w.u16(static_cast<uint16_t>(n));
    for (int i = 0; i < n; ++i) write_for_entry(w, env.for_table[i]);

    for (int32_t line : env.fn.line) put32(line);

    const ErrorHandlerState& h = env.errors;
    put32(h.on_err_set ? 1 : 0);
    put32(h.on_err_line);
    put32(h.on_ikey_set ? 1 : 0);
    put32(h.on_ikey_line);
    put32(env.data_line);
    put32(env.data_item);
    w.bytes(env.specials, 4);
    put32(env.timed_input_left);
    put32(env.channel);
    put32(h.err_value);
    put32(h.error_line);
    put32(env.current_line);
    put32(env.resume_line);
    for (int32_t v : env.history) put32(v);
    return std::move(w.out());
}

int uENV_parse_image(const uint8_t* image, size_t length, int version, const EnvImageLimits& limits,
                     ExecutionEnvironment* env) {
    ExecutionEnvironment e = *env;
    ByteReader r(image, length);
    LineField lines(r, version, limits);

    // 1. GOSUB stack.
    e.gosub_top = r.s32();
    const int most = version <= ENV_VERSION_LAST_NO_FOR_COUNT ? ENV_OLD_GOSUB_ENTRIES : GOSUB_DEPTH;
    if (r.failed() || e.gosub_top < 0 || e.gosub_top > most) return ENV_ERROR_BAD_IMAGE;
    const int stored = version <= ENV_VERSION_LAST_NO_FOR_COUNT ? ENV_OLD_GOSUB_ENTRIES : e.gosub_top;
    for (int i = 0; i < GOSUB_DEPTH; ++i) e.gosub[i] = 0;
    for (int i = 0; i < stored; ++i) {
        int32_t v = lines.required();
        if (i < e.gosub_top) e.gosub[i] = v;
    }

    // 2. FOR table.
    e.last_for_variable = r.s32();
    if (e.last_for_variable < -1 || e.last_for_variable >= limits.variable_count) e.last_for_variable = -1;
    if (!read_for_table(r, lines, version, limits, e.for_table)) return ENV_ERROR_BAD_IMAGE;

    // 3. DEF FN table.
    for (int32_t& line : e.fn.line) line = lines.optional();
    e.fn.depth = 0;

    // 4. Handlers and DATA.
    ErrorHandlerState& h = e.errors;
    h.on_err_set = r.s32() != 0;
    h.on_err_line = lines.required();
    h.on_ikey_set = r.s32() != 0;
    h.on_ikey_line = lines.required();
    if ((h.on_err_set && h.on_err_line < 0) || (h.on_ikey_set && h.on_ikey_line < 0)) return ENV_ERROR_BAD_IMAGE;
    e.data_line = lines.optional();
    e.data_item = r.s32();
    if (e.data_item < 0) return ENV_ERROR_BAD_IMAGE;

    // 5. Radix-40 specials.
    r.copy(e.specials, 4);

    // 6. Timed input, channel, error word 1 and the error line (read, not used).
    e.timed_input_left = static_cast<uint32_t>(r.s32());
    e.channel = r.s32();
    h.err_value = r.s32();
    (void)lines.required();

    // 7. Current line position.
    e.current_line = lines.index4(-1);
    if (r.failed()) return ENV_ERROR_BAD_IMAGE;

    // 8. Resume line and jump history, when the image is long enough for them.
    if (length >= HISTORY_GROUP_BYTES && r.pos() <= length - HISTORY_GROUP_BYTES) {
        e.resume_line = lines.index4(0);
        for (int32_t& v : e.history) v = lines.index4(-1);
        if (r.failed()) return ENV_ERROR_BAD_IMAGE;
    } else {
        e.resume_line = 0;
        for (int32_t& v : e.history) v = -1;
    }
    *env = e;
    return 0;
}

void uENV_capture(ExecutionEnvironment* env) {
    env->program_name = session_services().program_name();
    env->gosub_top = uFOR_gosub_top();
    uFOR_copy_gosub_stack_out(env->gosub);
    env->last_for_variable = uFOR_cache_variable();
    uFOR_copy_for_out(env->for_table);
    uFOR_copy_fn_out(&env->fn);
    env->errors = uEXCEP_state();
    uFOR_data_pointer(&env->data_line, &env->data_item);
    uCRM_get_specials(env->specials, 4);
    env->current_line = uLSIMPLE_current_line();
    env->resume_line = uLSIMPLE_resume_line();
    for (int i = 0; i < 4; ++i) env->history[i] = uFOR_jump_history(i);
}

void uENV_restore(const ExecutionEnvironment& env) {
    session_services().set_program_name(env.program_name);
    uFOR_set_gosub_top(env.gosub_top);
    uFOR_copy_gosub_stack_in(env.gosub);
    uFOR_copy_for_in(env.for_table);
    uFOR_copy_fn_in(env.fn);
    uEXCEP_state() = env.errors;
    uFOR_set_data_pointer(env.data_line, env.data_item);
    uCRM_set_specials(env.specials, 4);
    uLSIMPLE_set_resume_line(env.resume_line);
    for (int i = 0; i < 4; ++i) uFOR_set_jump_history(i, env.history[i]);
    uLSIMPLE_set_current_line(env.current_line);
}

void uENV_save_image(std::vector<uint8_t>& out) {
    ExecutionEnvironment env;
    uENV_capture(&env);
    const std::vector<uint8_t> image = uENV_build_image(env);
    ByteWriter w;
    w.u16(static_cast<uint16_t>(image.size()));
    w.bytes(image.data(), image.size());
    out.insert(out.end(), w.out().begin(), w.out().end());
}

int uENV_load_image(const uint8_t* data, size_t available, int version, size_t* consumed) {
    if (available < 2) return ENV_ERROR_BAD_IMAGE;
    size_t length = load_be16(data);
    if (length > available - 2) return ENV_ERROR_BAD_IMAGE;
    if (length == 0) {
        // A file saved without its environment: nothing to restore.
        if (consumed) *consumed = 2;
        return 0;
    }
    EnvImageLimits lim;
    lim.line_count = uLSIMPLE_last_index();
    lim.variable_count = uNST_count();
    lim.find_line = [](int32_t number) { return uLSIMPLE_find_line(number); };
    ExecutionEnvironment env;
    uENV_capture(&env);
    int rc = uENV_parse_image(data + 2, length, version, lim, &env);
    if (rc != 0) return rc;
    uENV_restore(env);
    if (consumed) *consumed = 2 + length;
    return 0;
}
