// rpqrepi: the prompt-screen phase of the generator; here its support lines:
// the fixed stock of subroutines every generated program carries (start-up,
// wait for a key, error screen and text, end of the run, LIKE patterns, date
// parsing, keyed output file, relational logon, file-name lists, the foreign
// readers' initialisation), entered group by group as the query needs them,
// then the message-file texts and the exit key. Calls rpqfunc_emit.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace rpq {

// What the query holds that decides the groups.
struct SupportFlags {
    bool dbvista = false;          // a DBVISTA file
    bool prompted = false;         // parameters are prompted
    bool relational = false;       // a relational file
    bool relational_only = false;  // the whole query is served by the relational source
    bool file_list = false;        // a file-name list is in use
    bool report_writer = false;    // a stored layout is named
    bool terminal_messages = true; // the destination is the terminal, or message mode 1
    bool icobol = false, cisam = false, tbred = false, bbx = false, acucobol = false, cheetah = false;
    int exit_key = 0;              // dictionary byte 33 (1-15 names the exit key)
};

void RPQrepi_emit_support_lines(const SupportFlags& flags);

// The stock's text of a line number (nullptr when the stock has none).
const char* stock_text(uint16_t number);
// Every line number of the stock, in table order.
std::vector<uint16_t> stock_numbers();

}  // namespace rpq

namespace rpq {

struct FileAccess;
// The prompt phase: the support lines, the driver from 50000 with the
// parameter window and its input loop, and the declaration subroutines 52600
// and 52750.
void RPQrepi_emit_input_screen(const FileAccess& access);

}  // namespace rpq
