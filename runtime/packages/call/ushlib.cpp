// uSHLIB: entry lookup without a library area (no module is loaded).
#include "ushlib.h"

int uSHLIB_entry_id(const char*) { return -1; }
int uSHLIB_in_call() { return 0; }
