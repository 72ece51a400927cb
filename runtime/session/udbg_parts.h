// The parts of uDBG shared by its files: the paged output of the reports, the
// reports themselves, the dump base, the permission rule of protected programs
// and the terminal and studio helpers of the prompts.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// A report's output: to a file as it is, to the terminal with a pause after
// each (rows - 4) lines ("MORE (Y/N) ? "); an answer of N or Q ends the report
// by throwing DbgReportEnded, which the report's entry catches.
struct DbgReportEnded {};

class DbgOutput {
public:
    explicit DbgOutput(FILE* file = nullptr);
    ~DbgOutput();
    DbgOutput(const DbgOutput&) = delete;
    DbgOutput& operator=(const DbgOutput&) = delete;

    void put(const std::string& text);
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool to_file() const { return file_ != nullptr; }
    // Ends the line in progress on the terminal.
    void flush();

private:
    void line_end();
    FILE* file_;
    std::string pending_;
    int lines_ = 0;
    int column_ = 0;
    int rows_ = 24;
    int columns_ = 80;
};

// The reports (Algorithms of the debugger), written through the output.
void udbg_variable_listing(DbgOutput& out);
void udbg_dump(DbgOutput& out, const uint8_t* bytes, int32_t length, int base);
void udbg_channel_listing(DbgOutput& out);
void udbg_stack_report(DbgOutput& out);
void udbg_full_report(DbgOutput& out);
void udbg_memory_summary();
void udbg_status_screen();
// The current dump base (2, 8, 10 or 16), kept for later calls.
int udbg_dump_base();
void udbg_set_dump_base(int base);
// Writes the full report into the dump file "%.8s.brk"; the text of error
// 9771 when the file cannot be opened.
void udbg_write_dump_file();

// Reports that show the data or source of a program with a key need the debug
// permission (its refusal returns to command mode).
void udbg_check_protected();

// Terminal helpers of the prompts: text ("\n" as "\r\n"), the bell, the last
// row, a question with its answer (at most size - 1 characters, the line end
// dropped), and a reverse-video message.
void udbg_say(const std::string& text);
void udbg_bell();
void udbg_to_last_row();
std::string udbg_ask(const std::string& question, int size);
void udbg_say_reverse(const std::string& text);

// The studio's break notices (nothing without the studio link).
void udbg_notify_break_added(int32_t index);
void udbg_notify_break_removed(int32_t index);   // -1: all
