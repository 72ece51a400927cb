// The channel table over real files: the channel cache parks the least recently
// used file and reopens it at its position, refuses when nothing can be parked,
// and never reopens a different file under the old name; the write-error rule
// (bad descriptor, file-size limit, a pipe without reader); the channel output
// buffer's order and line ends; the spool command's argument vector; a direct
// printer's strings; the recovery of a terminal channel after an I/O error.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "basic_error_support.h"
#include "channel_table_fixture.h"
#include "engine.h"
#include "pool_fixture.h"
#include "tdf.h"
#include "ucc.h"
#include "uconfig.h"
#include "uio.h"
#include "untchan.h"
#include "uopen.h"

namespace {

class ChannelsTest : public ChannelTableTest {
protected:
    void SetUp() override {
        ChannelTableTest::SetUp();
        make_pool();
        set_env("BBPHYSCHAN", "2");
        for (const char* v : {"BBSPOOL", "BBTMP", "BBCASE", "BBCLOSEALL", "BBTHROW", "THROW"}) unset_env(v);
        make_channel_table();
    }
    // OPENE of a channel: its status.
    int open(int channel, int mode, const std::string& name) {
        name_ = name;
        EngineRegisters& r = uENGINE_regs;
        r.arg[2] = channel;
        r.arg[3] = mode;
        r.s1 = StringOperand{};
        r.s1.data = reinterpret_cast<uint8_t*>(name_.data());
        r.s1.length = static_cast<int32_t>(name_.size());
        int raised = basic_error_of([] { uOPEN_open_channel(true); });
        return raised ? raised : static_cast<int>(r.a);
    }
    // READ FILE of n bytes; the text that came.
    std::string read(int channel, int n) {
        std::string got(static_cast<size_t>(n), '\0');
        int32_t k = 0;
        const int e = basic_error_of([&] {
            uIO_select_input(channel);
            k = uIO_read_field(reinterpret_cast<uint8_t*>(got.data()), n);
        });
        if (e) return "ERROR " + std::to_string(e);
        got.resize(static_cast<size_t>(k));
        return got;
    }
    int physical_files() {
        int n = 0;
        for (int i = 0; i < uCC_slot_count(); ++i) n += uCC_slots()[i].fd >= 0;
        return n;
    }
    std::string name_;
};

}  // namespace

TEST_F(ChannelsTest, CacheParksTheLeastRecentAndReopensAtItsPosition) {
    ASSERT_EQ(uCC_slot_count(), 2);
    write_file("A", "a1a2a3");
    write_file("B", "b1b2b3");
    write_file("C", "c1c2c3");
    ASSERT_EQ(open(1, 3, "A"), 0);
    ASSERT_EQ(open(2, 3, "B"), 0);
    EXPECT_EQ(read(1, 2), "a1");
    ASSERT_EQ(open(3, 3, "C"), 0) << "B is the least recently used: it is parked";
    EXPECT_EQ(uCC_find_slot(2), -1);
    EXPECT_EQ(uIO_channel(2)->saved_position, 0);
    EXPECT_GE(uCC_find_slot(1), 0);
    EXPECT_EQ(physical_files(), 2);
    EXPECT_EQ(read(2, 2), "b1") << "reopened at its position; A is parked now";
    EXPECT_EQ(read(1, 2), "a2") << "A goes on where it stopped";
    EXPECT_EQ(read(3, 2), "c1");
    EXPECT_EQ(physical_files(), 2);
    uCC_close_all_files();
    EXPECT_EQ(physical_files(), 0) << "everything parked before an operating-system command";
    EXPECT_EQ(read(2, 2), "b2");
    EXPECT_EQ(read(1, 4), "a3") << "a short read gives what there was";
    EXPECT_EQ(uIO_end_of_file(1), 1);
}

TEST_F(ChannelsTest, NothingToParkIsError9137) {
    ASSERT_EQ(::mkfifo((dir_ + "/P1").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir_ + "/P2").c_str(), 0600), 0);
    write_file("F", "x");
    ASSERT_EQ(open(1, 5, "P1"), 0);
    ASSERT_EQ(open(2, 5, "P2"), 0);
    EXPECT_TRUE(uIO_is_pipe(1));
    EXPECT_EQ(open(3, 3, "F"), 9137) << "pipes are never parked";
    EXPECT_FALSE(uIO_channel_open(3));
    uIO_close(0, true, false);

    uCONFIG_settings().deactivate = 1;  // BBDEACTIVATE=N
    write_file("G", "y");
    ASSERT_EQ(open(1, 3, "F"), 0);
    ASSERT_EQ(open(2, 3, "G"), 0);
    EXPECT_EQ(open(3, 3, "F"), 9137) << "with BBDEACTIVATE=N no file is parked";
}

TEST_F(ChannelsTest, AParkedFileReplacedUnderItsNameIsNotReopened) {
    write_file("A", "original");
    write_file("EVIL", "replaced");
    ASSERT_EQ(open(1, 3, "A"), 0);
    EXPECT_EQ(read(1, 4), "orig");
    uCC_close_all_files();
    ASSERT_EQ(::rename((dir_ + "/EVIL").c_str(), (dir_ + "/A").c_str()), 0);
    EXPECT_EQ(read(1, 4), "ERROR 9134") << "the channel does not go on in another file";
}

TEST_F(ChannelsTest, WriteErrorRule) {
    write_file("RO", "data");
    ASSERT_EQ(open(1, 3, "RO"), 0);
    EXPECT_EQ(basic_error_of([] { uIO_channel_write(1, "x", 1); }), 47) << "a read-only descriptor";

    // A file-size limit: the write stops short, what came before stays.
    struct sigaction quiet {}, old {};
    quiet.sa_handler = [](int) {};
    ::sigaction(SIGXFSZ, &quiet, &old);
    ASSERT_EQ(open(2, 0, "BIG"), 0);
    struct rlimit was {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    struct rlimit small = was;
    small.rlim_cur = 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const int e = basic_error_of([] { uIO_channel_write(2, "0123456789ABCDEF", 16); });
    ::setrlimit(RLIMIT_FSIZE, &was);
    ::sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_EQ(e, -152);
    EXPECT_EQ(read_file(dir_ + "/BIG"), "0123456789");

    // A pipe whose reader has gone: reported and logged, the process lives on.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    EXPECT_EQ(basic_error_of([&] { uIO_native_write(fds[1], "x", 1, true); }), 9138);
    ::close(fds[1]);
    std::ifstream log(dir_ + "/KELMERROR." + std::to_string(::getpid()));
    std::string first, second;
    std::getline(log, first);
    std::getline(log, second);
    EXPECT_NE(second.find("errno=32"), std::string::npos) << "the error report: " << second;
}

TEST_F(ChannelsTest, ChannelOutputKeepsOrderAndLineEnds) {
    ASSERT_EQ(open(1, 0, "OUT"), 0);
    uNT_channel_putc(1, 'A');
    uNT_channel_putc(1, '\n');
    uIO_channel_write(1, "B", 1);
    uCONFIG_settings().unix_text = true;
    uNT_channel_putc(1, '\n');
    ASSERT_EQ(open(2, 0, "OTHER"), 0);
    uNT_channel_putc(2, 'C');   // another channel's output writes out the first one's
    EXPECT_EQ(read_file(dir_ + "/OUT"), "A\r\nB\n");
    uIO_close(0, true, false);
    EXPECT_EQ(read_file(dir_ + "/OTHER"), "C") << "written out at CLOSE";
}

TEST_F(ChannelsTest, SpoolCommandGetsTheFileAsOneArgument) {
    const std::string script = write_file("spool.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > args\n");
    ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
    set_env("BBSPOOL", script + " -P  lp1");
    const std::string odd = dir_ + "/a b;'$(touch gotcha)'";
    EXPECT_EQ(uIO_spool(odd), 0);
    EXPECT_EQ(read_file(dir_ + "/args"), "[-P]\n[lp1]\n[" + odd + "]\n");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/gotcha")) << "no command interpreter sees the name";
}

TEST_F(ChannelsTest, DirectPrinterGetsFormFeedOpenAndCloseStrings) {
    write_file("$LP", "");
    set_env("BBPOPEN", write_file("popen", "INIT"));
    set_env("BBPCLOSE", write_file("pclose", "DONE"));
    uIO_load_printer_strings();
    set_env("BBTHROW", "Y");
    ASSERT_EQ(open(1, 0, "$LP"), 0);
    EXPECT_EQ(uIO_channel(1)->kind, 20) << "mode 0 of a direct printer";
    EXPECT_EQ(read_file(dir_ + "/$LP"), "\fINIT") << "the form feed before the open string";
    uNT_channel_putc(1, 'X');
    uIO_close(1, false, false);
    EXPECT_EQ(read_file(dir_ + "/$LP"), "\fINITXDONE");
    EXPECT_FALSE(uIO_channel_open(1));

    set_env("BBTHROW", "N");
    set_env("THROW", "Y");
    write_file("$LP", "");
    ASSERT_EQ(open(1, 0, "$LP"), 0);
    EXPECT_EQ(read_file(dir_ + "/$LP"), "INIT") << "BBTHROW set decides, whatever THROW says";
}

TEST_F(ChannelsTest, TerminalChannelRecoveryAfterAnInputOutputError) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    ASSERT_EQ(open(1, 5, "!" + slave), 0);
    EXPECT_TRUE(uIO_channel(1)->flags & CHANNEL_FLAG_TERMINAL);
    EXPECT_EQ(basic_error_of([] { uIO_channel_write(1, "ok", 2); }), 0);
    ::close(master);   // the terminal is gone: writes fail with an I/O error
    EXPECT_EQ(basic_error_of([] { uIO_channel_write(1, "lost", 4); }), 9134)
        << "the recovery reopens the terminal by its name, which is gone too";
    std::ifstream log(dir_ + "/KELMERROR." + std::to_string(::getpid()));
    std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("uCCreopen (v1)"), std::string::npos) << all;
}
