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
        e2e::Kelm k(env, {}, dir);
        ASSERT_TRUE(k.ready()) << c.what;
        const std::string out = said(k, "SLIST");
        EXPECT_NE(out.find("Shared-library file " + path + " refused: "), std::string::npos) << c.what << ": " << out;
        EXPECT_NE(out.find(c.reason), std::string::npos) << c.what << ": " << out;
        EXPECT_NE(out.find("Bad CALL function"), std::string::npos) << c.what << ": " << out;
        k.lines({"10 SHARE \"LIB\"", "20 ENTRY \"ADD\",100,X", "30 INSTALL S", "100 _RETURN"});
        EXPECT_NE(said(k, "RUN").find("ERROR 37"), std::string::npos) << c.what;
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
