// uRSVDWD: the reserved-word table. Owns the four constant keyword sub-tables and
// the working table built from them (sorted by spelling, searched by bisection);
// offers the keyword lookup to the tokeniser, parsers, RENUM and the lister.
#pragma once

// Build the working table from the sub-tables the dialect settings select.
void uRSVDWD_build();
// Forget the working table, so that the next lookup builds it again (tests and
// dialect switches made before the command loop starts).
void uRSVDWD_reset();
// Code of the keyword spelled by the first length characters of text (at most 19
// used, letter case ignored); -1 when there is none.
int uRSVDWD_lookup(const char* text, int length);
// 1 when the word is a spelling of the B32 table, or is $SORT and the first
// full_length characters of text hold a comma.
int uRSVDWD_is_b32_word(const char* text, int length, int full_length);
// Number of entries in the working table (building it when needed).
int uRSVDWD_count();
