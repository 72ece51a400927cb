// Operating-system commands, event keys and the OSCALLS rules: a command line
// run with the screen put aside and the output through pipes (or captured), a
// program run with an argument vector and the terminal handed to it, the
// fifteen event slots with their routines and command texts, and the rule file
// that every command is checked against first.
#pragma once
#include <string>
#include <vector>

// Runs the command line; its exit code (status / 256, low 8 bits), 9873 when
// the OSCALLS rules refuse it, -1 when it could not be started (or is too long).
int uDOLLAR_run_os_command(const char* command);
// Runs the command line with its output captured into *out (at most
// capacity - 1 bytes): the child's raw status (exit code x 256), 9873 when
// refused, -1 when it could not be started.
int uDOLLAR_run_capture(const char* command, std::string* out, int capacity);
// The program args[0] (looked up along PATH when it holds no "/") with the
// further words as its arguments, no command interpreter between, the terminal
// handed to it; its exit status (9873 when the rules refuse it), -1 when it
// could not be started.
int uDOLLAR_run_program(const std::vector<std::string>& args);

// Event keys (codes 201 to 215, slots 1 to 15).
constexpr int DOLLAR_EVENT_SLOTS = 15;
constexpr int DOLLAR_EVENT_TEXT_MAX = 79;
constexpr int DOLLAR_EVENT_TABLE_SIZE = 255;
// Sets slot's command text (texts longer than 79 characters are cut to 79, as
// the statement reads at most that many) and clears its routine; other slot
// numbers are ignored. A text that does not fit the table is not stored.
void uDOLLAR_set_event_text(int slot, const std::string& text);
// The slot's command text ("" when none).
std::string uDOLLAR_event_text(int slot);
// Sets the slot's routine (0 none, a line number, or -label id); the previous
// setting, -1 for a slot outside 1 to 15. label_name keeps a label's name so that
// it can be found again after the program changes.
int uDOLLAR_set_event_routine(int slot, int reference, const char* label_name = nullptr);
int uDOLLAR_event_routine(int slot);
void uDOLLAR_clear_events();

// What the layers above lend the event keys: the branch to a routine and the
// start of an event program. Until installed, a key with a routine or a "!"
// text comes through as typed.
struct DollarEventHooks {
    // The routine's line found again from the label name (the reference when the
    // name is no longer defined).
    int (*resolve_label)(int reference, const char* label_name);
    // Branches to the routine; does not return when it starts it.
    void (*run_routine)(int reference, int from_editor);
    // True while the program waits in an INPUT item or the command level's input.
    bool (*in_input)();
    // Starts the event program with its argument text; returns only when it
    // could not be found (the key is then used up).
    void (*run_program)(const std::string& name, const std::string& args);
    // Before every command: pending channel output written out, and with
    // BBSHUTDOWN=Y every open file parked so that the command can use it.
    void (*before_command)();
    // The screen put aside for an event key's command (the terminal cleared,
    // the image kept; a graphical client told) and painted again afterwards.
    void (*save_screen)();
    void (*restore_screen)();
};
void uDOLLAR_install_event_hooks(const DollarEventHooks& hooks);

// An event key from the key reader (from_editor: the line editor's own
// dispatch): 1 when it was used up by a command or a program, 0 otherwise.
int uDOLLAR_function_key(int code, int from_editor);
// The command loop reports that the event program has returned.
void uDOLLAR_end_event_program();
bool uDOLLAR_event_program_running();
// 1: a running timer stops counting down (around an event key's command); 0: it
// counts on from where it stopped.
void uDOLLAR_hold_alarm(int hold);

// The OSCALLS restriction file (BBOSCALLS). Load results:
enum OscallsResult : int {
    OSCALLS_LOADED = 0,
    OSCALLS_NO_MEMORY = 3,
    OSCALLS_NOT_READABLE = 4,
    OSCALLS_INVALID = 5,
    OSCALLS_ALREADY_LOADED = 6,
    OSCALLS_NOT_LOADED = 7,
};
// Check results.
constexpr int OSCALLS_ALLOWED = 1;
constexpr int OSCALLS_REFUSED = 2;
// A load that fails drops the rules read so far and refuses every command until
// a valid file is loaded. oscalls_free forgets the rules and the refusal.
int oscalls_load(const char* path);
void oscalls_free();
// One command word against the rules (no rules: allowed).
int oscalls_check(const char* word);
// A whole command line as the command interpreter would run it: forwarding
// digits stripped, split into its commands at ";", "&", "|", "&&", "||" and new
// lines (outside quotes), each command's first word checked; while rules are in
// force a command substitution, an unclosed quote or a command word holding
// quoting, expansion or redirection characters is refused.
int oscalls_check_line(const char* line);
// The text of a result code ("" for others).
const char* oscalls_result_text(int code);
