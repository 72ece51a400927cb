// dialconv's shared interface: the run's settings and counters, the way a run
// ends early, and the calls each phase offers the others (source reader and
// lexer, work file and stores, parser, translation, line allocation and output).
// Node types that are not tokens are named here; the token numbers are the
// grammar's (svxgram.hpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// ---- node types that no token carries ----
enum SvxNodeType : int {
    SVX_COMMENT = 58,        // a line holding only a comment
    SVX_ASSIGN = 269,
    SVX_ARRAY1 = 275,        // numeric array element, one index
    SVX_ARRAY2 = 276,
    SVX_SARRAY1 = 277,       // string array element
    SVX_SARRAY2 = 278,
    SVX_ENDIF = 349,
    SVX_SEMI = 350,          // the ";" of a print list
    SVX_MERGED = 356,        // consecutive assignments as one statement
    SVX_UNDERSCORE = 358,    // "_" name text
    SVX_NEG = 359,           // unary minus
    SVX_EMPTY = 360,         // an empty element of a print list ("A,,B")
    SVX_SUB_FIRST = 1000,    // statements by subcode
    SVX_SUB_LAST = 1093,
    SVX_SYS_FIRST = 1300,    // system statements
    SVX_SYS_SCREEN_BOX = 1311,
    SVX_SYS_LAST = 1364,
};

// ---- the run ----
struct SvxSettings {
    bool kelm_mode = true;     // false: Drask mode
    bool kelm_form = true;     // Kelm form of the file statements
    std::string include_dir;   // SXINCLUDE, with a trailing "/"
    bool no_source = false;    // SXNOSRC
    bool analyse = false;      // SXANALYSE
    int inc = 0;               // SXINC (0: chosen automatically)
    int tab_pos = 0;           // SXTABPOS
    int debug = 0;             // SXEBUG
    bool tty = false;          // standard output is a terminal
};
struct SvxCounters {
    int syntax_errors = 0;
    int warnings = 0;
    int statements = 0;
    int output_lines = 0;
};
SvxSettings& svx_settings();
SvxCounters& svx_counters();

// Ends the run with an exit code (thrown; caught by svx_main).
struct SvxExit {
    int code;
};
[[noreturn]] void svx_exit(int code);
// "\n**FATAL ERROR. %s\n", exit 1.
[[noreturn]] void svx_fatal(const char* name);
// A warning in the "%s\nWARNING: %s\n" form for the current source line.
void svx_warning(const char* text);
void svx_syntax_error();
// The DEBUG statement's dump of the tables.
void svx_dump_tables();

// The whole program: argv[0] chooses the mode. Returns the exit code.
int svx_main(int argc, char** argv);
// Pages of the work file's cache (32; a test may ask for fewer). Before a run.
void svx_set_cache_pages(int pages);

// ---- source reader and lexer ----
void svx_reader_reset();
void svx_push_source(FILE* f, const std::string& name);
// The next character; '\n' at the end of each line, EOF at the end of the source.
int svx_next_char();
int svx_peek_char();
std::string svx_rest_of_line();
// Skips what is left of the current line (its '\n' stays to be read).
void svx_skip_line();
// The current physical line as read (for messages).
const std::string& svx_line_text();
bool svx_comment_flag();
void svx_set_comment_flag();
// Opens the include file named by the text; returns a REM node holding the text.
int svx_open_include(const std::string& text);
// The pre-editing of one physical line (exposed for the tests).
std::string svx_pre_edit(const std::string& line);

void svx_lex_reset();
int svx_intern(const std::string& name);
const std::string& svx_identifier(int number);
int svx_identifier_count();
int yylex(int* value);

// ---- work file and stores ----
void svx_open_work_file();
void svx_close_work_file();
void svx_work_read(int64_t offset, void* buffer, int length);
void svx_work_write(int64_t offset, const void* data, int length);
void svx_work_read_region(int64_t start, void* buffer, int64_t length);

int svx_new_node(int count, int type, int a = 0, int b = 0, int c = 0, int d = 0, int e = 0, int f = 0, int g = 0);
int svx_new_text_node(int type, const std::string& text);
// The list under construction (a stack of nested lists).
void svx_list_begin();
void svx_list_add(int element);
int svx_new_list_node();             // ends the innermost list, returns its node
void svx_list_reset();
int svx_node_word(int node, int position);
void svx_set_node_word(int node, int position, int value);
int svx_node_length(int node);
int svx_node_count();                // the next free node number
std::string svx_node_text(int node); // the text of a literal node

void svx_add_statement(int node, int comment);
int svx_statement_count();
int svx_statement_node(int s);
int svx_statement_comment(int s);
void svx_add_line_number(int number);
int svx_line_number_count();
void svx_line_number_entry(int i, int* number, int* statement);
void svx_add_line_ref(int node, int position);
int svx_line_ref_count();
int svx_line_ref(int i);
void svx_add_output_line(int node, int comment, int line_number);
int svx_output_line_count();
int svx_output_line_number(int i);
void svx_set_output_line_number(int i, int number);
int svx_output_line_node(int i);
int svx_output_line_comment(int i);
int svx_store_text(const std::string& text);
std::string svx_load_text(int position, int length);

// Regions (byte offsets) for whole-table reads.
constexpr int64_t SVX_REGION_STATEMENTS = 0;
constexpr int64_t SVX_REGION_LINE_NUMBERS = 1320000;
constexpr int64_t SVX_REGION_LINE_STATEMENTS = 1380000;

// ---- parser and statement assembly ----
// Parses the whole source; false after a parser stack overflow.
bool svx_parse();
void svx_parser_reset();

// ---- translation ----
// Appends the text of a statement, expression or comma list to out.
void svx_translate_statement(int node, std::string& out);
void svx_translate_expression(int node, std::string& out);
void svx_translate_list(int node, std::string& out);
bool svx_is_block_if(int node);

// ---- line numbers and output ----
// Runs of two or more assignments (LET) merged into one statement each.
std::vector<int> svx_merge_assignments(const std::vector<int>& statements);
void svx_allocate_lines();
void svx_write_output(FILE* out);
void svx_progress(int count);
