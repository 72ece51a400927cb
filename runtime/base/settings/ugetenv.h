// Checks of the variable block after the BBENV file is loaded (path variables and
// the few validated options, with their warnings), the warning printer and the
// listing of the configuration variables.
#pragma once
#include <cstddef>

// Fills buf with the next variable and "\n", or an empty text at the end.
// restart starts the listing again at the block's first entry.
void uGETENV_next_bb_entry(char* buf, size_t size, int restart);

// The checks after loading; returns true when a warning was printed.
bool uGETENV_check();

// Prints warning code (-1 .. -15, GETENV_FILE_REFUSED) with its text and extra text.
void uGETENV_warning(int code, const char* text, const char* extra);
// A variable file that is not read: the file name and the reason.
constexpr int GETENV_FILE_REFUSED = -16;

// True when the word list text is valid: allowed words separated by sep, each
// at most once, an ending separator allowed, empty valid. sep 0: exactly one word.
bool uGETENV_word_list_ok(const char* text, const char* const* words, char sep);
