// uB32screen: the B32 screen save buffer (25 rows of 160 bytes: a header row
// with the cursor, then two bytes a cell for screen rows 1 to 24) and the
// $SCREEN_INIT, $SCREEN_LOAD, $SCREEN_PAINT and $SCREEN_STORE operations on it.
#pragma once

// Screen recording: the screen manager marks the cells it writes.
void uB32screen_set_recording(bool on);
bool uB32screen_recording();
// Start-up: recording as BBSCR asks (on by default outside the B32 dialect).
void uB32screen_start();

// Each returns the value for A; the operands are in the engine's registers.
int uB32screen_init();
int uB32screen_load();
int uB32screen_paint();
int uB32screen_store();
