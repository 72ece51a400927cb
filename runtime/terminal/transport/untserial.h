// Serial ports of the terminal layer: opening the port of a "-port" start (or
// taking the one a parent runtime published), publishing an open port to a child
// runtime, and the read time-outs of a port. Calls plat's serial layer.
#pragma once

// Opens the port for the transport: 1 with *handle set (close-on-exec), 0 without.
// A name holding '/' is a device path; any other names a device under /dev (at
// most 10 characters of it).
int uNT_open_serial_port(int* handle, const char* port_name);

// Publishes an open port to the next child runtime (KELMNTSDPORTNAME,
// KELMNTSDPORTOSFH, KELMNTSDPROC) and lets that child inherit the descriptor;
// copies the read time-outs of source (when not -1) to the port.
void uNT_publish_shared_port(const char* port_name, int fd, int source);
// The descriptor of the port this process published for its next child runtime
// (KELMNTSDPORTOSFH with KELMNTSDPROC naming this process), -1 none; a child
// started by this process takes it under its own number.
int uNT_published_port();

// Read time-outs of a port: n the minimum count, t tenths of a second. n = 0 and
// t = 0: reads return at once; n > 0, t = 0: no time-out; n > 0, t > 0: n * t
// tenths between bytes; n = 0, t > 0: t tenths in all. True on success.
bool uNT_set_serial_timeouts(int fd, int n, int t);

// Puts a port inherited from the starting process into the raw form the
// transport reads (no echo, no line editing, no translation). True on success.
bool uNT_serial_raw(int fd);
