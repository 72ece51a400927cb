// The operations of the CALL, dialect and service packages that the layers below
// them call, each answering "off" until the packages switch it on at start-up:
// no message is sent outside service mode, the standard error text is used, the
// B32 dialect is off and its precision digit is not kept (nor its input keys; its UX flag and user
// switch read as off), the user key hook does nothing, the DMQ fill mode reads as off.
#pragma once
#include <cstddef>

struct PackageHooks {
    void (*send_message_line)(const char* text);                  // KZWeb_send_message_line
    int (*error_text)(int number, char* buf, size_t size);        // usersubs_error_text_hook: -1 standard text
    void (*set_precision_digit)(const char* digit);               // uB32run_set_precision_digit
    void (*key_hook)();                                           // usersubs_key_hook (the ten user keys)
    int (*blank_fill)();                                          // DMQ_blank_fill: 1 on, 0 off
    void (*set_blank_fill)(int mode);                             // DMQ_set_blank_fill
    int (*b32_mode)();                                            // uB32run_mode: non-zero in the B32 dialect
    int (*b32_ux)();                                              // the B32 UX flag (BBUXB32 at start-up)
    int (*b32_user_switch)();                                     // uB32run_user_switch: ACCOUNT was set
    void (*b32_save_input_keys)();                                // uB32run_save_input_keys
    void (*b32_restore_input_keys)();                             // uB32run_restore_input_keys
};

const PackageHooks& package_hooks();
// Every field set.
void package_hooks_install(const PackageHooks& hooks);
