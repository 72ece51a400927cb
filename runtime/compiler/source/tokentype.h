// Token type codes of the compiler: the codes the tokeniser gives each token of a
// statement, which are also the keyword codes of the reserved-word table and the
// kind words of many syntax-tree nodes. Shared by tokeniser, parsers, code
// generators, lister and the dialect packages; these numbers are stable.
#pragma once
#include <cstdint>

enum TokenType : int16_t {
    // User functions FNA..FNZ are 1..26 (TOK_FNA + letter number).
    TOK_FNA = 1,
    TOK_FNZ = 26,

    // Keywords of the base language (27..183). A "S" suffix stands for a "$"
    // suffix of the spelling (CHRS is CHR$); a "D_" prefix for a leading "$".
    TOK_BLOCK = 27,
    TOK_READ = 28,
    TOK_FILE = 29,
    TOK_WRITE = 30,
    TOK_CHAIN = 31,
    TOK_THEN = 32,
    TOK_GOTO = 33,
    TOK_CON = 34,
    TOK_CLOSE = 35,
    TOK_DATA = 36,
    TOK_DEF = 37,
    TOK_DELAY = 38,
    TOK_DELETE = 39,
    TOK_DELREC = 40,
    TOK_DIM = 41,
    TOK_END = 42,
    TOK_EXTRACT = 43,
    TOK_FOR = 44,
    TOK_TO = 45,
    TOK_STEP = 46,
    TOK_NEXT = 47,
    TOK_GETREC = 48,
    TOK_GOSUB = 49,
    TOK_RETURN = 50,
    TOK_IF = 51,
    TOK_ELSE = 52,
    TOK_INPUT = 53,
    TOK_USING = 54,
    TOK_KADD = 55,
    TOK_KDEL = 56,
    TOK_KFIND = 57,
    TOK_KNEXT = 58,
    TOK_LET = 60,
    TOK_LOCK = 61,
    TOK_UNLOCK = 62,
    TOK_LOPEN = 63,
    TOK_LREAD = 64,
    TOK_LWRITE = 65,
    TOK_ON = 66,
    TOK_ERR = 67,
    TOK_IKEY = 68,
    TOK_OPEN = 69,
    TOK_PACK = 70,
    TOK_POSITION = 71,
    TOK_PRINT = 72,
    TOK_REM = 73,
    TOK_RENAME = 74,
    TOK_RESTORE = 75,
    TOK_RFORM = 76,
    TOK_SCANUNTIL = 77,
    TOK_SCANWHILE = 78,
    TOK_STMA = 79,
    TOK_STOP = 80,
    TOK_STRPOS = 81,
    TOK_SWAP = 82,
    TOK_UNPACK = 83,
    TOK_VALUE = 84,
    TOK_ABS = 85,
    TOK_AND = 86,
    TOK_ASC = 87,
    TOK_EOF = 88,
    TOK_GPOS = 89,
    TOK_INT = 90,
    TOK_LEN = 91,
    TOK_MAX = 92,
    TOK_MIN = 93,
    TOK_MOD = 94,
    TOK_OR = 95,
    TOK_POS = 96,
    TOK_SGN = 97,
    TOK_SHFT = 98,
    TOK_SQR = 99,
    TOK_SYS = 100,
    TOK_VAL = 101,
    TOK_AERMS = 102,
    TOK_CHRS = 103,
    TOK_CRMS = 104,
    TOK_ERMS = 105,
    TOK_FILLS = 106,
    TOK_TRUNS = 107,
    TOK_UCMS = 108,
    TOK_TAB = 112,
    TOK_ERASE = 113,
    TOK_STMC = 114,
    TOK_NOT = 115,
    TOK_QLOAD = 116,
    TOK_QSTORE = 117,
    TOK_QADD = 118,
    TOK_QSUB = 119,
    TOK_QMUL = 120,
    TOK_QDIV = 121,
    TOK_TINPUT = 122,
    TOK_STME = 123,
    TOK_DIR = 124,
    TOK_RANDOMIZE = 125,
    TOK_RND = 126,
    TOK_ENTER = 127,
    TOK_BYE = 128,
    TOK_D_WINDOW = 129,
    TOK_D_WCLEAR = 130,
    TOK_D_WBOX = 131,
    TOK_D_WSWAP = 132,
    TOK_D_WMOVE = 133,
    TOK_D_WDRAG = 134,
    TOK_D_HWINDOW = 135,
    TOK_D_HELP = 136,
    TOK_D_GETENV = 137,
    TOK_D_PUTENV = 138,
    TOK_D_EXECUTE = 139,
    TOK_D_DO = 140,
    TOK_D_IF = 141,
    TOK_NEW = 142,
    TOK_LIST = 143,
    TOK_LOAD = 144,
    TOK_REPLACE = 145,
    TOK_RUN = 146,
    TOK_SAVE = 147,
    TOK_D_ENTER = 148,
    TOK_D_HOT = 149,
    TOK_D_VAR = 150,       // $VAR, $V
    TOK_D_HEX = 151,       // $HEX, $H
    TOK_D_UNI = 152,
    TOK_D_FILES = 153,     // $FILES, $F
    TOK_D_TRACE = 154,     // $TRACE, $T
    TOK_D_BREAK = 155,     // $BREAK, $B
    TOK_D_N = 156,
    TOK_D_STACKS = 157,    // $STACKS, $S
    TOK_D_NUMERIC = 158,
    TOK_D_SORT = 159,
    TOK_SIZE = 160,
    TOK_D_W = 161,
    TOK_D_P = 162,         // $P, $STATUS
    TOK_D_DEBUG = 163,
    TOK_D_D = 164,
    TOK_LISTH = 165,
    TOK_D_I = 166,
    TOK_D_E = 167,
    TOK_SAVEV = 168,
    TOK_REPLACEV = 169,
    TOK_D_CALL = 170,
    TOK_KPREV = 172,       // KPREV, $KPREV
    TOK_D_C = 173,
    TOK_D_QUERY = 174,     // $?
    TOK_OFF = 175,
    TOK_D_M = 176,
    TOK_D_Q = 177,
    TOK_STMB = 178,
    TOK_D_FLUSHPRT = 180,
    TOK_F_VAL = 181,
    TOK_D_G = 182,
    TOK_D_L = 183,

    TOK_UNPARSED = 184,    // inserted in front of a statement kept as text

    // Keywords of the dialect sub-tables (200..262).
    TOK_D_AOSCHAN = 200,
    TOK_D_ASX = 201,
    TOK_D_BYTEADDR = 202,
    TOK_D_CHN = 203,
    TOK_D_CREATE = 204,
    TOK_D_DATES = 205,     // $DATE$
    TOK_D_DEQUEUE = 206,
    TOK_D_DO_WHILE = 208,
    TOK_D_END_DO = 209,
    TOK_D_ENQUEUE = 210,
    TOK_D_FORMAT = 211,
    TOK_D_GET_VALUE = 212,
    TOK_D_IREPLACE = 213,
    TOK_D_ISAVE = 214,
    TOK_D_MDE = 217,
    TOK_D_PARSE = 219,
    TOK_SCREEN_INIT = 221,  // also $SCREEN_INIT
    TOK_SCREEN_LOAD = 222,
    TOK_SCREEN_PAINT = 223,
    TOK_SCREEN_STORE = 224,
    TOK_D_SET_VALUE = 225,
    TOK_D_SEX = 226,
    TOK_D_TURN_ON = 232,
    TOK_D_TURN_OFF = 233,
    TOK_D_VDATE = 235,
    TOK_D_WORDADDR = 239,
    TOK_D_XOR = 240,
    TOK_D_B32ERR = 241,
    TOK_D_DO_UNTIL = 248,
    TOK_FCBS = 250,
    TOK_IASC = 251,
    TOK_ICHRS = 252,
    TOK_DO = 254,
    TOK_WHILE = 255,
    TOK_LOOP = 256,
    TOK_T_ERMS = 257,
    TOK_XOR = 260,
    TOK_UNTIL = 261,
    TOK_INDEX = 262,

    // The characters &, ? and ~ in Sorvex mode.
    TOK_SVX_AMP = 263,
    TOK_SVX_QUERY = 264,
    TOK_SVX_TILDE = 265,

    // Literals, punctuation and operators.
    TOK_INTEGER = 401,     // a run of digits
    TOK_WORD = 402,        // only between scan and classification
    TOK_STRING = 403,      // string literal (text without the quotes)
    TOK_LPAREN = 404,      // ( or [
    TOK_RPAREN = 405,      // ) or ]
    TOK_PLUS = 406,
    TOK_MINUS = 407,
    TOK_STAR = 408,
    TOK_SLASH = 409,
    TOK_COMMA = 410,
    TOK_SEMICOLON = 411,
    TOK_EQ = 412,
    TOK_AT = 413,          // @ not followed by a letter, or an over-long @ name
    TOK_BANG = 414,
    TOK_BACKSLASH = 415,
    TOK_CARET = 416,
    TOK_LT = 418,
    TOK_GT = 419,
    TOK_NE = 420,          // <> or ><
    TOK_LE = 421,          // <= or =<
    TOK_GE = 422,          // >= or =>
    TOK_OTHER = 423,       // any other character
    TOK_END_STATEMENT = 424,
    TOK_DECIMAL = 425,     // digits with one decimal point
    TOK_CALL_NAME = 426,   // value word = package * 128 + function
    TOK_CHANNEL = 427,     // # channel sign
    TOK_NUMVAR = 522,      // numeric variable name
    TOK_STRVAR = 523,      // string variable name (ends in $)
    TOK_UNSUPPORTED = 530, // recognised keyword that is refused
    TOK_LABEL = 601,       // label name after @ (text without the @)
    TOK_SPLIT_ON = 606,    // ON split off behind an inserted comma
    TOK_SPLIT_OFF = 607,   // OFF split off behind an inserted comma
};

// Kind codes of a numeric variable, from the last character of its name.
enum NumericKind : int16_t {
    KIND_PERCENT = 2,      // %
    KIND_PLAIN = 4,        // any other last character
    KIND_HASH = 6,         // #
    KIND_BAR = 8,          // |
};
