// The graphical client protocol: owns the request buffer, the client version,
// the lead character, the -F flag and the studio's attached flag. Offers the
// framing, the reply reader, hexadecimal data blocks, the handshake, the studio
// offer and argument lists, the message box and the built-in file transfer.
// Calls the screen manager (flush before a request) and the session transport.
#include "gui.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sm.h"
#include "untinput.h"
#include "untio.h"

namespace {

constexpr int kBufferSize = 1024;
constexpr int kTextMax = 1023;
constexpr int kProtocolVersion = 323;
constexpr int kPiece = 1024;

struct GuiState {
    std::string request;          // at most kBufferSize - 1 bytes pending
    int version = 100;
    int lead = '~';
    bool front_end = false;
    bool offered = false;
    bool studio = false;
};
GuiState g;

// Bytes of the transport input, not the type-ahead: -1 when the input ended.
int reply_byte() {
    int b = 0;
    for (;;) {
        if (uNT_read_byte(&b, 0)) return b & 0xff;
        if (uNT_session_lost() || !uNT_session_context()) return -1;
    }
}

// Reads bytes while they follow `want`, each appended to *seen: 1 when all
// came, 0 at the first other byte (appended too), -1 when the input ended.
int read_sequence(const char* want, std::string& seen) {
    for (const char* w = want; *w; ++w) {
        const int b = reply_byte();
        if (b < 0) return -1;
        seen += static_cast<char>(b);
        if (b != static_cast<unsigned char>(*w)) return 0;
    }
    return 1;
}

void to_type_ahead(const std::string& bytes) {
    if (!bytes.empty()) uNT_push_input(bytes.data(), static_cast<int>(bytes.size()));
}

bool escaped_texts() { return g.version >= 306; }

// A local file for writing: never through a link, created owner-only.
int open_for_receive(const char* path, bool append) {
    return ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
}

bool write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

int send_file(const char* client_name, const char* local_path, int flags) {
    const int fd = ::open(local_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        struct stat st {};
        return ((flags & 0x20) && ::lstat(local_path, &st) == 0) ? 0 : 1;
    }
    std::string content;
    char piece[kPiece];
    for (;;) {
        ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            content.clear();
            break;
        }
        if (n == 0) break;
        content.append(piece, static_cast<size_t>(n));
    }
    ::close(fd);
    gui_begin(97);
    gui_put_number(0);
    gui_put_string(client_name);
    gui_put_number(flags);
    gui_put_number(static_cast<long>(content.size()));
    gui_end();
    int status = gui_read_status();
    if (status != 0) return status;
    char count[16];
    std::snprintf(count, sizeof count, "%08lx", static_cast<unsigned long>(content.size()));
    gui_put(count);
    gui_flush();
    for (size_t at = 0; at < content.size(); at += kPiece) {
        const size_t n = content.size() - at < static_cast<size_t>(kPiece) ? content.size() - at : kPiece;
        const std::string hex = gui_hex_encode(content.data() + at, static_cast<int>(n));
        uNT_write(hex.data(), static_cast<int>(hex.size()));
    }
    return gui_read_status();
}

int receive_file(const char* client_name, const char* local_path, int flags) {
    struct stat st {};
    const bool exists = ::lstat(local_path, &st) == 0;
    if (exists && (flags & 0x04)) return GUI_NO_CLIENT;
    gui_begin(97);
    gui_put_number(0);
    gui_put_string(client_name);
    gui_put_number(flags);
    gui_put_number(exists ? static_cast<long>(st.st_size) : 0);
    gui_end();
    int status = gui_read_status();
    if (status != 0) return status;
    char count_text[9] = {};
    if (uNT_read_bytes(count_text, 8) < 8) return 2;
    char* end = nullptr;
    const unsigned long count = std::strtoul(count_text, &end, 16);
    if (end != count_text + 8) return 2;
    // A file that cannot be written still takes the client's bytes, so that they
    // do not arrive as keystrokes; the transfer then reports its failure.
    const int fd = open_for_receive(local_path, (flags & 0x80) != 0);
    bool ok = fd >= 0;
    unsigned long left = count;
    std::string hex, bytes;
    while (left > 0) {
        const int n = left < static_cast<unsigned long>(kPiece) ? static_cast<int>(left) : kPiece;
        hex.assign(static_cast<size_t>(2 * n), 0);
        if (uNT_read_bytes(hex.data(), 2 * n) < 2 * n) {
            ok = false;
            break;
        }
        if (ok && (!gui_hex_decode(bytes, hex.data(), 2 * n) || !write_all(fd, bytes))) ok = false;
        left -= static_cast<unsigned long>(n);
    }
    if (fd >= 0) ::close(fd);
    status = gui_read_status();
    if (!ok && status == 0) return 1;
    return status;
}

}  // namespace

int gui_client_version() { return g.front_end ? g.version : 0; }
void gui_set_front_end(bool on) { g.front_end = on; }
bool gui_front_end() { return g.front_end; }
void gui_set_lead_char(int byte) { g.lead = byte & 0xff; }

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

void gui_put(const std::string& raw) {
    if (g.request.size() + raw.size() >= static_cast<size_t>(kBufferSize)) gui_flush();
    if (raw.size() >= static_cast<size_t>(kBufferSize)) {
        uNT_write(raw.data(), static_cast<int>(raw.size()));
        return;
    }
    g.request += raw;
}

void gui_end() {
    gui_put("\x1b\\");
    gui_flush();
}

void gui_flush() {
    if (!g.request.empty()) uNT_write(g.request.data(), static_cast<int>(g.request.size()));
    g.request.clear();
    uNT_flush_terminal();
}

int gui_read_reply(std::string* fields, int n) {
    const std::string lead(1, static_cast<char>(g.lead));
    for (;;) {
        int b = reply_byte();
        if (b < 0) return -1;
        if (b != g.lead) {
            to_type_ahead(std::string(1, static_cast<char>(b)));
            continue;
        }
        // "PTR" after the lead; anything else goes to the type-ahead.
        std::string seen = lead;
        const int header = read_sequence("PTR", seen);
        if (header < 0) return -1;
        if (header == 0) {
            to_type_ahead(seen);
            continue;
        }
        int count = 0;
        bool dropped = false;
        b = reply_byte();
        while (b >= 0 && b != g.lead) {
            if (count == n) {
                // More fields than asked for: the reply is thrown away.
                while (b >= 0 && b != g.lead) b = reply_byte();
                dropped = true;
                break;
            }
            std::string field;
            while (b >= 0 && b != ';') {
                if (b == '%' && escaped_texts()) {
                    std::string part = "%";
                    const int matched = read_sequence("~@;", part);
                    if (matched < 0) return -1;
                    field += matched ? std::string(";") : part;
                } else {
                    field += static_cast<char>(b);
                }
                if (field.size() > static_cast<size_t>(GUI_REPLY_SLOT - 1)) field.resize(GUI_REPLY_SLOT - 1);
                b = reply_byte();
            }
            if (b < 0) return -1;
            if (fields) fields[count] = field;
            ++count;
            b = reply_byte();
        }
        if (b < 0) return -1;
        // The lead and one more byte close the reply.
        if (reply_byte() < 0) return -1;
        if (dropped) continue;
        return count;
    }
}

int gui_read_status() {
    std::string field[1];
    if (gui_read_reply(field, 1) != 1) return GUI_NO_REPLY;
    return std::atoi(field[0].c_str());
}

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

int gui_handshake() {
    gui_begin(10);
    gui_put_number(kProtocolVersion);
    gui_put_number(g.lead);
    gui_end();
    int status;
    do {
        status = gui_read_status();
    } while (status == 6);
    if (status < 200) return status;
    g.version = status - 100;
    return 0;
}

int gui_studio_offer() {
    if (g.offered) return g.studio ? 0 : GUI_NO_CLIENT;
    g.offered = true;
    if (!g.front_end || g.version < 313) return GUI_NO_CLIENT;
    gui_begin(149);
    gui_end();
    const int status = gui_read_status();
    if (status == 0) {
        g.studio = true;
        uNT_set_studio_key_mode(true);
    }
    return status;
}

bool gui_studio_attached() { return g.studio; }

int gui_send_args(int count, const std::string* texts) {
    if (!g.studio) return GUI_NO_CLIENT;
    gui_begin(150);
    for (int i = 0; i < count; ++i) gui_put_string(texts[i]);
    gui_end();
    return gui_read_status();
}

int gui_send_id_args(int id, int count, const std::string* texts) {
    if (!g.studio) return GUI_NO_CLIENT;
    gui_begin(151);
    gui_put_number(id);
    for (int i = 0; i < count; ++i) gui_put_string(texts[i]);
    gui_end();
    return gui_read_status();
}

int gui_message_box(const std::string& title, const std::string& text, int* button) {
    if (!g.front_end) return GUI_NO_CLIENT;
    gui_begin(95);
    gui_put_string(title);
    gui_put_string(text);
    gui_put_number(button ? *button : 0);
    gui_end();
    std::string fields[2];
    if (gui_read_reply(fields, 2) != 2) return 1;
    if (button) *button = std::atoi(fields[1].c_str());
    return 0;
}

int gui_command(int, const char*, int) { return GUI_NO_CLIENT; }
int gui_edit_notice(int) { return GUI_NO_CLIENT; }

int gui_file_transfer(const char* client_name, const char* local_path, int flags) {
    if (!g.front_end || !client_name || !local_path) return GUI_NO_CLIENT;
    uNT_flush_terminal();
    if (flags & 1) return receive_file(client_name, local_path, flags);
    return send_file(client_name, local_path, flags);
}
