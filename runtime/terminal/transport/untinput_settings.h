// The terminal input settings of the input layer (TermInputSettings) as the
// system statements see them: integers by selector, among them the interrupt
// key (6), the second interrupt key (7) and the input length (10, a magnitude
// with a sign flag: the field length and auto-end), read by STMA 3, set by STMA
// 4 and reset to their start values by @(-19); they are the settings the line
// editor and INPUT use (uinpnew.h). Selectors 8, 9 and 11 (wrap column, tab
// width, program level) belong to PRINT and the engine.
#pragma once

// Selectors kept here.
constexpr int INPSET_INTERRUPT_KEY = 6;
constexpr int INPSET_BREAK_KEY = 7;
constexpr int INPSET_INPUT_LENGTH = 10;

// True for a selector whose value this table keeps (1, 3-7, 10, 12, 13, 18, 19).
bool uNT_input_setting_known(int selector);
// The value as STMA 3 reads it (setting 10 negated while its sign flag is set;
// the interrupt key from the terminal definition until one is set); 0 for a
// selector not kept here.
int uNT_input_setting(int selector);
// STMA 4: the value stored (setting 10 as its magnitude and the sign flag);
// nothing for a selector not kept here.
void uNT_set_input_setting(int selector, int value);
// @(-19): every setting back to its start value.
void uNT_reset_input_settings();

// The 32-byte key table of the line-input editor (LineEditorKeyTable), copied
// out by STME 17 and replaced by STME 18 (at most 32 bytes; the rest is kept).
constexpr int LINE_EDITOR_KEYS = 32;
void uNT_line_editor_keys(unsigned char out[LINE_EDITOR_KEYS]);
void uNT_set_line_editor_keys(const unsigned char* keys, int n);
