// The help viewer's keys over a 40-line text in an 11-row window: paging,
// first and last page, the bell at both ends, cursor scrolling, leaving and
// the help key towards the index.
#include <gtest/gtest.h>

#include <vector>

#include "unewhelp_view.h"

namespace {

constexpr int UP = 11, DOWN = 10;   // the terminal's cursor keys

struct Step {
    int key;
    int result;
    int top;
    int cursor;
};

void run(HelpViewer v, const std::vector<Step>& steps) {
    int n = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(uNEWHELP_view_key(&v, s.key, UP, DOWN), s.result) << "step " << n;
        EXPECT_EQ(v.top, s.top) << "step " << n;
        EXPECT_EQ(v.cursor, s.cursor) << "step " << n;
        ++n;
    }
}

TEST(HelpViewer, PagingOverFortyLines) {
    HelpViewer v;
    v.total = 40;
    v.rows = 11;
    run(v, {
               {93, VIEW_BELL, 1, 1},    // page back at the start
               {95, VIEW_STAY, 11, 1},   // page forward: rows - 1
               {114, VIEW_STAY, 21, 1},
               {95, VIEW_STAY, 31, 1},
               {95, VIEW_BELL, 31, 1},   // would pass the last line
               {92, VIEW_STAY, 1, 1},
               {94, VIEW_STAY, 30, 1},   // last page: total - rows + 1
               {113, VIEW_STAY, 20, 1},
               {97, VIEW_STAY, 1, 1},
               {98, VIEW_STAY, 30, 1},
               {'x', VIEW_BELL, 30, 1},
               {27, VIEW_LEAVE, 30, 1},
           });
}

TEST(HelpViewer, CursorScrollsAtTheEdges) {
    HelpViewer v;
    v.total = 13;
    v.rows = 11;
    std::vector<Step> steps = {{UP, VIEW_BELL, 1, 1}, {23, VIEW_BELL, 1, 1}};
    for (int row = 2; row <= 11; ++row) steps.push_back({row % 2 ? DOWN : 26, VIEW_STAY, 1, row});
    steps.push_back({DOWN, VIEW_STAY, 2, 11});
    steps.push_back({DOWN, VIEW_STAY, 3, 11});
    steps.push_back({DOWN, VIEW_BELL, 3, 11});   // no more text
    for (int row = 10; row >= 1; --row) steps.push_back({UP, VIEW_STAY, 3, row});
    steps.push_back({UP, VIEW_STAY, 2, 1});
    steps.push_back({23, VIEW_STAY, 1, 1});
    steps.push_back({127, VIEW_LEAVE, 1, 1});
    run(v, steps);
}

TEST(HelpViewer, ShortTextAndTheHelpKey) {
    HelpViewer v;
    v.total = 3;
    v.rows = 11;
    run(v, {{94, VIEW_STAY, 1, 1}, {95, VIEW_BELL, 1, 1}, {200, VIEW_BELL, 1, 1}});
    v.to_index = true;
    run(v, {{200, VIEW_TO_INDEX, 1, 1}});
}

}  // namespace
