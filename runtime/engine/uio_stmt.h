// The record statements of uIO: READ FILE and WRITE of number fields (2, 4, 6
// or 8 big-endian bytes), string fields and formatted items on the selected
// channels; channel 16 reads DATA items and prints instead.
#pragma once

// Puts RVAR2..RVAR8, WVAR2..WVAR8, WVARX, RSTR, WSTR and WSFN into the opcode table.
void uIO_register_record_handlers();
