// Files kelm writes or takes its settings from, against a hostile local user and
// a full disk: REPLACE of a name that is a link, a variable file others could
// write, SAVE that fails half-way, and the files named by variables (screen
// capture, consolidated log) planted as links to another file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kelm_session.h"
#include "test_files.h"

namespace {

using e2e::Env;
using e2e::Kelm;
using e2e::read_file;
using e2e::write_file;

// The names in dir other than the IPC objects kelm keeps there.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n != ".nslock" && n.rfind("QX", 0) != 0) out.push_back(n);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A directory of the test's own, removed at the end.
struct Dir {
    std::string path = e2e::make_temp_dir("kelm-files");
    ~Dir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// A command that answers nothing: only the next prompt follows its echo.
bool silent(const std::string& out) { return out.empty() || out == "* "; }

// A program long enough to pass a small file-size limit.
std::vector<std::string> long_program() {
    std::vector<std::string> lines;
    for (int n = 10; n <= 200; n += 10) lines.push_back(std::to_string(n) + " REM " + std::string(60, 'x'));
    return lines;
}

}  // namespace

TEST(FileSafety, ReplaceRefusesANameThatIsALink) {
    Kelm k;
    ASSERT_TRUE(k.ready());
    const std::string dir = k.dir();
    write_file(dir + "/target", "TARGET\n");
    ASSERT_EQ(::chmod((dir + "/target").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("target", (dir + "/lnk").c_str()), 0);
    k.line("10 PRINT 1");
    EXPECT_NE(k.line("REPLACE \"lnk\"").find("The file cannot be replaced: access refused"), std::string::npos);
    struct stat st;
    ASSERT_EQ(::lstat((dir + "/lnk").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link (it became a file of mode 0777)";
    EXPECT_EQ(read_file(dir + "/target"), "TARGET\n") << "the file it names is untouched";
    // A plain saved program is still replaced, with its mode kept.
    k.line("SAVE \"plain\"");
    ASSERT_EQ(::chmod((dir + "/plain").c_str(), 0640), 0);
    k.line("20 PRINT 2");
    EXPECT_TRUE(silent(k.line("REPLACE \"plain\""))) << k.s().screen_text();
    ASSERT_EQ(::stat((dir + "/plain").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"lnk", "plain", "target"})) << "no work file is left";
}

TEST(FileSafety, VariableFileOthersCouldWriteIsNotTaken) {
    // With BBENV unset the file BBENV of the working directory is read: whoever
    // can write it would set BBSCROUT, BBPATH and the rest for the user.
    struct Case {
        mode_t mode;
        bool foreign;           // owned by another account (root only)
        const char* warning;    // nullptr: the file is taken
        const char* why;
    } cases[] = {
        {0644, false, nullptr, "the user's own file"},
        {0666, false, "WARNING: BBENV file BBENV not read: others may write it\n", "world-writable"},
        {0664, false, "WARNING: BBENV file BBENV not read: others may write it\n", "group-writable"},
        {0644, true, "WARNING: BBENV file BBENV not read: it belongs to another user\n", "another account's file"},
    };
    for (const auto& c : cases) {
        if (c.foreign && ::geteuid() != 0) continue;
        Dir d;
        write_file(d / "BBENV", "BBPROMPT=PLANTED>\n");
        ASSERT_EQ(::chmod((d / "BBENV").c_str(), c.mode), 0);
        if (c.foreign) {
            ASSERT_EQ(::chown((d / "BBENV").c_str(), 65534, 65534), 0);
        }
        Kelm k(Env{{"BBENV", std::nullopt}}, {}, d.path, c.warning ? "* " : "PLANTED>");
        EXPECT_TRUE(k.ready()) << c.why << "\n" << k.s().screen_text();
        if (c.warning) {
            EXPECT_NE(k.s().screen_text().find(c.warning), std::string::npos) << c.why << "\n" << k.s().screen_text();
        }
    }
}

TEST(FileSafety, SaveThatCannotBeWrittenLeavesNothing) {
    Dir d;
    const std::string big_program_file = d / "big";
    {
        // kelm inherits a file-size limit below its program's size.
        struct rlimit old {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit small = old;
        small.rlim_cur = 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        Kelm k({}, {}, d.path);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
        ASSERT_TRUE(k.ready());
        k.lines(long_program());
        EXPECT_NE(k.line("SAVE \"big\"").find("Write of the program file failed"), std::string::npos)
            << k.s().screen_text();
        EXPECT_TRUE(k.s().running()) << "the limit is an error, not the end of the process";
        EXPECT_EQ(names_in(d.path), std::vector<std::string>{}) << "nothing under the name, no work file";
        EXPECT_NE(k.line("PRINT \"ALIVE\"").find("ALIVE"), std::string::npos);
    }
    // Without the limit the same name is free for the next SAVE.
    Kelm k({}, {}, d.path);
    ASSERT_TRUE(k.ready());
    k.lines(long_program());
    EXPECT_TRUE(silent(k.line("SAVE \"big\""))) << k.s().screen_text();
    EXPECT_GT(std::filesystem::file_size(big_program_file), 1024u);
    const std::string saved = read_file(big_program_file);
    EXPECT_NE(k.line("SAVE \"big\"").find("The file already exists"), std::string::npos);
    EXPECT_EQ(read_file(big_program_file), saved) << "an existing program is kept";
    EXPECT_EQ(names_in(d.path), std::vector<std::string>{"big"});
}

TEST(FileSafety, FilesNamedByVariablesAreNeverLinks) {
    struct Case {
        const char* variable;
        const char* why;
    } cases[] = {
        {"BBSCROUT", "the screen capture was truncated through the link"},
        {"BBCONSOLIDATEDLOG", "the consolidated log was appended through the link"},
    };
    for (const auto& c : cases) {
        Dir d;
        write_file(d / "victim", "VICTIM\n");
        ASSERT_EQ(::symlink("victim", (d / "planted").c_str()), 0);
        {
            Kelm k(Env{{c.variable, "planted"}}, {}, d.path, "");
            k.s().wait_for("* ", 5000);
            k.s().type_line("PRINT \"X\"");
            k.s().wait_for("* ", 2000);
            k.s().type_line("BYE");
            k.s().wait_exit(5000);
        }
        EXPECT_EQ(read_file(d / "victim"), "VICTIM\n") << c.why;
        struct stat st;
        ASSERT_EQ(::lstat((d / "planted").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.why;
    }
}

TEST(FileSafety, FilesNamedByVariablesAreOnlyTheUsersOwn) {
    struct Case {
        const char* variable;
        const char* why;
    } cases[] = {
        {"BBSCROUT", "the screen capture was written into another account's file"},
        {"BBCONSOLIDATEDLOG", "the consolidated log was appended to another account's file"},
        {"KELMNTLOG", "the process layer's log was appended to another account's file"},
    };
    for (const auto& c : cases) {
        Dir d;
        write_file(d / "planted", "THEIRS\n");
        if (::chown((d / "planted").c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs root to give a file away";
        {
            Kelm k(Env{{c.variable, "planted"}, {"KELMNTLOGFILE", "Y"}}, {}, d.path, "");
            k.s().wait_for("* ", 5000);
            k.s().type_line("OPEN FILE(1,0),\"F\"");
            k.s().wait_for("* ", 2000);
            k.s().type_line("BYE");
            k.s().wait_exit(5000);
        }
        EXPECT_EQ(read_file(d / "planted"), "THEIRS\n") << c.why;
    }
}

TEST(FileSafety, StartUpRemovesOnlyItsOwnStaleWorkFiles) {
    Dir tmp;
    // A process id that is surely gone: a child that has ended.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string name = "SORT" + std::to_string(gone);
    write_file(tmp / name, "");                 // a sort killed before its marker
    write_file(tmp / "SORT1", "");              // a live process's name
    write_file(tmp / (name + ".txt"), "");      // not a work file's name
    {
        Kelm k({{"BBTMP", tmp.path}});
        ASSERT_TRUE(k.ready());
        EXPECT_EQ(names_in(tmp.path), (std::vector<std::string>{"SORT1", name + ".txt"}));
    }
    {
        // A SAVE killed part-way: its work file in the current directory.
        Dir cwd;
        const std::string work = ".kelmsave." + std::to_string(gone) + ".AbC123";
        write_file(cwd / work, "partial");
        write_file(cwd / ".kelmsave.1.AbC123", "a live writer's");
        Kelm k({}, {}, cwd.path);
        ASSERT_TRUE(k.ready());
        EXPECT_FALSE(std::filesystem::exists(cwd / work));
        EXPECT_TRUE(std::filesystem::exists(cwd / ".kelmsave.1.AbC123"));
    }
    // A file of that name without the work file's marker is not ours to remove.
    write_file(tmp / name, "someone's data");
    {
        Kelm k({{"BBTMP", tmp.path}});
        ASSERT_TRUE(k.ready());
        EXPECT_EQ(read_file(tmp / name), "someone's data");
    }
}
