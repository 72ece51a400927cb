// The window system's start of win.h. Owns no state yet; calls nothing.
#include "win.h"

void win_init(int) {}
