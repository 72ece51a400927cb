// The WINDOWS CALL package: its 78 function names, the dispatcher (function
// number range, the gate while windows are inactive, the handlers, the
// result-to-status mapping into each function's status argument) and its
// registration. Calls the argument interface and the windows operations.
#pragma once

constexpr int WIN_FUNCTION_COUNT = 78;

// Registers "WINDOWS"; a failure ends the process (exit code 1).
void win_call_register();
void win_call();
// The status argument's position of function n (0: none, -1: n out of range;
// WRESIZE's with `arguments` given).
int win_call_status_position(int n, int arguments);
