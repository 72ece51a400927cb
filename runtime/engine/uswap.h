// Program levels: END of the current level. At level 0 the run ends and the
// command loop takes over; levels above 0 (SWAP) come with the program-level stack.
#pragma once

[[noreturn]] void uSWAP_end_program();
// The current program level (0 for the program started at the command level).
int uSWAP_level();
// Extended-opcode handler of END.
int uSWAP_h_end();
