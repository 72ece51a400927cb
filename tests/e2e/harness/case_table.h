// The case tables of the whole-program tests: rows of {typed lines, expected
// output, why} run through the kelm session, in one session or a fresh one per
// row, with the output of the last line or the screen as it comes checked.
// Built on kelm_session.h; reports through GoogleTest.
#pragma once

#include <string>
#include <vector>

#include "kelm_session.h"

namespace e2e {

// One row: the lines typed one after the other, the text that must appear in
// what answers the last of them, and why the row is there.
struct Case {
    std::vector<std::string> lines;
    std::string expected;
    std::string why;
};

// Runs the rows one after the other in the session: the lines of a row are
// typed, each answered by the prompt; the output of the last one (between its
// echo and the next prompt) must hold expected.
void run_cases(Kelm& k, const std::vector<Case>& cases);

struct FreshSessions {
    Env env;                      // over the default environment
    bool still_answers = false;   // after each row, a typed PRINT must still be answered
};
// The same with a fresh session for every row.
void run_cases_fresh(const std::vector<Case>& cases, const FreshSessions& sessions = {});

// Rows checked on the screen as it comes: after the last line is typed the
// expected text (which may hold the next prompt and the input preset after it)
// must arrive; then, unless it held the prompt, the prompt. An empty expected
// text only waits for the prompt.
void run_screen_cases(Kelm& k, const std::vector<Case>& cases);

}  // namespace e2e
