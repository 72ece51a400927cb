// The file statements by name: DELETE, RENAME and DIR and their forms that
// return the error number, put into the opcode table.
#pragma once

void uFILESTMT_register_handlers();
