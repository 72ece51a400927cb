// uB32run: the B32 support module. Owns the module flag (the B32 dialect on),
// the B32 values and options, the DO-loop flag and the screen save buffer, and
// runs the operations of engine opcode 448.
#pragma once
#include <cstdint>
#include <string>

// Non-zero in the B32 dialect. Until start-up has run the module, the word B32
// in BBEXTENSION decides.
int uB32run_mode();
// Start-up, after the other packages: the banner and its pause, or the flag cleared.
void uB32run_init();
// Puts the module's entries into the hooks the layers below read.
void uB32run_install_hooks();
// Engine handler of opcode 448.
int uOP_B32_GROUP();

// The precision restored by $TURN_OFF DOUBLE ('6' or '8').
void uB32run_set_precision_digit(const char* digit);
// 1 once $SET_VALUE ACCOUNT has set BBUSER: the user field of STMA 9 then takes it.
int uB32run_user_switch();
// Unpend keys 1 and 2: saved at STOP and before an error report, put back (when
// not 0) at the next RUN or CON.
void uB32run_save_input_keys();
void uB32run_restore_input_keys();
// 1 when the file exists: BBCASE, every ":" as "\\", the 8.3 cut when that
// option is on, then the name itself or along BBSEARCH.
int uB32run_file_exists(const std::string& name);
