// uCOMM: the serial calls of the built-in package, COMMREAD and COMMWRITE:
// raw bytes read from or written to a channel that is a terminal line.
// Calls the argument interface, the channel table and posixlayer's serial helpers.
#pragma once

// COMMREAD channel, string variable, count variable ("eesn").
void uCOMM_read();
// COMMWRITE channel, string, count variable ("eexn").
void uCOMM_write();
