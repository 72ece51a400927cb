// The B32 value and option names: the words $GET_VALUE, $SET_VALUE, $TURN_ON
// and $TURN_OFF take and the numbers compiled behind their operation codes.
// Read by the B32 parser and by the lister.
#pragma once

// The number of a name (case ignored), 0 when unknown. $GET_VALUE reads the get
// names; $SET_VALUE also the set names.
int uB32names_value(const char* word, bool set);
int uB32names_option(const char* word);
// The name of a number, nullptr when none.
const char* uB32names_value_name(int number);
const char* uB32names_option_name(int number);
