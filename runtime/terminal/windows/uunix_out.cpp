// Characters and strings to the terminal (uunix_out.h) over the screen router.
#include "uunix_out.h"

#include "scr.h"
#include "untinput.h"

void uUNIX_put_char(int c) {
    c &= 0xff;
    if (c == '\n') scr_newline();
    else scr_put_char(c);
}

void uUNIX_put_string(const char* text) {
    for (const char* p = text; p && *p; ++p) uUNIX_put_char(static_cast<unsigned char>(*p));
    uNT_flush_terminal();   // shown at once, as before a key is read
}

void uUNIX_put_chars(const char* text, int n) {
    for (int i = 0; text && i < n && text[i]; ++i) uUNIX_put_char(static_cast<unsigned char>(text[i]));
}
