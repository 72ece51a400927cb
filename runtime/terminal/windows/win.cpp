// The window system's start of win.h. Owns no state yet; in a GUI-client
// session it runs the graphical client's start-up. Calls the GUI protocol.
#include "win.h"

#include "gui.h"

void win_init(int) {
    if (gui_session()) gui_init();
}
