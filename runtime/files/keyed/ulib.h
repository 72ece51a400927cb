// The program-library table: start-up empties it; shut-down closes the files.
#pragma once

void uLIB_clear();
void uLIB_close_all();
int uLIB_count();
