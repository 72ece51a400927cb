// The keyed statements KADD, KDEL, KFIND, KNEXT, KPREV on a channel's index
// and their logical-file forms (KADDL .. KPREVL), as engine handlers.
#pragma once

// Puts the handlers into the opcode table.
void uKEYED_register_handlers();
