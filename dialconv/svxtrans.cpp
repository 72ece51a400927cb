// Translation: the text each statement, expression and list node becomes in the
// output, in the Kelm form of the file statements or the Drask form (where many
// statements are calls of "_" routines), and in Kelm or Drask mode for the
// system statements. Reads nodes from the stores; calls nothing else.
#include <cstdio>

#include "svx.h"
#include "svxgram.hpp"
#include "svxnames.h"

namespace {

int word(int node, int i) { return svx_node_word(node, i); }
int count(int list) { return list ? word(list, 0) : 0; }

std::string lineno(int n) {
    char b[16];
    std::snprintf(b, sizeof b, "%05d", n);
    return b;
}

std::string expr(int node) {
    std::string s;
    svx_translate_expression(node, s);
    return s;
}
std::string list(int node) {
    std::string s;
    if (node) svx_translate_list(node, s);
    return s;
}
bool kelm_form() { return svx_settings().kelm_form; }
bool kelm_mode() { return svx_settings().kelm_mode; }

bool underscore_subcode(int sub) {
    return sub == 1000 || (sub >= 1003 && sub <= 1009) || (sub >= 1014 && sub <= 1017) ||
           (sub >= 1019 && sub <= 1022) || sub == 1026 || sub == 1027 || sub == 1030 || sub == 1035 ||
           sub == 1038 || sub == 1041 || (sub >= 1044 && sub <= 1048) || (sub >= 1055 && sub <= 1079);
}

const char* keyword_name(int type) {
    switch (type) {
        case T_AUTOLOCK: return "AUTOLOCK";
        case T_FILELOCK: return "FILELOCK";
        case T_READLOCK: return "READLOCK";
        case T_RKADD: return "RKADD";
        case T_RKDEL: return "RKDEL";
        case T_RKNEXT: return "RKNEXT";
        case T_RKPREV: return "RKPREV";
        case T_RKREAD: return "RKREAD";
        case T_RREAD: return "RREAD";
        case T_RRNEXT: return "RRNEXT";
        case T_RWNEXT: return "RWNEXT";
        case T_RWRITE: return "RWRITE";
        case T_DISPSUB: return "@DISPSUB";
        case T_EDITSUB: return "@EDITSUB";
        case T_PACK: return "PACK";
        case T_UNPACK: return "UNPACK";
        case T_LREAD: return "LREAD";
        case T_LWRITE: return "LWRITE";
        case T_READ: return "READ";
        case T_WRITE: return "WRITE";
        case T_GOTO: return "GOTO";
        case T_GOSUB: return "GOSUB";
        case T_ERR: return "ERR";
        case T_IKEY: return "IKEY";
        default: return "";
    }
}

// "name list", or "name" alone for no arguments.
std::string named(const std::string& name, int args) {
    return count(args) ? name + " " + list(args) : name;
}

std::string statements_joined(int l) {
    std::string s;
    for (int i = 1; i <= count(l); ++i) {
        if (i > 1) s += " \\ ";
        svx_translate_statement(word(l, i), s);
    }
    return s;
}

// "LET v = e \ w = e ..." for the targets of one assignment; first says whether
// it opens the statement.
void assignment(int node, bool first, std::string& o) {
    int targets = word(node, 1);
    std::string value = expr(word(node, 2));
    for (int i = 1; i <= count(targets); ++i) {
        o += first && i == 1 ? "LET " : " \\ ";
        o += expr(word(targets, i)) + " = " + value;
    }
}

std::string subcode_statement(int sub, int args) {
    std::string name = SVX_SUBCODE_NAMES[sub - SVX_SUB_FIRST];
    if (kelm_form()) return named(name, args);
    if (underscore_subcode(sub)) return "_" + name + " (" + list(args) + ")";
    if (sub >= 1090) return named("$" + name, args);
    return named(name, args);
}

std::string system_statement(int sub, int args) {
    std::string name = SVX_SYSTEM_NAMES[sub - SVX_SYS_FIRST];
    if (sub == SVX_SYS_SCREEN_BOX) {
        if (count(args) != 6) {
            std::printf("ERROR : Incorrect number of args supplied to _BOX\n");
            return kelm_form() ? "SCREEN_BOX" : "_BOX";
        }
        if (kelm_form()) return "SCREEN_BOX " + list(args);
        auto a = [&](int i) { return expr(word(args, i)); };
        return "_BOX " + a(3) + "," + a(4) + "," + a(5) + "," + a(6) + "," + a(1) + ",1";
    }
    if (sub < SVX_SYS_SCREEN_BOX && !kelm_mode()) {
        static const char* const stma[] = {"8,4", "11", "9,2", "6,5", "8,3", "2,1", "10,0", "4,6", "4,7", "12", "7,5"};
        std::string s = std::string("STMA ") + stma[sub - SVX_SYS_FIRST];
        if (count(args)) s += "," + list(args);
        return s;
    }
    return named(name, args);
}

// "FILE(args)" in the Kelm form.
std::string file(int l) { return "FILE(" + list(l) + ")"; }

}  // namespace

bool svx_is_block_if(int node) { return word(node, 0) == T_IF && word(node, 4) != 0; }

void svx_translate_list(int node, std::string& o) {
    int n = count(node);
    bool after_semi = true;   // no separator before the first element
    for (int i = 1; i <= n; ++i) {
        int el = word(node, i);
        if (word(el, 0) == SVX_SEMI) {
            o += ";";
            after_semi = true;
            continue;
        }
        if (!after_semi) o += ",";
        svx_translate_expression(el, o);
        after_semi = false;
    }
}

void svx_translate_expression(int node, std::string& o) {
    int t = word(node, 0);
    auto bin = [&](const char* op) {
        svx_translate_expression(word(node, 1), o);
        o += op;
        svx_translate_expression(word(node, 2), o);
    };
    switch (t) {
        case T_NUMBER: o += svx_node_text(node); return;
        case T_STRING: o += "\"" + svx_node_text(node) + "\""; return;
        case T_TEXT: o += svx_node_text(node); return;
        case T_NVAR:
        case T_SVAR: o += svx_identifier(word(node, 1)); return;
        case SVX_ARRAY1:
        case SVX_SARRAY1: o += svx_identifier(word(node, 1)) + "[" + expr(word(node, 2)) + "]"; return;
        case SVX_ARRAY2:
        case SVX_SARRAY2:
            o += svx_identifier(word(node, 1)) + "[" + expr(word(node, 2)) + "," + expr(word(node, 3)) + "]";
            return;
        case T_NFUNC: {
            int sub = word(node, 1);
            if (sub == T_AND) o += "AND";
            else if (sub == T_OR) o += "OR";
            else if (sub == T_INT) o += "INT";
            else if (sub >= 1 && sub <= SVX_NUMERIC_FUNCTION_COUNT) o += SVX_NUMERIC_FUNCTIONS[sub - 1];
            o += "(" + list(word(node, 2)) + ")";
            return;
        }
        case T_SFUNC: {
            int sub = word(node, 1);
            if (sub >= 1 && sub <= SVX_STRING_FUNCTION_COUNT) o += SVX_STRING_FUNCTIONS[sub - 1];
            o += "(" + list(word(node, 2)) + ")";
            return;
        }
        case T_FN:
            o += "FN";
            o += static_cast<char>(word(node, 1));
            o += "(" + (word(node, 2) ? expr(word(node, 2)) : std::string("X_")) + ")";
            return;
        case '+': bin("+"); return;
        case '-': bin("-"); return;
        case '*': bin("*"); return;
        case '/': bin("/"); return;
        case '^': bin("^"); return;
        case '=': bin("="); return;
        case 270: bin("<>"); return;
        case 271: bin("<"); return;
        case 272: bin(">"); return;
        case 273: bin("<="); return;
        case 274: bin(">="); return;
        case '(': o += "(" + expr(word(node, 1)) + ")"; return;
        case T_AND: bin(" AND "); return;
        case T_OR: bin(" OR "); return;
        case T_NOT: o += "NOT " + expr(word(node, 1)); return;
        case '&': o += "AND(" + expr(word(node, 1)) + "," + expr(word(node, 2)) + ")"; return;
        case '?': o += "OR(" + expr(word(node, 1)) + "," + expr(word(node, 2)) + ")"; return;
        case '~':
            if (kelm_mode()) o += "~" + expr(word(node, 1));
            else o += "NOT(" + expr(word(node, 1)) + ")";
            return;
        case '@':
            o += "@(" + expr(word(node, 1));
            if (word(node, 2)) o += "," + expr(word(node, 2));
            o += ")";
            return;
        case T_TAB: o += "TAB(" + expr(word(node, 1)) + ")"; return;
        case SVX_NEG: o += "-" + expr(word(node, 1)); return;
        case SVX_SEMI: o += ";"; return;
        case SVX_EMPTY: return;
        default: std::printf("Invalid node type %d\n", t); return;
    }
}

void svx_translate_statement(int node, std::string& o) {
    int t = word(node, 0);
    bool kf = kelm_form();
    auto a = [&](int i) { return expr(word(node, i)); };
    auto fl = [&](int i) { return word(node, i); };   // a list operand
    switch (t) {
        case SVX_COMMENT: {
            int tab = svx_settings().tab_pos;
            while (static_cast<int>(o.size()) < tab - 1) o += ' ';
            o += ": " + svx_load_text(word(node, 1), word(node, 2));
            return;
        }
        case T_AUTOLOCK:
        case T_FILELOCK:
        case T_READLOCK: {
            bool on = word(node, 2) == T_ON;
            if (kf) o += std::string(keyword_name(t)) + " " + file(fl(1)) + (on ? " ON" : " OFF");
            else o += std::string("_") + keyword_name(t) + " (" + list(fl(1)) + (on ? ",1)" : ",0)");
            return;
        }
        case T_ON: {
            int kind = word(node, 1);
            if (kind == T_ERR || kind == T_IKEY) {
                o += std::string("ON ") + keyword_name(kind) + " THEN ";
                if (word(node, 2)) svx_translate_statement(word(node, 2), o);
                else o += "INT";
                return;
            }
            o += "ON " + a(2) + " THEN " + keyword_name(kind) + " ";
            int l = fl(3);
            for (int i = 1; i <= count(l); ++i) o += (i > 1 ? "," : "") + lineno(word(l, i));
            return;
        }
        case T_BLOCK:
            o += std::string("BLOCK ") + keyword_name(word(node, 1)) + " ";
            if (fl(2)) o += file(fl(2)) + "," + a(3);
            else o += a(3);
            return;
        case T_READ:
        case T_WRITE:
            o += keyword_name(t);
            if (fl(1)) o += " " + file(fl(1)) + "," + list(fl(2));
            else o += " " + list(fl(2));
            return;
        case T_CLOSE: o += fl(1) ? "CLOSE " + file(fl(1)) : "CLOSE"; return;
        case T_DATA: o += "DATA " + list(fl(1)); return;
        case T_DEF:
            o += "DEF FN";
            o += static_cast<char>(word(node, 1));
            o += "(" + (word(node, 2) ? a(2) : std::string("X_")) + ")=" + a(3);
            return;
        case T_DGCOMP: o += std::string(kf ? "" : "_") + "DGCOMP (" + (word(node, 1) == T_ON ? "1)" : "0)"); return;
        case T_DIM: o += "DIM " + list(fl(1)); return;
        case T_DO:
            if (word(node, 1) == T_WHILE) o += "DO WHILE " + a(2);
            else if (word(node, 1) == T_UNTIL) o += "DO UNTIL " + a(2);
            return;
        case T_END: o += "END"; return;
        case T_FLUSH:
            if (kf) o += fl(1) ? "FLUSH " + file(fl(1)) : "FLUSH";
            else o += "_FLUSH (" + list(fl(1)) + ")";
            return;
        case T_FOR:
            o += "FOR " + a(1) + "=" + a(2) + " TO " + a(3);
            if (word(node, 4)) o += " STEP " + a(4);
            return;
        case T_GETRNO:
        case T_RDEL:
        case T_POSITION: {
            const char* name = t == T_GETRNO ? "GETRNO" : t == T_RDEL ? "RDEL" : "POSITION";
            if (kf || t == T_POSITION) o += std::string(name) + " " + file(fl(1));
            else o += std::string("_") + name + " (" + list(fl(1)) + ")";
            return;
        }
        case T_GOSUB:
        case T_GOTO: o += std::string(keyword_name(t)) + " " + lineno(word(node, 1)); return;
        case T_IF:
            o += "IF " + a(1) + " THEN";
            if (svx_is_block_if(node)) return;
            o += "  " + statements_joined(fl(2));
            if (fl(3)) o += " ELSE " + statements_joined(fl(3));
            return;
        case T_ELSE: o += "ELSE"; return;
        case SVX_ENDIF: o += "END IF"; return;
        case T_INIT: {
            std::string rest = "," + a(2) + "," + a(3) + (word(node, 4) ? "," + a(4) : "");
            if (kf) o += "INIT " + file(fl(1)) + rest;
            else o += "_INIT (" + list(fl(1)) + rest + ")";
            return;
        }
        case T_INPUT: {
            int form = word(node, 1);
            std::string l = list(fl(3));
            if (form == 0) o += "INPUT " + l;
            else if (form == 1) o += "INPUT " + file(fl(2)) + "," + l;
            else if (form == 2) o += "INPUT USING \"\"," + l;
            else o += "INPUT FILE (" + list(fl(2)) + "),USING \"\"," + l;
            return;
        }
        case T_LET: assignment(node, true, o); return;
        case T_LOPEN:
            o += "LOPEN " + (word(node, 1) ? a(1) + "," : std::string()) + "FILE (" + list(fl(2)) + ")," + a(3);
            return;
        case T_LREAD:
        case T_LWRITE: o += std::string(keyword_name(t)) + " " + file(fl(1)) + "," + a(2); return;
        case T_NEXT: o += word(node, 1) ? "NEXT " + a(1) : "NEXT"; return;
        case T_OPEN:
            o += "OPEN " + (word(node, 1) ? a(1) + "," : std::string()) + file(fl(2)) + "," + a(3);
            return;
        case T_PRINT: {
            int form = word(node, 1);
            std::string l = list(fl(4));
            std::string head = "PRINT";
            if (form == 1 || form == 3) head += " " + file(fl(2));
            if (form == 2) head += " USING " + a(3);
            if (form == 3) head += ",USING " + a(3);
            if (l.empty()) o += head;
            else o += head + (form == 0 ? " " : ",") + l;
            return;
        }
        case T_RADD:
            if (kf) o += "RADD " + file(fl(1)) + "," + a(2);
            else o += "_RADD (" + list(fl(1)) + "," + a(2) + ")";
            return;
        case T_REM:
        case T_RFORM: o += std::string(t == T_REM ? "REM " : "RFORM ") + a(1); return;
        case T_RESTORE: o += word(node, 1) ? "RESTORE " + lineno(word(node, 2)) : "RESTORE"; return;
        case T_RKADD:
        case T_RKDEL:
        case T_RKNEXT:
        case T_RKPREV:
        case T_RKREAD: {
            std::string rest = word(node, 3) ? "," + a(3) : "";
            if (word(node, 4)) rest += "," + a(4);
            if (kf) o += std::string(keyword_name(t)) + " " + file(fl(1)) + ",INDEX(" + list(fl(2)) + ")" + rest;
            else o += std::string("_") + keyword_name(t) + " (" + list(fl(1)) + "," + list(fl(2)) + rest + ")";
            return;
        }
        case T_RREAD:
        case T_RRNEXT:
        case T_RWNEXT:
        case T_RWRITE: {
            std::string rest = "," + a(2) + (word(node, 3) ? "," + a(3) : "");
            if (kf) o += std::string(keyword_name(t)) + " " + file(fl(1)) + rest;
            else o += std::string("_") + keyword_name(t) + " (" + list(fl(1)) + rest + ")";
            return;
        }
        case T_SLOCK: {
            std::string rest = word(node, 2) ? "," + a(2) : "";
            if (kf) o += "SLOCK " + file(fl(1)) + rest;
            else o += "_SLOCK (" + list(fl(1)) + rest + ")";
            return;
        }
        case T_SUNLOCK: {
            std::string rest = word(node, 2) ? "," + a(2) : "";
            if (kf) o += fl(1) ? "SUNLOCK " + file(fl(1)) + rest : "SUNLOCK";
            else o += "_SUNLOCK (" + list(fl(1)) + rest + ")";
            return;
        }
        case T_TINPUT: {
            int form = word(node, 1);
            std::string l = list(fl(4));
            o += "TINPUT " + a(2) + ",";
            if (form == 1 || form == 3) o += file(fl(3)) + ",";
            if (form >= 2) o += "USING \"\",";
            o += l;
            return;
        }
        case T_DISPSUB:
        case T_EDITSUB: {
            bool line = word(node, 1) == 0;
            int v = word(node, 2);
            if (kf) o += std::string(keyword_name(t)) + " " + (line ? lineno(v) : v == T_ON ? "ON" : "OFF");
            else
                o += std::string("_") + keyword_name(t) + " (" +
                     (line ? "0," + lineno(v) : v == T_ON ? std::string("1,1") : std::string("1,0")) + ")";
            return;
        }
        case T_ERRJMP:
            if (kf) o += word(node, 1) == T_ON ? "#ERRJMP ON" : "#ERRJMP OFF";
            else o += word(node, 1) == T_ON ? "_#ERRJMP (1)" : "_#ERRJMP (0)";
            return;
        case T_PACK:
        case T_UNPACK:
            o += std::string(keyword_name(t)) + " " + (word(node, 1) ? lineno(word(node, 2)) : a(2)) + "," +
                 list(fl(3));
            return;
        case T_LOOP: {
            int pair = word(node, 1);
            if (pair < 0) return;   // no DO before it
            int do_node = svx_output_line_node(pair);
            if (word(do_node, 1)) o += "LOOP";
            else o += "GOTO " + lineno(svx_output_line_number(pair));
            return;
        }
        case T_FCB: o += list(fl(1)) + "=FCB$ (" + a(2) + ")"; return;
        case SVX_MERGED: {
            int l = fl(1);
            for (int i = 1; i <= count(l); ++i) assignment(word(l, i), i == 1, o);
            return;
        }
        case SVX_UNDERSCORE: o += "REM _" + svx_identifier(word(node, 1)) + " " + a(2); return;
        default:
            if (t >= SVX_SUB_FIRST && t <= SVX_SUB_LAST) {
                o += subcode_statement(t, fl(1));
                return;
            }
            if (t >= SVX_SYS_FIRST && t <= SVX_SYS_LAST) {
                o += system_statement(t, fl(1));
                return;
            }
            std::printf("Invalid node type %d\n", t);
            return;
    }
}
