// rpqrepd: the query body of the generated program, from line 51000: the
// record loops of the query's files (heads, tails, connect keys, the key range
// of the first file), the condition flags of the selection stages and their
// tests, the query variables, the sort work file with its sorted pass, the
// accumulators, group breaks and totals, and the closing lines. Written after
// the report layout, whose subroutine lines it calls. Calls rpqfunc,
// rpqfunc_emit, rpqfunc_conv, rpqfile's record slots and rpqrepl's layout.
#pragma once
#include <string>

namespace rpq {

struct FileAccess;
struct ReportLayout;

void RPQrepd_emit_query_body(const FileAccess& access, const ReportLayout& layout);

// The $SORT key type of a field key: 0 bytes (strings, unsigned numbers), 2
// signed numbers; plus 1 when descending.
int sort_key_type(int type, char sign, bool descending);

}  // namespace rpq
