// fp_pkg: the "FLOAT" CALL package. A float is the 8 bytes of an IEEE 754
// double, least significant byte first, held in a string variable; the 16
// functions load, compute, store and format such values. Calls the registry
// and the argument interface, the C math library and formatted printing.
#pragma once

// Start-up (slot 4 of the package table): registers "FLOAT"; a failure ends the process.
void fp_pkg_register();
void fp_pkg_dispatch();
// Whether FEDIT accepts a format: text, "%%", and at most one conversion of a
// double (f F e E g G a A) with flags and a width and precision of at most
// three digits each.
bool fp_pkg_format_allowed(const char* format);
