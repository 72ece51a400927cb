// Test helpers for the tokeniser and parsers: token lists and syntax trees as
// short texts, and the translation error a text raises.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelm_control.h"
#include "stp.h"
#include "syntaxtree.h"
#include "uconfig.h"
#include "unitran.h"
#include "utaball.h"
#include "utok.h"

namespace pdump {

// Translation errors of a supplied text return to their caller as a thrown
// TranslationError: the tests translate in that mode.
class TranslatingTest : public ::testing::Test {
protected:
    void SetUp() override { UNITRAN_set_mode_flags(UNITRAN_MODE_TEXT); }
    void TearDown() override { UNITRAN_set_mode_flags(0); }
};

// A fresh memory pool of the default size with its tables (name tables, line
// table, labels), under default settings; dropped again by drop_tables.
inline StartupSettings& saved_settings() {
    static StartupSettings s;
    return s;
}
inline void ensure_tables() {
    saved_settings() = uCONFIG_settings();
    uCONFIG_settings() = StartupSettings{};
    uTabAll_reset_for_tests();
    ASSERT_EQ(uTabAll_pool_init(), 0);
}
inline void drop_tables() {
    uTabAll_reset_for_tests();
    uCONFIG_settings() = saved_settings();
}

// "type:text" for every token of the current list before the end token.
inline std::string current_tokens() {
    std::string out;
    char buf[TOKEN_TEXT_BUFFER];
    for (int i = 0; i + 1 < uTOK_count(); ++i) {
        uTOK_text(i, buf, TOKEN_TEXT_MAX);
        if (!out.empty()) out += ' ';
        out += std::to_string(uTOK_type_at(i)) + ":" + buf;
    }
    return out;
}

inline std::string tokens(const char* text) {
    uTOK_tokenise(text);
    return current_tokens();
}

inline std::string token_text(int token) {
    if (token < 0) return "-";
    char buf[TOKEN_TEXT_BUFFER];
    uTOK_text(token, buf, TOKEN_TEXT_MAX);
    return buf;
}

inline const char* op_name(int op) {
    switch (op) {
        case 406: return "+";
        case 407: return "-";
        case 408: return "*";
        case 409: return "/";
        case 416: return "^";
        case 412: return "=";
        case 418: return "<";
        case 419: return ">";
        case 420: return "<>";
        case 421: return "<=";
        case 422: return ">=";
        case 86: return "AND";
        case 95: return "OR";
        case 115: return "NOT";
        case 593: return "()";
        case 522: return "arg";
        case 410: return "link";
        case 510: return "s=";
        case 511: return "s<>";
        case 512: return "s<";
        case 513: return "s>";
        case 514: return "s<=";
        case 515: return "s>=";
        default: return nullptr;
    }
}

inline int w(int i) { return uSYNTREE_word(i); }

// Number of operands of a function node by its code.
inline int function_arity(int kind, int code) {
    if (kind == NODE_STRFN) {
        switch (code) {
            case FN_CHR2: case FN_FILL2: case FN_ICHR2: case FN_TERM2: case FN_TRUN2: return 2;
            default: return 1;
        }
    }
    switch (code) {
        case TOK_D_CHN: return 0;
        case TOK_AND: case TOK_MOD: case TOK_OR: case TOK_SHFT: case TOK_D_SEX: case TOK_D_XOR:
        case TOK_XOR: case TOK_SVX_AMP: case TOK_SVX_QUERY: case TOK_VAL: case TOK_F_VAL:
            return 2;
        case TOK_MAX: case TOK_MIN: case TOK_POS: return 3;
        default: return 1;
    }
}

// An expression node as a prefix text: leaves are their token's text, string
// literals in quotes; (op left right); (kind operands...) for the rest.
inline std::string expr(int i);
inline std::string expr(int i) {
    if (i < 0) return "-";
    int k = w(i);
    auto op = [](int code) {
        const char* n = op_name(code);
        return n ? std::string(n) : std::to_string(code);
    };
    switch (k) {
        case TOK_STRING: return "\"" + token_text(w(i + 1)) + "\"";
        case TOK_INTEGER: case TOK_DECIMAL: case TOK_NUMVAR: case TOK_STRVAR: case TOK_LABEL:
        case TOK_SPLIT_ON: case TOK_SPLIT_OFF:
            return token_text(w(i + 1));
        case NODE_BINARY: return "(" + op(w(i + 1)) + " " + expr(w(i + 2)) + " " + expr(w(i + 3)) + ")";
        case NODE_UNARY: return "(" + op(w(i + 1)) + " " + expr(w(i + 2)) + ")";
        case NODE_STRLINK: return "(cat " + expr(w(i + 1)) + " " + expr(w(i + 2)) + ")";
        case NODE_NUMSTR: return "(str " + expr(w(i + 1)) + ")";
        case NODE_FNPARAM: return "param";
        case NODE_ELEM1: case NODE_SELEM1: case NODE_ELEM2: case NODE_SELEM2: {
            int var = w(i + 1);
            bool numeric = uTOK_type_at(var) == TOK_NUMVAR;
            int n = (k == NODE_ELEM1 || k == NODE_SELEM1) ? 1 : 2;
            std::string s = "(" + std::to_string(k) + " " + token_text(var);
            for (int a = 0; a < n; ++a) s += " " + expr(w(i + 2 + a));
            int extra = w(i + 2 + n);
            s += " " + (numeric ? std::to_string(extra) : expr(extra)) + ")";
            return s;
        }
        case NODE_ELEM34: {
            int n = w(i + 2);
            std::string s = "(599 " + token_text(w(i + 1)) + " " + std::to_string(n);
            for (int a = 0; a < n; ++a) s += " " + expr(w(i + 3 + a));
            return s + ")";
        }
        case NODE_NUMFN: case NODE_STRFN: {
            int code = w(i + 1);
            int n = function_arity(k, code);
            std::string s = "(" + std::string(k == NODE_NUMFN ? "fn " : "sfn ") + std::to_string(code);
            for (int a = 0; a < n; ++a) {
                int v = w(i + 2 + a);
                bool chain = k == NODE_NUMFN && (code == TOK_MAX || code == TOK_MIN) && a == 2;
                s += " " + ((chain && v == 0) ? std::string("0") : expr(v));
            }
            return s + ")";
        }
        default: return "?" + std::to_string(k);
    }
}

// Operand kinds of statement nodes: n expression node, t token, v plain value.
inline std::string operand_kinds(int kind) {
    switch (kind) {
        case NODE_GOTO: case NODE_GOSUB: case NODE_DATA: case NODE_DATA_NEG: case NODE_DATA_STR:
        case NODE_REM: case NODE_RFORM: case NODE_UNPARSED: case NODE_NEXT: case NODE_RESTORE_L:
        case NODE_RUN_LINE: case NODE_D_BREAK:
            return "t";
        case NODE_ERASE: case NODE_D_UNI: return "tt";
        case NODE_CHAIN_GOTO: case NODE_SWAP_GOTO: return "nt";
        case NODE_DEF: return "vnt";
        case NODE_ON_GOTO: case NODE_ON_GOSUB: return "nvv";
        case NODE_POSITION_MARK: return "vt";
        case NODE_LIST: return "ttnv";
        case NODE_STMA: case NODE_STMB: case NODE_STMC: case NODE_STME: return "tnnnnn";
        case NODE_D_TRACE: case NODE_D_M: case NODE_D_N: return "v";
        case NODE_D_HEX: return "nv";
        case NODE_D_NUMERIC: return "tv";
        case NODE_DIM34: return "nvnnnn";
        default: return "nnnnnn";
    }
}

// Every statement node as [kind operands...], separated by blanks.
inline std::string statements() {
    std::string out;
    for (int n = 0; n < uSYNTREE_statement_count(); ++n) {
        int size = uSYNTREE_statement_size(n);
        int kind = uSYNTREE_get(n, 0);
        std::string kinds = operand_kinds(kind);
        std::string s = "[" + std::to_string(kind);
        for (int k = 1; k < size; ++k) {
            int v = uSYNTREE_get(n, k);
            char c = k - 1 < static_cast<int>(kinds.size()) ? kinds[k - 1] : 'n';
            if (kind == NODE_LIST && k <= 2 && v == -2) c = 'v';
            s += " ";
            if (c == 't') s += token_text(v);
            else if (c == 'v') s += std::to_string(v);
            else s += expr(v);
        }
        s += "]";
        if (!out.empty()) out += ' ';
        out += s;
    }
    return out;
}

// Tokenises and parses one statement as the command loop does (a leading line
// number or label is stepped over); the tree as text, or "error N".
inline std::string parse(const char* text) {
    try {
        uSYNTREE_reset();
        stp_clear_block_state();
        uTOK_set_then_count(0);
        uTOK_tokenise(text);
        uTOK_next();
        if (uTOK_current_type() == TOK_INTEGER || uTOK_current_type() == TOK_LABEL) {
            uTOK_check_line_number();
            uTOK_next();
        }
        stp_parse_statement();
        if (stp_block_state() == 0) uTOK_end_of_statement();
        return statements();
    } catch (const TranslationError& e) {
        return "error " + std::to_string(e.number);
    }
}

// The translation error number a text raises (0 when it parses).
inline int error_of(const char* text) {
    std::string r = parse(text);
    if (r.rfind("error ", 0) == 0) return std::stoi(r.substr(6));
    return 0;
}

}  // namespace pdump
