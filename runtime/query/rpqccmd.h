// rpqccmd: the query command's clause splitter and the list parsers of the
// select list, FROM, GROUP BY, SORT BY and LEVEL (WHERE and FOR are only
// located); the keyword table; the generator's version. Errors in category 3.
// Calls rpqfunc.
#pragma once
#include <string>

namespace rpq {

// The keyword table: 1 FROM .. 6 LEVEL, 7 SUM .. 11 PCT, 12 OF, 13 PRINT,
// 14 DISTINCT, 15 WIDTH, 16 ASC, 17 DES, 18 BREAK, 19 NEWPAGE, 20 REPORT.
// The index of the first keyword of first..last at pos (its trailing blank may
// be the end of the text), else 0.
int keyword_at(const std::string& text, size_t pos, int first, int last);
int keyword_length(int index);   // without the trailing blank

// Splits the normalised query text of the tables and parses the list clauses.
void RPQccmd_split_clauses();
int RPQccmd_version();

}  // namespace rpq
