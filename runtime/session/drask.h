// The immediate-mode command loop: banner, prompt, reading lines from the command
// files or the keyboard, the special lines ("^", "!", "?", ".", "@"), and the
// restart point to which every return to command level comes.
#pragma once
#include <cstdint>
#include <string>

constexpr int DRASK_COMMAND_FILES = 10;

// Runs the loop; it ends only through uMAIN_exit.
void DRASK_MainLoop(int argc, char** argv);
// Reads the next line from the command-file stack or the keyboard into buf (at
// most 256 characters and a NUL). 0, or the terminal layer's error code.
int main_read_command(char* buf, int allow_debugger);

// The product line: "Kelm " and "Rev 5.30.00 ".
std::string DRASK_product_line();
// The prompt text as the rules choose it ("_" at either end shown as a blank).
std::string DRASK_prompt_text();
// Writes the prompt (the debugger shows it too).
void DRASK_show_prompt();
// The loop's own terminal output: each "\n" as "\r\n", the output column kept.
void DRASK_write(const std::string& text);

// Command files ("@" lines): push one (false when 10 are open or it cannot be
// opened); whether commands come from a command file; close all.
bool DRASK_push_command_file(const char* name);
bool DRASK_command_file_input();
int DRASK_command_file_depth();
void DRASK_close_command_files();
// Non-zero while no program is running.
int DRASK_immediate_mode();
