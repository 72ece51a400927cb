// Serial ports of the session layer: the port of a "-port" start (the port a
// parent runtime published, taken over from it, or the device opened anew),
// the publication of an open port for a child runtime, and the read time-outs
// behind COMMSET. Over plat's serial lines.
#pragma once

// Opens the serial port named by a "-port" start: 1 with the descriptor in *fd,
// 0 without. When KELMNTSDPORTNAME names the same port (case ignored), the
// descriptor KELMNTSDPORTOSFH of process KELMNTSDPROC (both hexadecimal) is
// taken over from that process (the system lets only a process of the same
// user that may trace it do so); otherwise the device of the name is opened.
int uNT_open_serial_port(int* fd, const char* port_name);

// Publishes an open port for a child runtime (KELMNTSDPORTNAME as "COM%d",
// KELMNTSDPORTOSFH and KELMNTSDPROC) and gives it the read time-outs of
// source_fd when that is not -1 and its time-outs can be read.
void uNT_publish_shared_port(int port_number, int fd, int source_fd);

// The read time-outs of a port from a minimum count n and a time t in tenths
// of a second: n = 0 and t = 0 return at once with what is there; n > 0 and
// t = 0 wait without limit; n > 0 and t > 0 end a read after a pause of n x t
// tenths between bytes; n = 0 and t > 0 end it after t tenths in all (a pause
// longer than 25.5 seconds is kept at 25.5). False when the port's settings
// cannot be read or set.
bool uNT_set_serial_timeouts(int fd, int n, int t);
