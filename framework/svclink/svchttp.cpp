// svclink's plain HTTP/1.0 calls (SVCHTTPGET, SVCHTTPPOST): one connection per
// call, the request line and headers built only from checked parts (no blank
// or control character in the path, no CR or LF in the content type), bounded
// status and header lines, a 30-second limit on the whole exchange. Plain
// HTTP only: everything travels in clear.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kzgexport.h"
#include "platmisc.h"
#include "svclink.h"
#include "svclog.h"
#include "wiresock.h"

namespace {

constexpr size_t kHostMax = 255;
constexpr size_t kLineMax = 1024;
constexpr size_t kTypeOut = 256;
constexpr int kTimeoutMs = 30000;

struct Url {
    std::string host, path;
    int port = 80;
};

struct Call {
    char* status;
    char* type_out;
    int* length;
    char* body;
    int capacity;
};

void set_status(Call& c, const char* code) {
    if (c.status) std::snprintf(c.status, 4, "%s", code);
}

int fail(Call& c, const char* code, const char* text) {
    char log[160];
    std::snprintf(log, sizeof log, "%s : %s", code, text);
    svc_log_info(6, 1175, log, 0);
    set_status(c, code);
    if (c.type_out) std::snprintf(c.type_out, kTypeOut, "%s", "text/plain");
    char msg[160];
    const int n = std::snprintf(msg, sizeof msg, "Error %s : %s", code, text);
    const int keep = n < c.capacity ? n : c.capacity;
    if (c.body && keep > 0) std::memcpy(c.body, msg, static_cast<size_t>(keep));
    if (c.length) *c.length = keep > 0 ? keep : 0;
    return 1;
}

int network_fail(Call& c, const char* step, int code) {
    char log[96];
    std::snprintf(log, sizeof log, "%s : %d", step, -code);
    svc_log_info(6, 1176, log, 0);
    set_status(c, "502");
    return 1;
}

// 0, or the failing code and text.
int parse_url(const char* url, Url& u, const char** code, const char** text) {
    const std::string s = url ? url : "";
    const size_t colon = s.find(':');
    if (colon == std::string::npos) {
        *code = "400", *text = "Bad Request";
        return 1;
    }
    if (s.compare(0, colon, "http") != 0) {
        *code = "501", *text = "Unsupported protocol";
        return 1;
    }
    if (s.compare(colon + 1, 2, "//") != 0) {
        *code = "500", *text = "Bad hostname";
        return 1;
    }
    const size_t host_at = colon + 3;
    const size_t end = s.find_first_of(":/", host_at);
    u.host = s.substr(host_at, end == std::string::npos ? std::string::npos : end - host_at);
    if (u.host.empty() || u.host.size() > kHostMax) {
        *code = "500", *text = "Bad hostname";
        return 1;
    }
    size_t path_at = end;
    if (end != std::string::npos && s[end] == ':') {
        const size_t slash = s.find('/', end);
        const std::string digits = s.substr(end + 1, slash == std::string::npos ? std::string::npos : slash - end - 1);
        long port = 0;
        bool ok = !digits.empty() && digits.size() <= 5;
        for (char ch : digits) ok = ok && ch >= '0' && ch <= '9';
        if (ok) port = std::strtol(digits.c_str(), nullptr, 10);
        if (!ok || port < 1 || port > 65535) {
            *code = "400", *text = "Bad port";
            return 1;
        }
        u.port = static_cast<int>(port);
        path_at = slash;
    }
    u.path = path_at == std::string::npos ? "/" : s.substr(path_at);
    for (unsigned char ch : u.path) {
        if (ch <= ' ' || ch == 0x7f) {
            *code = "400", *text = "Bad Request";
            return 1;
        }
    }
    return 0;
}

// One line up to CR LF (the line ends at the CR); false on a failure or a
// line longer than the limit.
bool read_line(int fd, std::string& line, uint64_t deadline, int* code) {
    line.clear();
    for (;;) {
        char ch;
        *code = wire_recv_exact(fd, &ch, 1, deadline);
        if (*code != 0) return false;
        if (ch == '\n' && !line.empty() && line.back() == '\r') {
            line.pop_back();
            return true;
        }
        line.push_back(ch);
        if (line.size() > kLineMax) {
            *code = 0;
            return false;
        }
    }
}

int exchange(const char* method, const char* url, Call& c, const char* request_type, const char* request_body) {
    if (c.body && c.capacity > 0) std::memset(c.body, 0, static_cast<size_t>(c.capacity));
    if (c.type_out) c.type_out[0] = '\0';
    if (c.length) *c.length = 0;
    Url u;
    const char* code = nullptr;
    const char* text = nullptr;
    if (parse_url(url, u, &code, &text) != 0) return fail(c, code, text);
    if (request_type && std::strpbrk(request_type, "\r\n")) return fail(c, "400", "Bad Request");
    int fd = -1;
    if (wire_connect(u.host.c_str(), u.port, &fd, 1, false) != 0) return fail(c, "500", "Connect fail");
    const uint64_t deadline = plat::monotonic_ms() + kTimeoutMs;
    std::string request = std::string(method) + " " + u.path + " HTTP/1.0\r\n";
    if (request_type) request += std::string("Content-Type: ") + request_type + "\r\n";
    if (request_body) request += "Content-Length: " + std::to_string(std::strlen(request_body)) + "\r\n";
    request += "\r\n";
    if (request_body) request += std::string(request_body) + "\r\n\r\n";
    int r = wire_send_all(fd, request.data(), request.size());
    if (r != 0) {
        wire_close_socket(fd);
        return network_fail(c, "QXNetWrite", r);
    }
    std::string line;
    if (!read_line(fd, line, deadline, &r) || line.compare(0, 5, "HTTP/") != 0) {
        wire_close_socket(fd);
        return network_fail(c, "QXNetRead", r);
    }
    size_t at = line.find(' ');
    while (at != std::string::npos && at < line.size() && line[at] == ' ') ++at;
    if (at == std::string::npos || at + 3 > line.size()) {
        wire_close_socket(fd);
        return network_fail(c, "QXNetRead", 0);
    }
    set_status(c, line.substr(at, 3).c_str());
    long want = c.capacity > 0 ? c.capacity : 0;
    for (;;) {
        if (!read_line(fd, line, deadline, &r)) {
            wire_close_socket(fd);
            return network_fail(c, "QXNetRead", r);
        }
        if (line.empty()) break;
        // Header names ignore case (servers write "Content-type" too).
        if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0) {
            std::string v = line.substr(15);
            v.erase(0, v.find_first_not_of(' '));
            bool digits = !v.empty() && v.size() <= 10;
            for (char ch : v) digits = digits && ch >= '0' && ch <= '9';
            if (digits) {
                const long n = std::strtol(v.c_str(), nullptr, 10);
                if (n < want) want = n;
            }
        } else if (strncasecmp(line.c_str(), "Content-Type:", 13) == 0 && c.type_out) {
            std::string v = line.substr(13);
            v.erase(0, v.find_first_not_of(' '));
            std::snprintf(c.type_out, kTypeOut, "%s", v.c_str());
        }
    }
    if (want > 0) {
        r = wire_recv_exact(fd, c.body, static_cast<size_t>(want), deadline);
        if (r != 0) {
            wire_close_socket(fd);
            return network_fail(c, "QXNetRead", r);
        }
    }
    if (c.length) *c.length = static_cast<int>(want);
    wire_close_socket(fd);
    return 0;
}

}  // namespace

KZG_EXPORT int SVCHTTPGET(const char* url, char* status, char* type, int* length, char* body) {
    Call c{status, type, length, body, length ? *length : 0};
    return exchange("GET", url, c, nullptr, nullptr);
}

KZG_EXPORT int SVCHTTPPOST(const char* url, char* status, const char* request_type, const char* request_body,
                           char* type, int* length, char* body) {
    Call c{status, type, length, body, length ? *length : 0};
    return exchange("POST", url, c, request_type, request_body);
}
