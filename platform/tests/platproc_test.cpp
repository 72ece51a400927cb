// Child processes and terminal modes: exit statuses and signals, arguments that
// no shell sees, programs that cannot be started, and a pseudo-terminal's
// modes read, made raw, set and put back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platproc.h"

namespace {

TEST(PlatProc, SpawnRunsAndWaits) {
    struct Case {
        std::vector<std::string> argv;
        int status;
        const char* why;
    } cases[] = {
        {{"true"}, 0, "found along PATH"},
        {{"/bin/sh", "-c", "exit 3"}, 3, "the exit status"},
        {{"sh", "-c", "kill -TERM $$"}, 128 + SIGTERM, "ended by a signal"},
        {{"sh", "-c", "test \"$1\" = 'a b;$(x)'", "sh", "a b;$(x)"}, 0, "an argument passes as it stands"},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::spawn(c.argv), c.status) << c.why;

    errno = 0;
    EXPECT_EQ(plat::spawn({"/nonexistent/kelm-no-program"}), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(plat::spawn({}), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST(PlatProc, ChildWithDescriptorsAndSessionOfItsOwn) {
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    plat::ChildSetup setup;
    setup.fds = {{-1, 0}, {p[1], 3}};
    setup.new_session = true;
    // Reads standard input (/dev/null: at its end at once), then reports on 3
    // the read's status, its session and its process id.
    const int pid = plat::spawn_child({"sh", "-c", "read x; echo \"$? $(cut -d' ' -f6 /proc/$$/stat) $$\" >&3"}, setup);
    ASSERT_GT(pid, 0);
    close(p[1]);
    std::string got;
    char c;
    while (read(p[0], &c, 1) == 1) got += c;
    close(p[0]);
    EXPECT_EQ(plat::wait_child(pid), 0);
    const std::string id = std::to_string(pid);
    EXPECT_EQ(got, "1 " + id + " " + id + "\n") << "end of input, a session led by the child";
    errno = 0;
    EXPECT_EQ(plat::wait_child(pid), -1) << "waited for once";
    EXPECT_EQ(errno, ECHILD);
}

TEST(PlatProc, ChildStartsWithDefaultSignals) {
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGTERM, &ignore, &old), 0);
    const std::vector<std::string> argv = {"sh", "-c", "kill -TERM $$; exit 0"};
    EXPECT_EQ(plat::wait_child(plat::spawn_child(argv)), 0) << "the ignored signal is inherited";
    plat::ChildSetup setup;
    setup.default_signals = {SIGTERM};
    EXPECT_EQ(plat::wait_child(plat::spawn_child(argv, setup)), 128 + SIGTERM) << "set back to its default";
    sigaction(SIGTERM, &old, nullptr);
}

TEST(PlatProc, ChildKeepsOnlyItsDescriptorsAndLeadsItsGroup) {
    // A descriptor without close-on-exec (as a socket or terminal handed over
    // could be) does not reach a child that closes the others, even below one it
    // is given.
    const int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    plat::ChildSetup setup;
    setup.fds = {{-1, 0}, {p[1], 1}, {p[1], leaked + 2}};
    setup.close_others = true;
    setup.new_process_group = true;
    const std::string probe = "test -e /proc/$$/fd/" + std::to_string(leaked) + " && echo leaked; test -e /proc/$$/fd/" +
                              std::to_string(leaked + 2) + " || echo lost; echo $(cut -d' ' -f5 /proc/$$/stat) $$";
    const int pid = plat::spawn_child({"sh", "-c", probe}, setup);
    ASSERT_GT(pid, 0);
    close(p[1]);
    std::string got;
    char c;
    while (read(p[0], &c, 1) == 1) got += c;
    close(p[0]);
    close(leaked);
    EXPECT_EQ(plat::wait_child(pid), 0);
    EXPECT_EQ(got, std::to_string(pid) + " " + std::to_string(pid) + "\n") << "no leak, a group of its own";
}

TEST(PlatProc, WriteToAPipeWithoutReaderFailsQuietly) {
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    close(p[0]);
    errno = 0;
    EXPECT_EQ(plat::write_pipe(p[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE) << "and the process is still here";
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "no signal left pending";
    close(p[1]);
}

TEST(PlatProc, ShellRunsACommandLine) {
    EXPECT_EQ(plat::spawn_shell("exit 7"), 7);
    EXPECT_EQ(plat::spawn_shell("test \"$0\" = /bin/sh && echo x | grep -q x"), 0) << "a pipeline through /bin/sh";
}

TEST(PlatProc, TerminalModes) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);

    plat::TerminalModes cooked;
    ASSERT_EQ(plat::terminal_modes_get(slave, &cooked), 0);
    const plat::TerminalModes raw = plat::terminal_modes_raw(cooked);
    EXPECT_EQ(raw.t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(raw.t.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(raw.t.c_cc[VMIN], 1);
    EXPECT_EQ(raw.t.c_oflag, cooked.t.c_oflag) << "output processing is kept";

    ASSERT_EQ(plat::terminal_modes_set(slave, raw), 0);
    plat::TerminalModes now;
    ASSERT_EQ(plat::terminal_modes_get(slave, &now), 0);
    EXPECT_EQ(now.t.c_lflag & ICANON, 0u);
    ASSERT_EQ(plat::terminal_modes_set(slave, cooked), 0);
    ASSERT_EQ(plat::terminal_modes_get(slave, &now), 0);
    EXPECT_EQ(now.t.c_lflag & ICANON, cooked.t.c_lflag & ICANON) << "put back";
    close(slave);
    close(master);

    int p[2];
    ASSERT_EQ(pipe(p), 0);
    errno = 0;
    EXPECT_EQ(plat::terminal_modes_get(p[0], &now), -1) << "a pipe is no terminal";
    EXPECT_EQ(errno, ENOTTY);
    close(p[0]);
    close(p[1]);
}

}  // namespace

namespace {

// Children handed to the background reaper leave no zombie, whether they end
// before or after they are handed over; only those pids are collected.
TEST(PlatProc, BackgroundReaperCollectsOnlyItsChildren) {
    plat::ChildSetup setup;
    const int early = plat::spawn_child({"/bin/true"}, setup);
    const int late = plat::spawn_child({"/bin/sh", "-c", "sleep 0.3"}, setup);
    const int mine = plat::spawn_child({"/bin/true"}, setup);
    ASSERT_GT(early, 0);
    ASSERT_GT(late, 0);
    ASSERT_GT(mine, 0);
    ::usleep(100 * 1000);   // the first has ended (a zombie) before it is handed over
    plat::reap_in_background(early);
    plat::reap_in_background(late);
    auto gone = [](int pid) {
        for (int i = 0; i < 100; ++i) {
            if (plat::process_gone(pid)) return true;
            ::usleep(20 * 1000);
        }
        return false;
    };
    EXPECT_TRUE(gone(early));
    EXPECT_TRUE(gone(late));
    EXPECT_EQ(plat::wait_child(mine), 0) << "a child not handed over is still there to wait for";
}

}  // namespace

namespace {

// A process's descriptors by file identity: the open file (also once removed)
// is found, a closed one not; a process that does not exist cannot be looked at.
TEST(PlatProc, ProcessHasFileOpenByIdentity) {
    char path[] = "/tmp/platproc-open-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    const auto dev = static_cast<std::uint64_t>(st.st_dev), ino = static_cast<std::uint64_t>(st.st_ino);
    EXPECT_EQ(plat::process_has_file_open(::getpid(), dev, ino), 1);
    ::unlink(path);
    EXPECT_EQ(plat::process_has_file_open(::getpid(), dev, ino), 1) << "removed while open";
    ::close(fd);
    EXPECT_EQ(plat::process_has_file_open(::getpid(), dev, ino), 0);
    EXPECT_EQ(plat::process_has_file_open(-1, dev, ino), -1);
}

}  // namespace
