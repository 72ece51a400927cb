// The connection handlers (see ghhandler.h): the telnet answers of the login
// dialogue over plat's telnet parser, one byte read from the socket at a time
// (what the runtime is handed later must still be in the socket), and waits in
// poll with the abort descriptor.
#include "ghhandler.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platmisc.h"
#include "platretry.h"
#include "platserial.h"
#include "platsock.h"
#include "plattelnet.h"

namespace gh {

namespace {

constexpr unsigned char kEcho = 1;
constexpr unsigned char kSuppressGoAhead = 3;
constexpr unsigned char kTerminalType = 24;
constexpr unsigned char kLinemode = 34;
// How long a line ended by CR waits for the LF or NUL that belongs to it.
constexpr uint32_t kCrPairMs = 20;
// How long a gentle close reads what the peer still sends.
constexpr int kDrainMs = 200;

// Waits for the socket (events) or the abort descriptor; 1 ready, 0 timed out,
// -1 aborted, -2 failed.
int wait_fd(int fd, short events, int abort_fd, int timeout_ms) {
    pollfd p[2] = {{fd, events, 0}, {abort_fd, POLLIN, 0}};
    const int n = plat::retry_eintr([&] { return ::poll(p, abort_fd >= 0 ? 2 : 1, timeout_ms); });
    if (n < 0) return -2;
    if (n == 0) return 0;
    if (abort_fd >= 0 && p[1].revents) return -1;
    return 1;
}

}  // namespace

int QXIOHandler::WriteString(const char* text) {
    const size_t n = std::strlen(text);
    if (telnet && std::memchr(text, 255, n)) {
        for (size_t i = 0; i < n; ++i)
            if (!WriteDataByte(static_cast<unsigned char>(text[i]))) return 0;
        return 1;
    }
    return Write(text, n);
}

int QXIOHandler::ReadDataByte(unsigned char* out) {
    for (;;) {
        unsigned char b = 0;
        if (!ReadByte(&b)) return 0;
        if (!telnet) {
            if (echo) WriteByte(b);
            *out = b;
            return 1;
        }
        plat::TelnetEvent ev;
        switch (plat::telnet_feed(&telnetState_, b, &ev)) {
        case plat::TelnetInput::data:
            // A data byte 255 goes back doubled, as any data byte in telnet mode.
            if (echo) WriteDataByte(ev.byte);
            *out = ev.byte;
            return 1;
        case plat::TelnetInput::option: AnswerTelnetOption(ev.command, ev.option); break;
        case plat::TelnetInput::command:
        case plat::TelnetInput::nothing: break;
        }
    }
}

bool QXIOHandler::ReadLine(char* buffer, size_t maximum, unsigned char terminator, size_t* count) {
    *count = 0;
    buffer[0] = 0;
    if (maximum == 0) return true;
    for (;;) {
        unsigned char b = 0;
        if (!ReadDataByte(&b)) {
            buffer[*count] = 0;
            return false;
        }
        if (afterCr_) {
            afterCr_ = false;
            if (b == '\n' || b == 0) continue;
        }
        const bool end = b == terminator || (telnet && (b == '\r' || b == '\n'));
        if (end) {
            afterCr_ = telnet && b == '\r';
            // The LF or NUL of a CR that has come with it is taken now, so that
            // nothing of this line is left for whoever reads the connection next.
            unsigned char next = 0;
            if (afterCr_ && WaitReadable(kCrPairMs) && PeekByte(&next) == 1 && (next == '\n' || next == 0) &&
                ReadByte(&next)) {
                afterCr_ = false;
                telnetState_ = 0;
            }
            break;
        }
        if (*count < maximum) buffer[(*count)++] = static_cast<char>(b);
    }
    buffer[*count] = 0;
    return true;
}

int QXIOHandler::WriteDataByte(unsigned char b) {
    if (telnet && b == 255) return WriteByte(b) && WriteByte(b);
    return WriteByte(b);
}

int QXIOHandler::SendTelnetCommand(unsigned char command, unsigned char option) {
    const unsigned char c[3] = {plat::kTelnetIac, command, option};
    return Write(c, 3);
}

void QXIOHandler::AnswerTelnetOption(unsigned char command, unsigned char option) {
    using namespace plat;
    switch (command) {
    case kTelnetWill:
        SendTelnetCommand(option == kSuppressGoAhead ? kTelnetDo : kTelnetDont, option);
        break;
    case kTelnetDo:
        if (option == kEcho) {
            if (!echo && !echoLocked) {
                echo = true;
                SendTelnetCommand(kTelnetWill, option);
            }
        } else if (option == kSuppressGoAhead) {
            if ((supportedOptions & 1) && !(enabledOptions & 1)) SendTelnetCommand(kTelnetWill, option);
        } else {
            SendTelnetCommand(kTelnetWont, option);
        }
        break;
    case kTelnetDont:
        if (option == kEcho) {
            if (echo && !echoLocked) {
                echo = false;
                SendTelnetCommand(kTelnetWont, option);
            }
        } else if (option == kSuppressGoAhead) {
            if ((supportedOptions & 1) && (enabledOptions & 1)) SendTelnetCommand(kTelnetWont, option);
        } else {
            SendTelnetCommand(kTelnetWont, option);
        }
        break;
    default: break;   // WONT, and anything else: no answer
    }
}

int QXIOHandler::StartTelnetNegotiation() {
    using namespace plat;
    SendTelnetCommand(kTelnetDont, kLinemode);
    SendTelnetCommand(kTelnetDo, kSuppressGoAhead);
    SendTelnetCommand(kTelnetDont, kTerminalType);
    SendTelnetCommand(kTelnetDont, kEcho);
    SendTelnetCommand(kTelnetWill, kEcho);
    enabledOptions |= 7;
    supportedOptions |= 7;
    return 1;
}

QXSocketHandler::QXSocketHandler(int socket) : socket_(socket) {
    echo = true;
    telnet = true;
}

QXSocketHandler::~QXSocketHandler() {
    if (socket_ >= 0) plat::tcp_close(socket_);
}

int QXSocketHandler::BytesAvailable(uint32_t* count) {
    int n = 0;
    if (::ioctl(socket_, FIONREAD, &n) != 0) {
        SetStateFromSocketError(errno);
        return 0;
    }
    *count = static_cast<uint32_t>(n);
    return 1;
}

void QXSocketHandler::Close() {
    if (socket_ >= 0) plat::tcp_close(socket_);
    socket_ = -1;
    state = kClosed;
}

int QXSocketHandler::WaitReadable(uint32_t ms) {
    const int r = wait_fd(socket_, POLLIN, abortFd, ms == kWaitForever ? -1 : static_cast<int>(ms > 0x7fffffff ? 0x7fffffff : ms));
    if (r == -1) {
        state = kAborted;
        return 0;
    }
    return r != 0 ? 1 : 0;
}

int QXSocketHandler::ReadByte(unsigned char* b) {
    if (socket_ < 0) {
        state = kClosed;
        return 0;
    }
    const int w = wait_fd(socket_, POLLIN, abortFd, -1);
    if (w == -1) {
        state = kAborted;
        return 0;
    }
    const long n = plat::tcp_recv(socket_, b, 1);
    if (n == 1) return 1;
    if (n == 0) state = kClosed;
    else SetStateFromSocketError(errno);
    return 0;
}

int QXSocketHandler::WriteByte(unsigned char b) { return Write(&b, 1); }

int QXSocketHandler::Write(const void* data, size_t length) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (length > 0) {
        if (socket_ < 0) {
            state = kClosed;
            return 0;
        }
        const long n = plat::tcp_send(socket_, p, length);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int w = wait_fd(socket_, POLLOUT, abortFd, -1);
            if (w == -1) {
                state = kAborted;
                return 0;
            }
            continue;
        }
        if (n == 0) {
            state = kClosed;
            return 0;
        }
        if (n < 0) {
            SetStateFromSocketError(errno);
            return 0;
        }
        p += n;
        length -= static_cast<size_t>(n);
    }
    return 1;
}

int QXSocketHandler::PeekByte(unsigned char* b) { return socket_ >= 0 && plat::tcp_peek_byte(socket_, b) == 1 ? 1 : 0; }

void QXSocketHandler::CloseGently() {
    if (socket_ < 0) return;
    plat::tcp_shutdown_send(socket_);
    const uint64_t end = plat::monotonic_ms() + kDrainMs;
    for (;;) {
        const uint64_t now = plat::monotonic_ms();
        if (now >= end || !WaitReadable(static_cast<uint32_t>(end - now))) break;
        unsigned char buf[256];
        if (plat::tcp_recv(socket_, buf, sizeof buf) <= 0) break;
    }
    Close();
}

void QXSocketHandler::SetStateFromSocketError(int error) {
    lastError = static_cast<uint32_t>(error);
    switch (error) {
    case ENETDOWN:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case ENOTCONN:
    case ESHUTDOWN:
    case EPIPE: state = kClosed; break;
    case ETIMEDOUT: state = kTimedOut; break;
    default: state = kFailed; break;
    }
}

std::string QXSerialHandler::DevicePath(int port) {
    const char* dir = std::getenv("KELMCOMDIR");
    return std::string(dir && *dir ? dir : "/dev") + "/COM" + std::to_string(port);
}

QXSerialHandler::QXSerialHandler(int port) : port_(port) { open_port(); }

QXSerialHandler::~QXSerialHandler() {
    if (fd_ >= 0) plat::serial_close(fd_);
}

void QXSerialHandler::open_port() {
    fd_ = plat::serial_open(DevicePath(port_).c_str());
    if (fd_ < 0) {
        lastError = static_cast<uint32_t>(errno);
        return;
    }
    plat::serial_raise_rts(fd_);   // DTR and RTS where the line has them (a pty has none)
}

int QXSerialHandler::BytesAvailable(uint32_t* count) {
    const int n = plat::serial_input_count(fd_);
    if (n < 0) return 0;
    *count = static_cast<uint32_t>(n);
    return 1;
}

void QXSerialHandler::Close() {
    if (fd_ >= 0) plat::serial_close(fd_);
    fd_ = -1;
}

int QXSerialHandler::WaitReadable(uint32_t ms) {
    const int r = wait_fd(fd_, POLLIN, abortFd, ms == kWaitForever ? -1 : static_cast<int>(ms > 0x7fffffff ? 0x7fffffff : ms));
    if (r == -1) state = kAborted;
    else if (r == 0) state = kTimedOut;
    else if (r < 0) state = kFailed;
    return r > 0 ? 1 : 0;
}

int QXSerialHandler::ReadByte(unsigned char* b) {
    for (;;) {
        const int w = wait_fd(fd_, POLLIN, abortFd, -1);
        if (w == -1) {
            state = kAborted;
            return 0;
        }
        const ssize_t n = plat::retry_eintr([&] { return ::read(fd_, b, 1); });
        if (n == 1) return 1;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        lastError = static_cast<uint32_t>(errno);
        state = n == 0 ? kClosed : kFailed;
        return 0;
    }
}

int QXSerialHandler::WriteByte(unsigned char b) { return Write(&b, 1); }

int QXSerialHandler::Write(const void* data, size_t length) {
    if (fd_ < 0) return 0;
    if (plat::serial_write_all(fd_, data, length) != 0) {
        lastError = static_cast<uint32_t>(errno);
        state = kFailed;
        return 0;
    }
    return 1;
}

int QXSerialHandler::ApplyPortSettings(const char* text) {
    int baud = 0, bits = 0, stop = 0;
    char parity = 0, flow = 0;
    if (std::sscanf(text, "%d,%d,%c,%d,%c", &baud, &bits, &parity, &stop, &flow) != 5) return 0;
    plat::SerialParams p;
    if (plat::serial_get(fd_, p) != 0) return 0;
    const plat::SerialParams before = p;
    p.baud = baud;
    p.data_bits = bits;
    switch (parity) {
    case 'E': case 'e': p.parity = 1; break;
    case 'O': case 'o': p.parity = 2; break;
    case 'N': case 'n': p.parity = 0; break;
    default: break;   // mark, space and other letters: as the line has it
    }
    if (stop == 1 || stop == 2) p.stop_bits = stop;
    p.rts_cts = flow == 'R' || flow == 'r';
    p.xon_xoff = flow == 'X' || flow == 'x';
    if (plat::serial_set(fd_, p) == 0) return 1;
    // A rate or size the line cannot take: the line's own, the rest applied.
    p.baud = before.baud;
    if (bits != 7 && bits != 8) p.data_bits = before.data_bits;
    return plat::serial_set(fd_, p) == 0 ? 1 : 0;
}

int QXSerialHandler::ReopenPort() {
    if (port_ == 0) return 0;
    Close();
    open_port();
    return fd_ >= 0 ? 1 : 0;
}

}  // namespace gh
