// The p-code of a compiled line: the one opcode table (code, name, operand
// layout, encoded length), the stored-line form, the two forms of line
// references and a walker that steps a line operation by operation.
// Emitter, engine, lister, dump and every walker of p-code read this table;
// nothing scans p-code for byte values (slot bytes can equal LEND or ELSE).
#pragma once
#include <cstdint>
#include <string>

#include "bytes.h"

// ---------------------------------------------------------------------------
// Line format
//
// A line is LBEG, the operations of its statements in source order, LEND.
// Every multi-byte operand is big-endian. Codes 0..254 are one byte; codes
// 256 and above are 255 followed by a slot byte (code - 256), so only codes up
// to 511 can be written. The engine's extended table spans 256..532.

constexpr int PCODE_BUFFER_SIZE = 512;   // bytes of the emitter's line buffer
constexpr int PCODE_CODE_MAX = 511;      // longest code a stored line keeps
constexpr int PCODE_TEXT_MAX = 255;      // longest text behind a count byte
constexpr int PCODE_ESCAPE = 255;
constexpr int PCODE_EXTENDED_FIRST = 256;
constexpr int PCODE_ENCODABLE_LAST = 511;  // highest code a slot byte reaches
constexpr int PCODE_EXTENDED_LAST = 532;   // highest slot of the engine's table
constexpr int PCODE_CODE_COUNT = PCODE_EXTENDED_LAST + 1;
constexpr int PCODE_EXTENDED_SLOTS = PCODE_EXTENDED_LAST - PCODE_EXTENDED_FIRST + 1;  // 277

// A line while it is built: the code bytes with their current length, preceded
// by the byte that receives the length when the line is run at once.
struct PcodeLine {
    uint8_t length_byte;
    uint8_t code[PCODE_BUFFER_SIZE];
    int32_t length;
};

// Stored form (CODE table, save files): one length byte, the code length when
// it is below 255, otherwise 0 with PCODE_CODE_MAX code bytes kept.
inline uint8_t pcode_stored_length_byte(int code_length) {
    return code_length < 255 ? static_cast<uint8_t>(code_length) : 0;
}
inline int pcode_stored_code_length(uint8_t length_byte) {
    return length_byte != 0 ? length_byte : PCODE_CODE_MAX;
}
// Writes the stored form of `code_length` code bytes (1..PCODE_CODE_MAX) to
// `out`, which holds 1 + PCODE_CODE_MAX bytes; pads a long line with zeros.
// Returns the number of bytes written (1 + the kept code length).
int pcode_store_line(const uint8_t* code, int code_length, uint8_t* out);

// ---------------------------------------------------------------------------
// Operand layouts

enum PcodeOperand : uint8_t {
    PO_NONE = 0,
    PO_B,        // variable index, one byte
    PO_HL,       // variable index, two bytes
    PO_LOADB,    // LOAD: one byte holding index - 100
    PO_U8,       // unsigned immediate / selector / sub-option byte
    PO_U16,
    PO_U24,
    PO_TEXT,     // count byte n, then n bytes
    PO_SUB,      // sub-operation of a group: further operands per sub table
    PO_SKIP,     // IF's byte count of the THEN part
    PO_L2,       // line reference, line-number form (2 bytes)
    PO_L4,       // line reference, index form (4 bytes, signed)
    PO_L,        // line reference of either form (see pcode_ref_is_line_number)
    PO_L2LIST,   // count n, then n x L2
    PO_L4LIST,   // count n, then n x L4
    PO_IDX2,     // a line-table index in two bytes
};

// Which name table a variable operand designates (for the dump's operand text).
enum PcodeNames : uint8_t { PN_NONE = 0, PN_NUMERIC, PN_STRING };

// ---------------------------------------------------------------------------
// The opcode set. One line per opcode:
//   X(identifier, code, "name", operand, operand, operand, names)  what it does
// LD0..LD99 (0..99: A = cell(code)) and L0..L10 (100..110: A = code - 100)
// are ranges, named "LD%d" and "L%d".

#define KELM_INLINE_OPCODES(X) \
    X(LOAD, 111, "LOAD", PO_LOADB, PO_NONE, PO_NONE, PN_NUMERIC)   /* A = cell(100 + b) */ \
    X(LOADX, 112, "LOADX", PO_HL, PO_NONE, PO_NONE, PN_NUMERIC)    /* A = cell(hl) */ \
    X(LNI, 113, "LNI", PO_U8, PO_NONE, PO_NONE, PN_NONE)           /* A = u8 */ \
    X(LNI2, 114, "LNI2", PO_U16, PO_NONE, PO_NONE, PN_NONE)        /* A = u16 */ \
    X(LNI3, 115, "LNI3", PO_U24, PO_NONE, PO_NONE, PN_NONE)        /* A = u24 */ \
    X(LNIV, 116, "LNIV", PO_TEXT, PO_NONE, PO_NONE, PN_NONE)       /* A = n significant bytes */ \
    X(STORE, 117, "STORE", PO_B, PO_NONE, PO_NONE, PN_NUMERIC)     /* cell(b) = A, range-checked */ \
    X(STOREX, 118, "STOREX", PO_HL, PO_NONE, PO_NONE, PN_NUMERIC)  /* cell(hl) = A */ \
    X(ADDV, 119, "ADDV", PO_B, PO_NONE, PO_NONE, PN_NUMERIC)       /* A += cell */ \
    X(ADDVX, 120, "ADDVX", PO_HL, PO_NONE, PO_NONE, PN_NUMERIC) \
    X(SUBV, 121, "SUBV", PO_B, PO_NONE, PO_NONE, PN_NUMERIC)       /* A -= cell */ \
    X(SUBVX, 122, "SUBVX", PO_HL, PO_NONE, PO_NONE, PN_NUMERIC) \
    X(MULV, 123, "MULV", PO_B, PO_NONE, PO_NONE, PN_NUMERIC)       /* A *= cell */ \
    X(MULVX, 124, "MULVX", PO_HL, PO_NONE, PO_NONE, PN_NUMERIC) \
    X(DIVV, 125, "DIVV", PO_B, PO_NONE, PO_NONE, PN_NUMERIC)       /* A /= cell */ \
    X(DIVVX, 126, "DIVVX", PO_HL, PO_NONE, PO_NONE, PN_NUMERIC) \
    X(ADDI, 127, "ADDI", PO_U8, PO_NONE, PO_NONE, PN_NONE)         /* A += u8 */ \
    X(SUBI, 128, "SUBI", PO_U8, PO_NONE, PO_NONE, PN_NONE) \
    X(MULI, 129, "MULI", PO_U8, PO_NONE, PO_NONE, PN_NONE) \
    X(DIVI, 130, "DIVI", PO_U8, PO_NONE, PO_NONE, PN_NONE) \
    X(ADD, 131, "ADD", PO_NONE, PO_NONE, PO_NONE, PN_NONE)         /* A = A op B */ \
    X(SUB, 132, "SUB", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(MUL, 133, "MUL", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(DIV, 134, "DIV", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(PWR, 135, "PWR", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(EQ, 136, "EQ", PO_NONE, PO_NONE, PO_NONE, PN_NONE)           /* A = (A rel B) */ \
    X(NE, 137, "NE", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(LS, 138, "LS", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(GR, 139, "GR", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(LE, 140, "LE", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(GE, 141, "GE", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(EQV, 142, "EQV", PO_B, PO_NONE, PO_NONE, PN_NUMERIC)         /* A = (A = cell) */ \
    X(EQVX, 143, "EQVX", PO_HL, PO_NONE, PO_NONE, PN_NUMERIC) \
    X(NEV, 144, "NEV", PO_B, PO_NONE, PO_NONE, PN_NUMERIC) \
    X(NEVX, 145, "NEVX", PO_HL, PO_NONE, PO_NONE, PN_NUMERIC) \
    X(EQI, 146, "EQI", PO_U8, PO_NONE, PO_NONE, PN_NONE)           /* A = (A = u8) */ \
    X(NEI, 147, "NEI", PO_U8, PO_NONE, PO_NONE, PN_NONE) \
    X(NEG, 148, "NEG", PO_NONE, PO_NONE, PO_NONE, PN_NONE)         /* A = -A */ \
    X(NOT, 149, "NOT", PO_NONE, PO_NONE, PO_NONE, PN_NONE)         /* A = (A == 0) */ \
    X(LOGOR, 150, "LOGOR", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(LOGAND, 151, "LOGAND", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(ABS, 152, "ABS", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(AND, 153, "AND", PO_NONE, PO_NONE, PO_NONE, PN_NONE)         /* bitwise */ \
    X(ASC, 154, "ASC", PO_NONE, PO_NONE, PO_NONE, PN_NONE)         /* A = value of S1's bytes */ \
    X(LEN, 155, "LEN", PO_NONE, PO_NONE, PO_NONE, PN_NONE)         /* A = length of S1 */ \
    X(MAX, 156, "MAX", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(MIN, 157, "MIN", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(MOD, 158, "MOD", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(OR, 159, "OR", PO_NONE, PO_NONE, PO_NONE, PN_NONE)           /* bitwise */ \
    X(SGN, 160, "SGN", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(SHFT, 161, "SHFT", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(A1, 162, "A1", PO_B, PO_NONE, PO_NONE, PN_NUMERIC)           /* A = array(A) */ \
    X(A2, 163, "A2", PO_B, PO_NONE, PO_NONE, PN_NUMERIC)           /* A = array(A, B) */ \
    X(A1B, 164, "A1B", PO_B, PO_NONE, PO_NONE, PN_NUMERIC)         /* array(A) = element value */ \
    X(A2B, 165, "A2B", PO_B, PO_NONE, PO_NONE, PN_NUMERIC) \
    X(SDIM, 166, "SDIM", PO_B, PO_NONE, PO_NONE, PN_STRING)        /* DIM string to length A */ \
    X(SDIMX, 167, "SDIMX", PO_HL, PO_NONE, PO_NONE, PN_STRING) \
    X(SLET0, 168, "SLET0", PO_B, PO_NONE, PO_NONE, PN_STRING)      /* target: whole variable */ \
    X(SLET0X, 169, "SLET0X", PO_HL, PO_NONE, PO_NONE, PN_STRING) \
    X(SLET1, 170, "SLET1", PO_B, PO_NONE, PO_NONE, PN_STRING)      /* target: from position A */ \
    X(SLET1X, 171, "SLET1X", PO_HL, PO_NONE, PO_NONE, PN_STRING) \
    X(SLET2, 172, "SLET2", PO_B, PO_NONE, PO_NONE, PN_STRING)      /* target: positions A..B */ \
    X(SLET2X, 173, "SLET2X", PO_HL, PO_NONE, PO_NONE, PN_STRING) \
    X(CAT0, 174, "CAT0", PO_B, PO_NONE, PO_NONE, PN_STRING)        /* append whole variable */ \
    X(CAT0X, 175, "CAT0X", PO_HL, PO_NONE, PO_NONE, PN_STRING) \
    X(CAT1, 176, "CAT1", PO_B, PO_NONE, PO_NONE, PN_STRING)        /* append from position A */ \
    X(CAT1X, 177, "CAT1X", PO_HL, PO_NONE, PO_NONE, PN_STRING) \
    X(CAT2, 178, "CAT2", PO_B, PO_NONE, PO_NONE, PN_STRING)        /* append positions A..B */ \
    X(CAT2X, 179, "CAT2X", PO_HL, PO_NONE, PO_NONE, PN_STRING) \
    X(CATLIT, 180, "CATLIT", PO_TEXT, PO_NONE, PO_NONE, PN_NONE)   /* append a literal */ \
    X(SFIX, 181, "SFIX", PO_NONE, PO_NONE, PO_NONE, PN_NONE)       /* complete string assignment */ \
    X(SEQ, 182, "SEQ", PO_NONE, PO_NONE, PO_NONE, PN_NONE)         /* A = (S1 rel SB) */ \
    X(SNE, 183, "SNE", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(SLS, 184, "SLS", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(SGR, 185, "SGR", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(SLE, 186, "SLE", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(SGE, 187, "SGE", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(ATOB, 188, "ATOB", PO_NONE, PO_NONE, PO_NONE, PN_NONE)       /* B = A */ \
    X(PUSHB, 189, "PUSHB", PO_NONE, PO_NONE, PO_NONE, PN_NONE)     /* push B; B = A */ \
    X(POPB, 190, "POPB", PO_NONE, PO_NONE, PO_NONE, PN_NONE)       /* pop into B */ \
    X(SATOB, 191, "SATOB", PO_NONE, PO_NONE, PO_NONE, PN_NONE)     /* SB = S1 */ \
    X(SPUSHB, 192, "SPUSHB", PO_NONE, PO_NONE, PO_NONE, PN_NONE)   /* push SB; SB = S1 */ \
    X(SPOPB, 193, "SPOPB", PO_NONE, PO_NONE, PO_NONE, PN_NONE)     /* pop into SB */ \
    X(NARG2, 194, "NARG2", PO_NONE, PO_NONE, PO_NONE, PN_NONE)     /* argument register n = A */ \
    X(NARG3, 195, "NARG3", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(NARG4, 196, "NARG4", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(NARG5, 197, "NARG5", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(SARG2, 198, "SARG2", PO_NONE, PO_NONE, PO_NONE, PN_NONE)     /* string argument n = S1 */ \
    X(SARG3, 199, "SARG3", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(SARG4, 200, "SARG4", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(SARG5, 201, "SARG5", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(ASAVE, 202, "ASAVE", PO_NONE, PO_NONE, PO_NONE, PN_NONE)     /* element value = A */ \
    X(MSAVE, 203, "MSAVE", PO_NONE, PO_NONE, PO_NONE, PN_NONE)     /* saved A = A */ \
    X(MRESTORE, 204, "MRESTORE", PO_NONE, PO_NONE, PO_NONE, PN_NONE) /* A = saved A */ \
    X(SIN0, 205, "SIN0", PO_B, PO_NONE, PO_NONE, PN_STRING)        /* S1 = whole variable */ \
    X(SIN0X, 206, "SIN0X", PO_HL, PO_NONE, PO_NONE, PN_STRING) \
    X(SIN1, 207, "SIN1", PO_B, PO_NONE, PO_NONE, PN_STRING)        /* S1 = from position A */ \
    X(SIN1X, 208, "SIN1X", PO_HL, PO_NONE, PO_NONE, PN_STRING) \
    X(SIN2, 209, "SIN2", PO_B, PO_NONE, PO_NONE, PN_STRING)        /* S1 = positions A..B */ \
    X(SIN2X, 210, "SIN2X", PO_HL, PO_NONE, PO_NONE, PN_STRING) \
    X(SOUT0, 211, "SOUT0", PO_B, PO_NONE, PO_NONE, PN_STRING)      /* S1 = output area */ \
    X(SOUT0X, 212, "SOUT0X", PO_HL, PO_NONE, PO_NONE, PN_STRING) \
    X(SOUT1, 213, "SOUT1", PO_B, PO_NONE, PO_NONE, PN_STRING) \
    X(SOUT1X, 214, "SOUT1X", PO_HL, PO_NONE, PO_NONE, PN_STRING) \
    X(LEND, 215, "LEND", PO_NONE, PO_NONE, PO_NONE, PN_NONE)       /* end of line */ \
    X(ELSE, 216, "ELSE", PO_NONE, PO_NONE, PO_NONE, PN_NONE)       /* skip the rest of the line */ \
    X(B_IF, 217, "B_IF", PO_NONE, PO_NONE, PO_NONE, PN_NONE)       /* block IF test of A */ \
    X(B_ELSE, 218, "B_ELSE", PO_NONE, PO_NONE, PO_NONE, PN_NONE)   /* skip to block end */ \
    X(B_ENDIF, 219, "B_ENDIF", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(INTTY, 220, "INTTY", PO_NONE, PO_NONE, PO_NONE, PN_NONE)     /* input from the terminal */ \
    X(FOR, 221, "FOR", PO_B, PO_NONE, PO_NONE, PN_NUMERIC)         /* FOR var = A, limit N2, step N3 */ \
    X(FORX, 222, "FORX", PO_HL, PO_NONE, PO_NONE, PN_NUMERIC) \
    X(BISTART, 223, "BISTART", PO_NONE, PO_NONE, PO_NONE, PN_NONE) /* start of a block IF */ \
    X(PAREN, 224, "()", PO_NONE, PO_NONE, PO_NONE, PN_NONE)        /* parentheses: no effect */ \
    X(NEXT, 225, "NEXT", PO_B, PO_NONE, PO_NONE, PN_NUMERIC) \
    X(NEXTX, 226, "NEXTX", PO_HL, PO_NONE, PO_NONE, PN_NUMERIC) \
    X(IF, 227, "IF", PO_SKIP, PO_NONE, PO_NONE, PN_NONE)           /* A == 0: skip the THEN part */ \
    X(GOTO, 228, "GOTO", PO_L2, PO_NONE, PO_NONE, PN_NONE) \
    X(GOSUB, 229, "GOSUB", PO_L2, PO_NONE, PO_NONE, PN_NONE) \
    X(RETURN, 230, "RETURN", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(ONGOTO, 231, "ONGOTO", PO_L2LIST, PO_NONE, PO_NONE, PN_NONE) \
    X(ONGOSUB, 232, "ONGOSUB", PO_L2LIST, PO_NONE, PO_NONE, PN_NONE) \
    X(PRINT, 233, "PRINT", PO_NONE, PO_NONE, PO_NONE, PN_NONE)     /* PRINT to channel A */ \
    X(PAT1, 234, "PAT1", PO_NONE, PO_NONE, PO_NONE, PN_NONE)       /* @(A) */ \
    X(PAT2, 235, "PAT2", PO_NONE, PO_NONE, PO_NONE, PN_NONE)       /* @(A, N2) */ \
    X(PSEMICO, 236, "PSEMICO", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(PCOMMA, 237, "PCOMMA", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(PSTR, 238, "PSTR", PO_NONE, PO_NONE, PO_NONE, PN_NONE)       /* print S1 */ \
    X(PEXP, 239, "PEXP", PO_NONE, PO_NONE, PO_NONE, PN_NONE)       /* print A */ \
    X(PUSE, 240, "PUSE", PO_NONE, PO_NONE, PO_NONE, PN_NONE)       /* USING mask S1 */ \
    X(PEND, 241, "PEND", PO_NONE, PO_NONE, PO_NONE, PN_NONE)       /* end of PRINT list */ \
    X(PTAB, 242, "PTAB", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(PROMPT, 243, "PROMPT", PO_NONE, PO_NONE, PO_NONE, PN_NONE)   /* show the input prompt */ \
    X(SLIT, 244, "SLIT", PO_TEXT, PO_NONE, PO_NONE, PN_NONE)       /* S1 = literal */ \
    X(A1DIM, 245, "A1DIM", PO_B, PO_NONE, PO_NONE, PN_NUMERIC)     /* DIM array(A) */ \
    X(A2DIM, 246, "A2DIM", PO_B, PO_NONE, PO_NONE, PN_NUMERIC)     /* DIM array(A, B) */ \
    X(SOUT2, 247, "SOUT2", PO_B, PO_NONE, PO_NONE, PN_STRING) \
    X(SOUT2X, 248, "SOUT2X", PO_HL, PO_NONE, PO_NONE, PN_STRING) \
    X(OUTTTY, 249, "OUTTTY", PO_NONE, PO_NONE, PO_NONE, PN_NONE)   /* PRINT to the terminal */ \
    X(A1X, 250, "A1X", PO_HL, PO_NONE, PO_NONE, PN_NUMERIC) \
    X(A2X, 251, "A2X", PO_HL, PO_NONE, PO_NONE, PN_NUMERIC) \
    X(A1BX, 252, "A1BX", PO_HL, PO_NONE, PO_NONE, PN_NUMERIC) \
    X(A2BX, 253, "A2BX", PO_HL, PO_NONE, PO_NONE, PN_NUMERIC) \
    X(LBEG, 254, "LBEG", PO_NONE, PO_NONE, PO_NONE, PN_NONE)       /* begin of line */

// Extended opcodes (255, slot = code - 256). The handler of X is uOP_X, put
// into the engine's EngineOpcodeTable by its module; comments name the operands.
#define KELM_EXTENDED_OPCODES(X) \
    X(NOP, 256, "NOP", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(KADD, 257, "KADD", PO_NONE, PO_NONE, PO_NONE, PN_NONE)       /* keyed: S3 key, S2 record, S1, A */ \
    X(KDEL, 258, "KDEL", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(KFIND, 259, "KFIND", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(KNEXT, 260, "KNEXT", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(KADDL, 261, "KADDL", PO_NONE, PO_NONE, PO_NONE, PN_NONE)     /* numeric key in N2 */ \
    X(KDELL, 262, "KDELL", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(KFINDL, 263, "KFINDL", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(KNEXTL, 264, "KNEXTL", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(GETREC, 265, "GETREC", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(DELREC, 266, "DELREC", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(LOCK, 267, "LOCK", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(LOCKT, 268, "LOCKT", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(LOCKL, 269, "LOCKL", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(LOCKLT, 270, "LOCKLT", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(UNLOCK, 271, "UNLOCK", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(UNLKALL, 272, "UNLKALL", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(LREAD, 273, "LREAD", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(LWRITE, 274, "LWRITE", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(LOPEN, 275, "LOPEN", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(LOPEN1, 276, "LOPEN1", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(OPEN, 277, "OPEN", PO_NONE, PO_NONE, PO_NONE, PN_NONE)       /* S1 name, N2 channel, N3 second */ \
    X(CLOSE, 278, "CLOSE", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(RFILE, 279, "RFILE", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(WFILE, 280, "WFILE", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(RVAR4, 281, "RVAR4", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(RVAR2, 282, "RVAR2", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(RSTR, 283, "RSTR", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(WVAR4, 284, "WVAR4", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(WVAR2, 285, "WVAR2", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(WSTR, 286, "WSTR", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(READ, 287, "READ", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(READS, 288, "READS", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(RESTORE, 289, "RESTORE", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(INPUT, 290, "INPUT", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(IVAR, 291, "IVAR", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(IVARU, 292, "IVARU", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(ISTR, 293, "ISTR", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(ISUSE, 294, "ISUSE", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(ISUSE1, 295, "ISUSE1", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(OPENE, 296, "OPENE", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(LOPE, 297, "LOPE", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(LOP1E, 298, "LOP1E", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(PACK, 299, "PACK", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(UNPACK, 300, "UNPACK", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(PKSTR, 301, "PKSTR", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(PKEXP, 302, "PKEXP", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(UNPKSTR, 303, "UNPKSTR", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(UNPKVAR, 304, "UNPKVAR", PO_B, PO_NONE, PO_NONE, PN_NUMERIC) \
    X(PKAR, 305, "PKAR", PO_B, PO_NONE, PO_NONE, PN_NUMERIC) \
    X(PKVAR, 306, "PKVAR", PO_B, PO_NONE, PO_NONE, PN_NUMERIC) \
    X(UNPKAR, 307, "UNPKAR", PO_B, PO_NONE, PO_NONE, PN_NUMERIC) \
    X(PKVARX, 308, "PKVARX", PO_HL, PO_NONE, PO_NONE, PN_NUMERIC) \
    X(RFORM, 309, "RFORM", PO_TEXT, PO_NONE, PO_NONE, PN_NONE)     /* format text */ \
    X(RFSLIT, 310, "RFSLIT", PO_L2, PO_NONE, PO_NONE, PN_NONE)     /* line of an RFORM */ \
    X(CHAIN, 311, "CHAIN", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(SWAP, 312, "SWAP", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(CHAIN1, 313, "CHAIN1", PO_L, PO_NONE, PO_NONE, PN_NONE) \
    X(SWAP1, 314, "SWAP1", PO_L, PO_NONE, PO_NONE, PN_NONE) \
    X(END, 315, "END", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(STOP, 316, "STOP", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(BYE, 317, "BYE", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(STMA, 318, "STMA", PO_U8, PO_NONE, PO_NONE, PN_NONE)         /* selector */ \
    X(STMB, 319, "STMB", PO_U8, PO_NONE, PO_NONE, PN_NONE) \
    X(STMC, 320, "STMC", PO_U8, PO_NONE, PO_NONE, PN_NONE) \
    X(STME, 321, "STME", PO_U8, PO_NONE, PO_NONE, PN_NONE) \
    X(QLOAD, 322, "QLOAD", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(QSTORE, 323, "QSTORE", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(QADD, 324, "QADD", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(QSUB, 325, "QSUB", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(QMUL, 326, "QMUL", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(QDIV, 327, "QDIV", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(ERR, 328, "ERR", PO_NONE, PO_NONE, PO_NONE, PN_NONE)         /* ON ERR: handler follows */ \
    X(IKEY, 329, "IKEY", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(ERRINT, 330, "ERRINT", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(IKEYINT, 331, "IKEYINT", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(ONRET, 332, "ONRET", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(POPERR, 333, "POPERR", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(DEF, 334, "DEF", PO_U8, PO_U16, PO_NONE, PN_NONE)            /* letter, parameter index; body to FRTN */ \
    X(FN, 335, "FN", PO_U8, PO_NONE, PO_NONE, PN_NONE)             /* letter */ \
    X(FRTN, 336, "FRTN", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(LDUM, 337, "LDUM", PO_NONE, PO_NONE, PO_NONE, PN_NONE)       /* A = DEF FN parameter */ \
    X(SVAL, 338, "SVAL", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(EOF, 339, "EOF", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(GPOS, 340, "GPOS", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(POS, 341, "POS", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(SQR, 342, "SQR", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(SYS, 343, "SYS", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(VAL, 344, "VAL", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(POSF, 345, "POSF", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(DELAY, 346, "DELAY", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(DELETE, 347, "DELETE", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(RENAME, 348, "RENAME", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(AERM, 349, "AERM", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(CHR, 350, "CHR", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(CRM, 351, "CRM", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(ERM, 352, "ERM", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(FILL, 353, "FILL", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(FILL2, 354, "FILL2", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(TRUN, 355, "TRUN", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(UCM, 356, "UCM", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(BREADS, 357, "BREADS", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(BWRITS, 358, "BWRITS", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(BREADSF, 359, "BREADSF", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(BWRITESF, 360, "BWRITESF", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(EXTRACT, 361, "EXTRACT", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(SCANU, 362, "SCANU", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(SCANW, 363, "SCANW", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(STRPOS, 364, "STRPOS", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(VALUE, 365, "VALUE", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(DIR, 366, "DIR", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(RANDOM, 367, "RANDOM", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(RND, 368, "RND", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(ERASE, 369, "ERASE", PO_L2, PO_L2, PO_NONE, PN_NONE)         /* first and last line */ \
    X(TINPUT, 370, "TINPUT", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(TIEND, 371, "TIEND", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(WINDOW, 372, "WINDOW", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(WCLEAR, 373, "WCLEAR", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(WBOX, 374, "WBOX", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(WSWAP, 375, "WSWAP", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(WMOVE, 376, "WMOVE", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(HWINDOW, 378, "HWINDOW", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(HELP, 379, "HELP", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(GETENV, 380, "GETENV", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(PUTENV, 381, "PUTENV", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(EXECUTE, 382, "EXECUTE", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(HOT, 383, "HOT", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(NRES2, 384, "NRES2", PO_NONE, PO_NONE, PO_NONE, PN_NONE)     /* A = result register n */ \
    X(NRES3, 385, "NRES3", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(NRES4, 386, "NRES4", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(NRES5, 387, "NRES5", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(LOPRE, 388, "LOPRE", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(RVAR6, 389, "RVAR6", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(RVAR8, 390, "RVAR8", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(WVAR6, 391, "WVAR6", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(WVAR8, 392, "WVAR8", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(PKARX, 393, "PKARX", PO_HL, PO_NONE, PO_NONE, PN_NUMERIC) \
    X(TRUN2, 394, "TRUN2", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(UNPKARX, 395, "UNPKARX", PO_HL, PO_NONE, PO_NONE, PN_NUMERIC) \
    X(UNPKVARX, 396, "UNPKVARX", PO_HL, PO_NONE, PO_NONE, PN_NUMERIC) \
    X(INT, 397, "INT", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(CHR2, 398, "CHR2", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(A1DIMX, 400, "A1DIMX", PO_HL, PO_NONE, PO_NONE, PN_NUMERIC) \
    X(A2DIMX, 401, "A2DIMX", PO_HL, PO_NONE, PO_NONE, PN_NUMERIC) \
    X(DELETE1, 402, "DELETE1", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(RENAME1, 403, "RENAME1", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(DIR1, 404, "DIR1", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(DATA, 405, "DATA", PO_TEXT, PO_NONE, PO_NONE, PN_NONE)       /* number: significant bytes */ \
    X(DATAM, 406, "DATAM", PO_TEXT, PO_NONE, PO_NONE, PN_NONE)     /* negative number: magnitude */ \
    X(DATAS, 407, "DATAS", PO_TEXT, PO_NONE, PO_NONE, PN_NONE)     /* string */ \
    X(RESTORE1, 408, "RESTORE1", PO_L, PO_NONE, PO_NONE, PN_NONE) \
    X(ENTER, 409, "ENTER", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(CLOSE1, 410, "CLOSE1", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(NEW, 411, "NEW", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(CON, 412, "CON", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(LIST, 413, "LIST", PO_U8, PO_L, PO_L, PN_NONE)               /* header flag, first, last */ \
    X(LIST1, 414, "LIST1", PO_U8, PO_L, PO_L, PN_NONE) \
    X(LDPRG, 415, "LDPRG", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(REPLACE, 416, "REPLACE", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(REPLACE1, 417, "REPLACE1", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(RUN, 418, "RUN", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(RUNL, 419, "RUNL", PO_L, PO_NONE, PO_NONE, PN_NONE) \
    X(RUNF, 420, "RUNF", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(SAVE, 421, "SAVE", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(DENTER, 422, "DENTER", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(DEBUG_GROUP, 423, "DBG_RUBBISH", PO_SUB, PO_NONE, PO_NONE, PN_NONE) \
    X(FP_GROUP, 424, "FP_RUBBISH", PO_SUB, PO_NONE, PO_NONE, PN_NONE) \
    X(RECORD_GROUP, 425, "DATAMAN_RUBBISH", PO_SUB, PO_NONE, PO_NONE, PN_NONE) \
    X(SRC_GROUP, 426, "SRC_RUBBISH", PO_SUB, PO_NONE, PO_NONE, PN_NONE) \
    X(SAVEV, 427, "SAVEV", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(REPLACEV, 428, "REPLACEV", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(REPLACEV1, 429, "REPLACEV1", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(SWAP2, 430, "SWAP2", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(CHAIN2, 431, "CHAIN2", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(L0S1, 432, "L0S1", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(QDIV1, 433, "QDIV1", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(CALL_GROUP, 434, "CALL_RUBBISH", PO_SUB, PO_NONE, PO_NONE, PN_NONE) \
    X(BREADA, 435, "BREADA", PO_B, PO_NONE, PO_NONE, PN_NONE) \
    X(BWRITEA, 436, "BWRITEA", PO_B, PO_NONE, PO_NONE, PN_NONE) \
    X(BREADAF, 437, "BREADAF", PO_B, PO_NONE, PO_NONE, PN_NONE) \
    X(BWRITEAF, 438, "BWRITEAF", PO_B, PO_NONE, PO_NONE, PN_NONE) \
    X(BREADAX, 439, "BREADAX", PO_HL, PO_NONE, PO_NONE, PN_NUMERIC) \
    X(BWRITEAX, 440, "BWRITEAX", PO_HL, PO_NONE, PO_NONE, PN_NUMERIC) \
    X(BREADAXF, 441, "BREADAXF", PO_HL, PO_NONE, PO_NONE, PN_NUMERIC) \
    X(BWRITEAXF, 442, "BWRITEAXF", PO_HL, PO_NONE, PO_NONE, PN_NUMERIC) \
    X(KPREV, 443, "KPREV", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(KPREVL, 444, "KPREVL", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(EXECPIPE, 445, "EXECPIPE", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(ASSAVE, 446, "ASSAVE", PO_NONE, PO_NONE, PO_NONE, PN_NONE)   /* string save area = S1 */ \
    X(ASRESTORE, 447, "ASRESTORE", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 448, "B32_RUBBISH", PO_SUB, PO_NONE, PO_NONE, PN_NONE) \
    X(SVX_CALL_GROUP, 449, "SVX_RUBBISH", PO_SUB, PO_NONE, PO_NONE, PN_NONE) \
    X(SELEM, 450, "SELEM", PO_NONE, PO_NONE, PO_NONE, PN_NONE)     /* push A on the subscript stack */ \
    X(FLUSH, 451, "FLUSH", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(WVARX, 452, "WVARX", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(BUILTIN_CALL_GROUP, 453, "BUILTIN_RUBBISH", PO_SUB, PO_NONE, PO_NONE, PN_NONE) \
    X(INIT, 454, "INIT", PO_B, PO_NONE, PO_NONE, PN_NUMERIC)       /* mark variable initialised */ \
    X(INITX, 455, "INITX", PO_HL, PO_NONE, PO_NONE, PN_NUMERIC) \
    X(CHECK, 456, "CHECK", PO_B, PO_NONE, PO_NONE, PN_NUMERIC)     /* error 17 when never set */ \
    X(CHECKX, 457, "CHECKX", PO_HL, PO_NONE, PO_NONE, PN_NUMERIC) \
    X(WSFN, 458, "WSFN", PO_U8, PO_NONE, PO_NONE, PN_NONE)         /* string-function code */ \
    X(PUSING_GROUP, 459, "PSFN_RUBBISH", PO_SUB, PO_NONE, PO_NONE, PN_NONE) \
    X(SFN, 460, "SFN", PO_U8, PO_NONE, PO_NONE, PN_NONE)           /* string-function code */ \
    X(ASUB, 461, "ASUB", PO_U8, PO_U16, PO_NONE, PN_NONE)          /* subscript no. or code, array */ \
    X(SAVE1, 462, "SAVE1", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(SAVEV1, 463, "SAVEV1", PO_NONE, PO_NONE, PO_NONE, PN_NONE) \
    X(GOTOKELM, 464, "GOTOKELM", PO_L4, PO_NONE, PO_NONE, PN_NONE) \
    X(GOSUBKELM, 465, "GOSUBKELM", PO_L4, PO_NONE, PO_NONE, PN_NONE) \
    X(ONGOTOKELM, 466, "ONGOTOKELM", PO_L4LIST, PO_NONE, PO_NONE, PN_NONE) \
    X(ONGOSUBKELM, 467, "ONGOSUBKELM", PO_L4LIST, PO_NONE, PO_NONE, PN_NONE) \
    X(ERASEKELM, 468, "ERASEKELM", PO_L4, PO_L4, PO_NONE, PN_NONE) \
    X(RFSLITKELM, 469, "RFSLITKELM", PO_L4, PO_NONE, PO_NONE, PN_NONE) \
    X(GOTOKELM2, 470, "GOTOKELM2", PO_IDX2, PO_NONE, PO_NONE, PN_NONE) \
    X(GOSUBKELM2, 471, "GOSUBKELM2", PO_IDX2, PO_NONE, PO_NONE, PN_NONE) \
    X(SVX_MAP_GROUP, 472, "SVX_RUBBISH", PO_SUB, PO_NONE, PO_NONE, PN_NONE) \
    X(TILDE, 473, "~", PO_NONE, PO_NONE, PO_NONE, PN_NONE)         /* A = ~A */

enum Opcode : uint16_t {
    OPC_LD0 = 0,
    OPC_LD99 = 99,
    OPC_L0 = 100, OPC_L1, OPC_L2, OPC_L3, OPC_L4, OPC_L5, OPC_L6, OPC_L7, OPC_L8, OPC_L9,
    OPC_L10 = 110,
#define KELM_OPCODE_ENUM(id, code, name, a, b, c, names) OPC_##id = code,
    KELM_INLINE_OPCODES(KELM_OPCODE_ENUM)
    KELM_EXTENDED_OPCODES(KELM_OPCODE_ENUM)
#undef KELM_OPCODE_ENUM
    OPC_ESCAPE = 255,
};

// ---------------------------------------------------------------------------
// Group sub-operations: X(group identifier, sub, "name", operand, operand, names)

#define KELM_GROUP_SUBOPS(X) \
    X(DEBUG_GROUP, 1, "DBG_VAR", PO_NONE, PO_NONE, PN_NONE) \
    X(DEBUG_GROUP, 2, "DBG_HEX", PO_U8, PO_NONE, PN_NONE) \
    X(DEBUG_GROUP, 3, "DBG_UNI", PO_L4, PO_L4, PN_NONE) \
    X(DEBUG_GROUP, 4, "DBG_FILE", PO_NONE, PO_NONE, PN_NONE) \
    X(DEBUG_GROUP, 5, "DBG_TRACE", PO_U8, PO_NONE, PN_NONE) \
    X(DEBUG_GROUP, 6, "DBG_BREAK", PO_L4, PO_NONE, PN_NONE) \
    X(DEBUG_GROUP, 7, "DBG_STEP", PO_U8, PO_NONE, PN_NONE) \
    X(DEBUG_GROUP, 8, "DBG_STACK", PO_NONE, PO_NONE, PN_NONE) \
    X(DEBUG_GROUP, 9, "DBG_SIZE", PO_NONE, PO_NONE, PN_NONE) \
    X(DEBUG_GROUP, 10, "DBG_WHERE", PO_NONE, PO_NONE, PN_NONE) \
    X(DEBUG_GROUP, 11, "DBG_PD", PO_NONE, PO_NONE, PN_NONE) \
    X(DEBUG_GROUP, 12, "DBG_ON", PO_NONE, PO_NONE, PN_NONE) \
    X(DEBUG_GROUP, 13, "DBG_DUMP", PO_NONE, PO_NONE, PN_NONE) \
    X(DEBUG_GROUP, 14, "DBG_IK", PO_NONE, PO_NONE, PN_NONE) \
    X(DEBUG_GROUP, 15, "DBG_ERR", PO_NONE, PO_NONE, PN_NONE) \
    X(DEBUG_GROUP, 16, "DBG_COMMON", PO_NONE, PO_NONE, PN_NONE) \
    X(DEBUG_GROUP, 17, "DBG_HELP", PO_NONE, PO_NONE, PN_NONE) \
    X(DEBUG_GROUP, 18, "DBG_MSG", PO_U8, PO_NONE, PN_NONE) \
    X(DEBUG_GROUP, 19, "DBG_QID", PO_NONE, PO_NONE, PN_NONE) \
    X(DEBUG_GROUP, 20, "DBG_STATUS32", PO_NONE, PO_NONE, PN_NONE) \
    X(DEBUG_GROUP, 21, "DBG_NEWLIST", PO_NONE, PO_NONE, PN_NONE) \
    X(FP_GROUP, 1, "FLOAD", PO_B, PO_NONE, PN_NUMERIC) \
    X(FP_GROUP, 2, "FLOADX", PO_HL, PO_NONE, PN_NUMERIC) \
    X(FP_GROUP, 3, "FSTORE", PO_B, PO_NONE, PN_NUMERIC) \
    X(FP_GROUP, 4, "FSTOREX", PO_HL, PO_NONE, PN_NUMERIC) \
    X(FP_GROUP, 5, "FADD", PO_NONE, PO_NONE, PN_NONE) \
    X(FP_GROUP, 6, "FSUB", PO_NONE, PO_NONE, PN_NONE) \
    X(FP_GROUP, 7, "FMUL", PO_NONE, PO_NONE, PN_NONE) \
    X(FP_GROUP, 8, "FDIV", PO_NONE, PO_NONE, PN_NONE) \
    X(FP_GROUP, 9, "FPWR", PO_NONE, PO_NONE, PN_NONE) \
    X(FP_GROUP, 10, "FEQ", PO_NONE, PO_NONE, PN_NONE) \
    X(FP_GROUP, 11, "FNE", PO_NONE, PO_NONE, PN_NONE) \
    X(FP_GROUP, 12, "FLS", PO_NONE, PO_NONE, PN_NONE) \
    X(FP_GROUP, 13, "FGR", PO_NONE, PO_NONE, PN_NONE) \
    X(FP_GROUP, 14, "FLE", PO_NONE, PO_NONE, PN_NONE) \
    X(FP_GROUP, 15, "FGE", PO_NONE, PO_NONE, PN_NONE) \
    X(FP_GROUP, 16, "FNEG", PO_NONE, PO_NONE, PN_NONE) \
    X(FP_GROUP, 17, "FNOT", PO_NONE, PO_NONE, PN_NONE) \
    X(FP_GROUP, 18, "F&&", PO_NONE, PO_NONE, PN_NONE) \
    X(FP_GROUP, 19, "F||", PO_NONE, PO_NONE, PN_NONE) \
    X(FP_GROUP, 20, "FIX", PO_NONE, PO_NONE, PN_NONE) \
    X(FP_GROUP, 21, "REAL", PO_U8, PO_TEXT, PN_NONE)               /* places, significant bytes */ \
    X(FP_GROUP, 22, "FATOB", PO_NONE, PO_NONE, PN_NONE) \
    X(FP_GROUP, 23, "FPUSH", PO_NONE, PO_NONE, PN_NONE) \
    X(FP_GROUP, 24, "FPOP", PO_NONE, PO_NONE, PN_NONE) \
    X(FP_GROUP, 25, "AFLT", PO_NONE, PO_NONE, PN_NONE) \
    X(FP_GROUP, 26, "BFLT", PO_NONE, PO_NONE, PN_NONE) \
    X(FP_GROUP, 27, "FDEC", PO_B, PO_U8, PN_NUMERIC)               /* variable, places */ \
    X(FP_GROUP, 28, "FDECX", PO_HL, PO_U8, PN_NUMERIC) \
    X(FP_GROUP, 29, "FADDV", PO_B, PO_NONE, PN_NUMERIC) \
    X(FP_GROUP, 30, "FADDV", PO_HL, PO_NONE, PN_NUMERIC) \
    X(FP_GROUP, 31, "FSUBV", PO_B, PO_NONE, PN_NUMERIC) \
    X(FP_GROUP, 32, "FSUBV", PO_HL, PO_NONE, PN_NUMERIC) \
    X(FP_GROUP, 33, "FMULV", PO_B, PO_NONE, PN_NUMERIC) \
    X(FP_GROUP, 34, "FMULV", PO_HL, PO_NONE, PN_NUMERIC) \
    X(FP_GROUP, 35, "FDIVV", PO_B, PO_NONE, PN_NUMERIC) \
    X(FP_GROUP, 36, "FDIVV", PO_HL, PO_NONE, PN_NUMERIC) \
    X(FP_GROUP, 37, "FEQV", PO_B, PO_NONE, PN_NUMERIC) \
    X(FP_GROUP, 38, "FEQV", PO_HL, PO_NONE, PN_NUMERIC) \
    X(FP_GROUP, 39, "FNEV", PO_B, PO_NONE, PN_NUMERIC) \
    X(FP_GROUP, 40, "FNEV", PO_HL, PO_NONE, PN_NUMERIC) \
    X(FP_GROUP, 41, "FADDI", PO_U8, PO_NONE, PN_NONE) \
    X(FP_GROUP, 42, "FSUBI", PO_U8, PO_NONE, PN_NONE) \
    X(FP_GROUP, 43, "FMULI", PO_U8, PO_NONE, PN_NONE) \
    X(FP_GROUP, 44, "FDIVI", PO_U8, PO_NONE, PN_NONE) \
    X(FP_GROUP, 45, "FEQI", PO_U8, PO_NONE, PN_NONE) \
    X(FP_GROUP, 46, "FNEI", PO_U8, PO_NONE, PN_NONE) \
    X(FP_GROUP, 47, "FABS", PO_NONE, PO_NONE, PN_NONE) \
    X(FP_GROUP, 48, "FMIN", PO_NONE, PO_NONE, PN_NONE) \
    X(FP_GROUP, 49, "FMAX", PO_NONE, PO_NONE, PN_NONE) \
    X(FP_GROUP, 50, "FMOD", PO_NONE, PO_NONE, PN_NONE) \
    X(FP_GROUP, 51, "FSQR", PO_NONE, PO_NONE, PN_NONE) \
    X(FP_GROUP, 52, "FINT", PO_NONE, PO_NONE, PN_NONE) \
    X(FP_GROUP, 53, "FPEXP", PO_U8, PO_NONE, PN_NONE)              /* places */ \
    X(FP_GROUP, 54, "FPVAL", PO_NONE, PO_NONE, PN_NONE) \
    X(RECORD_GROUP, 1, "DM_SORT", PO_NONE, PO_NONE, PN_NONE) \
    X(SRC_GROUP, 0, "SRC_FLAG_RESET", PO_NONE, PO_NONE, PN_NONE) \
    X(SRC_GROUP, 1, "SRC_FLAG1", PO_NONE, PO_NONE, PN_NONE) \
    X(SRC_GROUP, 2, "SRC_FLAG2", PO_NONE, PO_NONE, PN_NONE) \
    X(SRC_GROUP, 3, "SRC_FLAG3", PO_NONE, PO_NONE, PN_NONE) \
    X(SRC_GROUP, 4, "SRC_FLAG4", PO_NONE, PO_NONE, PN_NONE) \
    X(SRC_GROUP, 5, "SRC_LITERAL", PO_TEXT, PO_NONE, PN_NONE) \
    X(SRC_GROUP, 6, "SRC_DOLLAR", PO_TEXT, PO_NONE, PN_NONE) \
    X(SRC_GROUP, 47, "SRC_DGOP", PO_TEXT, PO_NONE, PN_NONE) \
    X(SRC_GROUP, 99, "SRC_REM", PO_TEXT, PO_NONE, PN_NONE) \
    X(SRC_GROUP, 100, "SRC_QMARK", PO_TEXT, PO_NONE, PN_NONE) \
    X(CALL_GROUP, 1, "C_INIT", PO_NONE, PO_NONE, PN_NONE) \
    X(CALL_GROUP, 2, "C_NV", PO_HL, PO_NONE, PN_NONE) \
    X(CALL_GROUP, 3, "C_A1", PO_HL, PO_NONE, PN_NONE) \
    X(CALL_GROUP, 4, "C_A2", PO_HL, PO_NONE, PN_NONE) \
    X(CALL_GROUP, 5, "C_NE", PO_NONE, PO_NONE, PN_NONE) \
    X(CALL_GROUP, 6, "C_SLIT", PO_NONE, PO_NONE, PN_NONE) \
    X(CALL_GROUP, 7, "C_SV", PO_NONE, PO_NONE, PN_NONE) \
    X(CALL_GROUP, 8, "C_DO", PO_NONE, PO_NONE, PN_NONE) \
    X(CALL_GROUP, 9, "C_PROC", PO_NONE, PO_NONE, PN_NONE) \
    X(CALL_GROUP, 10, "C_SVAR", PO_HL, PO_NONE, PN_NONE) \
    X(CALL_GROUP, 11, "C_LABEL", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 1, "B32_AOSCHAN", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 2, "B32_ASX", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 3, "B32_B32ERR", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 4, "B32_BYTEADDR", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 5, "B32_CHN", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 7, "B32_CREATE", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 8, "B32_DATE", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 9, "B32_DEQUEUE", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 10, "B32_DISPLAY", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 11, "B32_DO_WHILE", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 12, "B32_WHILE", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 13, "B32_END_DO", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 14, "B32_ENQUEUE", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 15, "B32_FORMAT", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 16, "B32_GETVAL", PO_U8, PO_NONE, PN_NONE) \
    X(B32_GROUP, 17, "B32_IREPLACE", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 18, "B32_ISAVE", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 19, "B32_KPREV", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 20, "B32_LUL", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 21, "B32_MDE", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 22, "B32_NEW", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 23, "B32_PARSE", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 24, "B32_PRIV", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 25, "B32_SINIT", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 26, "B32_SLOAD", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 27, "B32_SPAINT", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 28, "B32_SSTORE", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 29, "B32_SETVAL", PO_U8, PO_NONE, PN_NONE) \
    X(B32_GROUP, 30, "B32_SEX", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 31, "B32_SORT", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 32, "B32_STATUS", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 33, "B32_SYS", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 34, "B32_SYSCALL", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 35, "B32_TURNON", PO_U8, PO_NONE, PN_NONE) \
    X(B32_GROUP, 36, "B32_TURNOFF", PO_U8, PO_NONE, PN_NONE) \
    X(B32_GROUP, 37, "B32_UNWIRE", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 38, "B32_VDATE", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 39, "B32_WINDOW", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 40, "B32_WIRE", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 41, "B32_WIREPROD", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 42, "B32_WORDADDR", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 43, "B32_XOR", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 44, "B32_FMTEND", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 45, "B32_IREPLACE1", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 46, "B32_ISAVE1", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 47, "B32_DO_UNTIL", PO_NONE, PO_NONE, PN_NONE) \
    X(B32_GROUP, 48, "B32_UNTIL", PO_NONE, PO_NONE, PN_NONE) \
    X(SVX_CALL_GROUP, 59, "SVX_AT_INPUT", PO_NONE, PO_NONE, PN_NONE) \
    X(SVX_CALL_GROUP, 79, "SVX_FCB", PO_NONE, PO_NONE, PN_NONE) \
    X(SVX_CALL_GROUP, 80, "SVX_IASC", PO_NONE, PO_NONE, PN_NONE) \
    X(SVX_CALL_GROUP, 81, "SVX_ICHR", PO_NONE, PO_NONE, PN_NONE) \
    X(SVX_CALL_GROUP, 82, "SVX_ICHR2", PO_NONE, PO_NONE, PN_NONE) \
    X(SVX_CALL_GROUP, 83, "SVX_TERM", PO_NONE, PO_NONE, PN_NONE) \
    X(SVX_CALL_GROUP, 84, "SVX_TERM2", PO_NONE, PO_NONE, PN_NONE) \
    X(SVX_CALL_GROUP, 85, "SVX_XOR", PO_NONE, PO_NONE, PN_NONE) \
    X(SVX_MAP_GROUP, 59, "SVX_AT_INPUT", PO_NONE, PO_NONE, PN_NONE) \
    X(SVX_MAP_GROUP, 79, "SVX_FCB", PO_NONE, PO_NONE, PN_NONE) \
    X(SVX_MAP_GROUP, 80, "SVX_IASC", PO_NONE, PO_NONE, PN_NONE) \
    X(SVX_MAP_GROUP, 81, "SVX_ICHR", PO_NONE, PO_NONE, PN_NONE) \
    X(SVX_MAP_GROUP, 82, "SVX_ICHR2", PO_NONE, PO_NONE, PN_NONE) \
    X(SVX_MAP_GROUP, 83, "SVX_TERM", PO_NONE, PO_NONE, PN_NONE) \
    X(SVX_MAP_GROUP, 84, "SVX_TERM2", PO_NONE, PO_NONE, PN_NONE) \
    X(SVX_MAP_GROUP, 85, "SVX_XOR", PO_NONE, PO_NONE, PN_NONE) \
    X(PUSING_GROUP, 1, "P_AERM", PO_NONE, PO_NONE, PN_NONE) \
    X(PUSING_GROUP, 2, "P_ERM", PO_NONE, PO_NONE, PN_NONE) \
    X(PUSING_GROUP, 3, "P_CHR", PO_NONE, PO_NONE, PN_NONE) \
    X(PUSING_GROUP, 4, "P_CHR2", PO_NONE, PO_NONE, PN_NONE) \
    X(PUSING_GROUP, 5, "P_CRM", PO_NONE, PO_NONE, PN_NONE) \
    X(PUSING_GROUP, 6, "P_UCM", PO_NONE, PO_NONE, PN_NONE) \
    X(PUSING_GROUP, 7, "P_FILL", PO_NONE, PO_NONE, PN_NONE) \
    X(PUSING_GROUP, 8, "P_FILL2", PO_NONE, PO_NONE, PN_NONE) \
    X(PUSING_GROUP, 9, "P_TRUN", PO_NONE, PO_NONE, PN_NONE) \
    X(PUSING_GROUP, 10, "P_TRUN2", PO_NONE, PO_NONE, PN_NONE)

// Sub-operation numbers the generators write, by name.
enum PcodeDbgSubop : uint8_t {
    DBG_VAR = 1, DBG_HEX, DBG_UNI, DBG_FILE, DBG_TRACE, DBG_BREAK, DBG_STEP, DBG_STACK,
    DBG_SIZE, DBG_WHERE, DBG_PD, DBG_ON, DBG_DUMP, DBG_IK, DBG_ERR, DBG_COMMON, DBG_HELP,
    DBG_MSG, DBG_QID, DBG_STATUS32, DBG_NEWLIST,
};
enum PcodeFpSubop : uint8_t {
    FP_FLOAD = 1, FP_FLOADX, FP_FSTORE, FP_FSTOREX, FP_FADD, FP_FSUB, FP_FMUL, FP_FDIV,
    FP_FPWR, FP_FEQ, FP_FNE, FP_FLS, FP_FGR, FP_FLE, FP_FGE, FP_FNEG, FP_FNOT, FP_FLOGAND,
    FP_FLOGOR, FP_FIX, FP_REAL, FP_FATOB, FP_FPUSH, FP_FPOP, FP_AFLT, FP_BFLT, FP_FDEC,
    FP_FDECX, FP_FADDV, FP_FADDVX, FP_FSUBV, FP_FSUBVX, FP_FMULV, FP_FMULVX, FP_FDIVV,
    FP_FDIVVX, FP_FEQV, FP_FEQVX, FP_FNEV, FP_FNEVX, FP_FADDI, FP_FSUBI, FP_FMULI, FP_FDIVI,
    FP_FEQI, FP_FNEI, FP_FABS, FP_FMIN, FP_FMAX, FP_FMOD, FP_FSQR, FP_FINT, FP_FPEXP, FP_FPVAL,
};
enum PcodeSrcSubop : uint8_t {
    SRC_FLAG_RESET = 0, SRC_FLAG1 = 1, SRC_FLAG2 = 2, SRC_FLAG3 = 3, SRC_FLAG4 = 4,
    SRC_LITERAL = 5, SRC_DOLLAR = 6, SRC_DGOP = 47, SRC_REM = 99, SRC_QMARK = 100,
};
enum PcodeCallSubop : uint8_t {
    C_INIT = 1, C_NV, C_A1, C_A2, C_NE, C_SLIT, C_SV, C_DO, C_PROC, C_SVAR, C_LABEL,
};
constexpr uint8_t DM_SORT = 1;

// ---------------------------------------------------------------------------
// Table lookups

// A name held in the entry itself: the tables hold no pointers, so they need no
// relocation at start-up and every process shares their pages. Reads as the
// name's text, nullptr when there is none.
class PcodeName {
public:
    constexpr PcodeName(const char* text = nullptr) {
        for (int i = 0; text && text[i]; ++i) {
            if (i + 1 >= kBytes) throw "opcode name too long";
            text_[i] = text[i];
        }
    }
    constexpr operator const char*() const { return text_[0] ? text_ : nullptr; }
    constexpr bool empty() const { return text_[0] == '\0'; }

private:
    static constexpr int kBytes = 16;
    char text_[kBytes] = {};
};

struct PcodeOpInfo {
    PcodeName name;               // none: no name ("RUBBISH")
    PcodeOperand operands[3];
    PcodeNames names;             // which table a variable operand designates
};
struct PcodeSubInfo {
    PcodeName name;               // none: the group's fallback name
    PcodeOperand operands[2];
    PcodeNames names;
};

// The entry of a code 0..532; LD0..LD99 and L0..L10 have the names "LD" and "L".
const PcodeOpInfo& pcode_op_info(int code);
// The entry of a group sub-operation (name nullptr when unknown); `code` must be
// a group opcode (pcode_is_group).
const PcodeSubInfo& pcode_sub_info(int code, int sub);
bool pcode_is_group(int code);
// The name the dump shows for a code (and sub-operation of a group).
std::string pcode_name(int code, int sub = -1);

// Bytes the opcode itself takes: 1 for 0..254, 2 for the escape forms.
inline int pcode_opcode_size(int code) { return code >= PCODE_EXTENDED_FIRST ? 2 : 1; }

// ---------------------------------------------------------------------------
// Line references

// The line-number form test of an L operand: `code` is the opcode, `cp` points
// at the first byte behind it (the operand), `line_end` just behind the line's
// LEND (or the end of the kept code). True for the line-number form.
bool pcode_ref_is_line_number(int code, const uint8_t* cp, const uint8_t* line_end);
// The same test with the interface of the program store: 1 for the line-number
// form, 0 for the index form and for any opcode without an L operand.
int ulist_statement_has_operand(int code, const uint8_t* cp, const uint8_t* line_end);

inline int pcode_read_u16(const uint8_t* p) { return load_be16(p); }
inline int32_t pcode_read_s32(const uint8_t* p) { return load_be32s(p); }

// ---------------------------------------------------------------------------
// Walking a line

// One decoded operation.
struct PcodeOp {
    int offset;               // from the walker's start
    int code;                 // 0..532 (unknown extended codes included)
    int sub;                  // sub-operation of a group, else -1
    int length;               // encoded length in bytes
    const uint8_t* at;        // the first byte of the operation
    const uint8_t* operands;  // the first operand byte (behind opcode and sub)
};

// Length of the operation at `p`, or -1 when it does not fit before `end`.
// `line_end` is what the L operands' form test measures against (normally
// `end`). Unknown codes step as the tables give: 2 bytes for an unknown
// extended code, 3 for an unknown sub-operation of a group.
int pcode_op_length(const uint8_t* p, const uint8_t* end);
// Decodes the operation at `p` into `op` (offset left 0); false when it runs
// past `end`.
bool pcode_decode(const uint8_t* p, const uint8_t* end, PcodeOp& op);

// Steps through code [begin, end) one operation at a time.
class PcodeWalker {
public:
    PcodeWalker(const uint8_t* begin, const uint8_t* end) : begin_(begin), pos_(begin), end_(end) {}
    // Next operation; false at the end or when an operation is cut off
    // (then truncated() is true).
    bool next(PcodeOp& op);
    bool truncated() const { return truncated_; }
    const uint8_t* position() const { return pos_; }

private:
    const uint8_t* begin_;
    const uint8_t* pos_;
    const uint8_t* end_;
    bool truncated_ = false;
};

// True when [begin, end) is a whole line: LBEG first, every operation whole,
// LEND as the last operation. `used` (when given) receives the length up to
// and including LEND.
bool pcode_line_is_well_formed(const uint8_t* begin, const uint8_t* end, int* used = nullptr);

// ---------------------------------------------------------------------------
// Names for the dump

// The name of the operation at `pos` and (through `length`) its encoded
// length; an unknown code is "RUBBISH", an unknown sub-operation its group's
// fallback name. `line_end` bounds the operation.
std::string pcg_opcode_name(const uint8_t* pos, const uint8_t* line_end, int* length);

// The variable an operation designates, as an index into the numeric or
// string table (`names` says which); false when it designates none.
bool pcode_operand_variable(const PcodeOp& op, PcodeNames& names, int& index);

// ---------------------------------------------------------------------------
// Line references inside an operation (the walkers that renumber and report)

enum PcodeRefForm : uint8_t {
    REF_NUMBER2,   // two bytes: the low 16 bits of a line number
    REF_INDEX2,    // two bytes: a line-table index
    REF_INDEX4,    // four bytes, signed: an index, or minus a line number
};
struct PcodeLineRef {
    PcodeRefForm form;
    int offset;    // of the reference's first byte from the operation's first byte
};
constexpr int PCODE_MAX_LINE_REFS = 255;   // an ON ... GOTO list holds at most 255

// The line references of a decoded operation in operand order, at most `max`
// of them into `out`; their count. `line_end` bounds the form test of the L
// operands, as for pcode_decode.
int pcode_line_refs(const PcodeOp& op, const uint8_t* line_end, PcodeLineRef* out, int max);
// The value a reference holds (REF_NUMBER2 and REF_INDEX2 unsigned) and the
// store of a new value in the same form; `op_start` is the operation's first byte.
int32_t pcode_ref_value(const uint8_t* op_start, const PcodeLineRef& ref);
void pcode_ref_store(uint8_t* op_start, const PcodeLineRef& ref, int32_t value);
