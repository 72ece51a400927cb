// The graphical client protocol: owns the request buffer, the client version,
// the lead character, the session and option flags, the client's name and
// address and the studio's attached flag. Offers the framing, the reply reader
// (with its time-out), data blocks, parameter lists, the handshake and the GUI
// start-up. Calls the screen manager (flush before a request), the session
// transport and its type-ahead, the variable lookup and the window table.
#include "gui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <chrono>

#include "bytes.h"
#include "gui_state.h"
#include "gwin.h"
#include "sm.h"
#include "tdf.h"
#include "term.h"
#include "uconfig.h"
#include "ugenv_ov.h"
#include "uinpnew.h"
#include "engine_hooks.h"
#include "procstate.h"
#include "untinput.h"
#include "untio.h"

GuiState& gui_state() {
    static GuiState s;
    return s;
}

namespace {

constexpr int kBufferSize = 1024;
constexpr int kTextMax = 1023;
constexpr int kProtocolVersion = 323;
constexpr int kPiece = 1024;
constexpr int kDefaultWaitSeconds = 30;
constexpr int kUserWaitSeconds = 1800;

GuiState& g = gui_state();

using Clock = std::chrono::steady_clock;

// A byte of the transport input (never the type-ahead) before the deadline:
// the byte, -1 when the input ended, -2 when the deadline passed.
int reply_byte(Clock::time_point deadline) {
    for (;;) {
        TermIOContext* ctx = uNT_session_context();
        if (!ctx || uNT_session_lost()) return -1;
        if (uNT_input_pending(ctx)) {
            int b = 0;
            if (uNT_read_byte(&b, 0)) return b & 0xff;
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return -2;
        // The interrupt key (or an interrupt sent) ends any wait.
        if (engine_hooks().escape_pending()) return -2;
        uNT_wait_input(static_cast<int>(left < 200 ? left : 200));
    }
}

// Protocol bytes go to the client past the screen manager, whose picture of
// the screen they do not change (what it holds goes out first).
void protocol_write(const void* bytes, int n) {
    if (n <= 0) return;
    sm_flush();
    if (TermIOContext* ctx = uNT_session_context()) uNT_transport_write(ctx, bytes, n);
    else term_write_stdout(bytes, n);
}

void to_type_ahead(const std::string& bytes) {
    if (!bytes.empty()) uNT_push_input(bytes.data(), static_cast<int>(bytes.size()));
}

bool escaped_texts() { return g.version >= 306; }

// A byte typed at the client while a reply is awaited: the interrupt key (with
// nothing behind it within the key wait, so not the start of a key's sequence)
// interrupts, as it does at any other moment, and ends the wait.
bool interrupt_typed(int b) {
    const int ikey = uNT_interrupt_key();
    if (b != ikey || ikey <= 0 || ikey == 255) return false;
    TermIOContext* ctx = uNT_session_context();
    if (!ctx) return false;
    const int wait = std::max(0, uCONFIG_settings().ikey_wait) * 100;
    const auto until = Clock::now() + std::chrono::milliseconds(wait);
    while (!uNT_input_pending(ctx)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) {
            engine_hooks().on_sigint(2);
            return true;
        }
        uNT_wait_input(static_cast<int>(left));
    }
    return false;
}

// One reply within `seconds`: the field count, -1 when none came. A reply of
// more fields than asked for is thrown away; the wait goes on for the next one,
// or (user_answer: the answer it stood for will not come again) ends with -1.
int read_reply(std::string* fields, int n, int seconds, bool user_answer = false) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    const std::string lead(1, static_cast<char>(g.lead));
    for (;;) {
        int b = reply_byte(deadline);
        if (b < 0) return -1;
        if (b != g.lead) {
            if (interrupt_typed(b)) return -1;
            to_type_ahead(std::string(1, static_cast<char>(b)));
            continue;
        }
        // "PTR" after the lead; anything else goes to the type-ahead.
        std::string seen = lead;
        bool header = true;
        for (const char* w = "PTR"; *w; ++w) {
            b = reply_byte(deadline);
            if (b < 0) return -1;
            seen += static_cast<char>(b);
            if (b != *w) {
                header = false;
                break;
            }
        }
        if (!header) {
            to_type_ahead(seen);
            continue;
        }
        int count = 0;
        bool dropped = false;
        b = reply_byte(deadline);
        while (b >= 0 && b != g.lead) {
            if (count == n) {
                // More fields than asked for: the reply is thrown away.
                while (b >= 0 && b != g.lead) b = reply_byte(deadline);
                dropped = true;
                break;
            }
            std::string field;
            while (b >= 0 && b != ';') {
                if (b == '%' && escaped_texts()) {
                    // "%~@;" stands for ";"; a partial match keeps what came.
                    std::string part = "%";
                    bool whole = true;
                    for (const char* w = "~@;"; *w; ++w) {
                        b = reply_byte(deadline);
                        if (b < 0) return -1;
                        part += static_cast<char>(b);
                        if (b != *w) {
                            whole = false;
                            break;
                        }
                    }
                    field += whole ? std::string(";") : part;
                    // A partial match that ended on the field's ";" or the lead ends it here.
                    if (!whole && (b == ';' || b == g.lead)) {
                        field.pop_back();
                        break;
                    }
                } else {
                    field += static_cast<char>(b);
                }
                if (field.size() > static_cast<size_t>(GUI_REPLY_SLOT - 1)) field.resize(GUI_REPLY_SLOT - 1);
                b = reply_byte(deadline);
            }
            if (b < 0) return -1;
            if (fields) fields[count] = field;
            ++count;
            if (b == g.lead) break;   // a field cut short by the reply's end
            b = reply_byte(deadline);
        }
        if (b < 0) return -1;
        // The lead and one more byte close the reply.
        if (reply_byte(deadline) < 0) return -1;
        if (dropped) {
            if (user_answer) return -1;
            continue;
        }
        return count;
    }
}

}  // namespace

// ---- Session state ----

int gui_client_version() { return (g.front_end || gui_session()) ? g.version : 0; }
void gui_set_front_end(bool on) { g.front_end = on; }
bool gui_front_end() { return g.front_end; }
bool gui_session() { return term_is_gui_session() != 0; }
void gui_set_lead_char(int byte) { g.lead = byte & 0xff; }
int gui_lead_char() { return g.lead; }
bool gui_active() { return g.active; }
bool gui_no_status() { return g.no_status; }
bool gui_user_mode() { return g.user_mode; }
int gui_session_flags() { return g.session_flags; }
bool gui_cursor_update() { return g.cursor_update; }
bool gui_store_back_panel() { return g.store_back_panel; }
bool gui_stma84() { return g.stma84; }

int gui_reply_wait_seconds() {
    const char* v = uGENV_ov_getenv("KELMGUIWAIT");
    if (v && *v) {
        const long s = std::strtol(v, nullptr, 10);
        if (s >= 1 && s <= 3600) return static_cast<int>(s);
    }
    return kDefaultWaitSeconds;
}

void gui_reset_for_tests() { g = GuiState{}; }

// ---- Framing ----

void gui_begin(int op) {
    sm_flush();
    gui_put("\x1bPTS" + std::to_string(op) + ";");
}

void gui_put_number(long n) { gui_put(std::to_string(n) + ";"); }

void gui_put_string(const std::string& text) {
    std::string t;
    if (escaped_texts()) {
        for (char c : text) {
            if (c == ';') t += "%~@;";
            else t += c;
        }
    } else {
        t = text;
    }
    if (t.size() > static_cast<size_t>(kTextMax)) t.resize(kTextMax);
    gui_put(t + ";");
}

void gui_put(const std::string& raw) { gui_put_raw(raw.data(), static_cast<int>(raw.size())); }

void gui_put_raw(const void* bytes, int n) {
    if (n <= 0) return;
    if (g.request.size() + static_cast<size_t>(n) >= static_cast<size_t>(kBufferSize)) gui_flush();
    if (n >= kBufferSize) {
        protocol_write(bytes, n);
        return;
    }
    g.request.append(static_cast<const char*>(bytes), static_cast<size_t>(n));
}

void gui_close() { gui_put("\x1b\\"); }

void gui_end() {
    gui_close();
    gui_flush();
}

void gui_flush() {
    protocol_write(g.request.data(), static_cast<int>(g.request.size()));
    g.request.clear();
    uNT_flush_terminal();
}

void gui_write_direct(const void* bytes, int n) {
    gui_flush();
    protocol_write(bytes, n);
    uNT_flush_terminal();
}

// ---- Replies ----

int gui_read_reply(std::string* fields, int n) { return read_reply(fields, n, gui_reply_wait_seconds()); }

int gui_read_user_reply(std::string* fields, int n) {
    const int s = gui_reply_wait_seconds();
    return read_reply(fields, n, s > kUserWaitSeconds ? s : kUserWaitSeconds, true);
}

int gui_read_status() {
    std::string field[1];
    if (gui_read_reply(field, 1) != 1) return GUI_NO_REPLY;
    return std::atoi(field[0].c_str());
}

int gui_wait_status() { return gui_read_status(); }

int gui_status() { return g.no_status ? 0 : gui_read_status(); }

// ---- Data blocks ----

std::string gui_hex_encode(const void* bytes, int n) {
    static const char digits[] = "0123456789ABCDEF";
    const auto* b = static_cast<const unsigned char*>(bytes);
    std::string out;
    out.reserve(static_cast<size_t>(2 * (n > 0 ? n : 0)));
    for (int i = 0; i < n; ++i) {
        out += digits[b[i] >> 4];
        out += digits[b[i] & 15];
    }
    return out;
}

bool gui_hex_decode(std::string& out, const char* text, int length) {
    out.clear();
    if (length % 2 != 0) return false;
    auto value = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (int i = 0; i < length; i += 2) {
        const int hi = value(text[i]), lo = value(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

void gui_send_block(const void* bytes, int n) {
    char count[16];
    std::snprintf(count, sizeof count, "%08lx", static_cast<unsigned long>(n > 0 ? n : 0));
    gui_write_direct(count, 8);
    gui_write_block(bytes, n);
}

void gui_write_block(const void* bytes, int n) {
    const auto* b = static_cast<const unsigned char*>(bytes);
    gui_flush();
    for (int at = 0; at < n; at += kPiece) {
        const int k = n - at < kPiece ? n - at : kPiece;
        if (g.session_flags & GUI_FLAG_RAW_BLOCKS) {
            protocol_write(b + at, k);
        } else {
            const std::string hex = gui_hex_encode(b + at, k);
            protocol_write(hex.data(), static_cast<int>(hex.size()));
        }
    }
}

bool gui_read_block(std::string& out, long n) {
    out.clear();
    const bool raw = (g.session_flags & GUI_FLAG_RAW_BLOCKS) != 0;
    std::string piece, bytes;
    while (n > 0) {
        const int k = n < kPiece ? static_cast<int>(n) : kPiece;
        const int want = raw ? k : 2 * k;
        piece.assign(static_cast<size_t>(want), 0);
        if (uNT_read_bytes(piece.data(), want) < want) return false;
        if (raw) {
            out += piece;
        } else {
            if (!gui_hex_decode(bytes, piece.data(), want)) return false;
            out += bytes;
        }
        n -= k;
    }
    return true;
}

bool gui_skip_block(long n) {
    std::string discard;
    while (n > 0) {
        const long k = n < kPiece ? n : kPiece;
        if (!gui_read_block(discard, k)) return false;
        n -= k;
    }
    return true;
}

// ---- Parameter lists ----

namespace {

bool room(const GuiParamList& list) { return list.items.size() < static_cast<size_t>(GUI_PARAM_CAPACITY); }

int value_size(const GuiParam& p) {
    switch (p.type) {
    case GUI_P_INT16: return 2;
    case GUI_P_INT32: return 4;
    case GUI_P_DOUBLE: return 8;
    case GUI_P_TEXT: return 2 + static_cast<int>(p.text.size() > 0xffff ? 0xffff : p.text.size());
    default: return 4 + static_cast<int>(p.text.size());
    }
}

}  // namespace

bool gui_param_add_placeholder(GuiParamList& list, int type) {
    if (!room(list)) return false;
    GuiParam p;
    p.type = type & 0x7f;
    p.placeholder = true;
    list.items.push_back(p);
    return true;
}

bool gui_param_add_int(GuiParamList& list, int64_t value, bool by_reference) {
    if (!room(list)) return false;
    GuiParam p;
    p.type = GUI_P_INT32;
    p.number = value;
    p.by_reference = by_reference;
    list.items.push_back(p);
    return true;
}

bool gui_param_add_text(GuiParamList& list, const std::string& text, bool by_reference) {
    if (!room(list)) return false;
    GuiParam p;
    p.type = GUI_P_TEXT;
    p.text = text.size() > 0xffff ? text.substr(0, 0xffff) : text;
    p.by_reference = by_reference;
    list.items.push_back(p);
    return true;
}

GuiParam* gui_param_find_placeholder(GuiParamList& list) {
    for (GuiParam& p : list.items)
        if (p.placeholder) return &p;
    return nullptr;
}

std::string gui_param_encode(const GuiParamList& list, bool send_all) {
    uint32_t length = 2;
    for (const GuiParam& p : list.items) {
        length += 2;
        if (!p.placeholder || send_all) length += static_cast<uint32_t>(value_size(p));
    }
    std::string out(4 + length, '\0');
    auto* w = reinterpret_cast<uint8_t*>(out.data());
    store_le32(w, length);
    store_le16(w + 4, static_cast<uint16_t>(list.items.size()));
    size_t at = 6;
    for (const GuiParam& p : list.items) {
        uint16_t word = static_cast<uint16_t>(p.type & 0x7f);
        if (p.by_reference) word |= GUI_P_BY_REFERENCE;
        if (p.placeholder) word |= GUI_P_PLACEHOLDER;
        store_le16(w + at, word);
        at += 2;
        if (p.placeholder && !send_all) continue;
        switch (p.type) {
        case GUI_P_INT16: store_le16(w + at, static_cast<uint16_t>(p.number)); break;
        case GUI_P_INT32: store_le32(w + at, static_cast<uint32_t>(p.number)); break;
        case GUI_P_DOUBLE: {
            uint64_t bits = 0;
            std::memcpy(&bits, &p.real, sizeof bits);
            store_le64(w + at, bits);
            break;
        }
        case GUI_P_TEXT: {
            const uint16_t n = static_cast<uint16_t>(p.text.size() > 0xffff ? 0xffff : p.text.size());
            store_le16(w + at, n);
            std::memcpy(w + at + 2, p.text.data(), n);
            break;
        }
        default:
            store_le32(w + at, static_cast<uint32_t>(p.text.size()));
            std::memcpy(w + at + 4, p.text.data(), p.text.size());
            break;
        }
        at += static_cast<size_t>(value_size(p));
    }
    return out;
}

bool gui_param_decode(GuiParamList& list, const std::string& bytes) {
    const auto* r = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t size = bytes.size();
    if (size < 2) return false;
    const uint16_t count = load_le16(r);
    if (count == 0 || (count & 0x8000)) return true;
    if (count > GUI_PARAM_CAPACITY) return false;
    size_t at = 2, next = 0;
    for (int i = 0; i < count; ++i) {
        if (at + 2 > size) return false;
        const int type = r[at] & 0x7f;
        at += 2;
        GuiParam value;
        value.type = type;
        switch (type) {
        case GUI_P_INT16:
            if (at + 2 > size) return false;
            value.number = load_le16s(r + at);
            at += 2;
            break;
        case GUI_P_INT32:
            if (at + 4 > size) return false;
            value.number = load_le32s(r + at);
            at += 4;
            break;
        case GUI_P_DOUBLE: {
            if (at + 8 > size) return false;
            const uint64_t bits = load_le64(r + at);
            std::memcpy(&value.real, &bits, sizeof bits);
            at += 8;
            break;
        }
        case GUI_P_TEXT: {
            if (at + 2 > size) return false;
            const size_t n = load_le16(r + at);
            at += 2;
            if (at + n > size) return false;
            value.text.assign(bytes, at, n);
            at += n;
            break;
        }
        default: return false;   // byte blocks and other kinds are not taken back
        }
        while (next < list.items.size() && !list.items[next].by_reference && !list.items[next].placeholder) ++next;
        if (next == list.items.size()) continue;   // more values than places: the rest is dropped
        GuiParam& p = list.items[next++];
        p.type = value.type;
        p.number = value.number;
        p.real = value.real;
        p.text = value.text;
        p.returned = true;
    }
    return true;
}

bool gui_param_send(const GuiParamList& list, bool send_all) {
    const std::string wire = gui_param_encode(list, send_all);
    gui_write_block(wire.data(), static_cast<int>(wire.size()));
    return true;
}

bool gui_param_receive(GuiParamList& list) {
    std::string head;
    if (!gui_read_block(head, 4)) return false;
    const uint32_t length = load_le32(reinterpret_cast<const uint8_t*>(head.data()));
    if (length == 0) return true;
    // The client's length is taken only as far as a list can reach.
    constexpr uint32_t kMost = 2 + GUI_PARAM_CAPACITY * (2 + 2 + 0xffff);
    if (length > kMost) return false;
    std::string body;
    if (!gui_read_block(body, length)) return false;
    return gui_param_decode(list, body);
}

// ---- Start-up ----

int gui_handshake() {
    gui_begin(10);
    gui_put_number(kProtocolVersion);
    gui_put_number(g.lead);
    gui_end();
    for (int i = 1; i <= GWIN_TABLE_SIZE; ++i) sm_free_screen(i);
    int status;
    do {
        status = gui_read_status();
    } while (status == 6);
    if (status < 200) return status;
    g.version = status - 100;
    return 0;
}

namespace {

// Operation 112: the client's host name and address.
void ask_client_address() {
    gui_begin(112);
    gui_put_number(0);
    gui_end();
    std::string field[1];
    if (gui_read_reply(field, 1) == 1) {
        const size_t comma = field[0].find(',');
        g.host = field[0].substr(0, comma);
        g.address = comma == std::string::npos ? std::string() : field[0].substr(comma + 1);
        return;
    }
    g.host.clear();
    gui_put("\x1b[5iError receiving IP Address for Panex\n\x1b");
}

void take_lead_from_definition() {
    gui_take_lead_character();
    gui_session_directory();
}

}  // namespace

void gui_take_lead_character() {
    unsigned char b[8] = {};
    if (tdf_get_entry("gui_esc", b, sizeof b) >= 2 && b[0] >= 1) g.lead = b[1];
}

int gui_init() {
    take_lead_from_definition();
    sm_set_attr(0);
    g.cursor_update = uGENV_ov_yes("BBGUICURSORUPDATE");
    g.store_back_panel = uGENV_ov_yes("BBGUISTOREBACKPANEL");
    g.stma84 = uGENV_ov_yes("BBGUISTMA84");
    int result = gui_handshake();
    if (g.version >= 301) {
        if (uGENV_ov_yes("BBGUIUSERMODE")) {
            g.session_flags |= GUI_FLAG_USER_MODE;
            g.user_mode = true;
            if (g.version >= 303) g.no_status = true;
        }
        if (uGENV_ov_yes("BBTCPFORCEACK")) g.session_flags |= GUI_FLAG_FORCE_ACK;
        const char* wheel = uGENV_ov_getenv("BBMOUSEWHEEL");
        if (wheel && std::strcmp(wheel, "CURSOR") == 0) g.session_flags |= GUI_FLAG_MOUSE_WHEEL;
        g.active = true;
        if (!uGENV_ov_yes("KELMNTHEX")) {
            std::string transport;
            if (gui_get_option(3, transport, 255) == 0 && transport == "TCP" && g.version >= 311)
                g.session_flags |= GUI_FLAG_RAW_BLOCKS;
        }
        if (!uINPNEW_settings().eight_bit) g.session_flags |= GUI_FLAG_SEVEN_BIT;
        if (g.version < 306) g.stma84 = false;
    }
    if (g.version >= 300) {
        g.active = true;
        // Mode-flag changes are reported from here on (sent to clients of 321 and up).
        UNITRAN_set_mode_reporter([](int flags) { gui_set_translator_mode(flags); });
        gui_begin(130);
        gui_put_number(200);
        char text[64];
        std::snprintf(text, sizeof text, "Kelm Rev %d.%02d.%02d ", 5, 30, 0);
        gui_put_string(text);
        gui_put_number(g.session_flags);
        if (g.version >= 303) gui_put_number((g.session_flags & GUI_FLAG_USER_MODE) ? 1 : 0);
        gui_end();
        gui_read_status();
    }
    if (g.version >= 101) ask_client_address();
    if (result == -10) {
        result = 0;
        g.no_status = true;
    }
    gwin_reset_table();
    if (g.studio) gwin_register_debug();
    // The studio is offered at the first sign-on to every client that knows it,
    // whatever the start switches.
    if (result == 0 && g.version >= 313) gui_studio_offer();
    return result;
}

int gui_front_end_start() {
    take_lead_from_definition();
    g.front_end = true;
    const int result = gui_handshake();
    if (result != 0) {
        g.front_end = false;
        return result;
    }
    if (g.version >= 101) ask_client_address();
    return 0;
}

int gui_client_name(std::string& out) {
    out = g.host;
    return 1;
}

int gui_client_address(std::string& out) {
    out = g.address;
    return 1;
}

int gui_studio_offer() {
    if (g.offered) return g.studio ? 0 : GUI_NO_CLIENT;
    g.offered = true;
    if (gui_client_version() < 313) return GUI_NO_CLIENT;
    gui_begin(149);
    gui_end();
    const int status = gui_read_status();
    if (status == 0) {
        g.studio = true;
        uNT_set_studio_key_mode(true);
        gwin_register_debug();
    }
    return status;
}

bool gui_studio_attached() { return g.studio; }
