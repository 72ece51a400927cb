// uSMAN, the statement half of the program lister: the working area (output
// line, text registers, statement state), its output operations, and the text
// of each statement-level opcode.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "opcodes.h"

// The text of one statement-level operation; `op` is decoded by the walker.
// Returns the number of operand bytes consumed.
int uSMAN2_list_statement(const PcodeOp& op, std::string& out, int* cursor);

// Output operations on the working area.
void uSMAN2_append(const std::string& text);
void uSMAN2_append_item(const std::string& text);
void uSMAN2_prepend(const std::string& text);
void uSMAN2_emit_paren(const std::string& name);
void uSMAN2_emit_paren2(const std::string& name);
void uSMAN2_emit_call(const std::string& name);
void uSMAN2_append_to_accumulator(const std::string& text);
void uSMAN2_fill_placeholder();

// The working area shared by the two halves of the lister.
struct SmanArea {
    std::string out;                  // the listing line
    std::string a, b;                 // accumulator and second operand texts
    std::string s, sb;                // string accumulator and second string operand
    std::string narg[6], sarg[6];     // argument registers 2..5
    std::string stack[3];             // ASAVE/PUSHB/POPB stack
    int depth = 0;
    std::string sstack[3];
    int sdepth = 0;
    std::string element;              // ASAVE: the value an element store receives
    std::string saved;                // MSAVE
    std::string ssave;                // ASSAVE
    std::string max_name;             // A is the result of this MAX/MIN chain
    int assign = 0;                   // 0 none, 1 after an assignment, 3 list statement, -1 done
    bool multiple = false;            // MSAVE seen: targets joined by ","
    std::string multiple_value;
    bool backslash = false;           // the next assignment joins with " \ "
    int placeholder = 0;              // 2 a "?" waits for its variable
    bool in_input = false, in_read = false, in_dim = false, in_print = false, in_data = false;
    bool using_written = false;
    bool pending_semicolon = false;
    int block = 0;                    // 1 opens a block, 2 closes one, 3 ELSE
    std::string comment;              // trailing comment text
    size_t verbatim_from = std::string::npos;   // where text kept as typed (REM, RFORM, "?") begins in out
    std::string param;                // DEF FN parameter name
    bool in_write = false;            // WRITE, PACK, UNPACK items
    bool tinput = false;              // TINPUT wrote the keyword
    bool item_last = false;           // the PRINT line ends with an item
    bool swallow_store = false;       // the next store is part of the statement text
    bool result_follows = false;      // NRES: the next store names a further result
    bool skip_results = false;        // the next NRES store names an operand already written
    bool l0s1 = false;
    bool after_statement = false;     // a statement with results is written
    std::string element_prefix;       // "#n" of a string array element (SELEM)
    bool string_multiple = false;     // the next SLET is a further target
    int multi_eq = -1;                // where a further target goes in the line
    bool suppress_items = false;      // the pieces of a further target are the first's
    bool channel_second = false;      // the next POSITION is a FILE clause's second operand
    std::string second;               // that operand
    std::vector<std::string> subs;    // subscripts of a three- or four-subscript element
    bool val_pending = false;         // VAL seen, its variable and value not yet
    std::string val_text, val_var;    // VAL's string and result variable
    std::string lopen_preset;         // LOPRE's operands, written behind LOPEN's name
    const uint8_t* line_start = nullptr;
    const uint8_t* line_end = nullptr;
};
SmanArea& uSMAN2_area();
void uSMAN2_set_eight_bit(bool on);
void uSMAN2_reset_statement();
// Appends text kept as typed; it runs to the end of the entry and no placeholder in it is replaced.
void uSMAN2_append_verbatim(const char* prefix, const uint8_t* text, int n);
// Texts shared by both halves.
std::string uSMAN2_numeric_name(int index);
std::string uSMAN2_string_name(int index);
std::string uSMAN2_literal(const uint8_t* text, int n);
std::string uSMAN2_line_ref(int code, const uint8_t* operand, int form_bytes);
// A value stored into the target text (assignment, READ, INPUT or a result "?").
void uSMAN2_store(const std::string& target);
void uSMAN2_input_item(const std::string& text);
void uSMAN2_print_item(const std::string& text);
