// Key-sequence table: the kbf/kbt pairs of the terminal definition, the lead
// bytes of the multi-byte sequences (consulted by the interrupt-key scan), the
// decoding of terminal byte sequences into key codes and the key reader that
// gives the help key, the event keys and the ten user keys their meaning.
#pragma once

void uKBD_add_sequence(const unsigned char* input, int input_len, const unsigned char* output,
                       int output_len);
void uKBD_build_lead_bytes();
void uKBD_clear_table();
int uKBD_is_lead_byte(int byte);              // 1 when byte starts a sequence of 2+ bytes
int uKBD_lead_byte_count();
int uKBD_table_count();
bool uKBD_partial();
void uKBD_reset_match();
int uKBD_decode_key();                        // next decoded byte (from uNT_read_key)
// The same over the byte reader of the older code paths (uUNIX_read_byte):
// 1 with a byte in *out, 0 when nothing came.
int uKBD_decode_key_status(int* out);
int uKBD_read_key();                          // the key code (0 to 255)
int uKBD_read_key_status(int* key);           // 1 with a key, 0 without
void uKBD_set_raw(int flag);
const unsigned char* uKBD_find_input(int code, int* length);

// Switches the key reader consults; their owners set them.
// Help or a menu is showing: the help key, the event keys and the user keys
// come through as plain keys.
void uKBD_set_special_keys_off(int off);
// What the help key runs (help is above this layer); none: the key is used up.
void uKBD_set_help_handler(void (*handler)());
// The foreign dialect's input statements: codes above 200 come through unhandled.
void uKBD_set_raw_function_keys(int on);
int uKBD_raw_function_keys();
// Set by the command loop while its lines come from a command file.
void uKBD_set_command_file_input(int on);
int uKBD_command_file_input();
// Keystroke journal: 0 off, 1 recording, 2 playing back (the recorded keys).
void uKBD_set_journal(int mode);
int uKBD_journal_mode();
const unsigned char* uKBD_journal(int* length);
void uKBD_set_playback(const unsigned char* keys, int length);
