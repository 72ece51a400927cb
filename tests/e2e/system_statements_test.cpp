// The system statements between several kelm processes on runtime tables started
// by kelmtables: a text message taken at the prompt, between lines and during
// INPUT, an interrupt that runs the program's ON IKEY handler, a background
// runtime with its job slot, message ports carrying texts in order with a reply,
// a full queue and a missing port, and the rules on senders: only jobs of the
// same tables, no forged sender, no message left for an earlier process with the
// same id; and the channel and file subcodes in one runtime working alone.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "case_table.h"
#include "kelm_session.h"
#include "pxbase.h"
#include "pxipc.h"
#include "pxsignal.h"
#include "platsock.h"
#include "tables_fixture.h"

using namespace e2e_tables;

namespace {

// Waits until the file exists and holds a line end; its content ("" on time-out).
std::string wait_file(const std::string& path, int ms = 15000) {
    for (int waited = 0; waited < ms; waited += 50) {
        const std::string t = read_file(path);
        if (t.find('\n') != std::string::npos) return t;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return read_file(path);
}

// The number a typed PRINT showed, as text without blanks.
std::string number(e2e::Kelm& k, const std::string& expr) {
    std::string s = said(k, "PRINT " + expr);
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

// BASIC text of the four big-endian bytes of a number held in a variable.
std::string be32(const std::string& v) {
    return "CHR$(MOD(" + v + "/16777216,256)),CHR$(MOD(" + v + "/65536,256)),CHR$(MOD(" + v +
           "/256,256)),CHR$(MOD(" + v + ",256))";
}

class SystemJobs : public Tables {
protected:
    // The runtime's own process-layer calls in this test process, for the
    // stand-in of a forger: on this installation's namespace.
    void use_installation() {
        ::setenv("KELMIPCDIR", ipc_.c_str(), 1);
        static px::PosixLayerConfig block;
        if (!px_started_) {
            std::memset(&block, 0, sizeof block);
            px::posix_init(&block);
            px_started_ = true;
        }
    }
    static bool px_started_;
};
bool SystemJobs::px_started_ = false;

}  // namespace

TEST_F(SystemJobs, TextMessagesReachTheirJobAsTypedInputBetweenLinesAndDuringInput) {
    start();
    e2e::Kelm& a = kelm();
    e2e::Kelm& b = kelm();
    const std::string slot_a = number(a, "SYS(9)");
    // At the prompt the text arrives as a typed line.
    b.line("STMB 13," + slot_a + ",R,0,\"PRINT 6*7\"");
    EXPECT_EQ(number(b, "R"), "0");
    EXPECT_TRUE(a.s().wait_for(" 42 ", 10000)) << a.s().screen_text();

    // While a program runs it is taken between lines (the queue empties while the
    // program still runs) and read at the prompt afterwards.
    use_installation();
    const int q = px::msgget(9998, 0);
    ASSERT_NE(q, -1);
    a.lines({"10 T=SYS(0)+4", "20 IF SYS(0)<T AND SYS(0)>=T-5 THEN 20", "30 PRINT \"DONE\""});
    a.s().type_line("RUN");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    b.line("STMB 13," + slot_a + ",R,0,\"PRINT 7*8\"");
    EXPECT_EQ(number(b, "R"), "0");
    bool taken = false;
    for (int i = 0; i < 40 && !taken; ++i) {
        uint8_t header[px::kQueueHeaderSize] = {};
        ASSERT_EQ(px::msgctl(q, px::PX_IPC_STAT, header), 0);
        taken = (header[24] | header[25] << 8) == 0;
        if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(taken) << "the running program's job took the message";
    const std::string so_far = a.s().screen_text();
    EXPECT_EQ(so_far.find("DONE", so_far.rfind("RUN")), std::string::npos) << "taken before the program ended";
    EXPECT_TRUE(a.s().wait_for(" 56 ", 15000)) << a.s().screen_text();
    px::msgctl(q, px::PX_IPC_RMID, nullptr);

    // During an INPUT wait the text is the line typed.
    a.lines({"NEW", "10 DIM X$(40)", "20 INPUT X$", "30 OPEN FILE(1,1) \"GOT\"", "40 PRINT FILE(1) X$",
             "50 CLOSE FILE(1)"});
    a.s().type_line("RUN");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    b.line("STMB 13," + slot_a + ",R,0,\"HELLO\"");
    EXPECT_EQ(number(b, "R"), "0");
    EXPECT_EQ(wait_file(dir_ + "/GOT").substr(0, 5), "HELLO") << a.s().screen_text();
    EXPECT_TRUE(a.s().wait_for("\n* ", 10000)) << a.s().screen_text();

    // A free slot and a bad slot.
    EXPECT_EQ(number(b, "SYS(9)"), "2");
    b.line("STMB 13,5,R,0,\"X\"");
    EXPECT_EQ(number(b, "R"), "51") << "slot 5 is free";
    b.line("STMB 13,99,R,0,\"X\"");
    EXPECT_EQ(number(b, "R"), "70") << "slot 99 is outside the table";
    b.line("STMB 14,5,R,0");
    EXPECT_EQ(number(b, "R"), "-51");
}

TEST_F(SystemJobs, AMessageOfAJobThatEndsAtOnceIsDelivered) {
    start();
    e2e::Kelm& a = kelm();
    e2e::Kelm& b = kelm();
    const std::string slot_a = number(a, "SYS(9)");
    // A is busy for a while; B sends and ends before A takes the text.
    a.lines({"10 T=SYS(0)+3", "20 IF SYS(0)<T AND SYS(0)>=T-5 THEN 20", "30 PRINT \"DONE\""});
    a.s().type_line("RUN");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    b.s().type_line("STMB 13," + slot_a + ",R,0,\"PRINT 9*9\" \\ BYE");
    EXPECT_EQ(b.s().wait_exit(10000), 0) << b.s().screen_text();
    EXPECT_TRUE(a.s().wait_for(" 81 ", 15000)) << "delivered after its sender ended: " << a.s().screen_text();
}

TEST_F(SystemJobs, AnInterruptRunsTheProgramsHandler) {
    start();
    e2e::Kelm& a = kelm();
    e2e::Kelm& b = kelm();
    const std::string slot_a = number(a, "SYS(9)");
    a.lines({"10 ON IKEY GOTO 100", "20 GOTO 20", "100 OPEN FILE(1,1) \"CAUGHT\"", "110 PRINT FILE(1) \"IKEY\"",
             "120 CLOSE FILE(1)", "130 END"});
    a.s().type_line("RUN");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    b.line("STMB 14," + slot_a + ",R,0");
    EXPECT_EQ(number(b, "R"), "0");
    EXPECT_EQ(wait_file(dir_ + "/CAUGHT").substr(0, 4), "IKEY") << a.s().screen_text();
    EXPECT_TRUE(a.s().wait_for("\n* ", 10000)) << a.s().screen_text();
}

TEST_F(SystemJobs, ABackgroundRuntimeRunsItsProgramAndEndsCleanly) {
    start();
    e2e::Kelm& a = kelm();
    a.lines({"10 DIM B$(60)", "20 OPEN FILE(1,1) \"BGRAN\"", "30 PRINT FILE(1) SYS(9);SYS(4)", "40 CLOSE FILE(1)",
             "50 STME 7,R,\"STOP\",B$", "60 IF R<>-1 THEN 50", "70 END", "SAVE \"hello\"", "NEW"});
    a.line("STMB 12,R");
    EXPECT_EQ(number(a, "R"), "0");
    const std::string ran = wait_file(dir_ + "/BGRAN");
    ASSERT_FALSE(ran.empty()) << "the background runtime did not run its program";
    EXPECT_NE(ran.find("-1"), std::string::npos) << "a background job has terminal number -1: " << ran;
    // Its slot shows a background job: no terminal number.
    auto background_rows = [&] {
        const std::string out = tables("list").output;
        int rows = 0;
        for (size_t at = out.find("\n"); at != std::string::npos; at = out.find("\n", at + 1)) {
            const std::string row = out.substr(at + 1, out.find("\n", at + 1) - at - 1);
            if (row.find("hello") != std::string::npos && row.find(" -1 ") != std::string::npos) ++rows;
        }
        return rows;
    };
    EXPECT_EQ(background_rows(), 1) << tables("list").output;
    std::ofstream(dir_ + "/STOP") << "x";
    // It ends: its slot is given back.
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gone = background_rows() == 0;
    }
    EXPECT_TRUE(gone) << tables("list").output;
}

TEST_F(SystemJobs, PortsCarryMessagesInOrderWithAReply) {
    start();
    e2e::Kelm& a = kelm();
    e2e::Kelm& b = kelm();
    a.lines({"DIM C$(12),T$(40)", "STME 23,R,\"SRV\",1"});
    EXPECT_EQ(number(a, "R"), "-1");
    b.lines({"DIM C$(20),T$(40)", "STME 25,R,\"SRV\",K"});
    EXPECT_EQ(number(b, "R"), "-1");
    // B sends three texts to A's port 1, naming its own port 2.
    b.line("C$=CHR$(0,2),\"TG\"," + be32("K") + ",CHR$(0),CHR$(2),CHR$(0,2)");
    for (const char* t : {"ONE", "TWO", "THREE"}) {
        b.line(std::string("STME 20,R,C$,\"") + t + "\"");
        EXPECT_EQ(number(b, "R"), "-1") << t;
    }
    b.line("STME 26,R,2,M");
    const std::string b_key = number(b, "M");
    // A receives them in order, each typed with B's key of port 2.
    a.line("C$=CHR$(32),CHR$(0),CHR$(0,6),CHR$(0),CHR$(1),CHR$(0,2)");
    for (const char* t : {"ONE", "TWO", "THREE"}) {
        a.line("C$(5,8)=CHR$(0,4)");
        a.line("STME 21,R,C$,T$");
        EXPECT_EQ(number(a, "R"), "-1") << t;
        EXPECT_EQ(said(a, "PRINT T$"), t);
        EXPECT_EQ(number(a, "ASC(C$(5,5))*16777216+ASC(C$(6,6))*65536+ASC(C$(7,7))*256+ASC(C$(8,8))"), b_key);
        EXPECT_EQ(said(a, "PRINT C$(3,4)"), "TG") << "the tag";
    }
    a.line("STME 21,R,C$,T$");
    EXPECT_EQ(number(a, "R"), "44") << "nothing more";

    // Request and reply: B's STME 22 waits on its port 2 until A answers to the
    // type it received, naming port 1.
    b.line("C$=CHR$(0,2),\"RQ\"," + be32("K") + ",CHR$(0),CHR$(2),CHR$(0,10)");
    b.s().type_line("STME 22,R,C$,\"PING\",T$");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    a.line("C$=CHR$(0,2),CHR$(0,6),CHR$(0),CHR$(1),CHR$(0,2)");
    a.line("STME 21,R,C$,T$");
    EXPECT_EQ(number(a, "R"), "-1");
    EXPECT_EQ(said(a, "PRINT T$"), "PING");
    a.line("C$(1,2)=CHR$(0,2)");
    a.line("C$(9,10)=CHR$(0),CHR$(1)");
    a.line("STME 20,R,C$,\"PONG\"");
    EXPECT_EQ(number(a, "R"), "-1");
    ASSERT_TRUE(b.s().wait_for("\n* ", 15000)) << b.s().screen_text();
    EXPECT_EQ(number(b, "R"), "-1");
    EXPECT_EQ(said(b, "PRINT T$"), "PONG");

    // A full queue (no-wait) and a port without a queue, from a program.
    b.lines({"10 DIM C$(12),F$(200)", "20 F$=FILL$(200)", "30 STME 25,R,\"SRV\",K",
             "40 C$=CHR$(8),CHR$(0),\"FQ\"," + be32("K") + ",CHR$(0),CHR$(2)", "50 N=0", "60 STME 20,R,C$,F$",
             "70 N=N+1", "80 IF R=-1 THEN IF N<1000 THEN 60", "90 C$(5,8)=CHR$(0,2),CHR$(0),CHR$(77)",
             "100 STME 20,S,C$,\"X\"", "RUN"});
    EXPECT_EQ(number(b, "R"), "45") << b.s().screen_text();
    EXPECT_EQ(number(b, "S"), "47") << "no queue has that key";
    // After BYE the published file is gone.
    a.s().type_line("BYE");
    a.s().wait_exit(10000);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/SRV"));
}

TEST_F(SystemJobs, OnlyJobsOfTheseTablesAreReachedAndOldMessagesAreDropped) {
    start();
    e2e::Kelm& a = kelm();
    e2e::Kelm& b = kelm();
    const int pid_a = a.s().pid();
    const int pid_b = b.s().pid();
    const std::string slot_a = number(a, "SYS(9)");
    use_installation();
    const int q = px::msgget(9998, 0);
    ASSERT_NE(q, -1) << "the tables' inter-job queue";
    // A text record for a target, as STMB 13 builds it, from a given sender.
    auto put = [&](int target, int sender, const std::string& text) {
        std::string rec(10, '\0');
        std::memcpy(rec.data(), &target, 4);
        rec[5] = 2;
        rec[8] = static_cast<char>((sender >> 8) & 255);
        rec[9] = static_cast<char>(sender & 255);
        rec += text + "\n";
        return px::msgsnd(q, rec.data(), static_cast<int>(rec.size() - 4), px::PX_IPC_NOWAIT);
    };
    // A record forged by a process that holds no job slot is dropped.
    ASSERT_EQ(put(pid_a, 4242, "PRINT 1111"), 0);
    ASSERT_EQ(px::kill(pid_a, 52), 0);
    b.line("STMB 13," + slot_a + ",R,0,\"PRINT 2222\"");
    EXPECT_EQ(number(b, "R"), "0");
    EXPECT_TRUE(a.s().wait_for(" 2222 ", 10000)) << a.s().screen_text();
    EXPECT_EQ(a.s().screen_text().find("1111 "), std::string::npos) << "the forged text reached A";

    // A message left for an earlier process with the id that a new job gets:
    // a shell waits while the record is put for its own id, then becomes kelm.
    e2e::Options opts = e2e::kelm_options(kelm_env(), dir_);
    opts.argv = {"/bin/sh", "-c", "while [ ! -e go ]; do sleep 0.05; done; exec \"$0\"", opts.argv[0]};
    e2e::PtySession c(opts);
    ASSERT_EQ(put(c.pid(), pid_b, "PRINT 3333"), 0) << "from a live job, so that only its age tells";
    std::ofstream(dir_ + "/go") << "x";
    ASSERT_TRUE(c.wait_for("* ", 15000)) << c.screen_text();
    c.type_line("PRINT 100+SYS(9)");
    ASSERT_TRUE(c.wait_for("\n* ", 10000));
    const std::string shown = c.screen_text();
    const size_t at = shown.find(" 1", shown.rfind("PRINT 100+SYS(9)") + 16);
    ASSERT_NE(at, std::string::npos) << shown;
    const std::string slot_c = std::to_string(std::atoi(shown.c_str() + at + 1) - 100);
    b.line("STMB 13," + slot_c + ",R,0,\"PRINT 4444\"");
    EXPECT_EQ(number(b, "R"), "0");
    EXPECT_TRUE(c.wait_for(" 4444 ", 10000)) << c.screen_text();
    EXPECT_EQ(c.screen_text().find("3333 "), std::string::npos) << "the record left for the earlier process arrived";
    c.type_line("BYE");
    c.wait_exit(10000);
    px::msgctl(q, px::PX_IPC_RMID, nullptr);

    // A port key is never the inter-job queue.
    b.lines({"DIM C$(12)", "K=9998", "C$=CHR$(8),CHR$(0),\"XX\"," + be32("K") + ",CHR$(0,4)", "STME 20,R,C$,\"X\""});
    EXPECT_EQ(number(b, "R"), "47");
}

// A text reaches only jobs of its sender's account (or from root): the kernel
// names the sender of each message, so a record another account writes cannot
// be typed at this job's prompt.
TEST_F(SystemJobs, TextsFromAnotherAccountAreNotTypedAtThePrompt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to send as another account";
    start();
    e2e::Kelm& a = kelm();
    e2e::Kelm& b = kelm();
    const int pid_a = a.s().pid();
    const std::string slot_a = number(a, "SYS(9)");
    const std::string path = ipc_ + "/QXSK" + std::to_string(pid_a);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << "A's message socket";
    // The other account reaches the socket (as a member of the kelm group would).
    ASSERT_EQ(::chmod(ipc_.c_str(), 0711), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), 0711), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(9);
        const std::string body = std::string("\0\2\0\0\0\0", 6) + "PRINT 5555\n";
        ::_exit(plat::dgram_send(path.c_str(), body.data(), body.size()) == 0 ? 0 : 8);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the datagram was sent";
    use_installation();
    ASSERT_EQ(px::kill(pid_a, 52), 0);
    b.line("STMB 13," + slot_a + ",R,0,\"PRINT 2222\"");
    EXPECT_EQ(number(b, "R"), "0");
    EXPECT_TRUE(a.s().wait_for(" 2222 ", 10000)) << "a text of the same account arrives\n" << a.s().screen_text();
    EXPECT_EQ(a.s().screen_text().find("5555"), std::string::npos) << "another account's text was typed at A";
}

// The system statements on channels and files in one runtime working alone.
TEST(SystemStatementsAlone, ChannelsFilesAndCommands) {
    e2e::Kelm k({}, {}, {}, "* ",
                {{"ALPHA.TXT", "alpha\n"}, {"BETA.TXT", "beta\n"}, {"GAMMA.DAT", "gamma\n"}});
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    e2e::run_cases(k, {
        {{"STMA 20,5"}, "The channel is not open", "STMA 20 on a closed channel (44)"},
        {{"STMA 20,16"}, "Bad channel number", "the terminal is no library (27)"},
        {{"DIM N$(40),B$(60),I$(36)", "OPEN FILE(1,3) \"ALPHA.TXT\"", "STME 10,R,N$,1", "PRINT R;N$"}, "-1 ",
         "the channel's file name"},
        {{"PRINT N$"}, "ALPHA.TXT", ""},
        {{"STME 10,R,N$,5", "PRINT R"}, " 13 ", "channel 5 is not open"},
        {{"STME 5,R,B$,1", "PRINT R;LEN(B$)"}, "-1  50 ", "the 50-byte record"},
        {{"STMC 4,R,I$,1", "PRINT R;LEN(I$);I$(1,5);I$(11,12)"}, "-1  36 ALPHATX", "the 36-byte record"},
        {{"5 DIM N$(40)", "6 OPEN FILE(3,3) \"ALPHA.TXT\"", "10 I=0", "20 C=0", "30 STME 0,R,3,I,N$,\"+.TXT\"",
          "40 IF R<>-1 THEN 70", "50 C=C+1", "60 GOTO 30", "70 PRINT \"COUNT\";C;R", "RUN"},
         "COUNT 2  24 ", "the directory of channel 3, two names match, then the end"},
        {{"DIM N$(40)", "STME 0,R,5,I,N$,\"*\"", "PRINT R"}, " 13 ", "a scan on a closed channel"},
        {{"STMC 41,R,\"BETA.TXT\",0,2", "PRINT R"}, "-1 ", "OPEN with mode 3"},
        {{"STME 10,R,N$,2", "PRINT N$"}, "BETA.TXT", "channel 2 holds it"},
        {{"STMC 41,R,\"NOSUCH\",0,4", "PRINT R"}, " 10 ", "a missing file: the open's code"},
        {{"STMC 44,R,\"NOSUCH\",0,4", "PRINT R"}, " 10 ", "STMC 44 of a missing path"},
        {{"STMC 44,R,\"GAMMA.DAT\",0,4", "PRINT R"}, "-1 ", "a file opens with mode 5"},
        {{"STME 19,R,\"touch\",\"X1\"", "STME 9,S,\"X1\",N$", "PRINT R;S"}, "-1  9 ", "the command ran"},
        {{"DIM C$(80)", "C$=\"X\"", "STME 3,R,C$", "PRINT R;LEN(C$)"}, "-1  0 ", "no arguments"},
    });
}
