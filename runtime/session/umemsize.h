// The CALL package "MEMORY": the memory report of this runtime process and the
// shared tables it works with.
#pragma once
#include <cstdint>
#include <string>

// The start-up initialiser: registers "MEMORY" with its one function.
void uMEMsize_init();
// The package's dispatcher: function 0 writes the report; any other function
// number is given back as the status.
void uMEMsize_dispatch();
// Writes the report to the terminal (the screen cleared first).
void uMEMsize_report();
// The report's text after its heading.
std::string uMEMsize_report_text();
// A number laid out right-aligned in width - 1 characters with a "," after
// every third digit from the right; "*" as the last character when it does not fit.
std::string uMEMsize_layout(uint64_t value, int width);
