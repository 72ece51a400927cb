// Stand-ins of the graphical-client operations for a build without the client
// protocol: each answers that no client is in use. Calls nothing.
#include "gui.h"

int gui_client_version() { return 0; }
int gui_command(int, const char*, int) { return GUI_NO_CLIENT; }
int gui_edit_notice(int) { return GUI_NO_CLIENT; }
int gui_file_transfer(const char*, const char*, int) { return GUI_NO_CLIENT; }
