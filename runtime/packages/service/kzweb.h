// KZWeb: service mode. The runtime serves "ProcessScreen" and "Terminate" as a
// component of the application server through svckit's ezo calls: it takes
// each request (program text, input text, kind), runs the first request's
// program, and answers with rows of screen records (text, input requests,
// windows, menus, messages, end). Owns the relay state; offers the service
// hooks of the terminal layers; calls svckit (bound at start), the screen
// manager, the input settings and the job table.
#pragma once
#include <cstdint>
#include <string>

#include "kzweb_relay.h"

// Start: binds svckit, attaches as the component "Quive" ("QuiveLaunch debug
// <file>" attaches through the debug file instead). argv[0] is the word
// QuiveLaunch; answers how many of the words after it were its own (0 or 2).
// Failures print their text and end the process with code 1.
int Controller_init(int argc, char** argv);

// Waits for and takes the next request (first = 1 at start-up, 0 from the key
// reader, which gets the remaining input characters first). Returns the first
// input character (0 when none). Ends the process on "Terminate" (0) and on a
// failed wait (1).
int KZWeb_service_loop(int first);
int KZWeb_next_input_char();
// The first request's program: the RUN command text (RUN "<name>") and the
// parts the command loop starts by a load-and-run call. refusal is not empty
// when the name was refused (record 98 tells the client why).
std::string KZWeb_run_command_text();
const KzProgramRequest& KZWeb_program_request();
// Waits for the client's reply of the kind: 0, or 1 when waiting failed. The
// reply is the request's input text, which KZWeb_take_reply hands over and empties.
int KZWeb_await_reply(int kind);
std::string KZWeb_take_reply();

// The record senders (nothing unless service mode is on and a request is open).
void KZWeb_put_char(int c);
void KZWeb_note_goto(int row, int column);
void KZWeb_note_position(int row, int column);
void KZWeb_note_clear_screen();
void KZWeb_note_erase_eol();
void KZWeb_note_width(int setting);
void KZWeb_flush_before_attribute();
void KZWeb_flush_pending();
void KZWeb_set_input_timeout(int value, int mode);
int KZWeb_request_input(int max_length);
void KZWeb_send_message_line(const char* text);
void KZWeb_send_end();
void KZWeb_send_insert_line();
void KZWeb_send_delete_line();
void KZWeb_send_print_mode_on();
void KZWeb_send_print_mode_off();
void KZWeb_send_input_keys();
void KZWeb_enable_program_name();
void KZWeb_send_program_name(const char* name);
int KZWeb_send(int code, int a, int b, int c, int32_t d, const std::string& text1 = {},
               const std::string& text2 = {});

// The relay afresh over these calls instead of svckit's (the unit tests' seam).
void KZWeb_use_calls(const EzoCalls& calls);

// Puts the senders behind the service hooks and the message line of the
// package hooks.
void KZWeb_install_hooks();
bool KZWeb_active();
