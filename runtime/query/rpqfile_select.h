// rpqfile_select: the SELECT statement of a relational record, assembled by
// the generated lines in QJL$ (pieces of at most 120 characters) with the
// result formats in QJL1$, prepared by _SQL on the record's cursor and
// released by _DELCUR in the close area; and the support subroutine that
// turns a value into an SQL literal. Values typed at the prompts and the
// query's own literals reach a statement only through that subroutine: text
// between single quotes with every quote doubled (a control character
// refused), a number only as a sign, digits and one point, a date as
// 'YYYY-MM-DD'. Calls rpqfunc, rpqfunc_emit and rpqfile.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace rpq {

// The literal subroutine: in QJLSS$ the value (QJL5 1 text, 2 number) or in
// QJSQV a date as yyyymmdd (QJL5 3); out QJL2$ the literal and QJERR 1 when
// the value was refused (QJL2$ is then NULL, which matches nothing).
constexpr uint16_t kSqlLiteralLine = 58900;
void emit_sql_literal_subroutine();

// The table of record n: its file entry's path without trailing blanks and NULs.
std::string sql_table(int32_t n);

// One column of a statement's select list as the record's unpack takes it.
struct SelectColumn {
    int32_t file = 0, row = 0;
    std::string sql;       // the column or its aggregate
    std::string format;    // its result format
    std::string letters;   // its RFORM letters
    std::string item;      // the variable it is unpacked into (",name")
    int32_t bytes = 0;
};
// The select list of record n's statement (empty for a record whose columns
// arrive in record 1's row).
std::vector<SelectColumn> select_columns(int32_t n);

// The statement lines of relational record n at the current counter.
void RPQfile_emit_select(int32_t n);

}  // namespace rpq
