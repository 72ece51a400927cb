// The execution environment of a program level: owns its stored image (writer
// and checked reader, all versions) and its capture and restore. Offers uenv.h;
// calls the FOR/GOSUB/FN tables, the error state, the radix-40 specials, the
// line store, the name table and the program name.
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

class Writer {
public:
    void u16(uint32_t v) {
        uint8_t b[2];
        store_be16(b, static_cast<uint16_t>(v));
        out_.insert(out_.end(), b, b + 2);
    }
    void u32(int64_t v) {
        uint8_t b[4];
        store_be32(b, static_cast<uint32_t>(v));
        out_.insert(out_.end(), b, b + 4);
    }
    void value(NumericValue v) {
        uint8_t b[8];
        numeric_store_words_be(b, v);
        out_.insert(out_.end(), b, b + 8);
    }
    void bytes(const uint8_t* p, size_t n) { out_.insert(out_.end(), p, p + n); }
    std::vector<uint8_t>& out() { return out_; }

private:
    std::vector<uint8_t> out_;
};

// Reads from a bounded image; every read past the end sets the failure flag and
// yields 0, so that a truncated image is refused as a whole.
class Reader {
public:
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool take(size_t k) {
        if (failed_ || n_ - pos_ < k) {
            failed_ = true;
            return false;
        }
        return true;
    }
    uint32_t u16() { return get<uint32_t>(2, [](const uint8_t* p) { return uint32_t{load_be16(p)}; }); }
    int32_t s32() { return get<int32_t>(4, [](const uint8_t* p) { return static_cast<int32_t>(load_be32(p)); }); }
    NumericValue value() { return get<NumericValue>(8, numeric_load_words_be); }
    void bytes(uint8_t* out, size_t k) {
        if (!take(k)) return;
        std::memcpy(out, p_ + pos_, k);
        pos_ += k;
    }
    void skip(size_t k) {
        if (take(k)) pos_ += k;
    }
    size_t pos() const { return pos_; }
    size_t size() const { return n_; }
    bool failed() const { return failed_; }
    void fail() { failed_ = true; }

private:
    template <class T, class Load>
    T get(size_t k, Load load) {
        if (!take(k)) return T{};
        T v = load(p_ + pos_);
        pos_ += k;
        return v;
    }
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
    bool failed_ = false;
};

// Line fields: indices in the current format, 2-byte line numbers in old ones.
class LineField {
public:
    LineField(Reader& r, int version, const EnvImageLimits& lim)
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
    Reader& r_;
    bool old_;
    const EnvImageLimits& lim_;
};

void write_for_entry(Writer& w, const ForStackEntry& e) {
    w.u32(e.variable);
    w.value(e.start);
    w.value(e.limit);
    w.value(e.step);
    w.value(e.value);
    w.u32(e.for_line);
    w.u32(e.next_line);
    w.u32(e.body_line);
}

bool read_for_table(Reader& r, LineField& lines, int version, const EnvImageLimits& lim,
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
            e.start = r.value();
            e.limit = r.value();
            e.step = r.value();
            e.value = r.value();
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
    Writer w;
    int32_t top = env.gosub_top < 0 ? 0 : (env.gosub_top > GOSUB_DEPTH ? GOSUB_DEPTH : env.gosub_top);
    w.u32(top);
    for (int i = 0; i < top; ++i) w.u32(env.gosub[i]);

    int n = 0;
    for (int i = 0; i < FOR_TABLE_SIZE; ++i)
        if (env.for_table[i].variable != -1) n = i + 1;
    w.u32(env.last_for_variable);
    w.u16(static_cast<uint32_t>(n));
    for (int i = 0; i < n; ++i) write_for_entry(w, env.for_table[i]);

    for (int32_t line : env.fn.line) w.u32(line);

    const ErrorHandlerState& h = env.errors;
    w.u32(h.on_err_set ? 1 : 0);
    w.u32(h.on_err_line);
    w.u32(h.on_ikey_set ? 1 : 0);
    w.u32(h.on_ikey_line);
    w.u32(env.data_line);
    w.u32(env.data_item);
    w.bytes(env.specials, 4);
    w.u32(env.timed_input_left);
    w.u32(env.channel);
    w.u32(h.err_value);
    w.u32(h.error_line);
    w.u32(env.current_line);
    w.u32(env.resume_line);
    for (int32_t v : env.history) w.u32(v);
    return std::move(w.out());
}

int uENV_parse_image(const uint8_t* image, size_t length, int version, const EnvImageLimits& limits,
                     ExecutionEnvironment* env) {
    ExecutionEnvironment e = *env;
    Reader r(image, length);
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
    r.bytes(e.specials, 4);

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
    std::vector<uint8_t> image = uENV_build_image(env);
    uint8_t len[2];
    store_be16(len, static_cast<uint16_t>(image.size()));
    out.insert(out.end(), len, len + 2);
    out.insert(out.end(), image.begin(), image.end());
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
