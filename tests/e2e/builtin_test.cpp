// The built-in CALL package from BASIC: results and statuses of its functions,
// EVAL of expressions and statements (one statement only), and the functions
// that inquire about jobs, files and the shared data block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_table.h"
#include "kelm_session.h"

TEST(Builtin, EvalResultsAndStatuses) {
    e2e::run_cases_fresh({
        {{"10 A=0", "20 EVAL \"5\",A,S", "30 PRINT A;S", "RUN"}, " 5  0 \n", "an expression into a numeric variable"},
        {{"10 DIM T$(20),U$(10)", "20 U$=\"HEL\"", "30 EVAL \"U$,U$(1,2)\",T$,S", "40 PRINT T$;S", "RUN"},
         "HELHE 0 \n",
         "a string expression into a string variable"},
        {{"10 A=7", "20 EVAL \"5+\",A,S", "30 PRINT A;S>0", "40 PRINT \"NEXT\"", "RUN"}, " 7  1 \nNEXT",
         "a translation error is the status, A unchanged, the program goes on"},
        {{"10 EVAL \"Q(11)\",B,S", "20 PRINT S", "RUN"}, " 31 \n", "a BASIC error the line raises is the status"},
        {{"10 ON ERR GOTO 100", "20 EVAL \"1/0\",B,S", "30 PRINT \"S=\";S", "40 END", "100 PRINT \"TRAPPED\"", "RUN"},
         "S= 16 \n", "the error goes to EVAL, not to ON ERR"},
        {{"10 A=1", "20 EVAL \"2 \\ PRINT 99\",A,S", "30 PRINT A;S", "RUN"}, " 1  2 \n",
         "a second statement is refused and nothing of the text runs"},
        {{"10 EVAL \"5\",7,S", "20 PRINT S", "RUN"}, "-1 \n", "the target must be a variable"},
        {{"10 DIM T$(600)", "20 T$=\"1\"", "30 FOR I=1 TO 300", "40 T$=T$,\"+1\"", "50 NEXT I", "60 EVAL T$,A,S",
          "70 PRINT S;A", "RUN"},
         "-2  0 \n", "a text longer than a line is refused, not cut"},
        {{"10 EVAL \"5\",A", "RUN"}, "ERROR 37 - ", "a missing status argument"},
    });
}
