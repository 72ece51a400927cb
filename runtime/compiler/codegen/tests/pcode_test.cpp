// P-code: the opcode table and walker, the emitter's limits, and source lines
// compiled to their exact bytes (tokeniser, parser and generators together).
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "kelm_control.h"
#include "lbl.h"
#include "opcodes.h"
#include "pcg.h"
#include "pcgstmt.h"
#include "pool_fixture.h"
#include "stp.h"
#include "uchsw.h"
#include "syntaxtree.h"
#include "uconfig.h"
#include "ulsimple.h"
#include "unitran.h"
#include "unst.h"
#include "usst.h"
#include "usvx.h"
#include "utok.h"

namespace {

std::string hex(const uint8_t* p, int n) {
    std::string out;
    char b[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        out += b;
    }
    return out;
}

std::vector<uint8_t> bytes_of(const std::string& hexes) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i < hexes.size();) {
        if (hexes[i] == ' ') {
            ++i;
            continue;
        }
        v.push_back(static_cast<uint8_t>(std::stoi(hexes.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return v;
}

// ---- The opcode table and the walker ------------------------------------------------

struct OpCase {
    const char* bytes;   // one operation, maybe followed by the rest of a line
    const char* name;
    int length;
    const char* why;
};

const OpCase kOps[] = {
    {"63", "LD99", 1, "variable 99 loads as its own opcode"},
    {"6F 00", "LOAD", 2, "variable 100 is LOAD 0"},
    {"6F FF", "LOAD", 2, "variable 355 is LOAD 255"},
    {"70 01 64", "LOADX", 3, "variable 356 is LOADX with two bytes"},
    {"6E", "L10", 1, "literal 10"},
    {"71 0B", "LNI", 2, "literal 11"},
    {"72 01 00", "LNI2", 3, "literal 256"},
    {"73 01 00 00", "LNI3", 4, "literal 65536"},
    {"74 04 01 00 00 00", "LNIV", 6, "literal 2^24: count and significant bytes"},
    {"75 C8", "STORE", 2, "STORE takes the index itself"},
    {"76 01 00", "STOREX", 3, "variable 256 needs STOREX"},
    {"FF 00", "NOP", 2, "NOP is 255 0"},
    {"FF D9", "~", 2, "the last named code is 255 217"},
    {"DE 01 02", "FORX", 3, "FORX: opcode and two index bytes"},
    {"FF 90 01 02", "A1DIMX", 4, "A1DIMX: escape, slot, two index bytes"},
    {"FF B3 05", "BREADA", 3, "BREADA: escape, slot, one index byte"},
    {"E3 05", "IF", 2, "IF and its skip byte"},
    {"E7 02 00 0A 00 14", "ONGOTO", 6, "ONGOTO: count and two line numbers"},
    {"FF D2 02 00 00 00 01 00 00 00 02", "ONGOTOKELM", 11, "ONGOTOKELM: count and two indexes"},
    {"FF D6 00 01", "GOTOKELM2", 4, "GOTOKELM2: a two-byte index"},
    {"FF D7 00 01", "GOSUBKELM2", 4, "slot D7 is not LEND here"},
    {"FF D0 00 00 00 05", "GOTOKELM", 6, "GOTOKELM: four-byte index"},
    {"FF 71 00 0A 00 14", "ERASE", 6, "ERASE: two line numbers"},
    {"FF 4E 00 00 05", "DEF", 5, "DEF: letter and parameter index"},
    {"FF CD 01 00 05", "ASUB", 5, "ASUB: subscript number and array index"},
    {"FF 3E 07", "STMA", 3, "STMA and its selector"},
    {"FF 95 01 05", "DATA", 4, "DATA with one significant byte"},
    {"FF 97 02 48 49", "DATAS", 5, "DATAS with its text"},
    {"FF 79", "RUBBISH", 2, "code 377 has no name"},
    {"FF 8F", "RUBBISH", 2, "code 399 has no name"},
    {"FF DA", "RUBBISH", 2, "codes from 474 have no name"},
    {"FF A8 15 01 02 0F 00", "REAL", 7, "REAL: places, count, bytes"},
    {"FF A8 1B 03 02", "FDEC", 5, "FDEC: variable and places"},
    {"FF A8 1E 01 00", "FADDV", 5, "the hl form of FADDV"},
    {"FF A8 C8", "FP_RUBBISH", 3, "an unknown sub-operation steps three bytes"},
    {"FF AA 63 02 68 69", "SRC_REM", 6, "REM text behind the source-marker group"},
    {"FF AA 02", "SRC_FLAG2", 3, "a marker without text"},
    {"FF A7 03 00 00 00 00 FF FF 00 01", "DBG_UNI", 11, "DBG_UNI: two index references"},
    {"FF C0 10 07", "B32_GETVAL", 4, "B32_GETVAL carries one more byte"},
    {"FF C5 1C", "BUILTIN_RUBBISH", 3, "every built-in CALL shows the fallback"},
    {"FF B2 02 01 05", "C_NV", 5, "C_NV: variable index"},
    {"FF 9D 00 00 00 00 00 FF FF 00 01 D7", "LIST", 11, "LIST in the index form at the line end"},
    {"FF 9D 00 00 0A 00 14 D7", "LIST", 7, "LIST in the line-number form at the line end"},
    {"FF 9D 00 00 0A 00 14 FF AA 05 01 41 D7", "LIST", 7, "line-number form followed by a source marker"},
    {"FF 39 00 0A D7", "CHAIN1", 4, "CHAIN1 with a line number at the line end"},
    {"FF 39 00 00 00 05 D7", "CHAIN1", 6, "CHAIN1 with an index at the line end"},
    {"FF 39 00 0A D8 F9", "CHAIN1", 4, "a line number followed by ELSE"},
    {"FF 98 00 0A D7", "RESTORE1", 4, "RESTORE1: non-zero first bytes are a line number"},
    {"FF 98 00 00 00 05 D7", "RESTORE1", 6, "RESTORE1: an index begins with two zero bytes"},
};

TEST(OpcodeTable, NamesAndLengths) {
    for (const OpCase& c : kOps) {
        std::vector<uint8_t> b = bytes_of(c.bytes);
        int length = -1;
        std::string name = pcg_opcode_name(b.data(), b.data() + b.size(), &length);
        EXPECT_EQ(name, c.name) << c.why;
        EXPECT_EQ(length, c.length) << c.why;
        EXPECT_EQ(pcode_op_length(b.data(), b.data() + b.size()), c.length) << c.why;
    }
}

TEST(OpcodeTable, CutOffOperationsAreNotStepped) {
    const char* cut[] = {"F4 05 41", "FF", "72 01", "E7 03 00 01", "FF A8", "FF AA 63 05 41"};
    for (const char* c : cut) {
        std::vector<uint8_t> b = bytes_of(c);
        EXPECT_EQ(pcode_op_length(b.data(), b.data() + b.size()), -1) << c;
        PcodeWalker w(b.data(), b.data() + b.size());
        PcodeOp op{};
        while (w.next(op)) {
        }
        EXPECT_TRUE(w.truncated()) << c;
    }
}

TEST(OpcodeTable, WalkingRandomBytesStaysInside) {
    std::mt19937 rng(7);
    for (int round = 0; round < 20000; ++round) {
        std::vector<uint8_t> b(rng() % 40);
        for (auto& x : b) x = static_cast<uint8_t>(rng());
        const uint8_t* end = b.data() + b.size();
        PcodeWalker w(b.data(), end);
        PcodeOp op{};
        size_t total = 0;
        while (w.next(op)) {
            ASSERT_GT(op.length, 0);
            ASSERT_LE(op.at + op.length, end);
            ASSERT_LE(op.operands, op.at + op.length);
            total += static_cast<size_t>(op.length);
        }
        ASSERT_EQ(total + (w.truncated() ? static_cast<size_t>(end - w.position()) : 0), b.size());
    }
}

TEST(OpcodeTable, EveryCodeAndSubOperationHasOneLength) {
    // For every code (and every sub-operation of a group) write the opcode and
    // operands of the table's layout with the emitter, and walk it back.
    auto operand_bytes = [](PcodeOperand k) -> std::vector<uint8_t> {
        switch (k) {
        case PO_NONE: return {};
        case PO_B: case PO_LOADB: case PO_U8: case PO_SKIP: return {7};
        case PO_HL: case PO_U16: case PO_L2: case PO_IDX2: return {1, 2};
        case PO_U24: return {1, 2, 3};
        case PO_L4: case PO_L: return {0, 0, 0, 9};
        case PO_TEXT: return {2, 'a', 'b'};
        case PO_L2LIST: return {2, 0, 10, 0, 20};
        case PO_L4LIST: return {1, 0, 0, 0, 3};
        case PO_SUB: return {};
        }
        return {};
    };
    int checked = 0;
    for (int code = 0; code <= PCODE_ENCODABLE_LAST; ++code) {
        if (code == PCODE_ESCAPE) continue;
        std::vector<int> subs = {-1};
        if (pcode_is_group(code)) {
            subs.clear();
            for (int s = 0; s < 256; ++s) subs.push_back(s);
        }
        for (int sub : subs) {
            pcg_reset();
            pcg_emit_op(code);
            const PcodeOperand* ops = pcode_op_info(code).operands;
            int nops = 3;
            if (sub >= 0) {
                pcg_emit_byte(sub);
                ops = pcode_sub_info(code, sub).operands;
                nops = 2;
            }
            for (int i = 0; i < nops; ++i)
                for (uint8_t b : operand_bytes(ops[i])) pcg_emit_byte(b);
            const int written = pcg_length();
            pcg_emit_op(OPC_LEND);
            const uint8_t* p = pcg_buffer();
            EXPECT_EQ(pcode_op_length(p, p + pcg_length()), written) << "code " << code << " sub " << sub;
            ++checked;
        }
    }
    EXPECT_GT(checked, 500);
}

TEST(OpcodeTable, StoredForm) {
    uint8_t code[PCODE_CODE_MAX];
    for (int i = 0; i < PCODE_CODE_MAX; ++i) code[i] = static_cast<uint8_t>(i);
    uint8_t out[1 + PCODE_CODE_MAX];
    EXPECT_EQ(pcode_store_line(code, 6, out), 7);
    EXPECT_EQ(out[0], 6);
    EXPECT_EQ(pcode_store_line(code, 254, out), 255);
    EXPECT_EQ(out[0], 254);
    // 255 bytes and more: length byte 0 and the whole 511 kept, padded with zeros.
    EXPECT_EQ(pcode_store_line(code, 300, out), 512);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[300], static_cast<uint8_t>(299));
    EXPECT_EQ(out[301], 0);
    EXPECT_EQ(out[511], 0);
    EXPECT_EQ(pcode_stored_code_length(0), PCODE_CODE_MAX);
}

// ---- The emitter ------------------------------------------------------------------------

// Translation errors come back as exceptions while a supplied text is translated.
void text_mode() { UNITRAN_set_mode_flags(UNITRAN_MODE_TEXT); }

int error_of(void (*fn)()) {
    text_mode();
    try {
        fn();
    } catch (const TranslationError& e) {
        return e.number;
    }
    return 0;
}

TEST(Emitter, ByteValuesSelectOneOrTwoBytes) {
    pcg_reset();
    pcg_emit_byte(300);
    pcg_emit_byte(200);
    pcg_emit_op(OPC_NOP);
    pcg_emit_op(OPC_LBEG);
    EXPECT_EQ(hex(pcg_buffer(), pcg_length()), "01 2C C8 FF 00 FE");
}

TEST(Emitter, CodeLongerThanAStoredLineKeepsIsRefused) {
    // 511 bytes fit; the 512th is translation error 1547 and nothing is written.
    EXPECT_EQ(error_of([] {
                  pcg_reset();
                  for (int i = 0; i < PCODE_CODE_MAX; ++i) pcg_emit_byte(1);
              }),
              0);
    EXPECT_EQ(pcg_length(), PCODE_CODE_MAX);
    EXPECT_EQ(error_of([] { pcg_emit_byte(1); }), 1547);
    EXPECT_EQ(pcg_length(), PCODE_CODE_MAX);
    // A two-byte write is checked as a whole at the limit.
    EXPECT_EQ(error_of([] {
                  pcg_reset();
                  for (int i = 0; i < PCODE_CODE_MAX - 1; ++i) pcg_emit_byte(1);
                  pcg_emit_byte(300);
              }),
              1547);
    EXPECT_EQ(pcg_length(), PCODE_CODE_MAX - 1);
    EXPECT_EQ(error_of([] {
                  pcg_reset();
                  pcg_emit_op(OPC_LBEG);
                  pcg_reserve(PCODE_CODE_MAX);
              }),
              1547);
    EXPECT_EQ(error_of([] {
                  pcg_reset();
                  pcg_emit_text("x", 256);
              }),
              2);
    EXPECT_EQ(error_of([] {
                  pcg_reset();
                  pcg_patch_byte(0, 1);
              }),
              1548);
}

TEST(Emitter, InsertAtMarkLandsAheadOfEarlierInsertions) {
    pcg_reset();
    pcg_emit_op(OPC_LBEG);   // mark behind LBEG
    pcg_emit_op(OPC_L1);
    const uint8_t a[] = {0xAA};
    const uint8_t b[] = {0xBB, 0xBC};
    pcg_insert_at_mark(a, 1);
    pcg_insert_at_mark(b, 2);
    EXPECT_EQ(hex(pcg_buffer(), pcg_length()), "FE BB BC AA 65");
    pcg_emit_op(OPC_IF);     // mark behind IF's skip byte
    EXPECT_EQ(pcg_mark(), pcg_length() + 1);
}

// ---- Source lines to p-code ----------------------------------------------------------------

class Compile : public PoolTest {
protected:
    void SetUp() override {
        PoolTest::SetUp();
        make_pool();
        fresh();
    }
    void TearDown() override {
        pcg_set_init_checks(false);
        PoolTest::TearDown();
    }

    static void fresh() {
        text_mode();
        uLSIMPLE_clear();
        uNST_clear();
        uSST_reset();
        uCHSW_clear_workspace_top();
        uNST_set_scaled_mode(false);
        uCONFIG_settings().val_option = false;
        pcg_set_init_checks(false);
    }

    // The code of one statement as hex, or "E<n>" for a translation error.
    static std::string compile(const std::string& text) {
        try {
            uTOK_tokenise(text.c_str());
            uSYNTREE_reset();
            uTOK_set_cursor(0);
            if (uTOK_type_at(0) == TOK_INTEGER) {
                // A line number: the statement begins behind it.
                uTOK_set_cursor(1);
                uTOK_next();
            }
            stp_parse_statement();
            uTOK_end_of_statement();
            uTOK_bind_variables();
            pcg_compile_line();
        } catch (const TranslationError& e) {
            return "E" + std::to_string(e.number);
        } catch (const ResumeExecution&) {
            return "R";
        }
        int used = -1;
        if (!pcode_line_is_well_formed(pcg_buffer(), pcg_buffer() + pcg_length(), &used) || used != pcg_length())
            return "MALFORMED " + hex(pcg_buffer(), pcg_length());
        return hex(pcg_buffer(), pcg_length());
    }

    // Names the variables in order, so that their indexes are known.
    static void names(std::initializer_list<const char*> list) {
        for (const char* n : list) {
            std::string t = std::string(n) + "=0";
            compile(t);
        }
    }
};

struct LineCase {
    const char* text;
    const char* code;
    const char* why;
};

// Variables named in a fresh workspace take indexes in order of first appearance.
const LineCase kLines[] = {
    {"10 X=10", "FE 6E 75 00 D7", "literal 10 is L10"},
    {"X=11", "FE 71 0B 75 00 D7", "LNI"},
    {"X=256", "FE 72 01 00 75 00 D7", "LNI2"},
    {"X=65536", "FE 73 01 00 00 75 00 D7", "LNI3"},
    {"X=16777216", "FE 74 04 01 00 00 00 75 00 D7", "LNIV with four significant bytes"},
    {"X=-5", "FE 69 94 75 00 D7", "a minus sign is NEG"},
    {"Z=X+1", "FE 01 7F 01 75 00 D7", "a byte literal on the right: ADDI"},
    {"Z=X+Y", "FE 01 77 02 75 00 D7", "a variable on the right: ADDV"},
    {"Z=X+300", "FE 72 01 2C BC 01 83 75 00 D7", "right operand first, into B"},
    {"Z=NOT X", "FE 01 95 75 00 D7", "NOT"},
    {"Z=(X^Y)^W", "FE 03 BC 02 BD 01 87 E0 BE 87 75 00 D7", "a pending B is pushed and popped"},
    {"Z=X^(Y^W)", "FE 03 BC 02 87 E0 BC 01 87 75 00 D7", "a consumed B is simply replaced"},
    {"Z=A(X)", "FE 02 A2 01 75 00 D7", "one subscript"},
    {"IF X THEN PRINT 1 ELSE PRINT 2", "FE 00 E3 05 F9 65 EF F1 D8 F9 66 EF F1 D7",
     "the skip counts the THEN part and ELSE"},
    {"IF X THEN PRINT 1", "FE 00 E3 04 F9 65 EF F1 D7", "without ELSE the skip reaches LEND"},
    {"IF A THEN IF B THEN X=1 ELSE Y=2 ELSE Z=3", "FE 00 E3 0B 01 E3 04 65 75 02 D8 66 75 03 D8 67 75 04 D7",
     "each ELSE patches the innermost open IF"},
    {"IF X THEN 100", "FE 00 E3 04 FF D6 00 01 D7", "THEN and a line number is a GOTO"},
    {"FOR I=1 TO 3", "FE 65 C3 67 C2 65 DD 00 D7", "step, limit, start"},
    {"NEXT I", "FE E1 00 D7", "NEXT"},
    {"DATA -5", "FE FF 96 01 05 D7", "DATAM with the magnitude"},
    {"DATA 0", "FE FF 95 00 D7", "zero significant bytes"},
    {"PRINT \"HI\"", "FE F9 F4 02 48 49 EE F1 D7", "OUTTTY SLIT PSTR PEND"},
    {"WRITE X", "FE 71 10 FF 18 00 FF 1C D7", "the terminal channel 16 and WVAR4"},
    {"OPEN FILE(1),\"F\"", "FE 64 C3 65 C2 F4 01 46 FF 15 D7", "second, channel, name"},
    {"SAVE", "FE FF CE D7", "SAVE without a name is SAVE1"},
    {"SAVE \"X\"", "FE F4 01 58 FF A5 D7", "SAVE with a name"},
    {"STMA 7,X+1", "FE 00 7F 01 FF 3E 07 D7", "STMA and its selector byte"},
    {"STMA 18,X", "E25", "a recognised but unsupported selector"},
    {"LIST", "FE FF 9D 00 00 00 00 00 FF FF 00 01 D7", "the whole program in the index form"},
    {"RESTORE", "FE FF 21 D7", "RESTORE without a target"},
    {"RETURN", "FE E6 D7", "RETURN"},
    {"END", "FE FF 3B D7", "END"},
    {"GOSUB 100", "FE FF D7 00 01 D7", "a forward reference in a typed program: GOSUBKELM2"},
    {"ON X GOTO 100,200", "FE 00 FF D2 02 00 00 00 01 00 00 00 02 D7", "missing targets: ONGOTOKELM"},
    {"RUN 100", "FE FF A3 00 00 00 01 D7", "RUNL with the index form"},
    {"LIST 10.1", "E5", "no first unnumbered line behind line 10"},
    {"STMC 0,R,A$,5", "FE CD 00 C6 69 FF 40 00 75 00 D7", "string into SARG2, number into A, store"},
    {"KFIND K$,R$,S$,V", "FE CD 00 C7 D3 01 C6 CD 02 00 FF 03 75 00 D7",
     "key in SARG3, record area in SARG2, S1, A"},
    {"A,B,C=X+1", "FE 03 7F 01 CB 75 00 FF AA 01 03 7F 01 CC 75 01 03 7F 01 CC 75 02 D7",
     "MSAVE for the first target, MRESTORE for the others"},
    {"IF X THEN DEF FNA(Y)=Y", "E2", "DEF only at the start of its line"},
    {"PRINT CHR$(65)", "FE F9 71 41 FF CB 03 F1 D7", "a string function printed through its group"},
    {"A$=CHR$(65)", "FE A8 00 71 41 FF 5E B5 D7", "a string function as a piece: CHR appends"},
    {"PRINT LEN(A$)", "FE F9 CD 00 9B EF F1 D7", "a string source, then LEN"},
    {"IF A$=B$ THEN X=1", "FE CD 01 BF CD 00 B6 E3 03 65 75 00 D7", "right string into SB, left into S1"},
    {"A$(2)=B$", "FE 66 AA 00 AE 01 B5 D7", "a target from a position: SLET1"},
    {"A(1)=5", "FE 69 CA 65 A4 00 D7", "an element target: value, ASAVE, subscript, A1B"},
    {"DIM A(10)", "FE 6E F5 00 D7", "A1DIM"},
    {"READ X", "FE FF 1F 75 00 D7", "READ, then the store"},
    {"WRITE FILE(1) X%", "FE 65 FF 18 00 FF 1D D7", "a % variable writes two bytes"},
    {"X=1.5", "FE FF A8 15 01 01 0F FF A8 14 75 00 D7", "a decimal literal is REAL, FIX where an integer is stored"},
    {"DEF FNA(Y)=Y+1", "FE FF 4E 00 00 00 FF 51 7F 01 FF 50 D7", "DEF, letter, parameter, body, FRTN"},
};

TEST_F(Compile, SourceLinesToExactBytes) {
    for (const LineCase& c : kLines) {
        fresh();
        EXPECT_EQ(compile(c.text), c.code) << c.text << ": " << c.why;
    }
}

TEST_F(Compile, TypedNumberedLinesAreStored) {
    auto stored = [](int32_t number) {
        const int32_t index = uLSIMPLE_find_line(number);
        if (index < 0) return std::string("none");
        uint8_t buf[PCODE_BUFFER_SIZE];
        const int n = uCHSW_line_bytes(uLSIMPLE_line_code(index), buf, sizeof buf);
        return n < 0 ? std::string("bad") : hex(buf, n);
    };
    EXPECT_EQ(UNITRAN_translate_text("10 PRINT 1"), 0);
    EXPECT_EQ(UNITRAN_translate_text("20 GOTO 10"), 0);
    EXPECT_EQ(stored(10), "FE F9 65 EF F1 D7");
    // A typed program has no sorted part: the jump takes the line's index.
    EXPECT_EQ(stored(20), "FE FF D6 00 01 D7");
    EXPECT_NE(UNITRAN_translate_text("30 X=(1"), 0);
    EXPECT_EQ(stored(30), "none");
}

TEST_F(Compile, TheSortedPartTakesLineNumbers) {
    for (const char* line : {"10 PRINT 1", "20 PRINT 2", "30 PRINT 3"}) ASSERT_EQ(UNITRAN_translate_text(line), 0);
    uLSIMPLE_set_sorted_count(4);   // as after loading an old save file
    const LineCase cases[] = {
        {"GOTO 20", "FE E4 00 14 D7", "GOTO with the line number"},
        {"GOSUB 30", "FE E5 00 1E D7", "GOSUB with the line number"},
        {"ON X GOTO 10,20", "FE 00 E7 02 00 0A 00 14 D7", "every target sorted: ONGOTO"},
        {"ON X GOTO 10,40", "FE 00 FF D2 02 FF FF FF F6 00 00 00 04 D7", "minus the number, else the new index"},
        {"RESTORE 10", "FE FF 98 00 0A D7", "RESTORE1 with the line number"},
        {"ERASE 10,20", "FE FF 71 00 0A 00 14 D7", "ERASE with line numbers"},
        {"ERASE 10,50", "FE FF D4 FF FF FF F6 00 00 00 05 D7", "a missing line: ERASEKELM"},
        {"LIST 20", "FE FF 9D 00 00 00 00 02 00 00 00 02 D7", "LIST always takes the index form"},
        {"RUN 10", "FE FF A3 00 0A D7", "RUNL with the line number"},
        {"CHAIN \"P\" THEN GOTO 30", "FE F4 01 50 FF 39 00 1E D7", "CHAIN1 with the line number"},
        {"PACK 10,A$,X", "FE FF 36 00 0A D3 00 FF 2B FF 32 00 D7", "RFSLIT names the RFORM line"},
    };
    for (const LineCase& c : cases) EXPECT_EQ(compile(c.text), c.code) << c.text << ": " << c.why;
    // The readers tell the forms apart.
    std::vector<uint8_t> restore = bytes_of("FE FF 98 00 0A D7");
    EXPECT_EQ(ulist_statement_has_operand(OPC_RESTORE1, restore.data() + 3, restore.data() + restore.size()), 1);
    std::vector<uint8_t> runl = bytes_of("FE FF A3 00 00 00 01 D7");
    EXPECT_EQ(ulist_statement_has_operand(OPC_RUNL, runl.data() + 3, runl.data() + runl.size()), 0);
}

TEST_F(Compile, DecimalVariablesInFloatingPointMode) {
    compile("D=0");
    uNST_declare_scaled(0, 2);
    uNST_set_scaled_mode(true);
    EXPECT_EQ(compile("PRINT D"), "FE F9 FF A8 01 00 FF A8 35 02 F1 D7");
    EXPECT_EQ(compile("I=D*2"), "FE FF A8 01 00 FF A8 2B 02 FF A8 14 75 01 D7");
    EXPECT_EQ(compile("D=I"), "FE 01 FF A8 19 FF A8 03 00 D7");
}

TEST_F(Compile, ValRunsAheadOfItsStatementUnlessBbval) {
    auto vals = [](const std::string& code) {
        std::vector<uint8_t> b = bytes_of(code);
        PcodeWalker w(b.data(), b.data() + b.size());
        PcodeOp op{};
        int n = 0;
        while (w.next(op)) n += op.code == OPC_VAL;
        return n;
    };
    EXPECT_EQ(vals(compile("Y=VAL(A$,E)+1")), 2);
    uCONFIG_settings().val_option = true;
    EXPECT_EQ(vals(compile("Y=VAL(A$,E)+1")), 1);
}

TEST_F(Compile, OperandTextNamesTheVariable) {
    const std::string code = compile("Z=X+Y");
    std::vector<uint8_t> b = bytes_of(code);
    const uint8_t* end = b.data() + b.size();
    std::string shown;
    for (const uint8_t* p = b.data(); p < end;) {
        int n = 0;
        shown += pcg_opcode_name(p, end, &n) + "," + pcg_operand_text(p, end) + " ";
        p += n;
    }
    EXPECT_EQ(shown, "LBEG, LD1,X ADDV,Y STORE,Z LEND, ");
    int n = 0;
    EXPECT_EQ(pcg_dump_line(b.data(), b.data() + 2, end, false, &n), " 0002  ADDV,Y                 77  02 \n");
    EXPECT_EQ(n, 2);
    EXPECT_EQ(pcg_dump_line(b.data(), b.data(), end, true, &n), " 0000  LBEG ,                 fe \n");
}

TEST_F(Compile, JumpOpcodesWithoutAnIndexFormAreRefused) {
    uTOK_tokenise("100");
    EXPECT_EQ(error_of([] {
                  pcg_reset();
                  pcg_emit_jump(OPC_SWAP1, 0);
              }),
              25);
    EXPECT_EQ(error_of([] {
                  pcg_reset();
                  pcg_emit_jump(OPC_GOTO, 0);
              }),
              0);
    EXPECT_EQ(hex(pcg_buffer(), pcg_length()), "FF D6 00 01");
    EXPECT_EQ(error_of([] { pcg_numeric_to_register(-1, 6); }), 2);
}

TEST_F(Compile, StringAssignmentPieces) {
    compile("DIM A$(10),B$(10)");
    EXPECT_EQ(compile("B$=A$,\"C\""), "FE A8 01 AE 00 B4 01 43 B5 D7");
}

TEST_F(Compile, InitChecksUnderBbinit) {
    pcg_set_init_checks(true);
    // INIT of X inserted behind LBEG, CHECK of A ahead of its load.
    EXPECT_EQ(compile("X=A+1"), "FE FF C6 00 FF C8 01 01 7F 01 75 00 D7");
}

TEST_F(Compile, MaxChainEmitsTheOperationPerArgument) {
    const std::string code = compile("Z=MAX(A,B,C)");
    int count = 0;
    std::vector<uint8_t> b = bytes_of(code);
    PcodeWalker w(b.data(), b.data() + b.size());
    PcodeOp op{};
    while (w.next(op)) count += op.code == OPC_MAX;
    EXPECT_EQ(count, 2) << code;
}

TEST_F(Compile, LimitsGiveTranslationErrors) {
    std::string eleven;
    for (int i = 0; i < 11; ++i) eleven += "IF X THEN ";
    eleven += "PRINT 1";
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += "IF X THEN ";
    ten += "PRINT 1";
    std::string long_then = "IF X THEN PRINT \"" + std::string(130, 'a') + "\",\"" + std::string(130, 'b') + "\"";
    std::string long_text = "PRINT \"" + std::string(300, 'x') + "\"";
    auto chain = [](int terms) {
        std::string t = "PRINT 300";
        for (int i = 1; i < terms; ++i) t += "+300";
        return t;
    };
    auto sub_nest = [](int depth) {
        std::string f = "1";
        for (int i = 0; i < depth; ++i) f = "LEN(A$(#1," + f + "))";
        return "Z=" + f;
    };
    auto str_nest = [](int depth) {
        std::string f = "X$=A$";
        for (int i = 0; i < depth; ++i) f = "CHR$(" + f + ")=A$";
        return "Z=" + f;
    };
    struct {
        std::string text;
        bool refused;
        const char* why;
    } cases[] = {
        {ten, false, "ten nested one-line IFs"},
        {eleven, true, "eleven nested one-line IFs"},
        {"IF X THEN IF Y THEN", true, "a block IF behind a one-line IF"},
        {long_then, true, "a THEN part of 256 bytes or more"},
        {long_text, true, "a literal over 255 bytes"},
        {chain(50), false, "operand-B pushes within the stack"},
        {chain(55), true, "operand-B pushes beyond the 50-entry stack"},
        {sub_nest(15), false, "subscripts within the stack"},
        {sub_nest(17), true, "subscripts beyond the 16-entry stack"},
        {str_nest(9), false, "string operand-B pushes within the stack"},
        {str_nest(12), true, "string operand-B pushes beyond the 10-entry stack"},
    };
    for (auto& c : cases) {
        fresh();
        const std::string r = compile(c.text);
        if (c.refused) EXPECT_EQ(r.substr(0, 1), "E") << c.why << ": " << r;
        else EXPECT_NE(r.substr(0, 1), "E") << c.why << ": " << r;
        EXPECT_EQ(r.find("MALFORMED"), std::string::npos) << c.why;
    }
}

TEST_F(Compile, BlockIfBehindOneLineIfOnlyInSorvexMode) {
    EXPECT_EQ(compile("IF X THEN IF Y THEN"), "E2");
    uSVX_set_mode(1);
    const std::string r = compile("IF X THEN IF Y THEN");
    uSVX_set_mode(0);
    // IF X (skip) BISTART LD Y B_IF, the skip closed at the line's end.
    EXPECT_EQ(r, "FE 00 E3 03 DF 01 D9 D7");
}

TEST_F(Compile, LongLinesStopAtTheStoredLimit) {
    // A$="..","..","..": LBEG, SLET0, three CATLITs, SFIX, LEND = 11 bytes
    // plus the literals' lengths.
    auto assign = [](int a, int b, int c) {
        return "A$=\"" + std::string(a, 'a') + "\",\"" + std::string(b, 'b') + "\",\"" + std::string(c, 'c') + "\"";
    };
    const std::string ok = compile(assign(200, 200, 100));
    EXPECT_EQ(bytes_of(ok).size(), 511u) << ok.substr(0, 40);
    EXPECT_EQ(compile(assign(200, 200, 101)), "E1547");
    EXPECT_NE(compile("PRINT \"" + std::string(255, 'x') + "\"")[0], 'E');
    EXPECT_EQ(compile("PRINT \"" + std::string(256, 'x') + "\""), "E2");
    EXPECT_EQ(compile("REM " + std::string(300, 'x')), "E2");
}

// Every statement form of the parsers: what parses also compiles, to a whole line.
TEST_F(Compile, EveryParsedStatementCompiles) {
    const char* forms[] = {
        "BLOCK READ FILE(1,2) X", "BLOCK READ X", "BLOCK WRITE FILE(1) A$", "BLOCK READ A$", "BLOCK WRITE X",
        "READ X,A$", "READ FILE(1) X,A$", "WRITE FILE(1) X,A$,CHR$(65)", "WRITE FILE(1) Y%,Z#",
        "CHAIN \"P\"", "CHAIN \"P\" THEN GOTO 10", "CHAIN \"P\" THEN CON", "SWAP \"P\"",
        "SWAP \"P\" THEN GOTO 10", "SWAP \"P\" THEN CON", "\"P\"", "GOTO 10", "GOSUB 10", "CON", "CLOSE",
        "CLOSE FILE(1)", "DATA 1,-2,\"S\"", "DEF FNA(X)=X*2", "DELAY 1", "DELETE \"F\"", "DELETE S,\"F\"",
        "DELREC 1,2", "DIM A(10),B(2,3),C(1,2,3),D(1,2,3,4),A$(#5,20)", "END", "END IF",
        "EXTRACT A$,B$,C$,X", "FOR I=1 TO 10 STEP 2", "NEXT I", "GETREC 1,X", "RETURN", "STOP", "BYE", "NEW",
        "RANDOMIZE", "IF X=1 THEN 100 ELSE 200", "IF X=1 THEN", "ELSE", "INPUT X,A$", "INPUT \"PROMPT\",X",
        "INPUT FILE(1) X", "INPUT USING \"##\",X", "TINPUT 10,X", "TINPUT 10,FILE(1),X", "KADD K$,R$,S$,V",
        "KDEL K$,R$,S$,V", "KFIND 5,R$,S$,V", "KNEXT 5,R$,S$,V", "KPREV K$,R$,S$,V", "KPREV 5,R$,S$,V",
        "LET X=1", "A,B=1", "A,B,C=X", "A$=\"X\",B$", "X=1\\Y=2", "LOCK 1,\"K\",2,3", "LOCK 1,\"K\",2,3,T",
        "LOCK 1,5,2", "LOCK 1,5,2,T", "UNLOCK", "UNLOCK 1", "LOPEN FILE(1,A$,2),\"N\"",
        "LOPEN S,FILE(1,A$),\"N\"", "LOPEN FILE(1,5),\"N\",A$,1,2", "LREAD FILE(1,2) A$",
        "LWRITE FILE(1,2) A$", "ON X GOTO 10,20", "ON X GOSUB 10", "ON ERR GOTO 100", "ON ERR THEN 100",
        "ON ERR PRINT 1", "ON ERR INT", "ON IKEY GOTO 100", "ON IKEY INT", "OPEN FILE(1),\"F\"",
        "OPEN S,FILE(1,2),\"F\"", "PACK \"FMT\",A$,X,B$", "PACK 10,A$,A(1)", "PACK \"F\",A$,A(1,2),C(1,2,3),X+1",
        "UNPACK \"FMT\",A$,X,B$", "UNPACK 10,A$,A(1,2)", "UNPACK \"F\",A$,C(1,2,3)", "POSITION FILE(1)",
        "POSITION FILE(1,5)", "PRINT X;A$,TAB(5);@(1);@(1,2)", "PRINT FILE(1) X", "PRINT USING \"##\",X,A$",
        "PRINT FILE(1,2) X", ";X", "REM HELLO", "RFORM 5I", "RENAME \"A\",\"B\"", "RENAME S,\"A\",\"B\"",
        "RESTORE", "RESTORE 10", "SCANUNTIL X,A$,B$", "SCANWHILE X,A$,B$,2", "STRPOS X,A$,B$,1,2",
        "STRPOS X,A$,B$", "VALUE X,A$,Y,Z", "VALUE X,A$", "QLOAD A$,5", "QSTORE X,A$", "QADD A$,B$,C$",
        "QSUB A$,B$,C$", "QMUL A$,2,3", "QDIV X,A$,2,Y,Z", "QDIV X,A$,2", "ERASE 10,20", "DIR", "DIR A$",
        "ENTER \"F\"", "STMA 1,5,X", "STMA 2,1,2", "STMA 7,1", "STMA 9,1,A$", "STMA 10,1,\"S\"",
        "STMA 11,1,X,Y,Z", "STMA 12,X,1,2,3", "STMA 13,A$,\"S\"", "STMA 14,A$,2", "STMA 15,\"A\",\"B\",X",
        "STMA 21,\"S\",1,X,Y,Z", "STMA 21,\"S\",1,X,Y", "STMB 12,X", "STMB 13,1,X,2,\"S\"", "STMB 14,1,X,2",
        "STMB 20", "STMC 0,R,A$,5", "STMC 1,R,A$", "STMC 2,R,1,2", "STMC 4,R,A$,1", "STMC 17,R,A$",
        "STMC 21,R,A$,B$", "STMC 33,R,A$,B$", "STMC 36,R,1", "STMC 39,R,A$,1,2", "STMC 45,R,A$,1,B$",
        "STMC 46,R,A$,B$", "STMC 51,R,A$,B$", "STMC 52,R,A$,1", "STME 0,R,1,W,A$,B$", "STME 1,R,A$",
        "STME 2,R,W", "STME 4,R,A$,B$", "STME 5,R,A$,1", "STME 8,R,A$,1,B$", "STME 19,R,A$,B$",
        "STME 22,R,A$,B$,C$", "STME 23,R,A$,1", "STME 24,R,1,W,Y", "STME 25,R,A$,W", "STME 26,R,1,W",
        "STME 27,R,A$,1", "LIST", "LIST 10", "LIST 10,", "LIST 10,20", "LIST 10 TO 20", "LIST ,20",
        "LIST \"F\"", "LISTH \"F\"", "RUN", "RUN 10", "RUN \"P\"", "LOAD \"P\"", "SAVE",
        "SAVE \"P\"", "REPLACE", "REPLACE \"P\"", "SAVEV", "SAVEV \"P\"", "REPLACEV \"P\"",
        "$GETENV \"A\",A$", "$PUTENV \"A\",\"B\",X", "$EXECUTE \"LS\",X", "$EXECUTE \"LS\",A$,X",
        "$FLUSHPRT X,1", "$HOT 1,\"S\"", "$ENTER \"F\",X", "$HEX A$ 5", "$UNI 10,20", "$UNI", "$TRACE 1",
        "$M 2", "$BREAK 10", "$N 3", "$NUMERIC D(1.2)", "$SORT A$", "$DEBUG 1", "$DEBUG", "$VAR", "$F",
        "$L", "$S", "$G", "SIZE", "$W", "$P", "$D", "$I", "$E", "$C", "$?", "$Q",
        "X=ABS(Y)+INT(Y)+SQR(Y)+SGN(Y)+RND(1)+EOF(1)+GPOS(1)+SYS(1)",
        "X=AND(1,2)+OR(1,2)+MOD(5,2)+SHFT(1,2)", "X=ASC(A$)+LEN(A$)+POS(A$,B$,1)", "X=VAL(A$,E)",
        "X=AND(VAL(A$,E),3)", "X=FNA(1)", "X=MAX(1,2,3,4)", "X=MIN(1.5,2)",
        "A$=AERM$(1),ERM$(1),CHR$(1,2),CRM$(B$),UCM$(B$),FILL$(1),FILL$(1,2),TRUN$(B$),TRUN$(B$,2),X",
        "PRINT AERM$(1);ERM$(2);FILL$(3,4);TRUN$(A$,1)", "WRITE FILE(1) UCM$(A$)",
        "IF A$(1,2)<>B$(#1,2,3) THEN X=1", "X=A(1,2,3)", "A(1,2,3)=5", "A(1,2)=B(1)", "X=-Y^2",
        "X=NOT X OR Y AND Z", "X=1.25*D", "IF A$>=\"B\" OR A$<\"C\" THEN 10", "A$(2,3)=B$(1),C$(#2)",
        "A$(#1)=\"X\"", "IF X THEN A=1 ELSE IF Y THEN A=2 ELSE A=3", "IF X THEN GOSUB 100",
        "FOR J=A TO B", "X=(1+2)*(3-4)/5", "X=X-1*2/3", "X=X=1<>2<3>4<=5>=6",
    };
    std::string not_parsed;
    int parsed = 0;
    for (const char* text : forms) {
        fresh();
        // Parse alone first: only a statement the parsers accept must compile.
        bool ok = true;
        try {
            uTOK_tokenise(text);
            uSYNTREE_reset();
            uTOK_set_cursor(0);
            stp_parse_statement();
            uTOK_end_of_statement();
        } catch (...) {
            ok = false;
        }
        if (!ok) {
            not_parsed += std::string(" [") + text + "]";
            continue;
        }
        ++parsed;
        fresh();
        const std::string r = compile(text);
        EXPECT_NE(r[0], 'E') << text << " -> " << r;
        EXPECT_EQ(r.find("MALFORMED"), std::string::npos) << text << " -> " << r;
    }
    EXPECT_GT(parsed, static_cast<int>(sizeof forms / sizeof *forms) * 9 / 10) << "not parsed:" << not_parsed;
    if (!not_parsed.empty()) std::printf("not parsed:%s\n", not_parsed.c_str());
}

// Random statements from the language's pieces: every line that compiles is a
// whole line of whole operations within the stored limit.
TEST_F(Compile, FuzzedStatementsCompileToWellFormedLines) {
    const char* pieces[] = {"PRINT", "IF", "THEN", "ELSE", "GOTO", "GOSUB", "FOR", "TO", "STEP", "NEXT",
                            "X", "Y", "A$", "B$", "A(", "(", ")", ",", ";", "+", "-", "*", "/", "^",
                            "=", "<", ">", "<>", "AND", "OR", "NOT", "1", "300", "70000", "1.5", "\"S\"",
                            "LEN(", "CHR$(", "MAX(", "MOD(", "VAL(", "POS(", "DIM", "READ", "DATA", "LET",
                            "OPEN", "FILE(", "WRITE", "INPUT", "STMA", "STMC", "STME", "LIST", "ERASE",
                            "RUN", "SAVE", "REM", "ON", "ERR", "$TRACE", "#", "@(", "TAB(", "\\", "10",
                            "KFIND", "PACK", "UNPACK", "DEF", "FNA(", "SCANUNTIL", "STRPOS", "VALUE"};
    std::mt19937 rng(12345);
    int compiled = 0;
    for (int round = 0; round < 20000; ++round) {
        if (round % 500 == 0) fresh();
        std::string text;
        const int n = 1 + static_cast<int>(rng() % 14);
        if (round % 10 == 0) {
            // Plain random bytes as well.
            for (int i = 0; i < 4 * n; ++i) text += static_cast<char>(1 + rng() % 255);
        } else {
            for (int i = 0; i < n; ++i) {
                if (rng() % 20 == 0) {
                    text += static_cast<char>(1 + rng() % 255);
                } else {
                    text += pieces[rng() % (sizeof pieces / sizeof *pieces)];
                    text += ' ';
                }
            }
        }
        const std::string r = compile(text);
        ASSERT_EQ(r.find("MALFORMED"), std::string::npos) << text << " -> " << r;
        if (r[0] != 'E' && r[0] != 'R') {
            ++compiled;
            ASSERT_LE(bytes_of(r).size(), static_cast<size_t>(PCODE_CODE_MAX)) << text;
        }
    }
    EXPECT_GT(compiled, 100);
}

}  // namespace
