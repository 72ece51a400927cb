// The operations of service mode (the framework client's screen relay) that the
// terminal layers call: text, cursor notes, input requests, the key reader's
// next key, and the records of windows, menus and controls. Each answers "off"
// (nothing sent, nothing kept) until the service package installs its own at
// start-up; they are called only while uMAIN_service_mode() is on.
#pragma once
#include <cstdint>

struct ServiceHooks {
    void (*put_char)(int c);                          // text into the line buffer
    void (*note_goto)(int row, int column);           // 1-based; the text position
    void (*note_position)(int row, int column);       // 1-based; a virtual screen switch
    void (*note_clear_screen)();
    void (*note_erase_eol)();
    void (*note_width)(int setting);                  // 1 wide, else normal
    void (*flush_before_attribute)();
    void (*set_input_timeout)(int seconds, int mode);
    int (*request_input)(int max_length);             // record 2; 1 on failure
    int (*next_key)();                                // the service loop for the key reader
    void (*send_end)();                               // record 99, the request ends
    void (*send_insert_line)();
    void (*send_delete_line)();
    void (*send_print_mode)(bool on);
    void (*send_input_keys)();
    void (*enable_program_name)();
    void (*send_program_name)(const char* name);
    // A record of windows, menus and controls; 1 on failure.
    int (*send_record)(int code, int a, int b, int c, int32_t d, const char* text1, const char* text2);
    // Waits for the client's reply of the kind; its text (at most capacity - 1
    // bytes, NUL-terminated) into reply. 1 when waiting failed.
    int (*await_reply)(int kind, char* reply, int capacity);
};

const ServiceHooks& service_hooks();
// The placeholder of an absent feature: does nothing and answers 0 ("not
// present"). The engine's no-operation opcodes run it, and it is the key
// reader's "off" answer.
int KZWeb_hook_none();
// Every field set.
void service_hooks_install(const ServiceHooks& hooks);
