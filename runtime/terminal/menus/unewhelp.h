// On-line help: the help file's section for a program, its topics (the index
// area: name list at the start, 26-byte topic tables at the end), the text
// formatter (wrap with justification, verbatim lines, tabs, indentation) filling
// the text store, topic lookup by name and by field, and the help builder's
// records. Calls the help file reader (hproc.h) and the settings.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int NEWHELP_TOPIC_BYTES = 26;
constexpr int NEWHELP_FIELD_WINDOW = 11;   // window name bytes, NUL-ended

struct HelpField {
    int row = 0, column = 0, length = 0;   // 1-based; row 0: no field
    std::string window;                    // upper case, at most 10; empty: any
};
struct HelpTopic {
    int64_t offset = 0;   // of its text in the work file
    bool wrap = true;
    int tab = 8;
    HelpField field;
};
// A window place from ":WINDOW" or ":MENU" (0-based outer top-left, outer size).
struct HelpPlace {
    bool set = false;
    int row = 0, column = 0, rows = 0, columns = 0, flags = 0;
};

// Opens BBHELP (system help: DRASKHELP.TXT in the current directory, else along
// PATH) and resets wrap, tab width and indentation. 0 or -1.
int uNEWHELP_open_file(bool system_help);
// The same for a named file (the entry the two forms share).
int uNEWHELP_open_path(const std::string& path);
// The help window's inner columns: the formatter's width before indentation.
void uNEWHELP_set_width(int columns);
// Finds the section for program (or item, or "*"); 0 found, -1 none. Raises
// 9188 when BBTOPICS tables do not fit the index area, 9159 when a topic name
// does not fit before them.
int uNEWHELP_find_section(const std::string& program, const std::string& item);
int uNEWHELP_load_topic(int number);   // 1-based; 0, or -1 for no such topic
// A help message, written when BBTRACE asks for help messages.
void uNEWHELP_trace(const char* text);
void uNEWHELP_close();                 // closes the files, removes the work file

int uNEWHELP_topic_count();
HelpTopic uNEWHELP_topic(int number);
std::string uNEWHELP_topic_name(int number);
// The topic names as a menu item list (length byte and text each, 0 at the end).
std::string uNEWHELP_index_items();
// Topic lookup: by name (blanks trimmed, any case) and by the cursor's field.
// The topic number, 0 when none.
int uNEWHELP_find_by_name(const std::string& name);
int uNEWHELP_find_by_field(int row, int column, const std::string& current_window);
HelpPlace uNEWHELP_window_place();
HelpPlace uNEWHELP_menu_place();

// The formatted text: number of lines, and line n (1-based) read through the
// store's forward bytes; previous/next step over the backward/forward bytes.
int uNEWHELP_line_count();
std::string uNEWHELP_line(int number);

// The builder's record for one field, appended with one write(2) to path
// (O_APPEND, no link followed; created 0644 when missing). The ". program" line
// comes first when program differs from the one this process wrote last.
// Length below 1 is written as 1. 0, or -1 when the fields cannot make a
// record the reader reads back or the file cannot be written.
int uNEWHELP_builder_append(const std::string& path, const std::string& program, int row, int column,
                            int length, const std::string& topic, const std::string& window);
// The same in two steps: the file opened when the builder starts (a
// descriptor, or -1), the record written and the descriptor closed at its end.
int uNEWHELP_builder_open(const std::string& path);
int uNEWHELP_builder_write(int fd, const std::string& program, int row, int column, int length,
                           const std::string& topic, const std::string& window);
void uNEWHELP_builder_forget();   // the last program written (for tests)
