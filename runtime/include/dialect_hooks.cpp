// The dialect packages' operations for the layers below them: owns the
// installed table and its "dialect off" defaults. Calls the error raiser.
#include "dialect_hooks.h"

#include "basic_errors.h"
#include "kelm_control.h"

namespace {

int off() { return 0; }
void set_off(int) {}
void no_setup(int32_t, int) {}
int no_header(int32_t) { return 0; }
int64_t no_start(int32_t) { return 0; }
// The standard rule: a leading '#', '%' or '=' is stepped over and the name
// runs to the next blank.
int plain_name(std::string& text) {
    size_t at = text.find_first_not_of(' ');
    if (at == std::string::npos) return 0;
    if (text[at] == '#' || text[at] == '%' || text[at] == '=') ++at;
    const size_t end = text.find(' ', at);
    text = text.substr(0, end == std::string::npos ? text.size() : end);
    return static_cast<int>(text.size());
}
void nothing() {}
int64_t no_length() { return 0; }
void no_records(int64_t, int32_t) {}
std::string no_user(int32_t, int32_t) { uEXCEP_raise_error(ERR_9054_NOT_SUPPORTED); }
void no_ring(int32_t) { uEXCEP_raise_error(ERR_9054_NOT_SUPPORTED); }

void no_level(int) {}
int no_comm(int) { return 0; }
void no_set_comm(int, int) {}
int no_name(int32_t, char*) { return 0; }
int no_sizes(int32_t, int32_t*, int64_t*) { return 0; }
void no_svx_error(int) { uEXCEP_raise_error(ERR_9054_NOT_SUPPORTED); }
int no_kind(int32_t) { return 0; }
int no_key() { return -1; }
int no_match(int) { return 0; }
int no_answer(int32_t) { return -1; }

constexpr DialectHooks kOff{off,       set_off,    off,       no_setup, no_header,   no_start,
                            plain_name, nothing,   nothing,   no_length, nothing,    no_level, no_level, no_comm,
                            no_set_comm, no_records, no_user, no_ring, no_name, no_sizes, no_svx_error, no_kind,
                            off, no_key, no_match, no_answer, set_off, off, set_off};

struct DialectState {
    DialectHooks hooks = kOff;
};
DialectState g;

template <typename F>
void take(F& into, F from, F fallback) {
    into = from ? from : fallback;
}

}  // namespace

const DialectHooks& dialect_hooks() { return g.hooks; }

void dialect_hooks_install(const DialectHooks& h) {
    take(g.hooks.svx_mode, h.svx_mode, kOff.svx_mode);
    take(g.hooks.svx_set_mode, h.svx_set_mode, kOff.svx_set_mode);
    take(g.hooks.svx_strict_arguments, h.svx_strict_arguments, kOff.svx_strict_arguments);
    take(g.hooks.svx_channel_setup, h.svx_channel_setup, kOff.svx_channel_setup);
    take(g.hooks.svx_header_flag, h.svx_header_flag, kOff.svx_header_flag);
    take(g.hooks.svx_data_start, h.svx_data_start, kOff.svx_data_start);
    take(g.hooks.scan_program_name, h.scan_program_name, kOff.scan_program_name);
    take(g.hooks.svx_save_common, h.svx_save_common, kOff.svx_save_common);
    take(g.hooks.svx_restore_common, h.svx_restore_common, kOff.svx_restore_common);
    take(g.hooks.svx_common_length, h.svx_common_length, kOff.svx_common_length);
    take(g.hooks.svx_reset_state, h.svx_reset_state, kOff.svx_reset_state);
    take(g.hooks.svx_push_level, h.svx_push_level, kOff.svx_push_level);
    take(g.hooks.svx_pop_level, h.svx_pop_level, kOff.svx_pop_level);
    take(g.hooks.svx_get_comm, h.svx_get_comm, kOff.svx_get_comm);
    take(g.hooks.svx_set_comm, h.svx_set_comm, kOff.svx_set_comm);
    take(g.hooks.svx_set_max_records, h.svx_set_max_records, kOff.svx_set_max_records);
    take(g.hooks.svx_job_user, h.svx_job_user, kOff.svx_job_user);
    take(g.hooks.svx_read_ring, h.svx_read_ring, kOff.svx_read_ring);
    take(g.hooks.svx_channel_name, h.svx_channel_name, kOff.svx_channel_name);
    take(g.hooks.svx_channel_sizes, h.svx_channel_sizes, kOff.svx_channel_sizes);
    take(g.hooks.svx_raise_error, h.svx_raise_error, kOff.svx_raise_error);
    take(g.hooks.svx_channel_kind, h.svx_channel_kind, kOff.svx_channel_kind);
    take(g.hooks.svx_ext_unpend_present, h.svx_ext_unpend_present, kOff.svx_ext_unpend_present);
    take(g.hooks.svx_read_key, h.svx_read_key, kOff.svx_read_key);
    take(g.hooks.svx_ext_unpend_match, h.svx_ext_unpend_match, kOff.svx_ext_unpend_match);
    take(g.hooks.svx_channel_may_park, h.svx_channel_may_park, kOff.svx_channel_may_park);
    take(g.hooks.svx_keep_revision, h.svx_keep_revision, kOff.svx_keep_revision);
    take(g.hooks.svx_field_flags, h.svx_field_flags, kOff.svx_field_flags);
    take(g.hooks.svx_set_field_flags, h.svx_set_field_flags, kOff.svx_set_field_flags);
}

bool dialect_sorvex() { return g.hooks.svx_mode() != 0; }
