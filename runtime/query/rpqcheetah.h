// rpqcheetah: the CALL package "CHEETAH" that the generated lines of CHEETAH
// files call (CHINIT, CHOPEN, CHCLOSE, CHGET, CHSTART, CHNEXT, CHREAD). No
// reader for that format exists: every open answers -1 (the generated lines then
// stop the run with error 943) and every read answers "no record" (-4).
// Calls the CALL argument interface.
#pragma once

// Registers the package; a failure ends the process (exit code 1).
void RPQcheetah_register_package();
