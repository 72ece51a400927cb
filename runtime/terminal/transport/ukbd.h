// Key-sequence table: the kbf/kbt pairs of the terminal definition, the lead
// bytes of the multi-byte sequences (consulted by the interrupt-key scan), and
// the decoding of terminal byte sequences into key codes.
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
int uKBD_read_key();                          // the key code (0 to 255)
void uKBD_set_raw(int flag);
const unsigned char* uKBD_find_input(int code, int* length);
