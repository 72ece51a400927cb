// kz_pkg: the "KZ" CALL package. BASIC programs take part in the application
// server's component framework through libsvclink.so, loaded by absolute path
// (KELMNTSVCLINK, else lib/ beside the installation's bin/) and bound by name:
// as components (KZNEXT, KZGET, KZRTN, KZERR ...) and as clients (KZCONNECT,
// KZEXEC, KZPOLL, KZFETCH ...). Without the library every function writes -99
// into its last argument when that is a numeric variable. Calls the CALL
// registry, the argument interface, the settings store and the conversions of
// svdata.
#pragma once
#include <string>

// Start-up: binds the library, registers "KZ", reads KELMNumericSize.
void KELMbind_init();
void KELMbind_dispatch();
// Shut-down: SVCEXIT when the library is bound.
void KELMbind_exit();

// The path the library is loaded from.
std::string KELMbind_library_path();
// Whether the 37 names were bound (the older-library flag aside).
bool KELMbind_bound();
// 0, 4, 6 or 8: the numeric size of service items.
int KELMbind_numeric_size();
int KELMbind_read_numeric_size();
