// dialconv's tests: Sorvex sources converted in-process (standard output and
// error captured, in a fresh working directory) and compared with the lines
// each mode must write; the pre-editing; the messages, limits and exit codes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "svx.h"

bool svx_keyword(const std::string& name, int* token, int* subcode);
int svx_keyword_count();

namespace {

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}
void write_file(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

struct Result {
    int code = 0;
    std::string output;     // the output file
    std::string messages;   // standard output
    std::string errors;     // standard error
};

using Env = std::map<std::string, std::string>;

// A fresh working directory for each test, removed at the end.
class Dialconv : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/dialconv-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(getcwd(old_, sizeof old_), old_);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        svx_set_cache_pages(32);
    }
    void TearDown() override {
        EXPECT_TRUE(no_work_files()) << "a work file was left behind";
        EXPECT_EQ(chdir(old_), 0);
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }

    bool no_work_files() {
        DIR* d = opendir(".");
        bool none = true;
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).rfind("SVX", 0) == 0) none = false;
        closedir(d);
        return none;
    }

    // Runs the converter as program (its argv[0]) with args and the SX* settings of env.
    Result run(const std::string& program, std::vector<std::string> args, const Env& env = {}) {
        for (const char* v : {"SXINCLUDE", "SXNOSRC", "SXANALYSE", "SXINC", "SXADDLINE", "SXTABPOS", "SXEBUG"})
            unsetenv(v);
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        std::fflush(stdout);
        std::fflush(stderr);
        int saved_out = dup(1), saved_err = dup(2);
        int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        Result r;
        r.code = svx_main(static_cast<int>(args.size()), argv.data());
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(saved_out, 1);
        dup2(saved_err, 2);
        close(saved_out);
        close(saved_err);
        close(out);
        close(err);
        r.messages = read_file("stdout.txt");
        r.errors = read_file("stderr.txt");
        if (args.size() == 3) r.output = read_file(args[2]);
        for (const auto& [k, v] : env) unsetenv(k.c_str());
        return r;
    }

    Result convert(const std::string& source, const std::string& program = "dialconv", const Env& env = {}) {
        write_file("in.svx", source);
        return run(program, {"in.svx", "out.txt"}, env);
    }

    std::string dir_;
    char old_[4096] = {};
};

// ---- statements: one source line in each mode ----

struct Form {
    std::string source;
    std::string kelm;           // Kelm mode
    std::string drask;          // Drask mode
    std::string drask_addline;  // Drask mode with SXADDLINE=Y ("" : as Kelm mode)
};

const std::vector<Form> FORMS = {
    {"10 A=1", "00010  LET A = 1", "00010  LET A = 1", ""},
    {"10 LET A,B=0", "00010  LET A = 0 \\ B = 0", "00010  LET A = 0 \\ B = 0", ""},
    {"10 A$,B=FCB$(2)", "00010  A$,B=FCB$ (2)", "00010  A$,B=FCB$ (2)", ""},
    {"10 AUTOLOCK FILE(2) OFF", "00010  AUTOLOCK FILE(2) OFF", "00010  _AUTOLOCK (2,0)", ""},
    {"10 FILELOCK FILE(3) ON", "00010  FILELOCK FILE(3) ON", "00010  _FILELOCK (3,1)", ""},
    {"10 READLOCK FILE(1) ON", "00010  READLOCK FILE(1) ON", "00010  _READLOCK (1,1)", ""},
    {"10 DGCOMP OFF", "00010  DGCOMP (0)", "00010  _DGCOMP (0)", ""},
    {"10 #ERRJMP ON", "00010  #ERRJMP ON", "00010  _#ERRJMP (1)", ""},
    {"10 BLOCK READ A$", "00010  BLOCK READ A$", "00010  BLOCK READ A$", ""},
    {"10 BLOCK WRITE FILE(1,2),A$", "00010  BLOCK WRITE FILE(1,2),A$", "00010  BLOCK WRITE FILE(1,2),A$", ""},
    {"10 CLOSE", "00010  CLOSE", "00010  CLOSE", ""},
    {"10 CLOSE FILE(4)", "00010  CLOSE FILE(4)", "00010  CLOSE FILE(4)", ""},
    {"10 FLUSH", "00010  FLUSH", "00010  _FLUSH ()", ""},
    {"10 FLUSH FILE(1)", "00010  FLUSH FILE(1)", "00010  _FLUSH (1)", ""},
    {"10 POSITION FILE(1,R)", "00010  POSITION FILE(1,R)", "00010  POSITION FILE(1,R)", ""},
    {"10 GETRNO FILE(1,R)", "00010  GETRNO FILE(1,R)", "00010  _GETRNO (1,R)", ""},
    {"10 RDEL FILE(1,R)", "00010  RDEL FILE(1,R)", "00010  _RDEL (1,R)", ""},
    {"10 RADD FILE(1,R),A$", "00010  RADD FILE(1,R),A$", "00010  _RADD (1,R,A$)", ""},
    {"10 SLOCK FILE(1,R)", "00010  SLOCK FILE(1,R)", "00010  _SLOCK (1,R)", ""},
    {"10 SLOCK FILE(1,R),5", "00010  SLOCK FILE(1,R),5", "00010  _SLOCK (1,R,5)", ""},
    {"10 SUNLOCK", "00010  SUNLOCK", "00010  _SUNLOCK ()", ""},
    {"10 SUNLOCK FILE(2)", "00010  SUNLOCK FILE(2)", "00010  _SUNLOCK (2)", ""},
    {"10 SUNLOCK FILE(1,2),3", "00010  SUNLOCK FILE(1,2),3", "00010  _SUNLOCK (1,2,3)", ""},
    {"10 RKADD FILE(1,2),INDEX(3,4,5,6),K$", "00010  RKADD FILE(1,2),INDEX(3,4,5,6),K$",
     "00010  _RKADD (1,2,3,4,5,6,K$)", ""},
    {"10 RKDEL FILE(1,2),INDEX(3,4,5,6)", "00010  RKDEL FILE(1,2),INDEX(3,4,5,6)", "00010  _RKDEL (1,2,3,4,5,6)", ""},
    {"10 RKREAD FILE(1,2),IX(3,4,5,6),K$,R", "00010  RKREAD FILE(1,2),INDEX(3,4,5,6),K$,R",
     "00010  _RKREAD (1,2,3,4,5,6,K$,R)", ""},
    {"10 RWRITE FILE(1,2),A$", "00010  RWRITE FILE(1,2),A$", "00010  _RWRITE (1,2,A$)", ""},
    {"10 RRNEXT FILE(1,2),A$,B", "00010  RRNEXT FILE(1,2),A$,B", "00010  _RRNEXT (1,2,A$,B)", ""},
    {"10 INIT FILE(1),2,3", "00010  INIT FILE(1),2,3", "00010  _INIT (1,2,3)", ""},
    {"10 INIT FILE(1),2,3,4", "00010  INIT FILE(1),2,3,4", "00010  _INIT (1,2,3,4)", ""},
    {"10 INPUT A,B$", "00010  INPUT A,B$", "00010  INPUT A,B$", ""},
    {"10 INPUT FILE(1),A", "00010  INPUT FILE(1),A", "00010  INPUT FILE(1),A", ""},
    {"10 INPUT USING F$,A", "00010  INPUT USING \"\",A", "00010  INPUT USING \"\",A", ""},
    {"10 INPUT FILE(1),USING F$,A", "00010  INPUT FILE (1),USING \"\",A", "00010  INPUT FILE (1),USING \"\",A", ""},
    {"10 TINPUT 5,A", "00010  TINPUT 5,A", "00010  TINPUT 5,A", ""},
    {"10 TINPUT 5,USING F$,A", "00010  TINPUT 5,USING \"\",A", "00010  TINPUT 5,USING \"\",A", ""},
    {"10 TINPUT 5,FILE(2),USING F$,A", "00010  TINPUT 5,FILE(2),USING \"\",A",
     "00010  TINPUT 5,FILE(2),USING \"\",A", ""},
    {"10 PRINT", "00010  PRINT", "00010  PRINT", ""},
    {"10 PRINT A,B;C;", "00010  PRINT A,B;C;", "00010  PRINT A,B;C;", ""},
    {"10 PRINT A,,B", "00010  PRINT A,,B", "00010  PRINT A,,B", ""},
    {"10 PRINT @(1,2);TAB(5);\"X\"", "00010  PRINT @(1,2);TAB(5);\"X\"", "00010  PRINT @(1,2);TAB(5);\"X\"", ""},
    {"10 PRINT FILE(1),A", "00010  PRINT FILE(1),A", "00010  PRINT FILE(1),A", ""},
    {"10 PRINT USING F$,A", "00010  PRINT USING F$,A", "00010  PRINT USING F$,A", ""},
    {"10 PRINT FILE(1) USING F$,A", "00010  PRINT FILE(1),USING F$,A", "00010  PRINT FILE(1),USING F$,A", ""},
    {"10 PRINT FILE(1),USING F$,A", "00010  PRINT FILE(1),USING F$,A", "00010  PRINT FILE(1),USING F$,A", ""},
    {"10 READ A,B", "00010  READ A,B", "00010  READ A,B", ""},
    {"10 READ FILE(1,R),A$", "00010  READ FILE(1,R),A$", "00010  READ FILE(1,R),A$", ""},
    {"10 WRITE FILE(1),A$", "00010  WRITE FILE(1),A$", "00010  WRITE FILE(1),A$", ""},
    {"10 OPEN FILE(1,2),N$", "00010  OPEN FILE(1,2),N$", "00010  OPEN FILE(1,2),N$", ""},
    {"10 OPEN 3 FILE(1),N$", "00010  OPEN 3,FILE(1),N$", "00010  OPEN 3,FILE(1),N$", ""},
    {"10 LOPEN FILE(1,2,3),N$", "00010  LOPEN FILE (1,2,3),N$", "00010  LOPEN FILE (1,2,3),N$", ""},
    {"10 LREAD FILE(1,2),A$", "00010  LREAD FILE(1,2),A$", "00010  LREAD FILE(1,2),A$", ""},
    {"10 LWRITE FILE(1,2),A$", "00010  LWRITE FILE(1,2),A$", "00010  LWRITE FILE(1,2),A$", ""},
    {"10 PACK F$,A,B", "00010  PACK F$,A,B", "00010  PACK F$,A,B", ""},
    {"10 UNPACK 10,A$,B", "00010  UNPACK 00010,A$,B", "00010  UNPACK 00010,A$,B", ""},
    {"10 @DISPSUB 10", "00010  @DISPSUB 00010", "00010  _@DISPSUB (0,00010)", ""},
    {"10 @EDITSUB OFF", "00010  @EDITSUB OFF", "00010  _@EDITSUB (1,0)", ""},
    {"10 DATA 1,-2,\"X\"", "00010  DATA 1,-2,\"X\"", "00010  DATA 1,-2,\"X\"", ""},
    {"10 DIM A(10),B$(2,3)", "00010  DIM A[10],B$[2,3]", "00010  DIM A[10],B$[2,3]", ""},
    {"10 DEF FNA(X)=X*2", "00010  DEF FNA(X)=X*2", "00010  DEF FNA(X)=X*2", ""},
    {"10 DEF FNB=7", "00010  DEF FNB(X_)=7", "00010  DEF FNB(X_)=7", ""},
    {"10 FOR I=1 TO 10 STEP 2", "00010  FOR I=1 TO 10 STEP 2", "00010  FOR I=1 TO 10 STEP 2", ""},
    {"10 NEXT I", "00010  NEXT I", "00010  NEXT I", ""},
    {"10 END", "00010  END", "00010  END", ""},
    {"10 GOSUB 10", "00010  GOSUB 00010", "00010  GOSUB 00010", ""},
    {"10 RESTORE", "00010  RESTORE", "00010  RESTORE", ""},
    {"10 RESTORE 10", "00010  RESTORE 00010", "00010  RESTORE 00010", ""},
    {"10 ON X GOTO 10,10", "00010  ON X THEN GOTO 00010,00010", "00010  ON X THEN GOTO 00010,00010", ""},
    {"10 ON X THEN GOSUB 10", "00010  ON X THEN GOSUB 00010", "00010  ON X THEN GOSUB 00010", ""},
    {"10 ON X THEN 10,10", "00010  ON X THEN GOTO 00010,00010", "00010  ON X THEN GOTO 00010,00010", ""},
    {"10 ON ERR THEN GOTO 10", "00010  ON ERR THEN GOTO 00010", "00010  ON ERR THEN GOTO 00010", ""},
    {"10 ON IKEY THEN INT", "00010  ON IKEY THEN INT", "00010  ON IKEY THEN INT", ""},
    {"10 REM a : b", "00010  REM a : b", "00010  REM a : b", ""},
    {"10 RFORM ###.##", "00010  RFORM ###.##", "00010  RFORM ###.##", ""},
    {"10 _NAME some text", "00010  REM _NAME some text", "00010  REM _NAME some text", ""},
    {"10 DO WHILE A<3", "00010  DO WHILE A<3", "00010  DO WHILE A<3", ""},
    {"10 DO UNTIL A$=\"X\"", "00010  DO UNTIL A$=\"X\"", "00010  DO UNTIL A$=\"X\"", ""},
    // Statements by subcode: the name and the arguments, "_" routines in the Drask form.
    {"10 RETURN", "00010  RETURN", "00010  RETURN", ""},
    {"10 STOP", "00010  STOP", "00010  STOP", ""},
    {"10 DELAY 5", "00010  DELAY 5", "00010  DELAY 5", ""},
    {"10 ALLOC A,10", "00010  ALLOC A,10", "00010  _ALLOC (A,10)", ""},
    {"10 XCALL \"P\",A", "00010  XCALL \"P\",A", "00010  _XCALL (\"P\",A)", ""},
    {"10 PUTSEC 1", "00010  PUTSEC 1", "00010  _PUTSEC (1)", ""},
    {"10 SCREEN_PAINT 1", "00010  SCREEN_PAINT 1", "00010  $SCREEN_PAINT 1", ""},
    // System statements: the first eleven by the mode, SCREEN_BOX by the form.
    {"10 CLEARINP", "00010  CLEARINP", "00010  STMA 8,4", "00010  STMA 8,4"},
    {"10 TOJULIAN A$,B", "00010  TOJULIAN A$,B", "00010  STMA 12,A$,B", "00010  STMA 12,A$,B"},
    {"10 GETPROG A$", "00010  GETPROG A$", "00010  STMA 9,2,A$", "00010  STMA 9,2,A$"},
    {"10 YESIKEY", "00010  YESIKEY", "00010  STMA 7,5", "00010  STMA 7,5"},
    {"10 SCREEN_BOX 1,2,3,4,5,6", "00010  SCREEN_BOX 1,2,3,4,5,6", "00010  _BOX 3,4,5,6,1,1", ""},
    {"10 SETUNPEND2 A", "00010  SETUNPEND2 A", "00010  SETUNPEND2 A", ""},
    {"10 UPPERCASE", "00010  UPPERCASE", "00010  UPPERCASE", ""},
};

TEST_F(Dialconv, EachStatementFormInEachMode) {
    for (const Form& f : FORMS) {
        Result k = convert(f.source + "\n");
        EXPECT_EQ(k.code, 0) << f.source;
        EXPECT_EQ(k.output, f.kelm + "\n") << f.source << " (Kelm mode)\n" << k.messages;
        Result d = convert(f.source + "\n", "svx2drask");
        EXPECT_EQ(d.output, f.drask + "\n") << f.source << " (Drask mode)\n" << d.messages;
        Result a = convert(f.source + "\n", "svx2drask", {{"SXADDLINE", "Y"}});
        EXPECT_EQ(a.output, (f.drask_addline.empty() ? f.kelm : f.drask_addline) + "\n")
            << f.source << " (Drask mode, SXADDLINE)\n" << a.messages;
    }
}

// ---- expressions ----

struct Expression {
    std::string source;   // the right side of an assignment
    std::string kelm;
    std::string drask;    // "" : as Kelm mode
};

const std::vector<Expression> EXPRESSIONS = {
    {"A+B*C-D/E^F", "A+B*C-D/E^F", ""},
    {"-A", "-A", ""},
    {"(A+B)*2", "(A+B)*2", ""},
    {"A<>B", "A<>B", ""},
    {"A><B", "A<>B", ""},
    {"A=<B", "A<=B", ""},
    {"A>=B", "A>=B", ""},
    {"A=>B", "A>=B", ""},
    {"A$=\"X\"", "A$=\"X\"", ""},
    {"A AND B OR NOT C", "A AND B OR NOT C", ""},
    {"A&B", "AND(A,B)", ""},
    {"A?B", "OR(A,B)", ""},
    // & binds tighter than ? and looser than +, as in the runtime.
    {"A&B+C?D", "OR(AND(A,B+C),D)", ""},
    {"~A", "~A", "NOT(A)"},
    {"A(1,2)", "A[1,2]", ""},
    {"A$(3)", "A$[3]", ""},
    {"ABS(X)+LEN(A$)+XOR(1,2)", "ABS(X)+LEN(A$)+XOR(1,2)", ""},
    {"CHR$(65)+UCM$(A$)", "CHR$(65)+UCM$(A$)", ""},
    {"AND(A,3)+OR(B,4)+INT(C)", "AND(A,3)+OR(B,4)+INT(C)", ""},
    {"FNA(2)", "FNA(2)", ""},
    {"MAX(A,B[1])", "MAX(A,B[1])", ""},
};

TEST_F(Dialconv, ExpressionTexts) {
    for (const Expression& e : EXPRESSIONS) {
        std::string src = "10 LET Z=" + e.source + "\n";
        EXPECT_EQ(convert(src).output, "00010  LET Z = " + e.kelm + "\n") << e.source;
        EXPECT_EQ(convert(src, "svx2drask").output, "00010  LET Z = " + (e.drask.empty() ? e.kelm : e.drask) + "\n")
            << e.source << " (Drask)";
    }
}

// ---- pre-editing ----

TEST(DialconvPreEdit, LetFnAndSeparators) {
    struct Row {
        const char* in;
        const char* out;
        const char* why;
    };
    const Row rows[] = {
        {"10 A=1", "10 LET  A=1", "an assignment after the line number"},
        {"A=1", "A=1", "no separator before the target: left to the grammar"},
        {"20 IF X THEN B(2)=3 ELSE C,D=0", "20 IF X THEN LET  B(2)=3 ELSE LET  C,D=0", "after THEN and ELSE"},
        {"20 IF A(1)=2 THEN 5", "20 IF A(1)=2 THEN 5", "IF's condition is no assignment"},
        {"30 REM A=1", "30 REM A=1", "REM lines are left alone"},
        {"40 PRINT \\ A=1", "40 PRINT \\ LET  A=1", "after a separator"},
        {"40 PRINT \\ \\ A=1", "40 PRINT \\ LET    A=1", "two separators become one"},
        {"50 PRINT A \\", "50 PRINT A  ", "a separator at the end disappears"},
        {"50 PRINT A \\ : x", "50 PRINT A \\ : x", "kept before a comment"},
        {"60 FOR I=1 TO 2", "60 FOR I=1 TO 2", "FOR's variable is no assignment"},
        {"70 FNQ=1", "70 LET  F_NQ=1", "LET first, then the FN rule"},
        {"70 B=FNQ(2)+fnr", "70 LET  B=FNQ(2)+f_nr", "FN with an argument stays; without, any case, gets _"},
        {"70 DEF FNA=1", "70 DEF FNA=1", "the function being defined keeps its name"},
        {"80 PRINT \"A=1 \\ \\\"", "80 PRINT \"A=1 \\ \\\"", "nothing inside quotes"},
    };
    for (const Row& r : rows) EXPECT_EQ(svx_pre_edit(r.in), r.out) << r.why;
}

TEST(DialconvKeywords, TableRows) {
    EXPECT_EQ(svx_keyword_count(), 293);
    struct Row {
        const char* name;
        int token, subcode;
    };
    const Row rows[] = {
        {"DEBUG", 279, 0},   {"LIST", 280, 0},      {"ABS", 267, 1},       {"ALLOC", 281, 1000},
        {"AUTOLOCK", 282, 0}, {"CHR$", 268, 1},     {"FNA", 292, 65},      {"fnz", 292, 90},
        {"FCB$", 355, 0},    {"IF", 307, 0},        {"then", 308, 0},      {"ELSE", 309, 0},
        {"LET", 316, 0},     {"LOOP", 354, 0},      {"CLEARINP", 281, 1300}, {"SCREEN_BOX", 281, 1311},
        {"UPPERCASE", 281, 1364}, {"RUN", 999, 0},  {"REPLACE", 281, 1037}, {"TAB", 327, 0},
        {"STMC", 281, 1086}, {"XOR", 267, 15},      {"UCM$", 268, 8},      {"SCREEN_STORE", 281, 1093},
    };
    for (const Row& r : rows) {
        int token = 0, subcode = 0;
        ASSERT_TRUE(svx_keyword(r.name, &token, &subcode)) << r.name;
        EXPECT_EQ(token, r.token) << r.name;
        EXPECT_EQ(subcode, r.subcode) << r.name;
    }
}

// ---- lines, blocks, renumbering, references ----

TEST_F(Dialconv, BlocksAndNumbersInBothModes) {
    const std::string src = "10 A=1\n20 IF X THEN PRINT A \\ PRINT B\n30 GOTO 10\n";
    EXPECT_EQ(convert(src).output,
              "00010  LET A = 1\n"
              "00020  IF X THEN\n"
              "         PRINT A\n"
              "         PRINT B\n"
              "       END IF\n"
              "00030  GOTO 00010\n");
    EXPECT_EQ(convert(src, "svx2drask").output,
              "00010  LET A = 1\n"
              "00020  IF X THEN\n"
              "00022    PRINT A\n"
              "00024    PRINT B\n"
              "00026  END IF\n"
              "00030  GOTO 00010\n");
}

TEST_F(Dialconv, Layout) {
    struct Row {
        std::string source, expected;
        std::string program;
        Env env;
        const char* why;
    };
    const std::vector<Row> rows = {
        {"10 IF X THEN A=1 \\ B=2\n", "00010  IF X THEN  LET A = 1 \\ B = 2\n", "dialconv", {},
         "merged assignments keep the IF on one line"},
        {"10 IF X THEN PRINT A ELSE PRINT B \\ C=1\n",
         "00010  IF X THEN\n         PRINT A\n       ELSE\n         PRINT B\n         LET C = 1\n       END IF\n",
         "dialconv", {}, "an ELSE branch of two statements makes a block"},
        {"10 IF X THEN IF Y THEN PRINT A \\ PRINT B\n",
         "00010  IF X THEN\n         IF Y THEN\n           PRINT A\n           PRINT B\n         END IF\n       END IF\n",
         "dialconv", {}, "a single IF that needs a block makes its IF a block"},
        {"10 IF X THEN\n20 PRINT A\n30 ELSE\n40 PRINT B\n50 END IF\n",
         "00010  IF X THEN\n00020    PRINT A\n00030  ELSE\n00040    PRINT B\n00050  END IF\n", "dialconv", {},
         "a block written as a block"},
        {"10 FOR I=1 TO 2\n20 DO\n30 PRINT I\n40 LOOP\n50 NEXT I\n",
         "00010  FOR I=1 TO 2\n00020\n00030      PRINT I\n00040    GOTO 00020\n00050  NEXT I\n", "dialconv", {},
         "a plain DO writes only its number; its LOOP jumps back; loops indent"},
        {"10 DO WHILE A<2\n20 A=A+1\n30 LOOP\n", "00010  DO WHILE A<2\n00020    LET A = A+1\n00030  LOOP\n",
         "dialconv", {}, "LOOP of a DO WHILE"},
        {"10 LOOP\n20 NEXT\n", "00010\n00020  NEXT\n", "dialconv", {}, "an unmatched LOOP writes nothing; level stays 0"},
        {"10 PRINT 1\nPRINT 2\n", "00010  PRINT 1\n       PRINT 2\n", "dialconv", {},
         "Kelm mode: an unnumbered line has seven blanks"},
        {"100 PRINT 1\n50 PRINT 2\n", "00100  PRINT 1\n00102  PRINT 2\n", "svx2drask", {},
         "Drask: a number below the last becomes last + 2"},
        {"64990 PRINT 1\nPRINT 2\nPRINT 3\n", "64990  PRINT 1\n64992  PRINT 2\n64994  PRINT 3\n", "svx2drask", {},
         "Drask: step 5 would reach 65000"},
        {"10 PRINT 1\nPRINT 2\n30 PRINT 3\n", "00010  PRINT 1\n00020  PRINT 2\n00030  PRINT 3\n", "svx2drask", {},
         "Drask: step 10 fits"},
        {"10 PRINT 1\nPRINT 2\n30 PRINT 3\n", "00010  PRINT 1\n00013  PRINT 2\n00030  PRINT 3\n", "svx2drask",
         {{"SXINC", "3"}}, "SXINC chooses the step"},
        {"10 PRINT 1\nPRINT 2\n30 PRINT 3\n", "00010  PRINT 1\n00020  PRINT 2\n00030  PRINT 3\n", "svx2drask",
         {{"SXINC", "1"}}, "SXINC=1 is the automatic step"},
        {"10 PRINT 1\nPRINT 2\n11 PRINT 3\n", "00010  PRINT 1\n00011  PRINT 2\n00013  PRINT 3\n", "svx2drask", {},
         "Drask: no step fits: 1, and the next line moves up"},
        {"10 GOTO 30\n20 PRINT\n30 PRINT\n", "00010  GOTO 00030\n00020  PRINT\n00030  PRINT\n", "dialconv", {},
         "a reference keeps its number in Kelm mode"},
        {"10 GOTO 30\n30 PRINT\n20 PRINT\n30 END\n", "00010  GOTO 00034\n00030  PRINT\n00032  PRINT\n00034  END\n",
         "svx2drask", {}, "the last of a twice-recorded number is the target, renumbered"},
        {"10 GOTO 999\n", "00010  GOTO 00000\n", "dialconv", {}, "a reference to a missing line"},
        {"10 ON X GOTO 30,20\n20 PRINT\n30 PRINT\n", "00010  ON X THEN GOTO 00030,00020\n00020  PRINT\n00030  PRINT\n",
         "dialconv", {}, "each element of the ON list"},
        {"10 PRINT A : hello\n", "00010  PRINT A" + std::string(39 - 14, ' ') + " : hello\n", "dialconv",
         {{"SXTABPOS", "40"}}, "\" : \" starts at column 40 (counted from 1)"},
        {"10 PRINT A : hello\n", "00010  PRINT A\n", "dialconv", {}, "SXTABPOS 0 drops trailing comments"},
        {"10 PRINT A\n: alone\n", "00010  PRINT A\n: alone\n", "dialconv", {}, "a comment line has no number"},
        {"10 FOR I=1 TO 2\n: in loop\n20 NEXT I\n", "00010  FOR I=1 TO 2\n  : in loop\n00020  NEXT I\n", "dialconv", {},
         "a comment line is indented"},
        {"10 : numbered\n20 GOTO 10\n", "00010  REM numbered\n00020  GOTO 00010\n", "dialconv", {},
         "a numbered comment line stays a target: a REM"},
        {"10 A=1 \\ B=2 \\ PRINT \\ C=3\n", "00010  LET A = 1 \\ B = 2\n       PRINT\n       LET C = 3\n", "dialconv", {},
         "consecutive assignments merge; the others are lines of their own"},
        {"10 PRINT A\n", "", "dialconv", {{"SXNOSRC", "Y"}}, "SXNOSRC writes no lines"},
        {"10 PRINT A\r\n20 PRINT B\r\n\x1a", "00010  PRINT A\n00020  PRINT B\n", "dialconv", {},
         "CR LF and a trailing ^Z as plain line ends"},
    };
    for (const Row& r : rows) {
        Result res = convert(r.source, r.program, r.env);
        EXPECT_EQ(res.code, 0) << r.why;
        EXPECT_EQ(res.output, r.expected) << r.why << "\n" << res.messages;
    }
}

TEST_F(Dialconv, AnalysisTable) {
    Result r = convert("100 PRINT 1\n50 PRINT 2\n", "svx2drask", {{"SXANALYSE", "Y"}});
    EXPECT_NE(r.messages.find("\n\n\t\t      Original Line    New Line\n\t\t      -------------    --------\n"
                              "\t\t           50             102\n"),
              std::string::npos)
        << r.messages;
    EXPECT_EQ(r.messages.find("  100  "), std::string::npos) << "unchanged lines are not listed";
}

// ---- includes ----

TEST_F(Dialconv, Includes) {
    mkdir("lib", 0700);
    write_file("lib/part.inc", "PRINT \"in\"\r\n");
    write_file("here.inc", "PRINT \"here\"\n");
    Result r = convert("10 INCLUDE PART.INC\n20 INCLUDE here.inc\n30 END\n", "dialconv", {{"SXINCLUDE", "lib"}});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output,
              "00010  REM PART.INC\n       PRINT \"in\"\n00020  REM here.inc\n       PRINT \"here\"\n00030  END\n")
        << r.messages;
    write_file("sub\\x.inc", "");
    mkdir("sub", 0700);
    write_file("sub/x.inc", "PRINT 1\n");
    EXPECT_EQ(convert("10 INCLUDE SUB\\X.INC\n").output, "00010  REM SUB\\X.INC\n       PRINT 1\n")
        << "\\ is tried as /";

    Result missing = convert("10 INCLUDE NONE.INC\n", "dialconv", {{"SXINCLUDE", "lib/"}});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.messages.find("\ncannot open include file lib/NONE.INC\n"), std::string::npos)
        << missing.messages;

    // Each file includes itself: nesting stops at nine open files.
    write_file("self.inc", "INCLUDE self.inc\n");
    Result deep = convert("10 INCLUDE self.inc\n");
    EXPECT_EQ(deep.code, 1);
    EXPECT_NE(deep.messages.find("\n**FATAL ERROR. MAX INCLUDE\n"), std::string::npos) << deep.messages;
}

// ---- messages, limits, exit codes ----

TEST_F(Dialconv, ModesTitlesAndUsage) {
    struct Row {
        const char* program;
        const char* usage;
    };
    const Row rows[] = {
        {"/usr/bin/dialconv", "\nUsage : dialconv <inputfile> <outputfile>\n"},
        {"DIALCONV.EXE", "\nUsage : dialconv <inputfile> <outputfile>\n"},
        {"svx2drask", "\nUsage : svx2drask <inputfile> <outputfile>\n"},
        {"DialConv", "\nUsage : svx2drask <inputfile> <outputfile>\n"},
    };
    for (const Row& r : rows) {
        Result res = run(r.program, {"only-one"});
        EXPECT_EQ(res.code, 1) << r.program;
        EXPECT_EQ(res.messages, r.usage) << r.program << ": no title when output is no terminal";
    }
}

TEST_F(Dialconv, FileErrors) {
    Result r = run("dialconv", {"nosuch", "out.txt"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.messages, "\nCannot open input file nosuch\n");
    write_file("in.svx", "10 PRINT\n");
    r = run("dialconv", {"in.svx", "no/such/dir/out.txt"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.messages, "\nCannot open output file no/such/dir/out.txt\n");
    r = run("dialconv", {"in.svx", "out.txt"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.messages, "in.svx ====>  out.txt\n\n");
    EXPECT_EQ(r.errors, "in.svx\n");
}

TEST_F(Dialconv, AWorkFileNameThatIsTakenIsRefused) {
    // The pid is this process's: plant a link under the work file's name.
    std::string name = "SVX" + std::to_string(getpid()) + ".TMP";
    ASSERT_EQ(symlink("/tmp/elsewhere", name.c_str()), 0);
    Result r = convert("10 PRINT\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.messages.find("\nError opening Work file\n"), std::string::npos) << r.messages;
    unlink(name.c_str());
    EXPECT_EQ(convert("10 PRINT\n").code, 0);
}

TEST_F(Dialconv, SyntaxErrorsAndWarnings) {
    Result r = convert("10 PRINT 1\n20 PRINT (\n30 RUN\n40 LIST\n50 PRINT 5\n");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, "00010  PRINT 1\n00050  PRINT 5\n");
    EXPECT_EQ(r.messages,
              "in.svx ====>  out.txt\n\n20 PRINT (\nSyntax Error\n30 RUN\nSyntax Error\n40 LIST\nSyntax Error\n\n");

    r = convert("10 ON IKEY THEN GOTO 10 \\ PRINT A\n20 PRINT B\n");
    EXPECT_EQ(r.output, "00010  ON IKEY THEN GOTO 00010\n00020  PRINT B\n");
    EXPECT_NE(r.messages.find("\n10 ON IKEY THEN GOTO 10 \\ PRINT A\nWARNING: Compound statement IGNORED for ON IKEY\n"),
              std::string::npos)
        << r.messages;

    r = convert("10 SCREEN_BOX 1,2,3\n");
    EXPECT_EQ(r.output, "00010  SCREEN_BOX\n");
    EXPECT_NE(r.messages.find("ERROR : Incorrect number of args supplied to _BOX\n"), std::string::npos);

    std::string longline = "10 PRINT \"" + std::string(300, 'x') + "\"";
    r = convert(longline + "\n20 PRINT 2\n");
    EXPECT_EQ(r.output, "00010  PRINT \"" + std::string(300, 'x') + "\"\n00020  PRINT 2\n") << "converted whole";
    EXPECT_NE(r.messages.find(longline + "\nWARNING: "), std::string::npos);
    EXPECT_NE(r.messages.find("\nWARNING Line exceeds 132 characters\n"), std::string::npos);
}

TEST_F(Dialconv, Limits) {
    struct Row {
        std::string source;
        const char* name;
    };
    std::string ids, stmts, refs, line_stmts, list;
    for (int i = 0; i < 2001; ++i) ids += "LET V" + std::to_string(i) + "=1\n";
    for (int i = 0; i < 15000; ++i) stmts += "PRINT\n";
    for (int i = 0; i < 10000; ++i) refs += "GOTO 1\n";
    line_stmts = "10 PRINT";
    for (int i = 0; i < 52; ++i) line_stmts += " \\ PRINT";
    list = "10 PRINT 1";
    for (int i = 0; i < 200; ++i) list += ",1";
    std::string nested = "10 PRINT ";
    for (int i = 0; i < 21; ++i) nested += "MAX(1,";
    nested += "1";
    for (int i = 0; i < 21; ++i) nested += ")";
    std::string numbers, lines, nodes, words;
    for (int i = 1; i <= 15000; ++i) numbers += std::to_string(i) + "\n";
    for (int i = 0; i < 5000; ++i) lines += "IF X THEN PRINT \\ PRINT\n";
    for (int i = 0; i < 1000; ++i) nodes += "PRINT " + std::string(149, ',') + "\n";
    for (int i = 0; i < 1000; ++i) {
        words += "PRINT A";
        for (int j = 0; j < 149; ++j) words += ",A";
        words += "\n";
    }
    const std::vector<Row> rows = {
        {numbers, "nlno"},
        {lines, "MAX LINES"},
        {nodes, "MAX NODE"},
        {words, "NDP"},
        {ids, "MAX ID"},
        {stmts, "MAX STMT"},
        {refs, "MAX LREF"},
        {line_stmts + "\n", "MAX LINE STMTS"},
        {list + "\n", "MAX LIST ELEMENTS"},
        {nested + "\n", "MAX LIST LEVELS"},
    };
    for (const Row& r : rows) {
        Result res = convert(r.source);
        EXPECT_EQ(res.code, 1) << r.name;
        EXPECT_NE(res.messages.find(std::string("\n**FATAL ERROR. ") + r.name + "\n"), std::string::npos)
            << r.name << "\n" << res.messages.substr(0, 400);
    }
    // A parser stack overflow ends parsing; the lines before it are written.
    Result deep = convert("10 PRINT 1\n20 PRINT " + std::string(200, '(') + "1" + std::string(200, ')') + "\n30 PRINT 3\n");
    EXPECT_EQ(deep.code, 0);
    EXPECT_EQ(deep.output, "00010  PRINT 1\n");
    // Just inside the limits.
    std::string at_limit = "10 PRINT";
    for (int i = 0; i < 51; ++i) at_limit += " \\ PRINT";
    EXPECT_EQ(convert(at_limit + "\n").code, 0);
}

// A program far larger than the cache converts the same through a cache of one page.
TEST_F(Dialconv, OnePageCacheGivesTheSameOutput) {
    std::string src;
    for (int i = 1; i <= 3000; ++i) {
        int n = i * 10;
        src += std::to_string(n) + " A" + std::to_string(i % 500) + "=" + std::to_string(i);
        if (i % 7 == 0) src += " \\ IF X THEN PRINT A \\ PRINT B ELSE GOTO " + std::to_string(n - 60);
        if (i % 11 == 0) src += " : note " + std::to_string(i);
        src += "\n";
        if (i % 13 == 0) src += "PRINT \"unnumbered\";A,B\n";
    }
    Result big = convert(src, "svx2drask", {{"SXTABPOS", "50"}});
    ASSERT_EQ(big.code, 0) << big.messages.substr(0, 400);
    svx_set_cache_pages(1);
    Result small = convert(src, "svx2drask", {{"SXTABPOS", "50"}});
    EXPECT_EQ(small.code, 0);
    EXPECT_EQ(small.output, big.output);
    EXPECT_GT(big.output.size(), 100000u);
}

TEST_F(Dialconv, DebugDumpAndTraces) {
    Result r = convert("10 A=1\n20 GOTO 10\n30 DEBUG\n", "dialconv", {{"SXEBUG", "2"}});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.messages.find("\n  No.  Name\n    1  A\n"), std::string::npos) << r.messages;
    EXPECT_NE(r.messages.find("\nLine No.  @stmt\n    10      0\n    20      1\n    30      2\n"), std::string::npos)
        << r.messages;
    EXPECT_NE(r.messages.find("\nLine References\n"), std::string::npos);
    EXPECT_NE(r.messages.find("\nNode  Len  Contents\n"), std::string::npos);
    EXPECT_NE(r.messages.find("node 1=257\n"), std::string::npos) << "trace of each node";
    EXPECT_EQ(r.output, "00010  LET A = 1\n00020  GOTO 00010\n");
}

}  // namespace
