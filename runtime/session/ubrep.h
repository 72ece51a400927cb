// The batch report of a run started with a command file ("kelm @file"): per
// program loaded from source text and saved, its lines, its translation errors
// and its time, and the totals at the end.
#pragma once
#include <string>

// Opens the report "<base>.<job slot>"; when it cannot be opened, "Can't open
// Batch Report <base> for writing" and the process ends with status 1.
void uBREP_open_report(const char* base);
// The source loader: a program begins, and the count of lines it loaded.
void uBREP_start_program(const char* name);
void uBREP_add_lines(int count);
// A translation error while loading (or a SAVE warning): the text and the message.
void uBREP_report_error(const char* text, const char* message);
// The summary line of the current program (after SAVE).
void uBREP_end_program();
// BYE: the totals, then "Batch report file created is '<name>'"; once.
void uBREP_close_report();
// Whether a report is open; its file name.
bool uBREP_is_open();
// True once a report could not be opened (the process then ends with status 1).
bool uBREP_open_failed();
std::string uBREP_file_name();
