// The help viewer's paging: which line is at the top of the help window and
// where the cursor is, moved by the viewer's keys; the window drawing is the
// display's. Calls nothing.
#pragma once

enum : int {
    VIEW_STAY = 0,      // top line or cursor moved (or not): draw
    VIEW_BELL = 1,      // nothing moved: ring the bell
    VIEW_LEAVE = 2,     // ESC or DEL: hide the window and end
    VIEW_TO_INDEX = 3,  // the help key on a topic found by field or name
};

struct HelpViewer {
    int total = 0;          // formatted lines
    int rows = 1;           // the window's inner rows
    int top = 1;            // line shown on row 1
    int cursor = 1;         // cursor row, 1-based
    bool to_index = false;  // the help key may go on to the topic index
};

// One key: up_key and down_key are the terminal's cursor keys (besides 23, 26).
int uNEWHELP_view_key(HelpViewer* v, int key, int up_key, int down_key);
