// rpqchck: the check phase of RPQCHK after the analysis: the check listing
// RPQCHCK.<job slot> (argument 3 = 1), or a default report layout stored in the
// data dictionary (REPT, REPL and REPI records appended under a lock on the
// dictionary's append offset). Errors in category 9. Calls rpqfunc, the CALL
// argument interface, the job table and the platform's file calls.
#pragma once
#include <cstdint>
#include <string>

namespace rpq {

// Runs the phase: mode 1 writes the listing, another value stores the layout
// named by the CALL's argument 4; the status goes into argument 3.
void RPQchck_run(int32_t mode);

// The listing's text for the analysed query.
std::string check_listing_text();
// Writes the listing to the file name: 0, or -1 when the file cannot be had.
int write_check_listing(const std::string& name);
// Stores the default layout of the analysed query under name with the page
// width: 0, or 795 (nothing is left behind: the index stays valid).
int store_layout(const std::string& name, int32_t width);

// The picture of an edit mask "~P~c~d~" (its P), "" for another shape.
std::string mask_picture(const std::string& mask, char* fill);

}  // namespace rpq
