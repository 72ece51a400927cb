// The remote development studio link: owns the pending studio request and the
// link state (reading-command flag, request result, ready notice, receive
// pending, listing suppress, quit, last state sent, notice hold). Offers the
// escape parser, the request runner, the command reader and the notices.
// Calls the GUI client's argument lists and file transfer, the debugger's
// studio entries, the lister, the name and value tables, the command loop's
// reader and command files, the program store and the terminal.
#include "remstuesc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drask.h"
#include "gui.h"
#include "kelm_control.h"
#include "ovfixes.h"
#include "u64inc.h"
#include "udbg.h"
#include "udbg_engine.h"
#include "uengine.h"
#include "ugenv_ov.h"
#include "ulsimple.h"
#include "unst.h"
#include "untinput.h"
#include "untio.h"
#include "usmfp.h"
#include "usst.h"
#include "usvld.h"
#include "uvman.h"

namespace {

constexpr int kDigitsMax = 7;
constexpr int kByteWaitMs = 2000;
constexpr int kBlockMax = 512;
constexpr int kValueMax = 64;
constexpr const char* kClientFile = "c:\\tdecktmp";

struct StudioState {
    StudioRequest request;
    bool reading = false;
    int result = 0;
    bool ready_pending = false;
    bool receive_pending = false;
    int suppress = 0;
    bool quit = false;
    int last_state = -1;
    bool hold = false;
};
StudioState g;

bool active() { return gui_studio_attached(); }

void reply(const std::vector<std::string>& texts = {}) {
    gui_send_args(static_cast<int>(texts.size()), texts.data());
}

void notice(int id, const std::vector<std::string>& texts = {}) {
    gui_send_id_args(id, static_cast<int>(texts.size()), texts.data());
}

std::string num(long n) { return std::to_string(n); }

// A fresh owner-only file in BBTMP (else /tmp) for one transfer; -1 when none
// can be made. The name is not guessable and is never a link.
int make_temp(std::string* path) {
    const char* tmp = uGENV_ov_getenv("BBTMP");
    struct stat st {};
    std::string dir = tmp && *tmp && ::stat(tmp, &st) == 0 && S_ISDIR(st.st_mode) ? tmp : "/tmp";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::string name = dir + "/remtdecktmp." + std::to_string(::getpid()) + ".XXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back(0);
    const int fd = ::mkstemp(buf.data());
    if (fd < 0) return -1;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    *path = buf.data();
    return fd;
}

void transfer_error(int code) {
    char text[80];
    std::snprintf(text, sizeof text, "Termdeck file transfer error code = %d\r\n", code);
    uNT_write(text, static_cast<int>(std::strlen(text)));
    uNT_flush_terminal();
}

bool protected_from_user() { return ovfixes_program_key_matches() == 0; }

// Writes the listing into a temporary file and sends it as the client's file;
// the file's name, empty when none could be made.
std::string send_listing_file() {
    std::string path;
    const int fd = make_temp(&path);
    if (fd < 0) {
        transfer_error(1);
        return std::string();
    }
    FILE* f = ::fdopen(fd, "w");
    if (!f) {
        ::close(fd);
        ::unlink(path.c_str());
        transfer_error(1);
        return std::string();
    }
    if (protected_from_user()) {
        std::fputs("BBKEY Failure!", f);
    } else {
        const int32_t first = uLSIMPLE_live_line_at_or_after(0);
        if (first >= 0) uSMfp_list(0, f, first, -1, 0);
    }
    std::fclose(f);
    const int rc = gui_file_transfer(kClientFile, path.c_str(), 2);
    if (rc != 0) transfer_error(rc);
    return path;
}

void send_break_marks() {
    for (int32_t i = uLSIMPLE_next_marked_line(0); i >= 0; i = uLSIMPLE_next_marked_line(i))
        notice(1, {num(RemStuEsc_line_ordinal(i))});
}

// A value's text for the variable list: at most 64 characters, non-printing
// ones as ".".
std::string shown_value(const uint8_t* data, int32_t length) {
    std::string s;
    for (int32_t i = 0; data && i < length && i < kValueMax; ++i) s += (data[i] >= 32 && data[i] < 127) ? static_cast<char>(data[i]) : '.';
    return s;
}

std::string record(const std::string& name, int dim, int length, int elements, const std::string& value) {
    return num(static_cast<long>(name.size())) + ";" + name + num(dim) + ";" + num(length) + ";" + num(elements) + ";" +
           num(static_cast<long>(value.size())) + ";" + value;
}

// A new edited source from the client: the program is cleared and the file runs
// as a command file.
void receive_source() {
    g.receive_pending = false;
    notice(8);
    std::string path;
    const int fd = make_temp(&path);
    if (fd < 0) {
        transfer_error(1);
        return;
    }
    ::close(fd);
    const int rc = gui_file_transfer(kClientFile, path.c_str(), 3);
    if (rc != 0) transfer_error(rc);
    if (uLSIMPLE_live_line_at_or_after(0) >= 0) {
        uDBG_off();
        uSVLD_clear_program();
    }
    DRASK_push_command_file(path.c_str());
    // The open command file keeps its lines; the name goes at once.
    ::unlink(path.c_str());
}

// The requests that run at the command reader; buf receives B's command line.
void run_at_reader(const StudioRequest& r, char* buf, int size) {
    switch (r.letter) {
        case 'A': {
            const std::string path = send_listing_file();
            if (!path.empty()) ::unlink(path.c_str());
            reply();
            break;
        }
        case 'B': {
            std::string line = r.text.substr(0, r.text.find_first_of("\r\n"));
            if (size > 0) std::snprintf(buf, static_cast<size_t>(size), "%s", line.c_str());
            if (r.number != 0) g.ready_pending = true;
            else reply();
            break;
        }
        case 'G':
            g.receive_pending = true;
            reply();
            break;
        default: break;
    }
}

void run_now(const StudioRequest& r) {
    switch (r.letter) {
        case 'C':
            uDBG_toggle_break(r.text);
            reply();
            break;
        case 'D':
            uDBG_stop();
            reply();
            break;
        case 'E': {
            int entry = -1;
            // The values of a protected program are not the studio's to watch.
            const int result = protected_from_user() ? 1 : uDBG_add_watch(r.text, &entry);
            reply({num(result), num(entry)});
            break;
        }
        case 'F': reply({num(uDBG_delete_watch(r.number))}); break;
        case 'H': {
            reply();
            const std::string blocks = RemStuEsc_variable_blocks();
            gui_write_direct(blocks.data(), static_cast<int>(blocks.size()));
            break;
        }
        case 'J':
            g.suppress = r.number == 0 ? 1 : 0;
            reply();
            break;
        default: break;
    }
}

// A number: at most 7 digits ended by ";"; -1 when malformed.
long read_number(const std::function<int()>& next_byte) {
    long value = 0;
    for (int digits = 0;; ++digits) {
        const int b = next_byte();
        if (b == ';' && digits > 0) return value;
        if (b < '0' || b > '9' || digits == kDigitsMax) return -1;
        value = value * 10 + (b - '0');
    }
}

}  // namespace

bool RemStuEsc_parse(const std::function<int()>& next_byte, StudioRequest* out) {
    StudioRequest r;
    const int letter = next_byte();
    if (letter < 'A' || letter > 'J') return false;
    r.letter = static_cast<char>(letter);
    switch (r.letter) {
        case 'B':
        case 'J': {
            const int d = next_byte();
            if (d < '0' || d > '9') return false;
            r.number = d - '0';
            if (r.letter == 'J') break;
            [[fallthrough]];
        }
        case 'C':
        case 'E': {
            const long count = read_number(next_byte);
            if (count < 0) return false;
            // The announced bytes are always read, so that a refused text
            // never arrives as keystrokes.
            bool complete = true;
            for (long i = 0; i < count; ++i) {
                const int b = next_byte();
                if (b < 0) {
                    complete = false;
                    break;
                }
                if (i < STUDIO_TEXT_MAX) r.text += static_cast<char>(b);
            }
            if (!complete || count > STUDIO_TEXT_MAX) return false;
            break;
        }
        case 'F': {
            const long n = read_number(next_byte);
            if (n < 0) return false;
            r.number = static_cast<int>(n);
            break;
        }
        default: break;
    }
    if (out) *out = r;
    return true;
}

bool RemStuEsc_link_active() { return active(); }

void RemStuEsc_start() {
    if (!gui_front_end()) return;
    if (gui_studio_offer() != 0) return;
    RemStuEsc_notify_number(uNT_interrupt_key());
}

void RemStuEsc_receive_command() {
    StudioRequest r;
    if (!RemStuEsc_parse([] { return uNT_read_command_byte(kByteWaitMs); }, &r)) return;
    RemStuEsc_post(r);
}

void RemStuEsc_post(const StudioRequest& r) {
    if (!active()) return;
    switch (r.letter) {
        case 'I':
            g.quit = true;
            uMAIN_exit(0);
        case 'A':
        case 'B':
        case 'G':
            g.request = r;
            if (g.reading) {
                // The keyboard wait is abandoned: the command loop calls the reader again.
                g.reading = false;
                g.result = 1;
                UNITRAN_resume_execution(RESUME_AFTER_ERROR);
            }
            return;
        default: run_now(r);
    }
}

int RemStuEsc_read_command(char* buf, int size) {
    if (!active()) return main_read_command(buf, 1);
    int rc = 0;
    if (g.request.letter) {
        const StudioRequest r = g.request;
        g.request = StudioRequest{};
        if (size > 0) buf[0] = 0;
        run_at_reader(r, buf, size);
        g.result = 1;
        if (size > 0 && buf[0] == 0) g.hold = true;
    } else {
        g.reading = true;
        RemStuEsc_notify_state(0, -1, -1);
        g.hold = false;
        struct Reading {
            ~Reading() { g.reading = false; }
        } reading;
        rc = main_read_command(buf, 1);
    }
    if (g.receive_pending) receive_source();
    return rc;
}

int RemStuEsc_take_request_result() {
    if (!active()) return 0;
    const int r = g.result;
    g.result = 0;
    return r;
}

void RemStuEsc_send_pending_ready() {
    if (!active() || !g.ready_pending) return;
    g.ready_pending = false;
    reply();
}

int RemStuEsc_exchange_suppress_flag(int value) {
    const int previous = g.suppress;
    g.suppress = value;
    return previous;
}

void RemStuEsc_send_listing() {
    if (!active() || g.suppress) return;
    const std::string path = send_listing_file();
    notice(9);
    if (!path.empty()) ::unlink(path.c_str());
    notice(2, {"-1"});
    send_break_marks();
}

void RemStuEsc_notify_state(int type, int32_t line, int32_t extra) {
    if (!active() || g.hold) return;
    if (type == g.last_state && type != 0 && type != 1 && type != 3) return;
    g.last_state = type;
    notice(3, {num(type), num(line), num(extra)});
}

void RemStuEsc_notify_number(int number) {
    if (active()) notice(10, {num(number)});
}

void RemStuEsc_notify_program_cleared() {
    if (active()) notice(6);
}

void RemStuEsc_notify_exit() {
    if (!active()) return;
    if (g.quit) reply();
    else notice(11);
}

void RemStuEsc_notify_break_change(int id, int32_t ordinal) {
    if (active()) notice(id, {num(ordinal)});
}

void RemStuEsc_notify_break(const char* text) {
    if (active()) notice(4, {text ? text : ""});
}

void RemStuEsc_notify_line(int32_t index, int flag) {
    if (!active() || index <= 0) return;
    const std::string text = protected_from_user() ? std::string() : uDBG_line_text(index);
    notice(5, {num(RemStuEsc_line_ordinal(index)), uLSIMPLE_index_text(index, "%lu"), text, num(flag)});
}

int RemStuEsc_notify_seven() {
    if (!active()) return 1;
    return gui_send_id_args(7, 0, nullptr) == 0 ? 1 : 0;
}

int32_t RemStuEsc_line_ordinal(int32_t index) {
    if (index <= 0) return -1;
    int32_t row = 0;
    bool any = false;
    for (int32_t i = uLSIMPLE_first_line(); i >= 0; i = uLSIMPLE_next_line(i)) {
        if (uLSIMPLE_line_code(i) < 0) continue;
        if (!uLSIMPLE_is_unnumbered(i) || !any) ++row;
        any = true;
        if (i == index) return row;
    }
    return -1;
}

std::string RemStuEsc_variable_blocks() {
    std::vector<std::string> records;
    if (!protected_from_user()) {
        const int numbers = uNST_count();
        for (int i = 0; i < numbers; ++i) {
            const int32_t elements = uNST_element_count(i);
            std::string value;
            if (elements <= 0) {
                NumericValue v = uVMAN_get(uNST_value_index(i));
                char text[U64_TEXT_SIZE];
                u64inC_to_text(&v, text);
                value = text;
            }
            records.push_back(record(uNST_name(i), 0, 0, elements > 0 ? elements : 1, value));
        }
        const int strings = uSST_var_count();
        for (int i = 0; i < strings; ++i) {
            const std::string name = uSST_name(i);
            if (name.empty()) continue;
            const StringVarEntry e = uSST_entry(i);
            const int32_t length = e.length > 0 ? e.length : 0;
            records.push_back(record(name, e.dim > 0 ? e.dim : 0, length, 0,
                                     shown_value(uENGINE_string_var_data(i), length)));
        }
    }
    std::string out, block;
    auto close_block = [&]() {
        if (block.empty()) return;
        char head[8];
        std::snprintf(head, sizeof head, "%03d", static_cast<int>(block.size()));
        out += head + block;
        block.clear();
    };
    for (const std::string& r : records) {
        if (3 + block.size() + r.size() >= static_cast<size_t>(kBlockMax)) close_block();
        if (3 + r.size() >= static_cast<size_t>(kBlockMax)) continue;   // never more than a block holds
        block += r;
    }
    close_block();
    return out + "000";
}

const char* RemStuEsc_memory_model_text() { return "753664 + 204800 + 0"; }
