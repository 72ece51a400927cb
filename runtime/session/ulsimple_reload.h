// The program store's reload through source text (part of the line store,
// kept here because it needs the lister and the source loader): the program
// listed to a private temporary file, cleared and entered again, so that every
// line is compiled anew. RENUM, UNDEF, LSTRIP and EDIT build on its steps.
#pragma once
#include <string>

// The whole program as the lister writes it to a file (LIST), one line per
// source line; false when a line could not be written.
bool uLSIMPLE_listing(std::string& text);
// The same, and false (nothing in text) when a listed line is longer than the
// source reader takes, so that a reload would cut it.
bool uLSIMPLE_program_text(std::string& text);

// A new private file (exclusive, 0600) in BBTMP, else the current directory,
// whose name begins with prefix; its path, "" when it cannot be made (errno set).
// The text, when given, is written and flushed; a short write removes the file.
std::string uLSIMPLE_private_file(const char* prefix, const std::string* text);

// Empties the program and loads the file as source text (its name given with
// a leading "!", so that it is taken literally).
void uLSIMPLE_load_text_file(const std::string& path);

// Lists, clears and loads again; false (the program untouched) when the text
// could not be listed whole or written.
bool uLSIMPLE_reload_through_text();
