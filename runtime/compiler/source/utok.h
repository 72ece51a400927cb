// uTOK: the tokeniser. Owns the one TokenList of the process (a private copy of
// one statement's text and its tokens, with a cursor) and offers the cursor,
// the token queries and the passes that parsers and code generators run over it.
// Calls the reserved-word table, the CALL-name lookup, the name tables and labels.
#pragma once
#include <cstdint>

#include "tokentype.h"

constexpr int TOKEN_TEXT_MAX = 512;   // characters of statement text kept
constexpr int TOKEN_MAX = 256;        // tokens of one statement, end token included
// Size a caller's buffer must have for uTOK_rest_of_line and uTOK_string_literal.
constexpr int TOKEN_TEXT_BUFFER = TOKEN_TEXT_MAX + 1;

// End states of a tokenised statement.
enum TokenEndState : int32_t {
    TOKEND_NORMAL = 0,
    TOKEND_COMMENT = 1,   // a trailing comment (BBCOMMENT) waits for the syntax tree
    TOKEND_COLON = 2,     // the statement was ended by a colon
};

struct TokenList {
    char text[TOKEN_TEXT_MAX + 1];
    int32_t text_length;
    int32_t count;
    int16_t type[TOKEN_MAX];
    int16_t length[TOKEN_MAX];
    int16_t start[TOKEN_MAX];
    int16_t value[TOKEN_MAX];
    int16_t kind[TOKEN_MAX];
    int32_t cursor;
    int32_t current_type;
    int32_t end_state;
    int32_t then_count;
    uint8_t backslash;
    // Where each CALL-name token's text began in the source, underscore included.
    int16_t call_start[TOKEN_MAX];
};

// ---- Tokenising ---------------------------------------------------------------
// Tokenise text from its start (at most 512 characters are used); returns the
// number of characters consumed when the end state is 0, else the text length.
int uTOK_tokenise(const char* text);
// Split mode: set by the command loop while a failed line is translated again.
void uTOK_set_split_mode(bool on);
bool uTOK_split_mode();

// ---- Cursor -------------------------------------------------------------------
int uTOK_next();
void uTOK_back();
int uTOK_accept(int type);
int uTOK_index();
int uTOK_current_type();
int uTOK_cursor();
void uTOK_set_cursor(int cursor);   // cursor := value, current type := type before it
int uTOK_count();
int uTOK_ends_with_semicolon();

// ---- State of the statement ---------------------------------------------------
int uTOK_end_state();
void uTOK_set_end_state(int state);
int uTOK_then_count();
void uTOK_set_then_count(int count);
int uTOK_backslash();
// Label references refused (set by the code generator): uTOK_line_reference of a
// label then raises error 13.
void uTOK_refuse_labels(bool refuse);
// Names frozen (a translation whose code is thrown away): binding looks the
// variable and label names up and enters none; the declarations change nothing.
void uTOK_set_names_frozen(bool on);
bool uTOK_names_frozen();
const TokenList& uTOK_list();

// ---- Queries by token number ------------------------------------------------------
int uTOK_type_at(int i);          // 424 at or past the count
int uTOK_value_at(int i);
int uTOK_start_at(int i);
int uTOK_length_at(int i);
int uTOK_kind_at(int i);
void uTOK_set_value_at(int i, int value);
// Copies min(max, length) characters and a NUL: buffer holds max + 1 bytes.
int uTOK_text(int i, char* buffer, int max);
int uTOK_call_name_text(int i, char* buffer, int max);
int uTOK_number(int i);
int uTOK_number_fits(int i, int limit);
int uTOK_decimals(int i);
int uTOK_same_text(int i, int j);
int uTOK_line_reference(int i);
int uTOK_parse_line_reference(const char* text);
// buffer: TOKEN_TEXT_BUFFER bytes.
int uTOK_rest_of_line(int i, char* buffer, int keyword);
// buffer: TOKEN_TEXT_BUFFER bytes.
int uTOK_string_literal(int i, char* buffer);
// Decodes <n> byte escapes of length characters of text (raw: copy unchanged);
// the result is never longer than the input; buffer holds length + 1 bytes.
int uTOK_decode_escapes(const char* text, char* buffer, int length, int raw);

// ---- Passes -------------------------------------------------------------------
void uTOK_bind_variables();
int uTOK_bind_variable(int i);
void uTOK_check_line_number();
void uTOK_end_of_statement();
int uTOK_rest_as_string();
void uTOK_mark_unparsed();
void uTOK_split_on_off();
void uTOK_demote_keywords();
