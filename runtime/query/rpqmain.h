// rpqmain: the CALL package "SQL" (SQL0, RPQ, RPQEND, RPQBF, RPQIC, RPQCHK): its
// registration at start-up, the dispatcher, the generation driver with its
// error path, the finish, the end call and RPQBF. Calls the CALL argument
// interface, rpqfunc and the phases (rpqccmd, rpqpars, rpqchck).
#pragma once
#include <cstddef>
#include <string>

// Registers the package; a failure ends the process (exit code 1).
void RPQmain_register_package();
void RPQmain_dispatch();

namespace rpq {
// The generation driver of RPQ (check false) and RPQCHK (check true).
void RPQmain_generate(bool check);
// The front end on the tables' block: date window, dictionary and message file,
// version, the normalised query text, the clause splitter and the analysis.
// Errors leave as RpqRaise.
void front_end(const std::string& query);
// The block of the settings from bytes (zeroed first, the defaults when byte 0 is zero).
void set_block(const void* bytes, size_t n);
// Closes and frees what a generation opened (the tables a keyed-output
// generation keeps for RPQBF stay).
void RPQmain_finish();
}  // namespace rpq
