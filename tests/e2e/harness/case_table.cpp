// The case-table runner of the whole-program tests (see case_table.h): types
// each row through the kelm session and checks what came back.
#include "case_table.h"

#include <gtest/gtest.h>

namespace e2e {

namespace {

// Everything of a row but its last line, each answered by the prompt.
void type_setup(Kelm& k, const Case& c) {
    for (size_t i = 0; i + 1 < c.lines.size(); ++i) k.line(c.lines[i]);
}

std::string typed(const Case& c) {
    std::string t;
    for (const std::string& l : c.lines) t += "\n  " + l;
    return t;
}

void check_output(Kelm& k, const Case& c) {
    if (c.lines.empty()) {
        ADD_FAILURE() << c.why << ": a row without lines";
        return;
    }
    type_setup(k, c);
    const std::string out = k.line(c.lines.back());
    EXPECT_NE(out.find(c.expected), std::string::npos)
        << c.why << "\n--- typed:" << typed(c) << "\n--- expected:\n" << c.expected << "\n--- output:\n" << out
        << "\n--- screen:\n" << k.s().screen_text();
}

}  // namespace

void run_cases(Kelm& k, const std::vector<Case>& cases) {
    for (const Case& c : cases) check_output(k, c);
}

void run_cases_fresh(const std::vector<Case>& cases, const FreshSessions& sessions) {
    for (const Case& c : cases) {
        Kelm k(sessions.env);
        ASSERT_TRUE(k.ready()) << c.why << "\n" << k.s().screen_text();
        check_output(k, c);
        if (!sessions.still_answers) continue;
        EXPECT_NE(k.line("PRINT \"STILL HERE\"").find("STILL HERE\n"), std::string::npos)
            << c.why << " (the runtime no longer answers)\n--- screen:\n" << k.s().screen_text();
    }
}

void run_screen_cases(Kelm& k, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        if (c.lines.empty()) {
            ADD_FAILURE() << c.why << ": a row without lines";
            continue;
        }
        type_setup(k, c);
        k.s().take_text();
        k.s().type_line(c.lines.back());
        if (!c.expected.empty()) {
            EXPECT_TRUE(k.s().wait_for(c.expected)) << c.why << "\n--- typed:" << typed(c) << "\n--- screen:\n"
                                                    << k.s().screen_text();
        }
        if (c.expected.find(k.prompt()) == std::string::npos) {
            EXPECT_TRUE(k.s().wait_for(k.prompt())) << c.why << ": no prompt after it";
        }
    }
}

}  // namespace e2e
