// KZWeb: service mode's controller, service loop, replies and record senders.
#include "kzweb.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kelm_control.h"
#include "kzwebwinenv.h"
#include "package_hooks.h"
#include "procstate.h"
#include "service_hooks.h"
#include "sm.h"
#include "uinpnew.h"
#include "ujobs.h"
#include "ushm_layout.h"
#include "untio.h"

namespace {

// The component identifier given to ezoInit: "KELM" in four bytes.
constexpr int kComponentId = 0x4B454C4D;
constexpr int kNameBuffer = 84;
constexpr int kRequestText = 81;
constexpr int kTimeOutKind = 7;

int send_text_record(const KzScreenRecord& r, void* context);

struct RelayState {
    EzoCalls ezo{};
    bool bound = false;
    bool open = false;
    bool send_error = false;
    KzTextBuffer text{send_text_record, nullptr, 80};
    int input_flags = 0;
    int timeout_value = -1;   // seconds, -1 none pending
    int timeout_mode = 0;
    std::string program, input;
    int16_t kind = 0;
    size_t input_at = 0;
    KzProgramRequest request;
    bool program_names = false;
    bool locked = false;
};
RelayState g;

bool on() { return uMAIN_service_mode() && g.bound; }
bool sending() { return on() && g.open; }

int attribute() {
    const int a = sm_get_attr();
    return a < 0 ? 0 : a;
}

int columns() {
    int rows = 0, cols = 0;
    sm_get_size(&rows, &cols);
    return cols > 0 ? cols : 80;
}

int send_text_record(const KzScreenRecord& r, void*) {
    const int result = kzweb_send_record(g.ezo, r);
    if (result != 0) g.send_error = true;
    return result;
}

void end_request() {
    KZWeb_flush_pending();
    g.ezo.wait();
    g.ezo.end_fetch(g.send_error ? 1 : 0);
    g.open = false;
}

void answer_terminate() {
    if (const int e = g.ezo.last_param_error(); e != 0) {
        char text[128];
        std::snprintf(text, sizeof text, "Error getting input parameters for Terminate. Error = %d Parameter = %d",
                      e, g.ezo.last_param_number());
        g.ezo.return_error(text, 0);
        return;
    }
    const char done[1] = {'\0'};
    g.ezo.store_bin_param(done);
    if (const int e = g.ezo.last_param_error(); e != 0) {
        char text[128];
        std::snprintf(text, sizeof text, "Error returning parameters for Terminate. Error = %d Parameter = %d", e,
                      g.ezo.last_param_number());
        g.ezo.return_error(text, 0);
        return;
    }
    g.ezo.return_params(0);
}

// The three inputs of a ProcessScreen request; false (answered with the error)
// when one could not be read.
bool read_request() {
    char program[kRequestText] = {}, input[kRequestText] = {};
    int16_t kind = 0;
    g.ezo.get_bin_param(program);
    g.ezo.get_bin_param(input);
    g.ezo.get_bin_param(&kind);
    if (const int e = g.ezo.last_param_error(); e != 0) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "Error getting input parameters for ProcessScreen. Error = %d Parameter = %d", e,
                      g.ezo.last_param_number());
        g.ezo.return_error(text, 0);
        return false;
    }
    program[kRequestText - 1] = input[kRequestText - 1] = '\0';
    g.program = program;
    g.input = input;
    g.kind = kind;
    g.input_at = 0;
    g.ezo.return_params(0);
    return true;
}

enum class Taken { process_screen, other };

// One request: Terminate ends the process, a failed wait too; a ProcessScreen
// that was read answers process_screen, anything else other.
Taken take_request() {
    char name[kNameBuffer] = {};
    if (g.ezo.next_service(name) < 0) uMAIN_exit(1);
    name[kNameBuffer - 1] = '\0';
    g.send_error = false;
    if (!g.locked) {
        g.locked = true;
        g.ezo.lock_service();
    }
    if (strcasecmp(name, "Terminate") == 0) {
        answer_terminate();
        uMAIN_exit(0);
    }
    if (std::strcmp(name, "ProcessScreen") == 0 && read_request()) return Taken::process_screen;
    return Taken::other;
}

// The first request: its program and its user.
void apply_first_request() {
    g.request = kzweb_program_request(g.program);
    const KzRequestUser u = kzweb_request_user(g.input);
    uNT_set_peer_address(u.address.c_str());
    if (!u.user.empty()) {
        KZWebWinEnv_load_user_environment(u.user);
        ::setenv("USERNAME", u.user.c_str(), 1);
    }
    g.input.clear();
    g.input_at = 0;
}

int send_now(const KzScreenRecord& r) {
    if (!sending()) return 1;
    KZWeb_flush_pending();
    return kzweb_send_record(g.ezo, r) == 0 ? 0 : 1;
}

// The hooks' forms.
void hook_put_char(int c) { KZWeb_put_char(c); }
void hook_print_mode(bool on) { on ? KZWeb_send_print_mode_on() : KZWeb_send_print_mode_off(); }
// The key reader's next key: a request without input text gives no key (its
// client gets an empty answer) and the next request is awaited, so that no
// NUL is typed into the line.
int hook_next_key() {
    int c;
    do c = KZWeb_service_loop(0);
    while (c == 0);
    return c;
}
int hook_record(int code, int a, int b, int c, int32_t d, const char* t1, const char* t2) {
    return KZWeb_send(code, a, b, c, d, t1 ? t1 : "", t2 ? t2 : "");
}
int hook_reply(int kind, char* reply, int capacity) {
    const int r = KZWeb_await_reply(kind);
    const std::string text = KZWeb_take_reply();
    if (reply && capacity > 0) {
        const size_t n = text.size() < static_cast<size_t>(capacity - 1) ? text.size() : static_cast<size_t>(capacity - 1);
        std::memcpy(reply, text.data(), n);
        reply[n] = '\0';
    }
    return r;
}

}  // namespace

int Controller_init(int argc, char** argv) {
    g.bound = kzweb_bind_ezo(g.ezo);
    if (!g.bound) {
        std::fputs("Could not attach to ApplicationServer.\n", stderr);
        uMAIN_exit(1);
    }
    g.ezo.set_null_term();
    g.ezo.init("Quive", kComponentId);
    int used = 0;
    if (argc > 2 && argv[1] && argv[2] && strcasecmp(argv[1], "debug") == 0) {
        used = 2;
        const int r = g.ezo.debug_file(argv[2]);
        if (r != 0) {
            std::fputs("debug init failed\n", stderr);
            // The kit answers -5 where the file could not be opened.
            if (r == 1 || r == -5) std::fprintf(stderr, "Could not open %s.\n", argv[2]);
            else std::fputs("Could not attach to ApplicationServer.\n", stderr);
            uMAIN_exit(1);
        }
    }
    return used;
}

int KZWeb_service_loop(int first) {
    if (!on()) return 0;
    if (!first) {
        if (const int c = KZWeb_next_input_char()) return c;
    }
    if (g.open) end_request();
    for (;;) {
        if (take_request() != Taken::process_screen) continue;
        if (first) {
            if (!g.program.empty()) apply_first_request();
        } else if (g.kind == kTimeOutKind && g.timeout_mode == 1) {
            // The INPUT's time-out: the program goes on at its next line.
            g.open = true;
            g.timeout_mode = 0;
            uJOBS_set_status_bits(false, JOBSTAT_KEYBOARD);
            UNITRAN_resume_execution(RESUME_NEXT_LINE);
        }
        g.open = true;
        break;
    }
    return first ? 0 : KZWeb_next_input_char();
}

int KZWeb_next_input_char() {
    if (g.input_at >= g.input.size()) {
        g.input.clear();
        g.input_at = 0;
        return 0;
    }
    const int c = static_cast<unsigned char>(g.input[g.input_at++]);
    if (g.input_at >= g.input.size()) {
        g.input.clear();
        g.input_at = 0;
    }
    return c;
}

std::string KZWeb_run_command_text() {
    if (g.request.name.empty()) return {};
    return "RUN \"" + g.request.name + "\"";
}

const KzProgramRequest& KZWeb_program_request() { return g.request; }

int KZWeb_await_reply(int kind) {
    if (!on()) return 1;
    if (g.open) end_request();
    for (;;) {
        if (take_request() != Taken::process_screen) continue;
        g.open = true;
        if (g.kind == kind) return 0;
        // A request of another kind is answered (an empty result) before
        // waiting goes on: its client is never left without an answer.
        g.input.clear();
        g.input_at = 0;
        end_request();
    }
}

std::string KZWeb_take_reply() {
    std::string r = g.input;
    g.input.clear();
    g.input_at = 0;
    return r;
}

void KZWeb_put_char(int c) {
    if (!sending()) return;
    c &= 0xff;
    if (c == 0 || c == '\r') return;
    g.text.set_columns(columns());
    g.text.put_char(static_cast<char>(c), attribute());
}

void KZWeb_note_goto(int row, int column) {
    if (!on()) return;
    KZWeb_flush_pending();
    g.text.note_goto(row, column);
}

void KZWeb_note_position(int row, int column) {
    if (!on()) return;
    KZWeb_flush_pending();
    g.text.note_goto(row, column);
}

void KZWeb_note_clear_screen() {
    if (!on()) return;
    g.text.note_clear();
}

void KZWeb_note_erase_eol() {
    if (on()) g.text.note_erase_eol();
}

void KZWeb_note_width(int setting) {
    if (on()) g.text.note_width(setting);
}

void KZWeb_flush_before_attribute() { KZWeb_flush_pending(); }

void KZWeb_flush_pending() {
    if (!sending()) return;
    g.text.flush(attribute());
}

void KZWeb_set_input_timeout(int value, int mode) {
    g.timeout_value = value;
    g.timeout_mode = mode;
}

int KZWeb_request_input(int max_length) {
    if (!sending()) return 1;
    KZWeb_flush_pending();
    const InputSettings& s = uINPNEW_settings();
    int flags = 0;
    if (s.echo_off) flags |= 1;
    if (!s.keep_case) flags |= 2;
    if (s.auto_end) flags |= 4;
    if (s.terminator1 == 255 && s.terminator2 == 255) {
        max_length = 1;
        flags |= 1 | 4;
    }
    int row = 0, column = 0;
    sm_get_logical_cursor(&row, &column);
    if (max_length > 80) max_length = 10;
    std::string timeout;
    if (g.timeout_value >= 0) {
        flags |= 8;
        timeout = std::to_string(g.timeout_value);
        g.timeout_value = -1;
    } else {
        // The time-out belongs to the INPUT that gave it.
        g.timeout_mode = 0;
    }
    g.input_flags = flags;
    const int r = kzweb_send_record(g.ezo, kzweb_record(2, row, column, max_length, flags, timeout));
    if (r != 0) g.send_error = true;
    g.input_flags = 0;
    return r != 0 ? 1 : 0;
}

void KZWeb_send_message_line(const char* text) {
    if (!sending()) return;
    std::string t = text ? text : "";
    // The message's own line breaks are the client's to draw.
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    while (!t.empty() && (t.front() == '\n' || t.front() == '\r')) t.erase(t.begin());
    send_now(kzweb_record(98, 0, 0, 0, 0, t));
}

void KZWeb_send_end() {
    if (!sending()) return;
    if (send_now(kzweb_record(99, 0, 0, 0, 0)) == 0) {
        g.ezo.wait();
        g.ezo.end_fetch(g.send_error ? 1 : 0);
        g.open = false;
    }
}

// The current row is the text position the router last noted.
void KZWeb_send_insert_line() { send_now(kzweb_record(49, g.text.row(), 0, 0, 0)); }
void KZWeb_send_delete_line() { send_now(kzweb_record(50, g.text.row(), 0, 0, 0)); }

void KZWeb_send_print_mode_on() { send_now(kzweb_record(53, 0, 0, 0, 0)); }
void KZWeb_send_print_mode_off() { send_now(kzweb_record(54, 0, 0, 0, 0)); }

void KZWeb_send_input_keys() {
    const InputSettings& s = uINPNEW_settings();
    send_now(kzweb_record(56, uINPNEW_interrupt_key(), s.break_key, s.terminator1, s.terminator2));
}

void KZWeb_enable_program_name() { g.program_names = true; }

void KZWeb_send_program_name(const char* name) {
    if (!g.program_names) return;
    send_now(kzweb_record(57, 0, 0, 0, 0, name ? name : ""));
}

int KZWeb_send(int code, int a, int b, int c, int32_t d, const std::string& text1, const std::string& text2) {
    return send_now(kzweb_record(code, a, b, c, d, text1, text2));
}

bool KZWeb_active() { return on(); }

void KZWeb_use_calls(const EzoCalls& calls) {
    g = RelayState{};
    g.ezo = calls;
    g.bound = true;
}

void KZWeb_install_hooks() {
    service_hooks_install({hook_put_char, KZWeb_note_goto, KZWeb_note_position, KZWeb_note_clear_screen,
                           KZWeb_note_erase_eol, KZWeb_note_width, KZWeb_flush_before_attribute,
                           KZWeb_set_input_timeout, KZWeb_request_input, hook_next_key, KZWeb_send_end,
                           KZWeb_send_insert_line, KZWeb_send_delete_line, hook_print_mode, KZWeb_send_input_keys,
                           KZWeb_enable_program_name, KZWeb_send_program_name, hook_record, hook_reply});
    PackageHooks p = package_hooks();
    p.send_message_line = KZWeb_send_message_line;
    package_hooks_install(p);
}
