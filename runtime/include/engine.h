// The engine's operand registers, shared by every statement handler of the
// runtime: handlers take no arguments and read and write these registers and
// the operand bytes behind their opcode. Also the string operand descriptor and
// the extended-opcode table with the registration of its handlers.
#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>

#include "numeric.h"
#include "opcodes.h"

// A string operand: a piece of a string variable, or a temporary text.
enum StringKind : int32_t {
    STR_WHOLE = 0,      // the whole variable
    STR_FROM = 1,       // from a position to the end
    STR_SUBSTRING = 2,  // from a start to an end position
    STR_TEMPORARY = 3,  // a literal or scratch text, no variable
};

struct StringOperand {
    uint8_t* data = nullptr;   // first byte of the piece
    int32_t length = 0;        // bytes in the piece (for an output operand: the room)
    int32_t kind = STR_TEMPORARY;
    int32_t variable = -1;     // string variable index (kinds 0-2)
    int32_t start = 1;         // 1-based start within the variable (kinds 1 and 2)
};

constexpr int ENGINE_BSTACK_DEPTH = 50;
constexpr int ENGINE_SBSTACK_DEPTH = 10;
constexpr int ENGINE_SUBSCRIPT_DEPTH = 16;

// Where SLET points and CAT copies to; SFIX completes the assignment.
struct StringTarget {
    uint8_t* ptr = nullptr;    // next byte to write
    int32_t room = 0;          // bytes left
    int32_t kind = 0;          // 0 whole variable, 1 from a position, 2 substring
    int32_t variable = -1;
    int32_t end = 0;           // substring: the 1-based end position (kind 2)
};

struct EngineRegisters {
    const uint8_t* cp = nullptr;       // code pointer: next p-code byte
    NumericValue a = 0;                // accumulator
    NumericValue b = 0;                // second operand
    NumericValue r = 0;                // product / quotient register
    NumericValue t0 = 0, t1 = 0;       // work registers (remainders)
    NumericValue var = 0;              // copy of the cell named by ADDV..NEV
    NumericValue bstack[ENGINE_BSTACK_DEPTH] = {};
    int32_t bcount = 0;
    int32_t line_number = 0;           // line number of the line being run
    int32_t label_id = 0;              // label id when the line is a label entry
    NumericValue arg[6] = {};          // argument registers 2..5 (0 and 1 unused)
    NumericValue res[6] = {};          // result registers 2..5
    NumericValue saved_a = 0;          // MSAVE/MRESTORE
    NumericValue element = 0;          // ASAVE: value A1B/A2B store
    StringOperand s1;                  // string operand 1 (the string accumulator)
    StringOperand sb;                  // string operand B
    StringOperand sarg[6];             // string argument registers 2..5
    StringOperand sbstack[ENGINE_SBSTACK_DEPTH];
    int32_t sbcount = 0;
    StringOperand ssave;               // ASSAVE/ASRESTORE
    StringTarget target;               // string output target
    const uint8_t* src_ptr = nullptr;  // the piece a CAT opcode is about to copy
    int32_t src_len = 0;
    int32_t subs[ENGINE_SUBSCRIPT_DEPTH] = {};
    int32_t subcount = 0;
    int32_t start_sel = 0, end_sel = 0;  // positions last given to a substring opcode
};

// The one set of registers (the interpreter thread only).
extern EngineRegisters uENGINE_regs;
inline EngineRegisters& uENGINE_registers() { return uENGINE_regs; }

// The extended-opcode table: slot s serves opcode 256 + s. Its names are the
// opcode table's; its handlers are put in at start-up by the modules that own
// them (each module's ..._register_handlers()). A slot with no handler is a
// statement that is not available in this build: the engine answers error 9054.
// A handler's result is used only for LDPRG.
using EngineHandler = int (*)();
constexpr int ENGINE_OPCODE_SLOTS = PCODE_EXTENDED_SLOTS;
struct EngineOpcodeEntry {
    const char* name;         // nullptr for the unnamed codes
    EngineHandler handler;    // nullptr until its owner registers it
};
// The table as the engine's dispatch reads it.
extern const std::array<EngineOpcodeEntry, ENGINE_OPCODE_SLOTS>& EngineOpcodeTable;

// One row of a module's registration: an extended opcode and its handler.
struct EngineHandlerRow {
    Opcode code;
    EngineHandler handler;
};
// The row of the handler named after its opcode: ENGINE_HANDLER(RUN) is
// {OPC_RUN, uOP_RUN}. Every statement handler is named uOP_<opcode name>.
#define ENGINE_HANDLER(id) EngineHandlerRow{OPC_##id, uOP_##id}

// Puts the handlers into their slots; registering a code again replaces its
// handler. std::invalid_argument for a code outside the extended range.
void uENGINE_add_handlers(std::initializer_list<EngineHandlerRow> rows);
// The handler of an extended opcode (nullptr: none registered, or not an
// extended opcode).
EngineHandler uENGINE_handler(int code);
