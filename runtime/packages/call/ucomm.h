// uCOMM: the serial calls of the built-in package: COMMREAD and COMMWRITE,
// raw bytes read from or written to a channel that is a terminal line, and
// COMMGET and COMMSET, the line's parameters and read timing.
// Calls the argument interface, the channel table and posixlayer's serial helpers.
#pragma once

// COMMREAD channel, string variable, count variable ("eesn").
void uCOMM_read();
// COMMWRITE channel, string, count variable ("eexn").
void uCOMM_write();
// COMMGET channel, baud, parity, data bits, stop bits, flow and 1 or 3 more
// variables (-1); a failure of the line is BASIC error 63.
void uCOMM_get();
// COMMSET channel, baud, parity, data bits, stop bits, flow, extra [, minimum
// count, time]: -1 keeps a setting; the read timing from the count and the
// time in tenths (0-255 each; with 7 arguments 1 and 0; with 9 nothing when
// either is -1).
void uCOMM_set();
