// The DMQ and ORACLE SQL packages: BASIC programs log on to ODBC data sources,
// prepare named cursors whose parameters and result columns are described by
// layout texts, execute them with a record of parameter values (always bound
// to "?" markers) and fetch rows as fixed-layout records. ORACLE offers a
// subset by number. Calls the ODBC layer, the CALL interface and the engine's
// interrupt keys.
#pragma once
#include <string>
#include <vector>

// Initialisers of the start-up package table (slots 10 and 13).
void DMQ_init();
void ORACLE_init();

// Shut-down: every ODBC connection logged off (not in compatibility mode).
void DMQ_logoff_all();
// The fill mode of text fields in newly parsed layouts (STMA); 1 blank, 0 NUL.
void DMQ_set_blank_fill(int mode);
int DMQ_blank_fill();

// A layout text as 6-byte field descriptors; false when the text is invalid.
// compat: the compatibility letters (C fixed text, A variable text).
bool DMQ_parse_layout(const std::string& text, bool compat, bool blank_fill, std::vector<unsigned char>& layout,
                      int& fields, int& record_length);
// The compatibility form of a statement: each "?" marker outside quotes,
// quoted names and comments becomes ":1", ":2" ... in order.
std::string DMQ_number_markers(const std::string& statement);
