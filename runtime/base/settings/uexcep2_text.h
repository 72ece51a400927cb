// uexcep2's message texts, used by every layer: the lookup in BBERM (64-byte
// records) and in the text message files BBKELMERM / BBDRASKERM, the fallback
// text, and the detail of a failed deferred write. Kept with the settings, below
// the layers that show the texts; the reports and BYE are in uexcep2.h.
#pragma once
#include <cstddef>

#include "kelm_control.h"

// The text of an error: BBERM for numbers up to 9000 when available, otherwise
// the text files (with the fallback text).
void uexcep2_lookup_message(BasicErrorNumber n, char* buf, size_t size);

// Text from the text message file; true when none was found. With fallback the
// fallback text is given then, and the file is closed after the lookup.
bool uexcep2_error_text(BasicErrorNumber n, char* buf, size_t size, bool fallback);
int uexcep2_error_text_length(BasicErrorNumber n, char* buf, size_t size);

// Forget the open message files; the next lookup opens them again.
void uexcep2_close_message_file();

// Detail text of a failed deferred channel write (error 9139), used once.
void uexcep2_set_write_detail(const char* text);

// The fallback text used when no message file gives a text.
void uexcep2_fallback_text(BasicErrorNumber n, char* buf, size_t size);
