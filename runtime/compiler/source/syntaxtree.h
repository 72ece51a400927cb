// The syntax tree of the one statement being translated: a flat pool of 16-bit
// words in which nodes are appended and refer to each other by word index, plus
// the list of statement-level nodes in the order they were appended. Written by
// the expression and statement parsers, walked by the code generators.
//
// A node is a kind word followed by its operand words. An operand that is a node
// holds the word index of that node's kind word; an operand that is a token
// holds the token number in the TokenList (the generator reads the token's text,
// value word and kind there); -1 marks an absent optional operand.
//
// Expression nodes (not in the statement list; builders return the kind word's index):
//   leaf            [token type, token]        kinds 401 425 403 522 523 601 606 607
//   NODE_BINARY     [500, op, left, right]     op: OP_* below or a relation token code
//   NODE_UNARY      [501, op, operand]         op: 115 NOT, 265 ~, 407 negate,
//                                              593 parentheses, 522 extra MAX/MIN arg
//   NODE_ELEM1      [502, var token, index, extra]
//                   numeric array: extra 0; string variable: index = start position
//                   expression or -1, extra = the # element expression or -1
//   NODE_ELEM2      [503, var token, first, second, extra]
//                   string variable: first = start, second = length
//   NODE_SELEM1/2   [602 ...], [603 ...]  as 502/503, written as a string assignment target
//   NODE_ELEM34     [599, var token, count (3 or 4), s1, s2, s3 (, s4)]
//   NODE_STRLINK    [504, left, right]         concatenation of a string list; a list
//                   of three or more items is left-deep: [504, [504, a, b], c]
//   NODE_NUMSTR     [505, expression]          a number where a string is expected
//   NODE_FNPARAM    [519]                      the parameter of the DEF FN being defined
//   NODE_NUMFN      [520, code, a, b, c]       numeric function with 0..3 operands
//                   (code = keyword code; MAX/MIN: [520, code, a, b, chain or 0]: one
//                   extra argument is a [501, 522, arg] wrapper, more form a left-deep
//                   chain of [500, 410, chain, wrapper] nodes, in source order;
//                   VAL/F_VAL: [520, code, string, variable or -1])
//   NODE_STRFN      [521, code, a, b, c]       string function with 1..3 operands
//                   (two-argument CHR$/FILL$/ICHR$/T_ERM$/TRUN$ carry the codes
//                   FN_CHR2 516, FN_FILL2 517, FN_ICHR2 253, FN_TERM2 258, FN_TRUN2 518)
//
// Statement-level nodes: [kind, operands...] as listed with each NODE_ constant
// below; n = numeric expression node, nv = numeric variable node (leaf or element),
// s = string variable or literal node, si = string item node, sv = string variable
// node, L = line-reference token (integer literal or label), ch = channel expression.
#pragma once
#include <cstdint>

#include "tokentype.h"

constexpr int SYNTREE_WORDS = 1024;
constexpr int SYNTREE_STATEMENTS = 100;

struct SyntaxTreePool {
    int16_t words[SYNTREE_WORDS];
    int32_t used;
    int16_t statements[SYNTREE_STATEMENTS];
    int16_t statement_sizes[SYNTREE_STATEMENTS];  // words of each statement node
    int32_t statement_count;
    uint8_t position_once;   // a position node of type 5 or 6 was appended
};

// Operator codes of binary and unary nodes besides the token codes of the
// operators (406 + 407 - 408 * 409 / 416 ^ 412 = 418 < 419 > 420 <> 421 <= 422 >=,
// 86 AND, 95 OR, 263 & and 264 ? in Sorvex mode, 115 NOT, 265 ~).
enum SyntaxOperator : int16_t {
    OP_SEQ = 510,          // string equal
    OP_SNE = 511,          // string unequal
    OP_SLT = 512,          // string less
    OP_SGT = 513,          // string greater
    OP_SLE = 514,          // string less or equal
    OP_SGE = 515,          // string greater or equal
    OP_MAXLINK = 410,      // link of an extra MAX or MIN argument
    OP_PAREN = 593,        // unary: parenthesised expression
    OP_EXTRA_ARG = 522,    // unary: an extra MAX or MIN argument
};

// Function codes of two-argument string functions.
enum SyntaxFunctionCode : int16_t {
    FN_ICHR2 = 253,
    FN_TERM2 = 258,
    FN_CHR2 = 516,
    FN_FILL2 = 517,
    FN_TRUN2 = 518,
};

enum SyntaxNodeKind : int16_t {
    // Expression nodes.
    NODE_BINARY = 500,
    NODE_UNARY = 501,
    NODE_ELEM1 = 502,
    NODE_ELEM2 = 503,
    NODE_STRLINK = 504,
    NODE_NUMSTR = 505,
    NODE_FNPARAM = 519,
    NODE_NUMFN = 520,
    NODE_STRFN = 521,
    NODE_ELEM34 = 599,
    NODE_SELEM1 = 602,
    NODE_SELEM2 = 603,

    // Statement nodes whose kind is the keyword code.
    NODE_READ = 28,            // [28, nv]          READ of a numeric variable (DATA)
    NODE_CHAIN = 31,           // [31, s]
    NODE_GOTO = 33,            // [33, L]
    NODE_CON = 34,             // [34]
    NODE_CLOSE = 35,           // [35]              CLOSE without FILE
    NODE_DATA = 36,            // [36, token]       integer literal
    NODE_DEF = 37,             // [37, letter 0-25, n, parameter token]
    NODE_DELAY = 38,           // [38, n]
    NODE_DELETE = 39,          // [39, s]
    NODE_DELREC = 40,          // [40, n, n]
    NODE_END = 42,             // [42]
    NODE_EXTRACT = 43,         // [43, s, s, s, nv]
    NODE_FOR_STEP = 44,        // [44, nv, from, to, step]
    NODE_NEXT = 47,            // [47, variable token]
    NODE_GETREC = 48,          // [48, n, nv]
    NODE_GOSUB = 49,           // [49, L]
    NODE_RETURN = 50,          // [50]
    NODE_IF = 51,              // [51, n]           one-line IF; THEN part follows
    NODE_ELSE = 52,            // [52]              ELSE of a one-line IF
    NODE_INPUT = 53,           // [53]              INPUT without channel
    NODE_KADD = 55,            // [55, key si, sv, sv, nv]  (string key)
    NODE_KDEL = 56,
    NODE_KFIND = 57,
    NODE_KNEXT = 58,
    NODE_LET = 60,             // [60, target, value]
    NODE_LOCK_STR = 61,        // [61, n, s, n, n]
    NODE_UNLOCK_N = 62,        // [62, n]
    NODE_LOPEN = 63,           // [63, nv or -1, n, sv, n or -1, s]
    NODE_LREAD = 64,           // [64, n, n, sv]
    NODE_LWRITE = 65,          // [65, n, n, sv]
    NODE_OPEN = 69,            // [69, nv or -1, n, n or -1, s]
    NODE_PACK = 70,            // [70, L token or s, s]   then 566/567 items
    NODE_POSITION = 71,        // [71, n, n or -1]
    NODE_PRINT = 72,           // [72]              PRINT without channel
    NODE_REM = 73,             // [73, string token]
    NODE_RENAME = 74,          // [74, s, s]
    NODE_RESTORE = 75,         // [75]
    NODE_RFORM = 76,           // [76, string token]
    NODE_SCANUNTIL = 77,       // [77, nv, s, s, n or -1]
    NODE_SCANWHILE = 78,
    NODE_STMA = 79,            // [79, selector token, operands...]
    NODE_STOP = 80,            // [80]
    NODE_STRPOS = 81,          // [81, nv, s, s, n or -1, n or -1]
    NODE_SWAP = 82,            // [82, s]
    NODE_UNPACK = 83,          // [83, L token or s, s]   then 568/569 items
    NODE_VALUE = 84,           // [84, nv, s, nv or -1, nv or -1]
    NODE_IF_END = 109,         // [109]             end of a one-line IF
    NODE_ON_GOTO = 110,        // [110, n, first word index, count] + count bare words
    NODE_ON_GOSUB = 111,       //                    (each bare word a line-reference token)
    NODE_ERASE = 113,          // [113, L, L]
    NODE_STMC = 114,           // [114, selector token, operands...]
    NODE_QLOAD = 116,          // [116, sv, n]
    NODE_QSTORE = 117,         // [117, nv, sv]
    NODE_QADD = 118,           // [118, sv, sv, sv]
    NODE_QSUB = 119,
    NODE_QMUL = 120,           // [120, sv, n, n]
    NODE_QDIV = 121,           // [121, nv, sv, n, nv or -1, nv or -1]
    NODE_TINPUT = 122,         // [122, n]          TINPUT without channel
    NODE_STME = 123,           // [123, selector token, operands...] (up to 6 operands)
    NODE_DIR = 124,            // [124]
    NODE_RANDOMIZE = 125,      // [125]
    NODE_ENTER = 127,          // [127, s]
    NODE_BYE = 128,            // [128]
    NODE_D_GETENV = 137,       // [137, s, s, nv or -1]
    NODE_D_PUTENV = 138,       // [138, s, s, nv or -1]
    NODE_D_EXECUTE = 139,      // [139, s, nv]
    NODE_NEW = 142,            // [142]
    NODE_LIST = 143,           // [143, from, to, s or -1, 0 LIST / 1 LISTH]
                               //   from/to: token or -1; to = -2 for "L,"
    NODE_LOAD = 144,           // [144, s]
    NODE_REPLACE = 145,        // [145, s or -1]
    NODE_RUN = 146,            // [146]
    NODE_SAVE = 147,           // [147, s or -1]
    NODE_D_ENTER = 148,        // [148, s, nv]
    NODE_D_HOT = 149,          // [149, n, s]
    NODE_D_VAR = 150,          // [150]
    NODE_D_HEX = 151,          // [151, s, literal value or -1]
    NODE_D_UNI = 152,          // [152, token or -1, token or -1]
    NODE_D_FILES = 153,        // [153]
    NODE_D_TRACE = 154,        // [154, value or 0]
    NODE_D_BREAK = 155,        // [155, L]
    NODE_D_N = 156,            // [156, value or 1]
    NODE_D_STACKS = 157,       // [157]
    NODE_D_NUMERIC = 158,      // [158, variable token, places]
    NODE_D_SORT = 159,         // [159, s]
    NODE_SIZE = 160,           // [160]
    NODE_D_W = 161,            // [161]
    NODE_D_P = 162,            // [162]
    NODE_D_DEBUG = 163,        // [163, n or -1]
    NODE_D_D = 164,            // [164]
    NODE_D_I = 166,            // [166]
    NODE_D_E = 167,            // [167]
    NODE_SAVEV = 168,          // [168, s or -1]
    NODE_REPLACEV = 169,       // [169, s or -1]
    NODE_CALL = 170,           // [170, target nv or -1, function id (target -1) or package-name s,
                               //  argument list]   CALL statement (ucallnew_parse)
    NODE_RAW_TEXT = 171,       // [171, string token]   statement kept whole as text
    NODE_KPREV = 172,          // as 55
    NODE_D_C = 173,            // [173]
    NODE_D_QUERY = 174,        // [174]
    NODE_D_M = 176,            // [176, value or 0]
    NODE_D_Q = 177,            // [177]
    NODE_STMB = 178,           // [178, selector token, operands...]
    NODE_D_EXECUTE3 = 179,     // [179, s, sv, nv]
    NODE_D_FLUSHPRT = 180,     // [180, n, nv]
    NODE_D_G = 182,            // [182]
    NODE_D_L = 183,            // [183]
    NODE_UNPARSED = 184,       // [184, string token]   OR / ? statement kept as text

    // Statement nodes of their own kinds.
    NODE_MASSIGN_FIRST = 506,  // [506, target, value]  first of several numeric targets
    NODE_MASSIGN_LAST = 507,   // [507, target, value]  last
    NODE_MASSIGN_MID = 508,    // [508, target, value]  middle
    NODE_ON_ERR = 525,         // [525]   then the handler statement (or [33, L]), then [529]
    NODE_ON_IKEY = 526,        // [526]
    NODE_ERR_INT = 527,        // [527]   ON ERR INT
    NODE_IKEY_INT = 528,       // [528]   ON IKEY INT
    NODE_ON_END = 529,         // [529]
    NODE_DIM_STR = 531,        // [531, sv token leaf, length, element count or -1]
    NODE_DIM1 = 532,           // [532, nv token leaf, b1, -1]
    NODE_DIM2 = 533,           // [533, nv token leaf, b1, b2]
    NODE_KADD_N = 534,         // [534, key n, sv, sv, nv]  (numeric key)
    NODE_KDEL_N = 535,
    NODE_KFIND_N = 536,
    NODE_KNEXT_N = 537,
    NODE_CHAIN_GOTO = 538,     // [538, s, L]
    NODE_SWAP_GOTO = 539,      // [539, s, L]
    NODE_DELETE_NV = 540,      // [540, s, nv]
    NODE_LOCK_STR4 = 541,      // [541, n, s, n, n, n]
    NODE_LOCK_NUM = 542,       // [542, n, n, n]
    NODE_LOCK_NUM4 = 543,      // [543, n, n, n, n]
    NODE_UNLOCK = 544,         // [544]
    NODE_RENAME_NV = 545,      // [545, s, s, nv]
    NODE_DIR_S = 546,          // [546, s]
    NODE_DATA_NEG = 547,       // [547, integer token]   a minus sign and an integer
    NODE_DATA_STR = 548,       // [548, string token]
    NODE_READ_STR = 549,       // [549, sv]
    NODE_RESTORE_L = 550,      // [550, L]
    NODE_FOR = 551,            // [551, nv, from, to]   FOR without STEP
    NODE_TINPUT_END = 552,     // [552]
    NODE_PR_STRING = 553,      // [553, si]   PRINT string item / INPUT prompt literal
    NODE_PR_SEMI = 554,        // [554]       ; separator (also INPUT's ;)
    NODE_IN_NOPROMPT = 555,    // [555]       INPUT: no prompt / no mask
    NODE_IN_MASK = 556,        // [556, si]   INPUT USING: string variable or mask
    NODE_IN_MASK2 = 557,       // [557, si]   INPUT USING: its second part / string target
    NODE_IN_NUM = 558,         // [558, nv]   INPUT numeric variable
    NODE_IN_STR = 559,         // [559, si]   INPUT string target
    NODE_IN_USING_NUM = 560,   // [560, nv]   INPUT USING numeric variable
    NODE_INPUT_CH = 561,       // [561, ch]
    NODE_TINPUT_CH = 562,      // [562, n, ch]
    NODE_CLOSE_FILE = 563,     // [563, n]
    NODE_LOPEN_NAME = 564,     // [564, s, n, n or -1, n or -1]
    NODE_LOPEN_NUM = 565,      // [565, nv or -1, n, number n, n or -1, name s]
    NODE_PACK_STR = 566,       // [566, si]
    NODE_PACK_NUM = 567,       // [567, n]
    NODE_UNPACK_STR = 568,     // [568, si]
    NODE_UNPACK_NUM = 569,     // [569, nv]
    NODE_PRINT_CH = 570,       // [570, ch]
    NODE_PR_COMMA = 571,       // [571]
    NODE_PR_NUM = 572,         // [572, n]
    NODE_PR_END = 573,         // [573]
    NODE_PR_USING = 574,       // [574, s]
    NODE_PR_TAB = 575,         // [575, n]
    NODE_PR_AT1 = 576,         // [576, n]
    NODE_PR_AT2 = 577,         // [577, n, n]
    NODE_READ_FILE = 578,      // [578, ch]
    NODE_READ_FILE_STR = 579,  // [579, si]
    NODE_READ_FILE_NUM = 580,  // [580, nv]
    NODE_WRITE = 581,          // [581, ch or -1]
    NODE_WRITE_STR = 582,      // [582, si]
    NODE_WRITE_NUM = 583,      // [583, n]
    NODE_BLOCK_READ = 584,     // [584, file n or -1, second n or -1, nv]
    NODE_BLOCK_WRITE = 585,    // [585, file n or -1, second n or -1, nv]
    NODE_STMA21_OUT = 586,     // [586, nv, nv, nv or -1, nv or -1, nv or -1]
    NODE_BLOCK_IF = 587,       // [587, n]   IF ... THEN at the end of the line
    NODE_BLOCK_ELSE = 588,     // [588]      ELSE on a line of its own
    NODE_END_IF = 589,         // [589]
    NODE_RUN_LINE = 590,       // [590, L]
    NODE_RUN_NAME = 591,       // [591, s]
    NODE_POSITION_MARK = 592,  // [592, type] for types 0 and 1, [592, type, token] for 5 and 6
    NODE_SWAP_CON = 594,       // [594, s]
    NODE_CHAIN_CON = 595,      // [595, s]
    NODE_BLOCK_READ_STR = 596, // [596, file, second, si]
    NODE_BLOCK_WRITE_STR = 597,// [597, file, second, si]
    NODE_KPREV_N = 598,        // as 534
    NODE_DIM34 = 600,          // [600, nv token leaf, count 3 or 4, b1, b2, b3 (, b4)]
    NODE_CALL_ARGUMENTS = 604, // [604, count, argument...] a CALL's arguments in source order: numeric
                               //   expressions, string literals and variables (with selectors), label
                               //   leaves [601, token], and the ON / OFF leaves [606 / 607, token]
};

// Types of the statement position node [592, type (, token)].
enum PositionType : int16_t {
    POS_BACKSLASH = 0,     // separates assignments joined by a backslash
    POS_MULTIPLE = 1,      // a multiple assignment or a channel with a second operand
    POS_COMMENT = 5,       // a trailing comment; token = its end-of-statement token
    POS_DEBUG = 6,         // the position of a debugging command; token = current token
};

// ---- The pool (one per process) ----------------------------------------------
// Pool overflow (more than 1024 words, or 100 statement nodes) and indexes out
// of the pool are translation errors 1537 and 1538.

// Empty the pool before each statement.
void uSYNTREE_reset();
int uSYNTREE_used();
int uSYNTREE_statement_count();
// Word index of the kind word of statement-level node n (0-based).
int uSYNTREE_statement_start(int n);
// The word at index i (error 1537 outside the pool).
int uSYNTREE_word(int i);
// Word k of statement node n (k = 0 is the kind); error 1537 outside the pool.
int uSYNTREE_get(int n, int k);
void uSYNTREE_set(int n, int k, int value);
// Read-only view of the whole pool (for dumps and walkers).
const SyntaxTreePool& uSYNTREE_pool();

// Expression builders: return the index of the new node's kind word.
int uSYNTREE_leaf(int token);                         // token < 0: the current token
int uSYNTREE_binary(int op, int left, int right);
int uSYNTREE_unary(int op, int operand);
int uSYNTREE_word1(int value);                        // a bare word
int uSYNTREE_string_link(int left, int right);
int uSYNTREE_element1(int var_token, int index, int extra);
int uSYNTREE_element2(int var_token, int first, int second, int extra);
int uSYNTREE_element3(int var_token, int s1, int s2, int s3);
int uSYNTREE_element4(int var_token, int s1, int s2, int s3, int s4);
int uSYNTREE_string_of_number(int expression);
int uSYNTREE_fn_parameter();                          // node 519
int uSYNTREE_function0(int code);
int uSYNTREE_function1(int code, int a);
int uSYNTREE_function2(int code, int a, int b);
int uSYNTREE_function3(int code, int a, int b, int c);
int uSYNTREE_string_function1(int code, int a);
int uSYNTREE_string_function2(int code, int a, int b);
int uSYNTREE_string_function3(int code, int a, int b, int c);
// While set, element builders write string-assignment targets (602/603).
void uSYNTREE_set_string_target(bool on);
bool uSYNTREE_string_target();

// Statement builders: enter the node in the statement list and return the index
// behind it. uSYNTREE_node3(592, 5 or 6, token) appends at most once per statement
// (a second call appends nothing and returns the current end).
int uSYNTREE_node1(int kind);
int uSYNTREE_node2(int kind, int a);
int uSYNTREE_node3(int kind, int a, int b);
int uSYNTREE_node4(int kind, int a, int b, int c);
int uSYNTREE_node5(int kind, int a, int b, int c, int d);
int uSYNTREE_node6(int kind, int a, int b, int c, int d, int e);
int uSYNTREE_node7(int kind, int a, int b, int c, int d, int e, int f);

// Number of words of statement-level node n (kind word included).
int uSYNTREE_statement_size(int n);
