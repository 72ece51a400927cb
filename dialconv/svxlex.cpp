// The lexer: the keyword table (searched in its order, without regard to case),
// the identifier table with its 91 hash chains, and yylex, which turns the
// reader's characters into the grammar's tokens. Literal tokens (numbers and
// strings) become literal nodes at once; their value is the node's number.
// Calls the reader and the stores.
#include <cctype>
#include <cstring>
#include <unordered_map>

#include "svx.h"
#include "svxgram.hpp"
#include "svxnames.h"

namespace {

constexpr int MAX_ID = 2000;
constexpr int CHAINS = 91;

struct Keyword {
    std::string name;
    int token;
    int subcode;
};

// Rows in the table's order; a name that occurs twice is a command word the
// second time.
const char* const ROWS[] = {
    "DEBUG", "LIST", "ABS", "ALLOC", "AND", "ASC", "AUTOLOCK", "FILE", "ON", "OFF", "BLOCK", "READ", "WRITE",
    "BYE", "CHAIN", "CHECK", "CHR$", "CLOSE", "COMMON", "COMSTAT", "COMTAB", "COMWAIT", "CREATE", "CRM$", "DATA",
    "DEALLOC", "DEF", "FNA", "FNB", "FNC", "FND", "FNE", "FNF", "FNG", "FNH", "FNI", "FNJ", "FNK", "FNL", "FNM",
    "FNN", "FNO", "FNP", "FNQ", "FNR", "FNS", "FNT", "FNU", "FNV", "FNW", "FNX", "FNY", "FNZ", "DELAY", "DELETE",
    "DELREC", "DGCOMP", "DIM", "DO", "UNTIL", "WHILE", "END", "EOF", "ERM$", "EXTRACT", "FCB$", "FILELOCK",
    "FILL$", "FLUSH", "FOR", "TO", "STEP", "FORCE", "GETACCT", "GETALLOC", "GETCMD", "GETPORT", "GETREC",
    "GETRNO", "GETSEA", "GOSUB", "GOTO", "GPOS", "IASC", "ICHR$", "IF", "THEN", "ELSE", "INCLUDE", "INIT",
    "INPUT", "USING", "INT", "JOBBYE", "JOBIKEY", "JOBINT", "KADD", "KDEL", "KFIND", "KNEXT", "KPREV", "LEN",
    "LET", "LOCK", "LOOP", "LOPEN", "LREAD", "LWRITE", "MAX", "MIN", "MOD", "NEXT", "NOT", "ERR", "IKEY", "OPEN",
    "OR", "PACK", "PORTASG", "PORTSTAT", "POS", "POSITION", "PRINT", "TAB", "QADD", "QDIV", "QEDIT", "QLOAD",
    "QMUL", "QSTORE", "QSUB", "RADD", "RDEL", "READLOCK", "RECV", "REM", "RENAME", "REPLACE", "REPLY",
    "RESTORE", "RETURN", "RFORM", "RINGBUF", "RKADD", "RKDEL", "RKNEXT", "RKPREV", "RKREAD", "RREAD", "RRNEXT",
    "RWNEXT", "RWRITE", "RSTACKS", "SCANUNTIL", "SCANWHILE", "SECURITY", "SEND", "SETPORT", "SETSEA", "SGN",
    "SHFT", "SHRINK", "SLOCK", "STMA", "STMC", "STME", "STOP", "STRPOS", "SUNLOCK", "SWAP", "SYS", "TINPUT",
    "TRANSLATE", "TRUN$", "UCM$", "UNLOCK", "UNPACK", "VAL", "VALUE", "XCALL", "XLOAD", "XOR", "@ACTION",
    "@BLANK", "@DESC", "@DIM", "@DISPSUB", "@EDITSUB", "@FORMAT", "@GET", "@GETFLD", "@INPUT", "@OFFSET",
    "@PACK", "@PRINT", "@PUTFLD", "@REV", "@SET", "@SETFD", "@SETSD", "@UNPACK", "#ERRJMP", "GETCOM1",
    "GETCOM2", "GETCOM3", "GETMEM", "GETSEC", "GETSYSA", "GETTSKA", "PUTMEM", "PUTSEC", "DIR", "CLEARINP", "CON",
    "ENTER", "ERASE", "FROMJULIAN", "GETPROG", "LISTH", "LOAD", "MTDIO", "NEW", "NOTIKEY", "PAGE", "RANDOMIZE",
    "REPLACE", "RESETIKEY", "RUN", "SAVE", "SETCOM1", "SETCOM2", "SETCOM3", "SETCRAM", "SETECHOFF", "SETECHON",
    "SETIKEY1", "SETIKEY2", "SETUNPEND1", "SETUNPEND2", "SETUNPEND3", "SETUNPEND4", "SIZE", "STMB", "STMC",
    "STME", "TAB", "TOJULIAN", "YESIKEY", "EXT_UNPEND", "SCREEN_BOX", "SCREEN_INIT", "SCREEN_LOAD",
    "SCREEN_PAINT", "SCREEN_STORE", "CONTROL", "CONVERT", "FORCERR", "GETDELKEY", "GETIKEY1", "GETIKEY2",
    "GETINMAX", "GETLINECAN", "GETPRTKIND", "GETQUEUE", "GETSWAPLEV", "GETSYSBITS", "GETTABSZ", "GETTYPE",
    "GETUNPEND1", "GETUNPEND2", "GETUNPEND3", "GETUNPEND4", "LOWERCASE", "NOCONTROL", "NOFILLC", "RGSTACK",
    "SETDELKEY", "SETFILLC", "SETINMAX", "SETLINECAN", "SETPRTKIND", "SETQUEUE", "SETSWAPLEV", "SETSYSBITS",
    "SETTABSZ", "SETTYPE", "STATCASE", "STATCONTROL", "STATECHO", "STATFILLC", "STATIKEY", "STRMATCH",
    "UPPERCASE",
};

// Keywords with a token of their own.
const std::unordered_map<std::string, int>& own_tokens() {
    static const std::unordered_map<std::string, int> m = {
        {"DEBUG", T_DEBUG}, {"LIST", T_LIST}, {"AND", T_AND}, {"AUTOLOCK", T_AUTOLOCK}, {"FILE", T_FILE},
        {"ON", T_ON}, {"OFF", T_OFF}, {"BLOCK", T_BLOCK}, {"READ", T_READ}, {"WRITE", T_WRITE},
        {"CLOSE", T_CLOSE}, {"DATA", T_DATA}, {"DEF", T_DEF}, {"DGCOMP", T_DGCOMP}, {"DIM", T_DIM}, {"DO", T_DO},
        {"UNTIL", T_UNTIL}, {"WHILE", T_WHILE}, {"END", T_END}, {"FCB$", T_FCB}, {"FILELOCK", T_FILELOCK},
        {"FLUSH", T_FLUSH}, {"FOR", T_FOR}, {"TO", T_TO}, {"STEP", T_STEP}, {"GETRNO", T_GETRNO},
        {"GOSUB", T_GOSUB}, {"GOTO", T_GOTO}, {"IF", T_IF}, {"THEN", T_THEN}, {"ELSE", T_ELSE},
        {"INCLUDE", T_INCLUDE}, {"INIT", T_INIT}, {"INPUT", T_INPUT}, {"USING", T_USING}, {"INT", T_INT},
        {"LET", T_LET}, {"LOOP", T_LOOP}, {"LOPEN", T_LOPEN}, {"LREAD", T_LREAD}, {"LWRITE", T_LWRITE},
        {"NEXT", T_NEXT}, {"NOT", T_NOT}, {"ERR", T_ERR}, {"IKEY", T_IKEY}, {"OPEN", T_OPEN}, {"OR", T_OR},
        {"PACK", T_PACK}, {"POSITION", T_POSITION}, {"PRINT", T_PRINT}, {"TAB", T_TAB}, {"RADD", T_RADD},
        {"RDEL", T_RDEL}, {"READLOCK", T_READLOCK}, {"REM", T_REM}, {"RESTORE", T_RESTORE}, {"RFORM", T_RFORM},
        {"RKADD", T_RKADD}, {"RKDEL", T_RKDEL}, {"RKNEXT", T_RKNEXT}, {"RKPREV", T_RKPREV}, {"RKREAD", T_RKREAD},
        {"RREAD", T_RREAD}, {"RRNEXT", T_RRNEXT}, {"RWNEXT", T_RWNEXT}, {"RWRITE", T_RWRITE}, {"SLOCK", T_SLOCK},
        {"SUNLOCK", T_SUNLOCK}, {"TINPUT", T_TINPUT}, {"UNPACK", T_UNPACK}, {"@DISPSUB", T_DISPSUB},
        {"@EDITSUB", T_EDITSUB}, {"#ERRJMP", T_ERRJMP},
    };
    return m;
}

int index_of(const char* const* names, int count, const std::string& name) {
    for (int i = 0; i < count; ++i)
        if (name == names[i]) return i;
    return -1;
}

struct KeywordTable {
    std::vector<Keyword> rows;
    std::unordered_map<std::string, int> first;   // upper-case name -> first row
    KeywordTable() {
        for (const char* name : ROWS) {
            std::string n = name;
            Keyword k{n, T_COMMAND, 0};
            bool again = first.count(n) != 0;
            if (!again) {
                int i;
                auto own = own_tokens().find(n);
                if (own != own_tokens().end()) k.token = own->second;
                else if ((i = index_of(SVX_NUMERIC_FUNCTIONS, SVX_NUMERIC_FUNCTION_COUNT, n)) >= 0)
                    k = {n, T_NFUNC, i + 1};
                else if ((i = index_of(SVX_STRING_FUNCTIONS, SVX_STRING_FUNCTION_COUNT, n)) >= 0)
                    k = {n, T_SFUNC, i + 1};
                else if (n.size() == 3 && n[0] == 'F' && n[1] == 'N')
                    k = {n, T_FN, n[2]};
                else if ((i = index_of(SVX_SUBCODE_NAMES, SVX_SUBCODE_COUNT, n)) >= 0)
                    k = {n, T_STMT, SVX_SUB_FIRST + i};
                else if ((i = index_of(SVX_SYSTEM_NAMES, SVX_SYSTEM_COUNT, n)) >= 0)
                    k = {n, T_STMT, SVX_SYS_FIRST + i};
                first[n] = static_cast<int>(rows.size());
            }
            rows.push_back(k);
        }
    }
};
const KeywordTable& keywords() {
    static const KeywordTable t;
    return t;
}

struct Ident {
    int next;
    std::string name;
};

enum TextMode { NONE, REST, INCLUDE_NAME };

struct LexState {
    std::vector<Ident> ids;     // number i is ids[i - 1]
    int heads[CHAINS] = {};     // 0: empty chain
    TextMode text = NONE;
    bool after_underscore = false;
    int last = 0;
    bool on_ikey = false;
};
LexState lx;

std::string upper(const std::string& s) {
    std::string u = s;
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

bool is_letter(int c) { return c != EOF && std::isalpha(c); }
bool is_digit(int c) { return c != EOF && std::isdigit(c); }

int word(int c, int* value) {
    std::string s(1, static_cast<char>(c));
    bool string_name = false;
    if (is_letter(c)) {
        int n;
        while (is_letter(n = svx_peek_char()) || is_digit(n) || n == '#' || n == '_') s += static_cast<char>(svx_next_char());
        if (n == '$') {
            s += static_cast<char>(svx_next_char());
            string_name = true;
        } else if (n == '%') {
            s += static_cast<char>(svx_next_char());
        }
    } else {
        int n;
        while (is_letter(n = svx_peek_char()) || is_digit(n)) s += static_cast<char>(svx_next_char());
        if (n == '$') {
            s += static_cast<char>(svx_next_char());
            string_name = true;
        }
        if (s.size() == 1) return c;
    }
    const KeywordTable& kt = keywords();
    auto k = kt.first.find(upper(s));
    if (k != kt.first.end()) {
        const Keyword& row = kt.rows[k->second];
        *value = row.subcode ? row.subcode : row.token;
        if (row.token == T_REM || row.token == T_RFORM) lx.text = REST;
        if (row.token == T_INCLUDE) lx.text = INCLUDE_NAME;
        return row.token;
    }
    *value = svx_intern(s);
    if (lx.after_underscore) lx.text = REST;
    return string_name ? T_SVAR : T_NVAR;
}

int token(int* value) {
    *value = 0;
    if (lx.text != NONE) {
        TextMode mode = lx.text;
        lx.text = NONE;
        std::string t = svx_rest_of_line();
        *value = mode == INCLUDE_NAME ? svx_open_include(t) : svx_new_text_node(T_TEXT, t);
        return T_TEXT;
    }
    int c;
    do c = svx_next_char();
    while (c == ' ' || c == '\t');
    bool underscore = lx.after_underscore;
    lx.after_underscore = false;
    if (c == EOF) return -1;
    if (c == '\n') {
        lx.on_ikey = false;
        return T_EOL;
    }
    if (is_letter(c) || c == '@' || c == '#') {
        lx.after_underscore = underscore;
        int t = word(c, value);
        lx.after_underscore = false;
        return t;
    }
    if (is_digit(c)) {
        std::string s(1, static_cast<char>(c));
        while (is_digit(svx_peek_char())) s += static_cast<char>(svx_next_char());
        *value = svx_new_text_node(T_NUMBER, s);
        return T_NUMBER;
    }
    if (c == '"') {
        std::string s;
        int n;
        while ((n = svx_peek_char()) != '"' && n != '\n' && n != EOF) s += static_cast<char>(svx_next_char());
        if (n == '"') svx_next_char();
        *value = svx_new_text_node(T_STRING, s);
        return T_STRING;
    }
    if (c == '<' || c == '>' || c == '=') {
        int n = svx_peek_char();
        int v = 0;
        if (c == '<' && n == '=') v = 273;
        else if (c == '<' && n == '>') v = 270;
        else if (c == '>' && n == '=') v = 274;
        else if (c == '>' && n == '<') v = 270;
        else if (c == '=' && n == '<') v = 273;
        else if (c == '=' && n == '>') v = 274;
        if (v) {
            svx_next_char();
        } else if (c == '=') {
            return '=';
        } else {
            v = c == '<' ? 271 : 272;
        }
        *value = v;
        return T_RELOP;
    }
    if (c == ':') {
        svx_set_comment_flag();
        lx.text = REST;
        return ':';
    }
    if (c == '\\' && lx.on_ikey) {
        svx_warning("Compound statement IGNORED for ON IKEY");
        svx_skip_line();
        return token(value);
    }
    if (c == '[') return '(';
    if (c == ']') return ')';
    if (c == '_') lx.after_underscore = true;
    return c;
}

}  // namespace

void svx_lex_reset() { lx = LexState{}; }

int svx_intern(const std::string& name) {
    std::string u = upper(name);
    int hash = 0;
    for (char c : u) hash += static_cast<unsigned char>(c);
    hash %= CHAINS;
    for (int i = lx.heads[hash]; i; i = lx.ids[i - 1].next)
        if (upper(lx.ids[i - 1].name) == u) return i;
    if (static_cast<int>(lx.ids.size()) >= MAX_ID) svx_fatal("MAX ID");
    lx.ids.push_back({lx.heads[hash], name});
    lx.heads[hash] = static_cast<int>(lx.ids.size());
    return lx.heads[hash];
}

const std::string& svx_identifier(int number) {
    static const std::string none;
    if (number < 1 || number > static_cast<int>(lx.ids.size())) return none;
    return lx.ids[number - 1].name;
}

int svx_identifier_count() { return static_cast<int>(lx.ids.size()); }

int svx_keyword_count() { return static_cast<int>(keywords().rows.size()); }

// The keyword row of a name (token and subcode), for the tests: false when the
// name is no keyword.
bool svx_keyword(const std::string& name, int* token, int* subcode) {
    auto k = keywords().first.find(upper(name));
    if (k == keywords().first.end()) return false;
    *token = keywords().rows[k->second].token;
    *subcode = keywords().rows[k->second].subcode;
    return true;
}

int yylex(int* value) {
    int t = token(value);
    if (t == T_IKEY && lx.last == T_ON) lx.on_ikey = true;
    lx.last = t;
    if (svx_settings().debug & 16) std::printf("yylex=%d ", t);
    return t;
}
