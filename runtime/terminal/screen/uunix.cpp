// The Unix-style terminal services of uunix.h. Owns no state; calls the output
// sink (which the terminal's writer serves).
#include "uunix.h"

#include "output_sink.h"

void uUNIX_put_string(const char* text) { sink_write_crlf(text); }

void uUNIX_drop_output() {}
