// Error texts and reports: the message lookup in BBERM (64-byte records) and the
// text message files BBKELMERM / BBDRASKERM with the fallback text, the
// "ERROR %d - " message, printing, the fatal-termination report ABORT.<pid>, BYE.
// Calls the variable lookup, the terminal output layer and the shared storage.
#pragma once
#include <cstddef>
#include <cstdint>

#include "uexcep.h"
#include "uexcep2_text.h"

// "ERROR %d - <text> At Line <label> In <program>" into buf (at most 499 characters).
void uexcep2_format_error(BasicErrorNumber n, char* buf /* 500 bytes */);

int uexcep2_error_text_hooked(BasicErrorNumber n, char* buf, size_t size);

// The text with fallback, to the screen (uUNIX_put_string) or as "%s\r\n".
void uexcep2_print_error(BasicErrorNumber n, bool to_screen);
// Prints a message: new line, text, new line, flush.
void uexcep2_print_message(const char* text, bool debugger);

// The fatal report: terminal lines, ABORT.<pid>, semaphores, end of session.
[[noreturn]] void uexcep2_fatal_termination(BasicErrorNumber n);
// True once a fatal termination has run in this process (main's exit status).
bool uexcep2_fatal_happened();

// BYE: finish the batch report and end the process orderly.
[[noreturn]] void uexcep2_bye();
