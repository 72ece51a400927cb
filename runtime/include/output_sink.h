// The one output sink for messages of the layers below the terminal (and the
// start-up and error texts of the layers above it): plain writes, "\n" sent as
// "\r\n", flush, and the clear screen of the memory report. The terminal's
// writer is installed at start-up; until then text goes to standard output.
// Also the formatting of the terminal's printf forms, shared with the terminal.
#pragma once
#include <cstdarg>

struct OutputSink {
    int (*write)(const void* bytes, int length) = nullptr;
    void (*flush)() = nullptr;
    void (*clear_screen)() = nullptr;
};
void sink_install(const OutputSink& sink);

int sink_write(const void* bytes, int length);
void sink_flush();
void sink_clear_screen();              // nothing while no terminal is installed

// The text with each "\n" sent as "\r\n".
void sink_write_crlf(const char* text);
// A formatted message (at most 1023 characters) with each "\n", the arguments'
// included, sent as "\r\n".
void sink_message_crlf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The terminal's printf forms: formatted into 512 bytes; the _crlf form sends
// each "\n" of the format (not of the arguments) as "\r\n".
int sink_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int sink_printf_crlf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The formatting of those two forms into buf (512 bytes); the length, -1 on a
// format failure.
constexpr int SINK_PRINTF_BYTES = 512;
int sink_vformat(char* buf, const char* format, va_list ap) __attribute__((format(printf, 2, 0)));
int sink_vformat_crlf(char* buf, const char* format, va_list ap) __attribute__((format(printf, 2, 0)));
