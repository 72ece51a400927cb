// The connection handlers of the session server: QXIOHandler with the telnet
// answers, the line reader and the data writers, and QXSocketHandler over a
// connected socket. Every wait also watches the handler's abort descriptor.
// Calls plat's telnet parser and sockets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace gh {

enum HandlerState { kOk = 0, kFailed = 1, kClosed = 2, kTimedOut = 3, kAborted = 5 };

constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

class QXIOHandler {
public:
    virtual ~QXIOHandler() = default;
    virtual int BytesAvailable(uint32_t* count) = 0;
    virtual int WriteString(const char* text);
    virtual int Handle() = 0;
    virtual void Close() = 0;
    virtual int WaitReadable(uint32_t ms) = 0;
    virtual int IsSerial() { return 0; }
    virtual int ReadByte(unsigned char* b) = 0;
    virtual int WriteByte(unsigned char b) = 0;
    virtual int Write(const void* data, size_t length) = 0;
    // One raw byte already received, left in place; 0 when none is waiting.
    virtual int PeekByte(unsigned char*) { return 0; }
    // Ends the connection after what was written has gone out.
    virtual void CloseGently() { Close(); }

    int ReadDataByte(unsigned char* b);
    // Reads a line of at most maximum bytes into buffer (room for maximum + 1):
    // up to the terminator, and in telnet mode also up to CR (with a following LF
    // or NUL) or LF. The bytes of a longer line past the maximum are read and
    // dropped. False when a read failed (count then holds the bytes stored).
    bool ReadLine(char* buffer, size_t maximum, unsigned char terminator, size_t* count);
    int WriteDataByte(unsigned char b);
    int SendTelnetCommand(unsigned char command, unsigned char option);
    void AnswerTelnetOption(unsigned char command, unsigned char option);
    int StartTelnetNegotiation();

    bool echo = false;
    bool echoLocked = false;
    bool telnet = false;
    HandlerState state = kOk;
    uint32_t lastError = 0;
    int abortFd = -1;   // readable: every wait ends with state Aborted
    bool serverEcho = false;
    uint32_t enabledOptions = 0;
    uint32_t supportedOptions = 0;

protected:
    int telnetState_ = 0;
    bool afterCr_ = false;   // the last line ended at CR: a following LF or NUL belongs to it
};

class QXSocketHandler : public QXIOHandler {
public:
    explicit QXSocketHandler(int socket);
    ~QXSocketHandler() override;
    int BytesAvailable(uint32_t* count) override;
    int Handle() override { return socket_; }
    void Close() override;
    int WaitReadable(uint32_t ms) override;
    int ReadByte(unsigned char* b) override;
    int WriteByte(unsigned char b) override;
    int Write(const void* data, size_t length) override;
    int PeekByte(unsigned char* b) override;
    void SetStateFromSocketError(int error);
    // Ends the connection politely: the end of the stream is sent, what the peer
    // still sends is read for a moment, then the socket is closed.
    void CloseGently() override;

private:
    int socket_;
};

// A COM port: the device COM<n> of $KELMCOMDIR when the server's environment
// sets it, else /dev/COM<n> (an administrator links it to the line), opened raw,
// not as controlling terminal. Telnet and echo start off.
class QXSerialHandler : public QXIOHandler {
public:
    explicit QXSerialHandler(int port);
    ~QXSerialHandler() override;
    int BytesAvailable(uint32_t* count) override;
    int Handle() override { return fd_; }
    void Close() override;
    int WaitReadable(uint32_t ms) override;
    int IsSerial() override { return 1; }
    int ReadByte(unsigned char* b) override;
    int WriteByte(unsigned char b) override;
    int Write(const void* data, size_t length) override;
    // "%d,%d,%c,%d,%c": baud, data bits, parity, stop bits, flow; 0 with fewer
    // than five fields or when the line refuses. Values termios has no form for
    // (a rate it does not know, 1.5 stop bits, mark or space parity) keep the
    // line's current setting.
    int ApplyPortSettings(const char* text);
    int ReopenPort();
    int Port() const { return port_; }
    static std::string DevicePath(int port);

private:
    void open_port();
    int fd_ = -1;
    int port_;
};

}  // namespace gh
