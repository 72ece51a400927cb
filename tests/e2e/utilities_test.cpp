// The maintenance utilities as their users run them: inodescan on real trees, with
// arguments and interactively (PIAlgorithm stored in a private settings store), and
// sharetest copies on their own pseudo-terminals against one file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platreg.h"
#include "pty_session.h"

namespace fs = std::filesystem;

namespace {

struct Tree {
    std::string root = e2e::make_temp_dir("kelm-scan");
    ~Tree() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void touch(const std::string& rel) const {
        fs::create_directories(fs::path(root + "/" + rel).parent_path());
        std::ofstream(root + "/" + rel) << "";
    }
};

e2e::Options run(std::vector<std::string> args, const std::string& registry = "") {
    e2e::Options o;
    o.argv = std::move(args);
    if (!registry.empty()) o.env["KELMREGISTRY"] = registry;
    return o;
}

struct Finished {
    std::string text;
    int status;
};

Finished finish(e2e::PtySession& s) {
    const int status = s.wait_exit(20000);
    return {s.screen_text(), status};
}

}  // namespace

TEST(InodeScanProgram, ArgumentModeCountsListsAndExits) {
    Tree t;
    t.touch("east/cust.dat");
    t.touch("west/cust.dat");
    t.touch("west/readme");
    ASSERT_EQ(::symlink(t.root.c_str(), (t.root + "/east/up").c_str()), 0);  // a loop, never walked
    const std::string scan = e2e::program_path("inodescan");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> expect;
        int status;
        const char* why;
    } cases[] = {
        {{"4", "-l"}, {"conflicts with", "Algorithm: 4 ->1 conflicts recorded (of 2 files)"}, 1,
         "the same name in two folders collides under 4, listed"},
        {{"0"}, {"Algorithm: 0 ->0 conflicts recorded (of 2 files)"}, 0, "not under 0"},
        {{"-x"}, {"Algorithm: 0 ->", "Algorithm: 5 ->"}, -1, "other options ignored: all six"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{scan, t.root};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        e2e::PtySession s(run(argv));
        const Finished f = finish(s);
        for (const std::string& e : c.expect) EXPECT_NE(f.text.find(e), std::string::npos) << c.why << "\n" << f.text;
        if (c.status >= 0) {
            EXPECT_EQ(f.status, c.status) << c.why;
        }
        if (c.args[0] == "0") {
            EXPECT_EQ(f.text.find("conflicts with"), std::string::npos) << "no listing without -l";
        }
    }
}

TEST(InodeScanProgram, ManyCollisionsExitWith255) {
    Tree t;
    for (int i = 0; i < 300; ++i) t.touch("d" + std::to_string(i) + "/same.dat");
    e2e::PtySession s(run({e2e::program_path("inodescan"), t.root, "4"}));
    const Finished f = finish(s);
    EXPECT_NE(f.text.find("->299 conflicts recorded (of 300 files)"), std::string::npos) << f.text;
    EXPECT_EQ(f.status, 255) << "held at 255, not wrapped";
}

TEST(InodeScanProgram, InteractiveRunStoresTheBestAlgorithm) {
    Tree t;
    t.touch("a/cust.dat");
    t.touch("b/cust.dat");
    const std::string registry = e2e::make_temp_dir("kelm-scanreg");
    const std::string key = "Software\\Morvath\\KELM\\2.0\\Settings";
    {
        e2e::PtySession s(run({e2e::program_path("inodescan")}, registry));
        ASSERT_TRUE(s.wait_for("Are you sure you want to continue? (Y/N)")) << s.screen_text();
        s.type_line("y");
        ASSERT_TRUE(s.wait_for("Enter full path to the Kelm data files (e.g. e:\\myapp\\data) :")) << s.screen_text();
        s.type_line(t.root);
        ASSERT_TRUE(s.wait_for("***** Algorithm 0 was the best reporting no conflicts.")) << s.screen_text();
        ASSERT_TRUE(s.wait_for("Do you wish to use this algorithm for default locking? (Y/N)")) << s.screen_text();
        s.type_line("Y");
        ASSERT_TRUE(s.wait_for("Stop the Kelm runtime from the Control Panel applet, and press ENTER.")) << s.screen_text();
        s.type_line("");
        ASSERT_TRUE(s.wait_for("Operation completed successfully\nPlease restart the Kelm runtime now.")) << s.screen_text();
        EXPECT_EQ(s.wait_exit(10000), 0);
    }
    ::setenv("KELMREGISTRY", registry.c_str(), 1);
    EXPECT_EQ(plat::reg_read_dword(key, "PIAlgorithm"), std::optional<uint32_t>(0));
    ::unsetenv("KELMREGISTRY");
    {
        e2e::PtySession s(run({e2e::program_path("inodescan")}, registry));
        ASSERT_TRUE(s.wait_for("(Y/N)")) << s.screen_text();
        s.type_line("y");
        ASSERT_TRUE(s.wait_for(":")) << s.screen_text();
        s.type_line(t.root);
        EXPECT_TRUE(s.wait_for("This algorithm is already set for default locking")) << s.screen_text();
        EXPECT_EQ(s.wait_exit(10000), 0);
    }
    {
        e2e::PtySession s(run({e2e::program_path("inodescan")}, registry));
        ASSERT_TRUE(s.wait_for("(Y/N)")) << s.screen_text();
        s.type_line("n");
        EXPECT_TRUE(s.wait_for("Terminating.")) << s.screen_text();
        EXPECT_EQ(s.wait_exit(10000), 0);
    }
    {
        e2e::PtySession s(run({e2e::program_path("inodescan")}, registry));
        ASSERT_TRUE(s.wait_for("(Y/N)")) << s.screen_text();
        s.type_line("y");
        ASSERT_TRUE(s.wait_for(":")) << s.screen_text();
        s.type_line(t.root + "/nowhere");
        EXPECT_TRUE(s.wait_for("Could not find that path; program will terminate")) << s.screen_text();
        EXPECT_EQ(s.wait_exit(10000), 0);
    }
    std::error_code ec;
    fs::remove_all(registry, ec);
}

TEST(ShareTestProgram, ExclusiveCopiesExcludeAndSharingCopiesShare) {
    const std::string dir = e2e::make_temp_dir("kelm-share");
    const std::string prog = e2e::program_path("sharetest");
    auto copy = [&](const char* mode) {
        e2e::Options o;
        o.argv = {prog, mode};
        o.cwd = dir;
        return std::make_unique<e2e::PtySession>(o);
    };
    {
        auto first = copy("excl");
        ASSERT_TRUE(first->wait_for("Press any key to close file")) << first->screen_text();
        struct stat st;
        ASSERT_EQ(::stat((dir + "/testfile").c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 0) << "created empty";
        for (const char* mode : {"EXCL", "share"}) {
            auto second = copy(mode);
            EXPECT_TRUE(second->wait_for("File open failed: Permission denied")) << mode << second->screen_text();
            EXPECT_EQ(second->wait_exit(10000), 0);
        }
        first->write("k");  // one key, no Enter
        EXPECT_EQ(first->wait_exit(10000), 0);
    }
    {
        auto a = copy("share");
        auto b = copy("Share");
        EXPECT_TRUE(a->wait_for("Press any key to close file")) << a->screen_text();
        EXPECT_TRUE(b->wait_for("Press any key to close file")) << b->screen_text();
        auto c = copy("excl");
        EXPECT_TRUE(c->wait_for("File open failed")) << c->screen_text();
        a->write(" ");
        b->write(" ");
        EXPECT_EQ(a->wait_exit(10000), 0);
        EXPECT_EQ(b->wait_exit(10000), 0);
    }
    EXPECT_TRUE(fs::exists(dir + "/testfile")) << "left in place";
    {
        auto usage = copy("both");
        EXPECT_TRUE(usage->wait_for("sharetest [share | excl]")) << usage->screen_text();
        EXPECT_EQ(usage->wait_exit(10000), 10);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}
