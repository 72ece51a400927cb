// BLOCK READ and BLOCK WRITE: strings and numeric arrays to and from the
// COMMON block or 512-byte blocks of a channel's file, as engine handlers.
#pragma once

// Puts the handlers into the opcode table.
void uBLK_register_handlers();
