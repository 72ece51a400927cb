// Shared program libraries in real runtimes: a module installed with SHARE,
// ENTRY and INSTALL in one runtime is seen by another (on shared tables, and
// through BBSHLIBFILE), built-in names cannot be taken by an entry, and a
// planted or damaged library file is refused with a clear message.
#include <grp.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "kelm_session.h"
#include "tables_fixture.h"

namespace {

using e2e_tables::said;
using e2e_tables::Tables;

const char* const kHeader =
    " Loc     Module              Entry         Arguments\n"
    " ---     ------              -----         ---------\n";

// Types the library module and installs it; what INSTALL's status printed.
std::string install_lib(e2e::Kelm& k) {
    k.lines({"NEW", "10 SHARE \"LIB\"", "20 ENTRY \"ADD\",100,X,Y", "30 INSTALL S", "40 PRINT S", "50 END",
             "100 X=X+Y", "110 _RETURN"});
    return said(k, "RUN");
}

std::string file_dir() { return e2e::make_temp_dir("kelm-shlib"); }

}  // namespace

TEST_F(Tables, SharedLibraryModuleIsSeenByAnotherRuntime) {
    start({{"BBSHLIB", "8192"}});
    e2e::Kelm& a = kelm();
    e2e::Kelm& b = kelm();
    ASSERT_EQ(said(a, "SLIST"), std::string(kHeader) + " 000000   (Free)\n 001ffc");
    ASSERT_EQ(install_lib(a), " 0 ");
    const std::string listed = said(b, "SLIST");
    EXPECT_NE(listed.find(" 000000  LIB                 ADD            N N \n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("   (Free)\n 001ffc"), std::string::npos) << listed;
    // An entry may not take a name another package answers to, in any letter case.
    b.lines({"NEW", "10 SHARE \"EVIL\"", "20 ENTRY \"sockSend\",100,X", "100 _RETURN"});
    EXPECT_NE(said(b, "RUN").find("ERROR 37"), std::string::npos);
    b.lines({"NEW", "10 SHARE \"EVIL\"", "20 ENTRY \"EVAL\",100,X", "100 _RETURN"});
    EXPECT_NE(said(b, "RUN").find("ERROR 37"), std::string::npos);
    // The built-in keeps its meaning for everyone after the failed attempts.
    EXPECT_EQ(said(a, "SLIST").find("EVIL"), std::string::npos);
    EXPECT_EQ(said(b, "SOCKFREE F"), "");
    EXPECT_EQ(said(b, "PRINT F"), " 0 ");
    // SLINIT empties the area for every runtime.
    EXPECT_EQ(said(b, "SLINIT"), "");
    EXPECT_EQ(said(a, "SLIST"), std::string(kHeader) + " 000000   (Free)\n 001ffc");
}

TEST(SharedLibraryFile, KeptInTheFileForTheNextRuntimeOwnerOnly) {
    const std::string dir = file_dir();
    const std::string path = dir + "/lib.shl";
    const e2e::Env env = {{"BBSHLIBFILE", path}, {"BBSHLIB", "8192"}};
    {
        e2e::Kelm a(env, {}, dir);
        ASSERT_TRUE(a.ready());
        ASSERT_EQ(install_lib(a), " 0 ");
    }
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    // Group access only for the runtime users' group, where it exists.
    const mode_t want = ::getgrnam("kelm") ? 0660 : 0600;
    EXPECT_EQ(st.st_mode & 07777, want) << std::oct << st.st_mode;
    {
        e2e::Kelm b(env, {}, dir);
        ASSERT_TRUE(b.ready());
        const std::string listed = said(b, "SLIST");
        EXPECT_NE(listed.find(" 000000  LIB                 ADD            N N \n"), std::string::npos) << listed;
        EXPECT_NE(listed.find(" 001ffc"), std::string::npos) << listed;
        EXPECT_EQ(said(b, "SLINIT"), "");
    }
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.size(), 8u) << "rewritten to the one free block's header";
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

TEST(SharedLibraryFile, PlantedOrDamagedFilesAreRefused) {
    const std::string dir = file_dir();
    const std::string path = dir + "/lib.shl";
    const std::string target = dir + "/elsewhere";
    const e2e::Env env = {{"BBSHLIBFILE", path}, {"BBSHLIB", "8192"}};
    struct Planted {
        const char* what;
        void (*plant)(const std::string& path, const std::string& target);
        const char* reason;
    };
    const Planted cases[] = {
        {"a link", [](const std::string& p, const std::string& t) { (void)::symlink(t.c_str(), p.c_str()); },
         "symbolic link"},
        {"writable by everyone",
         [](const std::string& p, const std::string&) {
             std::ofstream(p, std::ios::binary).write("\0\0\0\0\0\0\0\0", 8);
             ::chmod(p.c_str(), 0666);
         },
         "every account can write"},
        {"a chain that leaves the area",
         [](const std::string& p, const std::string&) {
             std::ofstream(p, std::ios::binary).write("\1\0\0\0\0\0\0\x70", 8);
             ::chmod(p.c_str(), 0600);
         },
         "damaged"},
    };
    for (const Planted& c : cases) {
        ::unlink(path.c_str());
        ::unlink(target.c_str());
        c.plant(path, target);
        {
            e2e::Kelm k(env, {}, dir);
            ASSERT_TRUE(k.ready()) << c.what;
            const std::string out = said(k, "SLIST");
            EXPECT_NE(out.find("Shared-library file " + path + " refused: "), std::string::npos)
                << c.what << ": " << out;
            EXPECT_NE(out.find(c.reason), std::string::npos) << c.what << ": " << out;
            EXPECT_NE(out.find("Bad CALL function"), std::string::npos) << c.what << ": " << out;
            k.lines({"10 SHARE \"LIB\"", "20 ENTRY \"ADD\",100,X", "30 INSTALL S", "100 _RETURN"});
            EXPECT_NE(said(k, "RUN").find("ERROR 37"), std::string::npos) << c.what;
        }
        // Also once the runtime has ended.
        struct stat st {};
        EXPECT_NE(::stat(target.c_str(), &st), 0) << c.what << ": nothing is written through the link";
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// An entry installed by one runtime is called by name from another: the
// arguments reach the module's parameters, results come back through variables
// and nothing through values; arguments that do not fit are refused when the
// line is typed.
TEST_F(Tables, InstalledEntryIsCalledByNameFromAnotherRuntime) {
    start({{"BBSHLIB", "16384"}});
    e2e::Kelm& a = kelm();
    e2e::Kelm& b = kelm();
    a.lines({"NEW", "10 SHARE \"LIB\"", "20 ENTRY \"ADD\",100,X,Y", "30 ENTRY \"GREET\",200,N$,K", "40 INSTALL S",
             "50 PRINT S", "60 END", "100 X=X+Y", "110 Y=0", "120 _RETURN", "200 N$=\"HELLO \",N$",
             "210 K=LEN(N$)", "220 _RETURN"});
    ASSERT_EQ(said(a, "RUN"), " 0 ");
    b.lines({"NEW", "10 A=2", "20 B=40", "30 ADD A,B", "40 PRINT A;B", "50 ADD A,7", "60 PRINT A",
             "70 DIM W$(20)", "80 W$=\"WORLD\"", "90 GREET W$,L", "100 PRINT W$;L", "110 GREET \"X\",L",
             "120 PRINT W$;L", "130 END"});
    // A string value gives the parameter a copy of just its text (room for "H"
    // of "HELLO X"); the caller's W$ is left alone.
    EXPECT_EQ(said(b, "RUN"), " 42  0 \n 49 \nHELLO WORLD 11 \nHELLO WORLD 1 ");
    // The caller's own program is back in place afterwards.
    EXPECT_EQ(said(b, "PRINT A"), " 49 ");
    for (const char* bad : {"200 ADD A", "200 ADD A,B,C", "200 ADD A,\"X\"", "200 GREET L,L"}) {
        const std::string out = said(b, bad);
        EXPECT_NE(out.find("ERROR 2"), std::string::npos) << bad << ": " << out;
    }
}

namespace {

// The library module of the call tests: HALT stops inside the module, DEEP
// calls itself until N reaches L, BUMP and WORDS work on whole arrays, SPIN
// runs until interrupted, FIN ends the run. DEEP's own call
// is typed while a stub module holds the name; SLINIT drops the stub before
// the module is installed.
void install_call_module(e2e::Kelm& k) {
    k.lines({"NEW", "10 SHARE \"STUB\"", "20 ENTRY \"DEEP\",100,N,L", "30 INSTALL S", "100 _RETURN", "RUN"});
    k.lines({"NEW", "10 SHARE \"LIB\"", "20 ENTRY \"HALT\",200,X", "30 ENTRY \"DEEP\",300,N,L",
             "32 ENTRY \"BUMP\",400,V", "33 ENTRY \"SPIN\",600,X", "31 ENTRY \"FIN\",700,X", "34 ENTRY \"WORDS\",500,W$", "35 SLINIT", "40 INSTALL S", "50 PRINT S", "60 END", "200 X=5", "210 STOP",
             "220 X=X+1", "230 _RETURN", "300 N=N+1", "310 IF N<L THEN DEEP N,L", "320 _RETURN",
             "400 V(1)=V(2)*10", "410 _RETURN", "500 W$(#1)=W$(#2),\"!\"", "510 W$=\"Z\"", "520 _RETURN", "600 GOTO 600", "700 PRINT \"IN FIN\"", "710 END"});
    ASSERT_EQ(said(k, "RUN"), " 0 ");
}

// The caller: a first line that shows it ran, then the call.
const std::vector<std::string> kStopCaller = {"NEW", "10 PRINT \"CALLER\"", "20 A=1", "30 HALT A",
                                              "40 PRINT \"BACK\";A", "50 END"};

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct LibraryFile {
    std::string dir = file_dir();
    e2e::Env env(const e2e::Env& more = {}) const {
        e2e::Env e = {{"BBSHLIBFILE", dir + "/lib.shl"}, {"BBSHLIB", "16384"}};
        for (const auto& [k, v] : more) e[k] = v;
        return e;
    }
    ~LibraryFile() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

}  // namespace

// A stop inside an entry names the entry; the debugger's stack lists the call's
// level by its entry; the trace stops on entering; CON goes on in the module
// and _RETURN copies back; the interrupt key's stop names the entry too.
TEST(SharedLibraryCall, StopsInsideAnEntryNameTheEntry) {
    LibraryFile lib;
    e2e::Kelm k(lib.env(), {}, lib.dir);
    ASSERT_TRUE(k.ready());
    install_call_module(k);
    k.lines(kStopCaller);
    std::string out = k.line("RUN");
    EXPECT_NE(out.find("CALLER\n\nSTOP in HALT at 210"), std::string::npos) << out;
    out = k.line("$S");
    EXPECT_NE(out.find("SWAP stack:\n 0)  Program: "), std::string::npos) << out;
    EXPECT_NE(out.find("\n Shared Proc: HALT\n"), std::string::npos) << out;
    EXPECT_EQ(out.find(" 1)  Program"), std::string::npos) << "an entry's level is not numbered\n" << out;
    EXPECT_EQ(said(k, "PRINT SYS(24)"), " 0 ") << "nor counted as a program level";
    out = k.line("$N");
    EXPECT_NE(out.find("\nBreak Point in HALT at 220"), std::string::npos) << out;
    out = k.line("CON");
    EXPECT_NE(out.find("BACK 6"), std::string::npos) << out;
    EXPECT_EQ(k.line("$S").find("Shared Proc"), std::string::npos);
    // Trace level 1 stops on entering the entry, before its first line ran.
    k.line("$T 1");
    out = k.line("RUN");
    EXPECT_NE(out.find("CALLER\n\nENTRY to HALT\n"), std::string::npos) << out;
    k.line("$T 0");
    EXPECT_NE(k.line("CON").find("STOP in HALT at 210"), std::string::npos);
    // The interrupt key inside an entry.
    k.lines({"NEW", "10 SPIN A"});
    k.s().type_line("RUN");
    k.s().settle(300, 1000);
    k.s().write("\x1b");
    EXPECT_TRUE(k.s().wait_for("\nIKEY in SPIN at 600")) << k.s().screen_text();
}

// RUN, NEW, LOAD and CHAIN typed while stopped inside an entry go back to the
// level below the call first: they run, clear or replace the caller's program
// and leave no level of the call behind; so does an END inside the entry.
TEST(SharedLibraryCall, RunNewLoadAndChainInsideACallGoBackToTheCaller) {
    LibraryFile lib;
    e2e::Kelm k(lib.env(), {}, lib.dir);
    ASSERT_TRUE(k.ready());
    install_call_module(k);
    k.lines(kStopCaller);
    k.line("SAVE \"CALLER\"");
    struct Case {
        const char* command;
        const char* printed;  // part of what the command printed
        size_t calls;         // entry levels the stack shows afterwards
        const char* why;
    };
    const Case cases[] = {
        {"RUN", "CALLER\n", 1, "the caller runs from its start and stops in the entry once more"},
        {"CHAIN \"CALLER\"", "CALLER\n", 1, "the chained program replaces the caller, not the module"},
        {"NEW", "", 0, "the caller's level is cleared"},
        {"LOAD \"CALLER\"", "", 0, "the program is loaded at the caller's level"},
    };
    for (const Case& c : cases) {
        k.lines(kStopCaller);
        ASSERT_NE(k.line("RUN").find("STOP in HALT at 210"), std::string::npos) << c.command;
        const std::string out = k.line(c.command);
        EXPECT_NE(out.find(c.printed), std::string::npos) << c.command << ": " << c.why << "\n" << out;
        const std::string stack = k.line("$S");
        EXPECT_EQ(count_of(stack, " Shared Proc: HALT\n"), c.calls) << c.command << ": " << c.why << "\n" << stack;
        EXPECT_EQ(count_of(stack, ")  Program: "), 1u) << c.command << "\n" << stack;
        if (c.calls > 0) k.line("NEW");
    }
    // END inside an entry called by the outermost program ends the run.
    k.lines({"NEW", "10 FIN A", "20 PRINT \"AFTER\"", "30 END"});
    const std::string ended = said(k, "RUN");
    EXPECT_EQ(ended, "IN FIN") << ended;
    EXPECT_EQ(k.line("$S").find("Shared Proc"), std::string::npos);
    EXPECT_EQ(said(k, "LIST 10"), "00010 FIN A") << "the caller's program is back";
    // The loaded caller is whole and runs to its end.
    k.line("LOAD \"CALLER\"");
    k.line("RUN");
    EXPECT_NE(k.line("CON").find("BACK 6"), std::string::npos);
}

// Entry calls nest to 16 levels; a 17th is error 14, after which RUN starts
// over below the first call. A whole array (numeric or string) goes to the
// entry with its bounds and elements and comes back; a numeric one with a
// third dimension is refused.
TEST(SharedLibraryCall, NestingLimitAndWholeArrays) {
    LibraryFile lib;
    e2e::Kelm k(lib.env({{"BBTRACE", "128"}}), {}, lib.dir);
    ASSERT_TRUE(k.ready());
    install_call_module(k);
    k.lines({"NEW", "10 N=0", "20 L=16", "30 DEEP N,L", "40 PRINT N", "50 END"});
    EXPECT_EQ(said(k, "RUN"), " 16 ") << "16 nested calls, each result copied back";
    k.line("20 L=17");
    const std::string out = k.line("RUN");
    EXPECT_NE(out.find("ERROR 14"), std::string::npos) << out;
    EXPECT_NE(out.find("At Line 310"), std::string::npos) << "raised by the 17th call\n" << out;
    // RUN at the innermost call runs the caller from its start (not the
    // module's program): it nests to the limit again, not 16 levels deeper.
    const std::string again = k.line("RUN");
    EXPECT_NE(again.find("ERROR 14"), std::string::npos) << again;
    EXPECT_EQ(again.find(" 0 "), std::string::npos) << again;
    k.lines({"NEW", "10 N=0", "20 L=3", "30 DEEP N,L", "40 PRINT N", "50 END"});
    EXPECT_EQ(said(k, "RUN"), " 3 ");
    k.lines({"NEW", "10 DIM M(3)", "20 M(2)=4", "30 BUMP M", "40 PRINT M(0);M(1);M(2);M(3)", "50 END"});
    EXPECT_EQ(said(k, "RUN"), " 0  40  4  0 ");
    k.lines({"NEW", "10 DIM T$(#2,10)", "20 T$=\"A\"", "30 T$(#2)=\"TWO\"", "40 WORDS T$",
             "50 PRINT T$;\"|\";T$(#1);\"|\";T$(#2)", "60 END"});
    EXPECT_EQ(said(k, "RUN"), "Z|TWO!|TWO") << "a string array's elements go to the entry and come back";
    k.lines({"NEW", "10 DIM M(2,2,2)", "20 BUMP M", "30 END"});
    const std::string refused = said(k, "RUN");
    EXPECT_NE(refused.find("a numeric array argument has a third dimension"), std::string::npos) << refused;
    EXPECT_NE(refused.find("ERROR 37"), std::string::npos) << refused;
}

// With BBREDIM an entry may re-dimension a whole string parameter beyond the
// caller's storage: after _RETURN the caller's variable has the module's text,
// length and dimension (new storage for it), a string array all the module's
// elements, and a smaller dimension is taken in place.
TEST(SharedLibraryCall, ResizedStringParametersComeBackWhole) {
    LibraryFile lib;
    e2e::Kelm k(lib.env({{"BBREDIM", "Y"}}), {}, lib.dir);
    ASSERT_TRUE(k.ready());
    k.lines({"NEW", "10 SHARE \"LIB\"", "20 ENTRY \"GROW\",100,W$", "30 ENTRY \"MORE\",200,T$",
             "40 ENTRY \"CUT\",300,W$", "50 INSTALL S", "60 PRINT S", "70 END",
             "100 DIM W$(30)", "110 W$=\"ABCDEFGHIJKLMNOPQRSTUVWXYZ\"", "120 _RETURN",
             "200 DIM T$(#3,16)", "210 T$(#3)=\"THIRD ELEMENT\"", "220 T$=\"LONGER THAN FOUR\"", "230 _RETURN",
             "300 DIM W$(2)", "310 W$=\"XY\"", "320 _RETURN"});
    ASSERT_EQ(said(k, "RUN"), " 0 ");
    k.lines({"NEW", "10 DIM W$(5)", "20 W$=\"AB\"", "30 GROW W$", "40 PRINT W$;LEN(W$)",
             "50 W$=W$,\"0123\"", "60 PRINT LEN(W$)", "70 DIM T$(#1,4)", "80 MORE T$",
             "90 PRINT T$;\"|\";T$(#3)", "100 DIM V$(10)", "110 CUT V$", "120 V$=\"LONG TEXT\"",
             "130 PRINT V$", "140 END"});
    EXPECT_EQ(said(k, "RUN"), "ABCDEFGHIJKLMNOPQRSTUVWXYZ 26 \n 30 \nLONGER THAN FOUR|THIRD ELEMENT\nLO");
}

// On shared tables a job's record names the entry it runs (with BBSHLIBTRACE)
// until the entry returns; a line calling an entry lists as typed, also in
// another runtime that loads the saved program.
TEST_F(Tables, EntryNameInTheJobRecordAndListedCalls) {
    start({{"BBSHLIB", "16384"}, {"BBSHLIBTRACE", "Y"}});
    e2e::Kelm& a = kelm();
    e2e::Kelm& b = kelm();
    install_call_module(a);
    b.lines(kStopCaller);
    EXPECT_EQ(said(b, "LIST 30"), "00030 HALT A");
    b.line("SAVE \"CALLER\"");
    ASSERT_NE(b.line("RUN").find("STOP in HALT at 210"), std::string::npos);
    a.lines({"NEW", "DIM V$(400)"});
    // Records of 94 bytes after a 4-byte header: the second runtime's is the second.
    const std::string field = "INQUIRE \"tables\",\"jobs\",V$,S";
    a.line(field);
    // "HALT" and blanks packed by threes: 21*1600+14*40+25 = 0x8589, then 33*1600 = 0xCE40.
    EXPECT_EQ(said(a, "PRINT ASC(V$(179,179));ASC(V$(180,180));ASC(V$(181,181));ASC(V$(182,182))"),
              " 133  137  206  64 ");
    EXPECT_EQ(said(a, "PRINT ASC(V$(85,85))"), " 0 ") << "the installing runtime runs no entry";
    EXPECT_NE(b.line("CON").find("BACK 6"), std::string::npos);
    a.line(field);
    EXPECT_EQ(said(a, "PRINT ASC(V$(179,179));ASC(V$(180,180))"), " 0  0 ") << "cleared on return";
    a.lines({"NEW", "LOAD \"CALLER\""});
    EXPECT_EQ(said(a, "LIST 30"), "00030 HALT A");
}
