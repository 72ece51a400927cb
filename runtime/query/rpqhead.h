// rpqhead: the report heading that restates the query, the subroutine at
// 52500 that the report's first page calls when the output settings ask for
// it (byte 130 "Y"): the run's user, title and date, then the query in words
// (SELECT, FROM, FOR, WHERE with the typed values, GROUP BY, SORT BY), each
// line a PRINT USING mask wrapped at the report width less 10. Text of the
// query never stands inside a mask literal when it holds an apostrophe (which
// would end the literal): it is printed as a string item. Calls rpqfunc and
// rpqfunc_emit.
#pragma once

namespace rpq {

void RPQrepl_emit_query_heading();

}  // namespace rpq
