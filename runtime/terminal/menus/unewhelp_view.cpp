// The help viewer's keys: cursor up and down scrolling at the window's edges,
// page back and forward, first and last page, leave and the help key.
// Calls nothing.
#include "unewhelp_view.h"

#include <algorithm>

namespace {

constexpr int KEY_HELP = 200;

int last_top(const HelpViewer& v) { return std::max(1, v.total - v.rows + 1); }

int page_to(HelpViewer* v, int top) {
    v->top = top;
    v->cursor = 1;
    return VIEW_STAY;
}

}  // namespace

int uNEWHELP_view_key(HelpViewer* v, int key, int up_key, int down_key) {
    const int step = std::max(1, v->rows - 1);
    if (key == up_key || key == 23) {
        if (v->cursor > 1) {
            --v->cursor;
            return VIEW_STAY;
        }
        if (v->top <= 1) return VIEW_BELL;
        --v->top;
        return VIEW_STAY;
    }
    if (key == down_key || key == 26) {
        if (v->cursor < v->rows) {
            ++v->cursor;
            return VIEW_STAY;
        }
        if (v->top + v->rows - 1 >= v->total) return VIEW_BELL;
        ++v->top;
        return VIEW_STAY;
    }
    switch (key) {
    case 93:
    case 113:
        if (v->top <= 1) return VIEW_BELL;
        return page_to(v, std::max(1, v->top - step));
    case 95:
    case 114:
        if (v->top + step > v->total) return VIEW_BELL;
        return page_to(v, v->top + step);
    case 92:
    case 97:
        return page_to(v, 1);
    case 94:
    case 98:
        return page_to(v, last_top(*v));
    case 27:
    case 127:
        return VIEW_LEAVE;
    case KEY_HELP:
        return v->to_index ? VIEW_TO_INDEX : VIEW_BELL;
    default:
        return VIEW_BELL;
    }
}
