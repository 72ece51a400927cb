// The remote development studio link (module RemStuEsc): the studio's escape
// commands (ESC "%" and a letter A to J in the terminal input), their running
// at once or at the command reader, the replies and notices to the studio
// through the GUI client's argument lists, the program listing sent to the
// client and an edited source received from it. Every operation does nothing
// while the link is not active.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

constexpr int STUDIO_TEXT_MAX = 512;

// One request of the studio (letter 0: none).
struct StudioRequest {
    char letter = 0;
    int number = 0;
    std::string text;
};

// Reads the rest of an escape command after ESC "%" from the byte source (a
// byte, or -1 when none came in time): the letter and its arguments. False for
// an unknown letter or a malformed argument (a number of more than 7 digits or
// not ended by ";", a text longer than 512 bytes, whose bytes are then read and
// dropped); the command is refused.
bool RemStuEsc_parse(const std::function<int()>& next_byte, StudioRequest* out);

bool RemStuEsc_link_active();
// The GUI studio offer at the first sign-on, then notice 10 with the interrupt key.
void RemStuEsc_start();

// ESC "%" arrived in the terminal input: reads the command from the input,
// posts it and runs it (C, D, E, F, H, J at once; A, B, G at the command
// reader, whose keyboard wait is abandoned for them). A refused command is dropped.
void RemStuEsc_receive_command();
// Posts and runs a parsed request as RemStuEsc_receive_command does.
void RemStuEsc_post(const StudioRequest& request);

// The command loop's line reader while the studio is attached.
int RemStuEsc_read_command(char* buf, int size);
// 1 when a request ran since the last call (taken and cleared).
int RemStuEsc_take_request_result();
// The deferred empty reply of a B request with a ready notice.
void RemStuEsc_send_pending_ready();
// The listing-suppress flag: set to value, the previous value returned.
int RemStuEsc_exchange_suppress_flag(int value);

// Notices.
void RemStuEsc_send_listing();
void RemStuEsc_notify_state(int type, int32_t line, int32_t extra);
void RemStuEsc_notify_number(int number);                  // notice 10
void RemStuEsc_notify_program_cleared();                   // notice 6
void RemStuEsc_notify_exit();                              // notice 11, or the reply to a quit
void RemStuEsc_notify_break_change(int notice, int32_t ordinal);   // notices 1 and 2
void RemStuEsc_notify_break(const char* text);             // notice 4
void RemStuEsc_notify_line(int32_t index, int flag);       // notice 5
int RemStuEsc_notify_seven();                              // notice 7: non-zero to report the line
// The studio's ordinal of a line: its row in the listing, from 1 (-1 none).
int32_t RemStuEsc_line_ordinal(int32_t index);
// The variable list of request H as its blocks: each a 3-digit length and
// records, below 512 bytes; the last block "000".
std::string RemStuEsc_variable_blocks();

// The MEMORY command's text while the studio is attached.
const char* RemStuEsc_memory_model_text();
