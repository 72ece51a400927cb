// rpqrepl: the report-layout phase of the generator: where the output goes
// (terminal, printer, file, data interchange, keyed records), the output
// subroutines 54900-54959, the page heading at 53000, the group headings from
// 53500, the detail line at 53200, the group totals from 53900 and the grand
// total at 53400. The body (rpqrepd) reads the modes and the subroutine lines it
// records. Calls rpqfunc, rpqfunc_emit, rpqfunc_conv.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "rpqtables.h"

namespace rpq {

struct ReportLayout {
    bool terminal = false, printer = false, dif = false, keyed = false, mail = false;
    bool file_output = false, channel = false, trimmed = false, writer = false, summary = false;
    std::string output_name;                 // the name the output is written to (download)
    std::array<uint16_t, kMaxGroupKeys + 1> heading{}, total{};   // per level 1..g, 0 none
};

// The phase; the modes and lines stay until the next generation.
const ReportLayout& RPQrepl_emit_report_layout();
const ReportLayout& report_layout();

// 1 when RPQQA begins with "y" or "Y".
int RPQrepl_qa_mode();
// 1 when RPQSUPPTOT begins with "y" or "Y".
int RPQrepl_suppress_single();

// The accumulator letter of a total kind (1-10), 0 none.
char total_letter(int kind);
// The base name of a column's values (its field or variable's generated name).
std::string column_variable(const OutputColumnEntry& c);
// The suffix of a column's printed total: its letter, for a percentage "P" and
// two letters numbering it among the percentage columns ("AA" the first).
std::string total_suffix(const OutputColumnEntry& c);
// The base field of a percentage column, as an entry of kind 5 (file 0 none).
OutputColumnEntry percent_base(const OutputColumnEntry& c);
// The generated name of a percentage base's values.
std::string base_variable(const OutputColumnEntry& base);

// "$" for a column held in a string, else "".
std::string column_suffix(const OutputColumnEntry& c);

}  // namespace rpq
