// The RENUM package's pieces shared by its files (urenum.cpp: the dialogue,
// the renumbering, the reference walk, DUP and LSTRIP; urenum_utility.cpp:
// RNAM, RENUMBB and the finish and abort functions their utilities call).
#pragma once
#include <cstdint>
#include <string>

namespace urenum {

// Terminal output; "\n" goes out as "\r\n".
void say(const std::string& text);
// Writes the prompt, reads the answer with the line editor (the escape check
// follows) and gives it without its line end.
std::string ask(const std::string& prompt);
// The listing permission of the debugger; on a refusal that returns, "\aWhat?".
bool listing_allowed();
// "Can't renumber code with un-numbered lines." when a line holding code has
// no number; true when renumbering may go on.
bool all_lines_numbered();

// The range of a renumbering, as the range dialogue leaves it.
struct Range {
    int32_t first = -1;       // line-table entries
    int32_t last = -1;
    int32_t start = 10;       // the new number of the first line
    int32_t increment = 10;
};
// The range dialogue; false when it ended with a message.
bool ask_range(Range& r);
// The overlap (and overflow) check with its message; true when it refused.
bool refuse_overlap(const Range& r);

// The functions of the utility hand-off (urenum_utility.cpp).
void rnam();
void renumbb(const Range& r);
void finish(bool rnam);
void abort_utility();

}  // namespace urenum
