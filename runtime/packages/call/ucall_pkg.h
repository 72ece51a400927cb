// ucall_pkg: the "UCALL" CALL package, one name whose first argument selects
// a sub-function for business data entry: 0 unit-of-measure text, 1 insert
// separators into a code, 2 remove them, 3 decimal text to a scaled integer.
// Calls the registry, the argument interface and the option lookup.
#pragma once

// Start-up (slot 9 of the package table): registers "UCALL" unless BBUCALL
// begins with N or n; a failure ends the process.
void ucall_pkg_register();
void ucall_pkg_dispatch();
