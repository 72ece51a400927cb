// The $WPEDIT CALL package: the argument check, the parameter block read and
// written back in place, and the registration. Calls the argument interface
// and the editor (wpedit.h).
#pragma once

// Registers "$WPEDIT"; a failure ends the process (exit code 1).
void wpedit_register();
void wpedit_call();
