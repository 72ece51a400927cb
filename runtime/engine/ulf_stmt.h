// The logical-file statements LOPEN, LOPE, LOPRE, LOPEN1, LOP1E and the record
// statements of logical files GETREC, DELREC, LREAD, LWRITE, as engine handlers.
#pragma once

// Puts the handlers into the opcode table.
void uLF_register_handlers();
