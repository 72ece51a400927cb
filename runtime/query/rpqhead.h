// rpqhead: the report heading that restates the query, the subroutine at
// 52500 that the report's first page calls when the output settings ask for
// it (byte 130 "Y"): the run's user, title and date, then the query in words
// (SELECT, FROM, FOR, WHERE with the typed values, GROUP BY, SORT BY), each
// line a PRINT USING mask wrapped at the report width less 10. Text of the
// query never stands inside a mask literal when it holds an apostrophe (which
// would end the literal): it is printed as a string item. Calls rpqfunc and
// rpqfunc_emit.
#pragma once
#include <string>

namespace rpq {

void RPQrepl_emit_query_heading();

// Text for a heading mask (whose literal is open): a run of 5 or more equal
// characters as its count and character ("'12('-')'"), shorter runs as they are.
std::string compress_repeats(const std::string& text);

// The DISTINCT copy line at the current counter: QJDISTINCT=0 and each
// DISTINCT column's previous-value copy set from the column (from its group
// break copy in a summary query when the column is not totalled). summary: 1
// or 0 as the report summarises, -1 the query's summary mode decides.
void emit_distinct_copy_line(int summary = -1);

}  // namespace rpq
