// Robustness of the whole program as a user drives it: hostile or unusual
// typed lines and programs that once crashed, hung or ran wrong code. Each row
// types its lines into a fresh kelm and looks for the text after the last one;
// a final "PRINT" row shows that the runtime still answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_table.h"

namespace {

// Each row in a fresh kelm, which must still answer after it.
void run_cases(const std::vector<e2e::Case>& cases) { e2e::run_cases_fresh(cases, {.env = {}, .still_answers = true}); }

TEST(Robustness, DataPointerReferences) {
    run_cases({
        {{"10 DATA 1,2", "20 DATA 3", "RESTORE 20", "READ B", "PRINT B"}, " 3 \n",
         "a typed RESTORE to a line: its operand is read in the form it was written, not run on past it"},
        {{"10 DATA 1,2", "20 DATA 3", "RESTORE 15", "READ B", "PRINT B"}, " 3 \n",
         "a typed RESTORE to a missing line starts at the next DATA line"},
        {{"10 DATA 1,2", "20 READ A", "30 RESTORE 10", "40 READ B", "50 PRINT A;B", "RUN"}, " 1  1 \n",
         "a stored RESTORE to an earlier line reads its first item again"},
    });
}

TEST(Robustness, JumpToMissingLineInsideOnErr) {
    run_cases({
        {{"10 ON ERR GOTO 9999", "20 X=1/0", "30 PRINT \"NEXT\"", "RUN"}, "ERROR 80 - ",
         "ON ERR GOTO a line that does not exist is an error inside the handler, not an endless branch"},
        {{"10 ON ERR ON 1 GOTO 15", "20 X=1/0", "30 PRINT \"NEXT\"", "RUN"}, "ERROR 80 - ",
         "the same through ON GOTO, to a line between two others"},
        {{"10 GOTO 15", "20 PRINT \"NOT HERE\"", "RUN"}, "ERROR 13 - ",
         "without ON ERR a jump to a missing line is error 13"},
    });
}

TEST(Robustness, OnErrLineThatCannotBeEntered) {
    run_cases({
        {{"10 GOSUB 30", "20 END", "30 X=1/0", "40 RETURN", "ON ERR PRINT \"E\"", "RUN"},
         "ERROR 16 - ",
         "a typed ON ERR records nothing, so the program's error is reported plainly "
         "(it once branched to a line without code without end, a stack overflow)"},
        {{"10 PRINT \"TEN\"", "20 STOP", "30 X=1/0", "40 PRINT \"FORTY\"", "RUN", "ON ERR PRINT \"E\"", "CON"},
         "ERROR 16 - ",
         "a typed ON ERR after STOP records nothing and runs nothing: CON meets the error unhandled, "
         "never entering line 20 as a handler"},
    });
}

TEST(Robustness, CursorItemsAtTheNumberLimits) {
    run_cases({
        {{"PRINT TAB(9223372036854775807);\"X\""}, "X\n", "TAB of the largest number"},
        {{"PRINT @(5,-2147483648);\"Y\""}, "Y", "a row at the 32-bit limit"},
        {{"PRINT @(2147483648);\"W\""}, "W", "a row past the 32-bit limit"},
        {{"PRINT @(9223372036854775807,9223372036854775807);\"V\""}, "V", "the column counted on from the largest number"},
    });
}

TEST(Robustness, HugeDimensions) {
    run_cases({
        {{"DIM C$(2147483647)"}, "Not enough memory", "a string length at the 32-bit limit is rounded without wrapping"},
        {{"DIM A(1000000000,1000000000)"}, "Bad array or string dimension", "an element count that overflows"},
    });
}

}  // namespace
