/* The Sorvex grammar: lines of statements, each statement a node whose type is
   its token (or, for the statements that share token 281, its subcode), and the
   assembly of a line's statements into the statement store.

   Token numbers are the node types. Values are ints: node numbers, identifier
   numbers, subcodes, relational operator codes. The parser is reentrant, its
   stack holds 150 states (an overflow ends parsing), errors are silent and a
   line that does not parse is skipped to its end.

   Operator precedence, from the lowest: OR and ?; AND and &; the comparisons
   (the relational operators and =); + and -; * and /; the unary NOT, ~ and -;
   ^. This is the runtime's own order (it parses OR, AND, comparison, + -, * /,
   unary, ^), so a converted expression keeps its meaning: A&B+C is AND(A,B+C),
   NOT A+B is (NOT A)+B.

   The conflicts that remain (3), each resolved by shifting:
   - the statements after THEN, and after ELSE, run to the end of the line, so
     a "\" after a one-line IF's branch continues that branch, not the line (2);
   - the dangling ELSE goes with the nearest IF (1).
   "=" is an assignment only where a statement starts (after LET, or a target
   list in statement position) and a comparison everywhere an expression
   stands, so it adds no conflict. */

%code top {
#define YYINITDEPTH 150
#define YYMAXDEPTH 150
}

%code requires {
#include "svx.h"
}

%code {
#include <cstdio>
#include <vector>

int yylex(int* value);
static void yyerror(const char*) {}

namespace {

constexpr int MAX_LINE_STATEMENTS = 52;

struct LineState {
    std::vector<int> statements;   // of the current line
};
LineState ln;

int number_value(int node) { return std::atoi(svx_node_text(node).c_str()); }

void add_line_statement(int node) {
    if (node <= 0) return;
    if (svx_settings().debug & 4) std::printf("add stmt %d com=%d\n", node, svx_comment_flag() ? 1 : 0);
    if (static_cast<int>(ln.statements.size()) >= MAX_LINE_STATEMENTS) svx_fatal("MAX LINE STMTS");
    ln.statements.push_back(node);
}

// A trailing comment: its text in the text store, as a comment node.
int comment_node(int text) {
    std::string t = svx_node_text(text);
    return svx_new_node(3, SVX_COMMENT, svx_store_text(t), static_cast<int>(t.size()));
}

// Stores the line's statements, runs of assignments merged into one.
void end_line(int comment) {
    std::vector<int> merged = svx_merge_assignments(ln.statements);
    for (size_t i = 0; i < merged.size(); ++i) {
        svx_add_statement(merged[i], i + 1 == merged.size() ? comment : 0);
        if (svx_settings().debug & 4) std::printf("save stmt %d\n", svx_statement_count() - 1);
        if (svx_settings().debug & 4) std::printf("!");
        if (svx_settings().tty && svx_statement_count() % 50 == 0) svx_progress(svx_statement_count());
    }
    ln.statements.clear();
}

void line_error() {
    svx_syntax_error();
    ln.statements.clear();
    svx_list_reset();
}

int list_count(int list) { return list ? svx_node_word(list, 0) : 0; }

int empty_node() { return svx_new_node(1, SVX_EMPTY); }
int semi_node() { return svx_new_node(1, SVX_SEMI); }

int ref(int node, int position) {
    svx_add_line_ref(node, position);
    return node;
}

}  // namespace

void svx_parser_reset() { ln = LineState{}; }
}

%define api.pure full
%define api.value.type {int}
%expect 3

%token T_NUMBER 257 T_NVAR 258 T_SVAR 259 T_STRING 260 T_EOL 262 T_RELOP 263
%token T_NOT 264 T_AND 265 T_OR 266 T_NFUNC 267 T_SFUNC 268
%token T_DEBUG 279 T_LIST 280 T_STMT 281 T_AUTOLOCK 282 T_FILE 283 T_ON 284 T_OFF 285
%token T_BLOCK 286 T_READ 287 T_WRITE 288 T_CLOSE 289 T_DATA 290 T_DEF 291 T_FN 292
%token T_DGCOMP 293 T_DIM 294 T_DO 295 T_UNTIL 296 T_WHILE 297 T_END 298 T_FILELOCK 299
%token T_FLUSH 300 T_FOR 301 T_TO 302 T_STEP 303 T_GETRNO 304 T_GOSUB 305 T_GOTO 306
%token T_IF 307 T_THEN 308 T_ELSE 309 T_INCLUDE 310 T_INIT 312 T_INPUT 313 T_USING 314
%token T_INT 315 T_LET 316 T_LOPEN 317 T_LREAD 318 T_LWRITE 319 T_NEXT 320 T_ERR 321
%token T_IKEY 322 T_OPEN 324 T_POSITION 325 T_PRINT 326 T_TAB 327 T_RADD 328 T_RDEL 329
%token T_READLOCK 330 T_REM 331 T_RESTORE 332 T_RFORM 333 T_RKADD 334 T_RKDEL 335
%token T_RKNEXT 336 T_RKPREV 337 T_RKREAD 338 T_RREAD 339 T_RRNEXT 340 T_RWNEXT 341
%token T_RWRITE 342 T_SLOCK 343 T_SUNLOCK 344 T_TINPUT 345 T_DISPSUB 346 T_EDITSUB 347
%token T_ERRJMP 348 T_PACK 351 T_UNPACK 352 T_TEXT 353 T_LOOP 354 T_FCB 355
%token T_COMMAND 999

%left T_OR '?'
%left T_AND '&'
%left T_RELOP '='
%left '+' '-'
%left '*' '/'
%precedence T_NOT '~' UMINUS
%left '^'

%%

program: %empty
       | program line
       ;

line: T_EOL
    | lnum T_EOL
    | head content T_EOL
    | error T_EOL                  { yyerrok; line_error(); }
    ;

lnum: T_NUMBER                     { svx_add_line_number(number_value($1)); }
    ;

head: %empty                       { $$ = 0; }
    | lnum                         { $$ = 1; }
    ;

content: stmts comment_opt         { end_line($2); }
       | comment                   {
             if ($0) add_line_statement(svx_new_node(2, T_REM, $1));
             else add_line_statement(comment_node($1));
             end_line(0);
         }
       | T_ELSE comment_opt        { add_line_statement(svx_new_node(1, T_ELSE)); end_line($2); }
       | T_END T_IF comment_opt    { add_line_statement(svx_new_node(1, SVX_ENDIF)); end_line($3); }
       ;

comment: ':' T_TEXT                { $$ = $2; }
       ;

comment_opt: %empty                { $$ = 0; }
           | comment               { $$ = comment_node($1); }
           | '\\' comment          { $$ = comment_node($2); }
           ;

stmts: stmt                        { add_line_statement($1); }
     | stmts '\\' stmt             { add_line_statement($3); }
     ;

stmt: simple
    | T_IF exp then_opt body                 { int t = svx_new_list_node(); $$ = svx_new_node(5, T_IF, $2, t, 0, 0); }
    | T_IF exp then_opt body T_ELSE body     {
          int e = svx_new_list_node();
          int t = svx_new_list_node();
          $$ = svx_new_node(5, T_IF, $2, t, e, 0);
      }
    | T_IF exp then_opt                      { $$ = svx_new_node(5, T_IF, $2, 0, 0, 1); }
    ;

then_opt: %empty | T_THEN ;

body: stmt                         { svx_list_begin(); svx_list_add($1); }
    | body '\\' stmt               { svx_list_add($3); }
    ;

simple: let_opt targets '=' exp                  { $$ = svx_new_node(3, T_LET, $2, $4); }
      | let_opt targets '=' T_FCB '(' exp ')'    { $$ = svx_new_node(3, T_FCB, $2, $6); }
      | T_AUTOLOCK file onoff      { if (list_count($2) != 1) YYERROR; $$ = svx_new_node(3, T_AUTOLOCK, $2, $3); }
      | T_FILELOCK file onoff      { if (list_count($2) != 1) YYERROR; $$ = svx_new_node(3, T_FILELOCK, $2, $3); }
      | T_READLOCK file onoff      { if (list_count($2) != 1) YYERROR; $$ = svx_new_node(3, T_READLOCK, $2, $3); }
      | T_DGCOMP onoff             { $$ = svx_new_node(2, T_DGCOMP, $2); }
      | T_ERRJMP onoff             { $$ = svx_new_node(2, T_ERRJMP, $2); }
      | T_BLOCK rw exp             { $$ = svx_new_node(4, T_BLOCK, $2, 0, $3); }
      | T_BLOCK rw file ',' exp    { if (list_count($3) != 2) YYERROR; $$ = svx_new_node(4, T_BLOCK, $2, $3, $5); }
      | T_CLOSE                    { $$ = svx_new_node(2, T_CLOSE, 0); }
      | T_CLOSE file               { if (list_count($2) != 1) YYERROR; $$ = svx_new_node(2, T_CLOSE, $2); }
      | T_FLUSH                    { $$ = svx_new_node(2, T_FLUSH, 0); }
      | T_FLUSH file               { if (list_count($2) != 1) YYERROR; $$ = svx_new_node(2, T_FLUSH, $2); }
      | T_POSITION file            { if (list_count($2) != 2) YYERROR; $$ = svx_new_node(2, T_POSITION, $2); }
      | T_GETRNO file              { if (list_count($2) != 2) YYERROR; $$ = svx_new_node(2, T_GETRNO, $2); }
      | T_RDEL file                { if (list_count($2) != 2) YYERROR; $$ = svx_new_node(2, T_RDEL, $2); }
      | T_RADD file ',' exp        { if (list_count($2) != 2) YYERROR; $$ = svx_new_node(3, T_RADD, $2, $4); }
      | T_SLOCK file               { if (list_count($2) != 2) YYERROR; $$ = svx_new_node(3, T_SLOCK, $2, 0); }
      | T_SLOCK file ',' exp       { if (list_count($2) != 2) YYERROR; $$ = svx_new_node(3, T_SLOCK, $2, $4); }
      | T_SUNLOCK                  { $$ = svx_new_node(3, T_SUNLOCK, 0, 0); }
      | T_SUNLOCK file             { if (list_count($2) > 2) YYERROR; $$ = svx_new_node(3, T_SUNLOCK, $2, 0); }
      | T_SUNLOCK file ',' exp     { if (list_count($2) != 2) YYERROR; $$ = svx_new_node(3, T_SUNLOCK, $2, $4); }
      | rkey file ',' index ',' exp              { if (list_count($2) != 2) YYERROR; $$ = svx_new_node(5, $1, $2, $4, $6, 0); }
      | rkey file ',' index ',' exp ',' exp      { if (list_count($2) != 2) YYERROR; $$ = svx_new_node(5, $1, $2, $4, $6, $8); }
      | T_RKDEL file ',' index                   { if (list_count($2) != 2) YYERROR; $$ = svx_new_node(5, T_RKDEL, $2, $4, 0, 0); }
      | rrec file ',' exp          { if (list_count($2) != 2) YYERROR; $$ = svx_new_node(4, $1, $2, $4, 0); }
      | rrec file ',' exp ',' exp  { if (list_count($2) != 2) YYERROR; $$ = svx_new_node(4, $1, $2, $4, $6); }
      | T_INIT file ',' exp ',' exp            { if (list_count($2) != 1) YYERROR; $$ = svx_new_node(5, T_INIT, $2, $4, $6, 0); }
      | T_INIT file ',' exp ',' exp ',' exp    { if (list_count($2) != 1) YYERROR; $$ = svx_new_node(5, T_INIT, $2, $4, $6, $8); }
      | T_INPUT plist              { $$ = svx_new_node(4, T_INPUT, 0, 0, $2); }
      | T_INPUT file splist        { if (list_count($2) != 1) YYERROR; $$ = svx_new_node(4, T_INPUT, 1, $2, $3); }
      | T_INPUT T_USING primary splist           { $$ = svx_new_node(4, T_INPUT, 2, 0, $4); }
      | T_INPUT file ',' T_USING primary splist  { if (list_count($2) != 1) YYERROR; $$ = svx_new_node(4, T_INPUT, 3, $2, $6); }
      | T_TINPUT exp ',' plist                   { $$ = svx_new_node(5, T_TINPUT, 0, $2, 0, $4); }
      | T_TINPUT exp ',' T_USING primary splist  { $$ = svx_new_node(5, T_TINPUT, 2, $2, 0, $6); }
      | T_TINPUT exp ',' file splist             { if (list_count($4) != 1) YYERROR; $$ = svx_new_node(5, T_TINPUT, 1, $2, $4, $5); }
      | T_TINPUT exp ',' file ',' T_USING primary splist {
            if (list_count($4) != 1) YYERROR;
            $$ = svx_new_node(5, T_TINPUT, 3, $2, $4, $8);
        }
      | T_PRINT                    { $$ = svx_new_node(5, T_PRINT, 0, 0, 0, 0); }
      | T_PRINT plist              { $$ = svx_new_node(5, T_PRINT, 0, 0, 0, $2); }
      | T_PRINT file               { if (list_count($2) != 1) YYERROR; $$ = svx_new_node(5, T_PRINT, 1, $2, 0, 0); }
      | T_PRINT file splist        { if (list_count($2) != 1) YYERROR; $$ = svx_new_node(5, T_PRINT, 1, $2, 0, $3); }
      | T_PRINT T_USING primary    { $$ = svx_new_node(5, T_PRINT, 2, 0, $3, 0); }
      | T_PRINT T_USING primary splist         { $$ = svx_new_node(5, T_PRINT, 2, 0, $3, $4); }
      | T_PRINT file T_USING primary           { if (list_count($2) != 1) YYERROR; $$ = svx_new_node(5, T_PRINT, 3, $2, $4, 0); }
      | T_PRINT file T_USING primary splist    { if (list_count($2) != 1) YYERROR; $$ = svx_new_node(5, T_PRINT, 3, $2, $4, $5); }
      | T_PRINT file ',' T_USING primary       { if (list_count($2) != 1) YYERROR; $$ = svx_new_node(5, T_PRINT, 3, $2, $5, 0); }
      | T_PRINT file ',' T_USING primary splist { if (list_count($2) != 1) YYERROR; $$ = svx_new_node(5, T_PRINT, 3, $2, $5, $6); }
      | T_READ xlist               { $$ = svx_new_node(3, T_READ, 0, $2); }
      | T_READ file ',' xlist      { if (list_count($2) > 2) YYERROR; $$ = svx_new_node(3, T_READ, $2, $4); }
      | T_WRITE file ',' xlist     { if (list_count($2) > 2) YYERROR; $$ = svx_new_node(3, T_WRITE, $2, $4); }
      | T_OPEN file ',' exp        { if (list_count($2) > 2) YYERROR; $$ = svx_new_node(4, T_OPEN, 0, $2, $4); }
      | T_OPEN exp file ',' exp    { if (list_count($3) > 2) YYERROR; $$ = svx_new_node(4, T_OPEN, $2, $3, $5); }
      | T_LOPEN file ',' exp       { if (list_count($2) < 2 || list_count($2) > 3) YYERROR; $$ = svx_new_node(4, T_LOPEN, 0, $2, $4); }
      | T_LOPEN exp file ',' exp   { if (list_count($3) < 2 || list_count($3) > 3) YYERROR; $$ = svx_new_node(4, T_LOPEN, $2, $3, $5); }
      | T_LREAD file ',' exp       { if (list_count($2) != 2) YYERROR; $$ = svx_new_node(3, T_LREAD, $2, $4); }
      | T_LWRITE file ',' exp      { if (list_count($2) != 2) YYERROR; $$ = svx_new_node(3, T_LWRITE, $2, $4); }
      | pack T_NUMBER ',' xlist    { $$ = ref(svx_new_node(4, $1, 1, number_value($2), $4), 2); }
      | pack T_STRING ',' xlist    { $$ = svx_new_node(4, $1, 0, $2, $4); }
      | pack var ',' xlist         { $$ = svx_new_node(4, $1, 0, $2, $4); }
      | sub T_NUMBER               { $$ = ref(svx_new_node(3, $1, 0, number_value($2)), 2); }
      | sub onoff                  { $$ = svx_new_node(3, $1, 1, $2); }
      | T_DATA dlist               { $$ = svx_new_node(2, T_DATA, svx_new_list_node()); }
      | T_DIM xlist                { $$ = svx_new_node(2, T_DIM, $2); }
      | T_DEF T_FN '(' var ')' '=' exp         { $$ = svx_new_node(4, T_DEF, $2, $4, $7); }
      | T_DEF T_FN '=' exp         { $$ = svx_new_node(4, T_DEF, $2, 0, $4); }
      | T_DO                       { $$ = svx_new_node(4, T_DO, 0, 0, -1); }
      | T_DO T_WHILE exp           { $$ = svx_new_node(4, T_DO, T_WHILE, $3, -1); }
      | T_DO T_UNTIL exp           { $$ = svx_new_node(4, T_DO, T_UNTIL, $3, -1); }
      | T_LOOP                     { $$ = svx_new_node(2, T_LOOP, -1); }
      | T_FOR var '=' exp T_TO exp             { $$ = svx_new_node(5, T_FOR, $2, $4, $6, 0); }
      | T_FOR var '=' exp T_TO exp T_STEP exp  { $$ = svx_new_node(5, T_FOR, $2, $4, $6, $8); }
      | T_NEXT                     { $$ = svx_new_node(2, T_NEXT, 0); }
      | T_NEXT var                 { $$ = svx_new_node(2, T_NEXT, $2); }
      | T_END                      { $$ = svx_new_node(1, T_END); }
      | T_GOTO T_NUMBER            { $$ = ref(svx_new_node(2, T_GOTO, number_value($2)), 1); }
      | T_GOSUB T_NUMBER           { $$ = ref(svx_new_node(2, T_GOSUB, number_value($2)), 1); }
      | T_RESTORE                  { $$ = svx_new_node(3, T_RESTORE, 0, 0); }
      | T_RESTORE T_NUMBER         { $$ = ref(svx_new_node(3, T_RESTORE, 1, number_value($2)), 2); }
      | T_ON T_ERR T_THEN onaction     { $$ = svx_new_node(3, T_ON, T_ERR, $4); }
      | T_ON T_IKEY T_THEN onaction    { $$ = svx_new_node(3, T_ON, T_IKEY, $4); }
      | T_ON exp then_opt T_GOTO nlist  { int l = svx_new_list_node(); svx_add_line_ref(l, -1); $$ = svx_new_node(4, T_ON, T_GOTO, $2, l); }
      | T_ON exp then_opt T_GOSUB nlist { int l = svx_new_list_node(); svx_add_line_ref(l, -1); $$ = svx_new_node(4, T_ON, T_GOSUB, $2, l); }
      | T_ON exp T_THEN nlist           { int l = svx_new_list_node(); svx_add_line_ref(l, -1); $$ = svx_new_node(4, T_ON, T_GOTO, $2, l); }
      | T_REM T_TEXT               { $$ = svx_new_node(2, T_REM, $2); }
      | T_RFORM T_TEXT             { $$ = svx_new_node(2, T_RFORM, $2); }
      | T_INCLUDE T_TEXT           { $$ = $2; }
      | '_' T_NVAR T_TEXT          { $$ = svx_new_node(3, SVX_UNDERSCORE, $2, $3); }
      | '_' T_SVAR T_TEXT          { $$ = svx_new_node(3, SVX_UNDERSCORE, $2, $3); }
      | T_DEBUG                    { svx_dump_tables(); $$ = 0; }
      | T_STMT                     { $$ = svx_new_node(2, $1, 0); }
      | T_STMT xlist               { $$ = svx_new_node(2, $1, $2); }
      ;

let_opt: %empty | T_LET ;

onoff: T_ON                        { $$ = T_ON; }
     | T_OFF                       { $$ = T_OFF; }
     ;
rw: T_READ                         { $$ = T_READ; }
  | T_WRITE                        { $$ = T_WRITE; }
  ;
rkey: T_RKADD { $$ = T_RKADD; } | T_RKNEXT { $$ = T_RKNEXT; } | T_RKPREV { $$ = T_RKPREV; } | T_RKREAD { $$ = T_RKREAD; } ;
rrec: T_RREAD { $$ = T_RREAD; } | T_RRNEXT { $$ = T_RRNEXT; } | T_RWNEXT { $$ = T_RWNEXT; } | T_RWRITE { $$ = T_RWRITE; } ;
pack: T_PACK { $$ = T_PACK; } | T_UNPACK { $$ = T_UNPACK; } ;
sub: T_DISPSUB { $$ = T_DISPSUB; } | T_EDITSUB { $$ = T_EDITSUB; } ;

onaction: simple
        | T_INT                    { $$ = 0; }
        ;

file: T_FILE '(' xlist ')'         { $$ = $3; }
    ;

index: T_NVAR '(' xlist ')'        { if (list_count($3) != 4) YYERROR; $$ = $3; }
     ;

targets: target                    { $$ = svx_new_list_node(); }
       ;
target: var                        { svx_list_begin(); svx_list_add($1); }
      | target ',' var             { svx_list_add($3); }
      ;

nlist: T_NUMBER                    { svx_list_begin(); svx_list_add(number_value($1)); }
     | nlist ',' T_NUMBER          { svx_list_add(number_value($3)); }
     ;

dlist: ditem                       { svx_list_begin(); svx_list_add($1); }
     | dlist ',' ditem             { svx_list_add($3); }
     ;
ditem: T_STRING
     | T_NUMBER
     | '-' T_NUMBER                { $$ = svx_new_node(2, SVX_NEG, $2); }
     | '+' T_NUMBER                { $$ = $2; }
     ;

/* A print list: items with "," and ";" between them, which may repeat; an
   item left out after "," is an empty element. After FILE(ch) or a format
   the list starts with its separator, which is not kept. */
plist: pfirst ptail                { $$ = svx_new_list_node(); }
     ;
pfirst: pitem                      { svx_list_begin(); svx_list_add($1); }
      | ',' pitem_opt              { svx_list_begin(); svx_list_add(empty_node()); svx_list_add($2 ? $2 : empty_node()); }
      | ';' pitem_opt              { svx_list_begin(); svx_list_add(semi_node()); if ($2) svx_list_add($2); }
      ;
splist: sfirst ptail               { $$ = svx_new_list_node(); }
      ;
sfirst: ',' pitem_opt              { svx_list_begin(); svx_list_add($2 ? $2 : empty_node()); }
      | ';' pitem_opt              { svx_list_begin(); if ($2) svx_list_add($2); }
      ;
ptail: %empty
     | ptail ',' pitem_opt         { svx_list_add($3 ? $3 : empty_node()); }
     | ptail ';' pitem_opt         { svx_list_add(semi_node()); if ($3) svx_list_add($3); }
     ;
pitem_opt: %empty                  { $$ = 0; }
         | pitem
         ;
pitem: exp
     | '@' '(' exp ')'             { $$ = svx_new_node(3, '@', $3, 0); }
     | '@' '(' exp ',' exp ')'     { $$ = svx_new_node(3, '@', $3, $5); }
     | T_TAB '(' exp ')'           { $$ = svx_new_node(2, T_TAB, $3); }
     ;

xlist: xitems                      { $$ = svx_new_list_node(); }
     ;
xitems: exp                        { svx_list_begin(); svx_list_add($1); }
      | xitems ',' exp             { svx_list_add($3); }
      ;

exp: primary
   | exp '+' exp                   { $$ = svx_new_node(3, '+', $1, $3); }
   | exp '-' exp                   { $$ = svx_new_node(3, '-', $1, $3); }
   | exp '*' exp                   { $$ = svx_new_node(3, '*', $1, $3); }
   | exp '/' exp                   { $$ = svx_new_node(3, '/', $1, $3); }
   | exp '^' exp                   { $$ = svx_new_node(3, '^', $1, $3); }
   | exp T_RELOP exp               { $$ = svx_new_node(3, $2, $1, $3); }
   | exp '=' exp                   { $$ = svx_new_node(3, '=', $1, $3); }
   | exp T_AND exp                 { $$ = svx_new_node(3, T_AND, $1, $3); }
   | exp '&' exp                   { $$ = svx_new_node(3, '&', $1, $3); }
   | exp T_OR exp                  { $$ = svx_new_node(3, T_OR, $1, $3); }
   | exp '?' exp                   { $$ = svx_new_node(3, '?', $1, $3); }
   | T_NOT exp                     { $$ = svx_new_node(2, T_NOT, $2); }
   | '~' exp                       { $$ = svx_new_node(2, '~', $2); }
   | '-' exp %prec UMINUS          { $$ = svx_new_node(2, SVX_NEG, $2); }
   ;

primary: T_NUMBER
       | T_STRING
       | var
       | '(' exp ')'               { $$ = svx_new_node(2, '(', $2); }
       | T_NFUNC '(' xlist ')'     { $$ = svx_new_node(3, T_NFUNC, $1, $3); }
       | T_SFUNC '(' xlist ')'     { $$ = svx_new_node(3, T_SFUNC, $1, $3); }
       | T_AND '(' xlist ')'       { $$ = svx_new_node(3, T_NFUNC, T_AND, $3); }
       | T_OR '(' xlist ')'        { $$ = svx_new_node(3, T_NFUNC, T_OR, $3); }
       | T_INT '(' xlist ')'       { $$ = svx_new_node(3, T_NFUNC, T_INT, $3); }
       | T_FN '(' exp ')'          { $$ = svx_new_node(3, T_FN, $1, $3); }
       | T_FN                      { $$ = svx_new_node(3, T_FN, $1, 0); }
       ;

var: T_NVAR                        { $$ = svx_new_node(2, T_NVAR, $1); }
   | T_SVAR                        { $$ = svx_new_node(2, T_SVAR, $1); }
   | T_NVAR '(' exp ')'            { $$ = svx_new_node(3, SVX_ARRAY1, $1, $3); }
   | T_NVAR '(' exp ',' exp ')'    { $$ = svx_new_node(4, SVX_ARRAY2, $1, $3, $5); }
   | T_SVAR '(' exp ')'            { $$ = svx_new_node(3, SVX_SARRAY1, $1, $3); }
   | T_SVAR '(' exp ',' exp ')'    { $$ = svx_new_node(4, SVX_SARRAY2, $1, $3, $5); }
   ;

%%

bool svx_parse() {
    svx_parser_reset();
    return yyparse() != 2;
}
