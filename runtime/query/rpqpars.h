// rpqpars: the query analysis that completes QueryTables after the clause
// splitter: default items, mail-merge templates and stored layouts as items, the
// FOR and WHERE clauses, connects and access paths, index key fields, variables
// and their order, the query's set, and the stage of every WHERE comparison
// with one condition text per stage. Errors in category 4. Calls rpqfunc.
#pragma once
#include <string>
#include <vector>

namespace rpq {

void RPQpars_parse_query();

// WHERE placement on a skeleton (letters, "&", "|", brackets) with the stage
// letter of each comparison letter: the condition text of every stage that
// occurs, in stage order ('A'.. records, then U, V, X, Y, Z).
std::vector<std::pair<char, std::string>> stage_conditions(const std::string& skeleton, const std::string& stages);

// A date or time constant of a field type: true with its value.
bool date_constant(const std::string& text, int type, int32_t window, bool month_first, int32_t* value);

}  // namespace rpq
