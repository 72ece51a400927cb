// Several real kelm processes on runtime tables started by kelmtables, each test
// in its own KELMIPCDIR: job slots and SYS(4), the dead-job rule after SIGKILL,
// record locks between runtimes (waits, time-outs, ids, a full table), eight
// runtimes incrementing one counter under one lock, the BBSHARE file form, and
// tables that are missing, removed, planted with garbage or in test-and-set mode,
// and exclusive and shared opens of one file by several runtimes, with the
// BBLOGEXFAIL report of a refused one.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "kelm_session.h"
#include "tables_fixture.h"

extern char** environ;

using namespace e2e_tables;

namespace {

// A LOCK with a time-out: the value it leaves in T.
std::string timed_lock(e2e::Kelm& k, const std::string& operands, int tenths) {
    k.line("T=" + std::to_string(tenths));
    k.line("LOCK " + operands + ",T");
    return said(k, "PRINT T");
}

// The counter file of the increment tests: read, a short pause that widens any
// race, write back one more.
void increment(const std::string& path) {
    std::string text = read_file(path);
    const long v = text.empty() ? 0 : std::stol(text);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    std::ofstream(path, std::ios::trunc) << (v + 1);
}

// One runtime's cycles: LOCK, the increment while it holds the lock, UNLOCK.
// Counts the increments it did; stops early when the session ends.
void cycles(e2e::PtySession* s, const std::string& counter, int n, std::atomic<int>* done, std::atomic<bool>* failed) {
    for (int i = 0; i < n; ++i) {
        s->type_line("LOCK 1,\"COUNTER\",0,1");
        if (!s->wait_for("\n* ", 120000)) {
            if (s->running()) *failed = true;
            return;
        }
        increment(counter);
        ++*done;
        s->type_line("UNLOCK 1");
        if (!s->wait_for("\n* ", 120000)) {
            if (s->running()) *failed = true;
            return;
        }
    }
}

}  // namespace

TEST_F(Tables, JobSlotsTerminalNumbersAndTheDeadJobRule) {
    start({{"BBNJOBS", "8"}});
    e2e::Kelm& a = kelm();
    e2e::Kelm& b = kelm();
    e2e::Kelm& c = kelm();
    EXPECT_EQ(said(a, "PRINT SYS(4)"), " 1 ");
    EXPECT_EQ(said(b, "PRINT SYS(4)"), " 2 ");
    EXPECT_EQ(said(c, "PRINT SYS(4)"), " 3 ");
    const ProgramRun list = tables("list");
    EXPECT_NE(list.output.find("8 job slots"), std::string::npos) << list.output;
    for (e2e::Kelm* k : {&a, &b, &c})
        EXPECT_NE(list.output.find(" " + std::to_string(k->s().pid()) + " "), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("FOC"), std::string::npos) << "further runtimes on the device: " << list.output;

    // A runtime killed while it holds a lock: its lock stays until the next
    // runtime starts and finds it dead.
    a.line("LOCK 1,\"X\",0,10");
    const int dead = a.s().pid();
    a.s().kill_child(SIGKILL);
    a.s().wait_exit();
    EXPECT_EQ(timed_lock(b, "1,\"X\",0,10", 10), " 57 ") << "the dead job still holds X";
    e2e::Kelm& d = kelm();
    const std::string six = [&] {
        char t[16];
        std::snprintf(t, sizeof t, "%6d", d.s().pid());
        return std::string(t);
    }();
    const std::string log = read_file(log_);
    for (const std::string& want : {six + ": Job in Slot 1 seems to be dead\n",
                                    six + ": There are 1 dead job(s) to be cleaned up\n",
                                    six + ": Clearing job in Slot 1\n", six + ": Job allocated to Slot 1\n"})
        EXPECT_NE(log.find(want), std::string::npos) << want << "\n--- log:\n" << log;
    EXPECT_EQ(log.find(": Job in Slot 2 seems to be dead"), std::string::npos) << "live jobs are never dead";
    (void)dead;
    EXPECT_EQ(said(d, "PRINT SYS(4)"), " 1 ") << "the freed slot is the lowest";
    EXPECT_EQ(timed_lock(b, "1,\"X\",0,10", 10), "-1 ") << "granted at once after the cleanup";
}

TEST_F(Tables, SlotsRunOutAndTerminalNumbersStayUnique) {
    start({{"BBNJOBS", "2"}});
    kelm();
    kelm();
    std::string out;
    EXPECT_EQ(failing_kelm({}, &out), 1) << out;
    EXPECT_NE(out.find("9129"), std::string::npos) << out;
    EXPECT_NE(read_file(log_).find(": *** ERROR - OUT OF JOB SLOTS\n"), std::string::npos) << read_file(log_);
    sessions_.clear();

    e2e::Kelm& five = kelm({{"BBTTYNO", "5"}});
    EXPECT_EQ(said(five, "PRINT SYS(4)"), " 5 ");
    EXPECT_EQ(failing_kelm({{"BBTTYNO", "5"}}, &out), 1) << "a second terminal number 5";
    EXPECT_NE(out.find("9178"), std::string::npos) << out;
    e2e::Kelm& dup = kelm({{"BBTTYNO", "5"}, {"BBDUPSYS4", "Y"}});
    EXPECT_EQ(said(dup, "PRINT SYS(4)"), " 5 ") << "BBDUPSYS4=Y allows it";
}

TEST_F(Tables, TerminalNumbersFromTheBbttysFile) {
    start({{"BBNJOBS", "6"}});
    std::ofstream(dir_ + "/ttys") << "COM1 3\nCOM3 7,8\n";
    const e2e::Env line3 = {{"BBTTYS", dir_ + "/ttys"}, {"KELMNTCOMMS", "Y"}, {"KELMNTCOMMPORT", "3"}};
    e2e::Kelm& first = kelm(line3);
    e2e::Kelm& second = kelm(line3);
    EXPECT_EQ(said(first, "PRINT SYS(4)"), " 7 ") << "the first number of the line";
    EXPECT_EQ(said(second, "PRINT SYS(4)"), " 8 ") << "7 is in use: the next";
    e2e::Env limited = line3;
    limited["BBTTYSLIMIT"] = "Y";
    std::string out;
    EXPECT_EQ(failing_kelm(limited, &out), 0) << "with BBTTYSLIMIT=Y the third ends: " << out;
    EXPECT_NE(out.find("WARNING : No more free job slots for Terminal Line (COM3)"), std::string::npos) << out;
    limited["KELMNTCOMMPORT"] = "9";
    EXPECT_EQ(failing_kelm(limited, &out), 0) << out;
    EXPECT_NE(out.find("WARNING : Terminal line (COM9) not found in BBTTYS."), std::string::npos) << out;
}

TEST_F(Tables, LocksBetweenRuntimes) {
    start();
    e2e::Kelm& a = kelm();
    e2e::Kelm& b = kelm();
    struct Row {
        e2e::Kelm* who;
        std::string operands;   // of a LOCK, or a whole line when tenths < 0
        int tenths;
        std::string expected;   // the time-out value left, or a line of the output
        const char* why;
    } rows[] = {
        {&a, "LOCK 1,\"CUSTOMER\",0,100", -1, "", "A holds CUSTOMER 0..99"},
        {&b, "1,\"customer\",100,100", 10, "-1 ", "the next range, names upper-cased"},
        {&b, "3,\"CUSTOMER\",0,1", 25, " 57 ", "refused three times, then the time-out value"},
        {&a, "LOCK 2,\"CUSTOMER\",50,10", -1, "", "A's own locks never conflict"},
        {&a, "LOCK 1,\"OTHER\",0,10", -1, "The record is locked by another job", "error 56: the same id again"},
        {&b, "1,\"OTHER\",0,10", 10, " 56 ", "LOCKT leaves 56 for an id already held"},
        {&a, "UNLOCK 40000", -1, "Numeric overflow or division by zero", "error 16: an UNLOCK id out of range"},
        {&a, "LOCK 0,\"X\",0,1", -1, "Argument out of range", "error 34: a LOCK id out of range"},
        {&a, "LOCK 32768,\"X\",0,1", -1, "Argument out of range", "error 34: the largest id is 32767"},
    };
    for (const Row& r : rows) {
        const std::string got = r.tenths < 0 ? said(*r.who, r.operands) : timed_lock(*r.who, r.operands, r.tenths);
        if (r.tenths < 0 && !r.expected.empty()) EXPECT_NE(got.find(r.expected), std::string::npos) << r.why << ": " << got;
        else EXPECT_EQ(got, r.expected) << r.why;
    }

    // A LOCK without time-out waits until the range is free.
    b.s().type_line("LOCK 4,\"CUSTOMER\",0,10");
    EXPECT_FALSE(b.s().wait_for("\n* ", 1500)) << "B waits for A's range";
    a.line("UNLOCK 0");
    EXPECT_TRUE(b.s().wait_for("\n* ", 5000)) << "UNLOCK 0 freed all of A's locks: " << b.s().screen_text();
    b.line("UNLOCK");
    EXPECT_EQ(timed_lock(a, "9,\"CUSTOMER\",0,200", 10), "-1 ") << "UNLOCK without id freed all of B's";
    // The interrupt key ends a wait without end.
    b.s().type_line("LOCK 5,\"CUSTOMER\",0,1");
    EXPECT_FALSE(b.s().wait_for("\n* ", 1500));
    b.s().write("\x1b");   // the terminal definition's interrupt key
    EXPECT_TRUE(b.s().wait_for("* ", 5000)) << "an escape is acted on while LOCK waits: " << b.s().screen_text();
    EXPECT_EQ(timed_lock(b, "6,\"CUSTOMER\",0,1", 10), " 57 ") << "the range is still A's";
    a.line("UNLOCK 0");

    // In a program: the id rule, and a full table (50 slots).
    a.lines({"10 LOCK 1,\"P\",0,10", "20 LOCK 1,\"Q\",0,10"});
    EXPECT_NE(a.line("RUN").find("ERROR 56"), std::string::npos) << a.s().screen_text();
    a.lines({"UNLOCK 0", "NEW", "10 FOR I=1 TO 50", "20 LOCK I,\"FULL\",I,1", "30 NEXT I", "40 T=5",
             "50 LOCK 51,\"FULL\",100,1,T", "60 PRINT T"});
    const std::string full = a.line("RUN");
    EXPECT_NE(full.find("The Lock table has become full - Waiting for free slot!"), std::string::npos) << full;
    EXPECT_NE(full.find(" 57 \n"), std::string::npos) << full;
    a.line("UNLOCK 0");

    // LOCK on a logical file: the name and record length from LFTABL$.
    EXPECT_NE(said(a, "LOCK 1,1,5").find("Field or logical file number out of range"), std::string::npos)
        << "no LFTABL$: error 86";
    EXPECT_NE(said(a, "LOCK 1,0,5").find("Bad logical file number"), std::string::npos) << "error 9068";
    a.line("DIM LFTABL$(26)");
    // Record 1: channel 1, position 0, mode 0, the name, record length 100, 1000 records, type D.
    a.line("LFTABL$=CHR$(0),CHR$(1),CHR$(0),CHR$(0),CHR$(0),CHR$(0),CHR$(0),CHR$(0),\"CUSTFILE  \",CHR$(0),CHR$(100),"
           "CHR$(0),CHR$(0),CHR$(3),CHR$(232),\"D\",CHR$(0)");
    EXPECT_EQ(said(a, "LOCK 1,1,5"), "") << "record 5 of 100 bytes: CUSTFILE 500..599";
    EXPECT_EQ(timed_lock(b, "2,\"CUSTFILE\",550,1", 10), " 57 ");
    EXPECT_EQ(timed_lock(b, "3,\"CUSTFILE\",600,1", 10), "-1 ");
    a.line("T=10");
    a.line("LOCK 2,1,6,T");
    EXPECT_EQ(said(a, "PRINT T"), " 57 ") << "record 6 is B's 600: the timed logical form";
    a.line("UNLOCK 0");
    b.line("UNLOCK 0");

    e2e::Kelm& dg = kelm({{"BBLOCKDG", "N"}});
    EXPECT_EQ(timed_lock(dg, "1,\"DG\",0,1", 10), " 0 ") << "BBLOCKDG=N: 0 for granted";
    dg.line("DELAY 3");
    EXPECT_EQ(said(dg, "PRINT \"AFTER\""), "AFTER");
}

// Eight runtimes each run a program that adds 1 to a counter record 2000 times,
// each read and write-back under LOCK: no increment is lost.
TEST_F(Tables, EightRuntimesCountUnderOneLock) {
    start();
    const std::string counter = dir_ + "/COUNTER";
    std::ofstream(counter, std::ios::binary) << std::string(4, '\0');
    constexpr int kRuntimes = 8, kCycles = 2000;
    const std::vector<std::string> program = {
        "10 OPEN FILE(1,5)\"COUNTER\"",
        "20 FOR I=1 TO " + std::to_string(kCycles),
        "30 LOCK 1,\"COUNTER\",0,1",
        "40 POSITION FILE(1,0)",
        "50 READ FILE(1) C",
        "60 C=C+1",
        "70 POSITION FILE(1,0)",
        "80 WRITE FILE(1) C",
        "90 UNLOCK 1",
        "100 NEXT I",
        "110 CLOSE FILE(1)",
        "120 PRINT \"COUNTED\";I",
    };
    for (int i = 0; i < kRuntimes; ++i) kelm().lines(program);
    for (auto& k : sessions_) k->s().type_line("RUN");
    for (auto& k : sessions_) EXPECT_TRUE(k->s().wait_for("COUNTED " + std::to_string(kCycles), 300000)) << k->s().screen_text();
    const std::string bytes = read_file(counter);
    ASSERT_EQ(bytes.size(), 4u);
    uint32_t total = 0;
    for (char c : bytes) total = total * 256 + static_cast<unsigned char>(c);
    EXPECT_EQ(total, static_cast<uint32_t>(kRuntimes * kCycles)) << "no increment lost";
}

TEST_F(Tables, AKilledHolderStallsOthersOnlyUntilTheDeadJobRule) {
    start();
    const std::string counter = dir_ + "/counter";
    std::ofstream(counter) << 0;
    constexpr int kRuntimes = 4, kCycles = 150;
    for (int i = 0; i < kRuntimes; ++i) kelm();
    // The first runtime takes the lock and is killed while it holds it.
    e2e::PtySession& victim = sessions_[0]->s();
    victim.type_line("LOCK 1,\"COUNTER\",0,1");
    ASSERT_TRUE(victim.wait_for("\n* "));
    std::atomic<int> done{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int i = 1; i < kRuntimes; ++i) threads.emplace_back(cycles, &sessions_[i]->s(), counter, kCycles, &done, &failed);
    victim.kill_child(SIGKILL);
    victim.wait_exit();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(done.load(), 0) << "the dead job's lock holds until the dead-job rule runs";
    kelm();   // a new runtime: it clears the dead job and its lock
    for (auto& t : threads) t.join();
    EXPECT_FALSE(failed.load());
    EXPECT_EQ(done.load(), (kRuntimes - 1) * kCycles);
    EXPECT_EQ(read_file(counter), std::to_string((kRuntimes - 1) * kCycles));
}

TEST_F(Tables, TheSharedFileFormBehavesTheSame) {
    const std::string share = dir_ + "/kelm.shr";
    start({{"BBSHARE", share}, {"BBNJOBS", "6"}});
    EXPECT_TRUE(std::filesystem::exists(share));
    // In the shared file a slot is judged only when it names this machine.
    e2e::Env file = {{"BBSHARE", share}, {"BBMACHINE", "HOST1"}};
    e2e::Kelm& a = kelm(file);
    e2e::Kelm& b = kelm(file);
    EXPECT_EQ(said(a, "PRINT SYS(4)"), " 1 ");
    EXPECT_EQ(said(b, "PRINT SYS(4)"), " 2 ");
    a.line("LOCK 1,\"F\",0,10");
    EXPECT_EQ(timed_lock(b, "1,\"F\",5,1", 10), " 57 ");
    EXPECT_EQ(timed_lock(b, "1,\"F\",10,1", 10), "-1 ");
    const ProgramRun list = tables("list", {{"BBSHARE", share}});
    EXPECT_NE(list.output.find("shared file"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("F          0"), std::string::npos) << list.output;
    a.s().kill_child(SIGKILL);
    a.s().wait_exit();
    e2e::Kelm& c = kelm(file);
    EXPECT_NE(read_file(log_).find(": Job in Slot 1 seems to be dead\n"), std::string::npos)
        << read_file(log_);
    (void)c;
    EXPECT_EQ(timed_lock(b, "2,\"F\",0,5", 10), "-1 ");
}

TEST_F(Tables, MissingRemovedGarbageAndTestAndSetTables) {
    std::string out;
    EXPECT_EQ(failing_kelm({}, &out), 1) << "no tables: " << out;
    EXPECT_NE(out.find("Kelm  Error Code     = 9125"), std::string::npos) << out;

    start();
    e2e::Kelm& a = kelm();
    ProgramRun stop = tables("stop");
    EXPECT_EQ(stop.status, 1);
    EXPECT_NE(stop.output.find("Cannot kill runtime: there are active jobs"), std::string::npos) << stop.output;
    a.s().type_line("BYE");
    a.s().wait_exit();
    stop = tables("stop");
    EXPECT_EQ(stop.status, 0) << stop.output;
    started_ = false;
    EXPECT_EQ(failing_kelm({}, &out), 1) << "the tables are gone: " << out;
    EXPECT_NE(out.find("9125"), std::string::npos) << out;

    // Garbage planted in the shared file's header: an error, never a crash.
    const std::string share = dir_ + "/kelm.shr";
    start({{"BBSHARE", share}});
    struct Plant {
        size_t offset;
        std::string bytes;
        const char* why;
    } plants[] = {
        {2100 + 24, std::string("\x60\xEA", 2), "60000 job slots"},
        {2100 + 4, std::string("\xFF\xFF\xFF\x7F", 4), "a lock area far outside the file"},
        {2100, std::string(160, '\xFF'), "a header of all ones"},
    };
    const std::string good = read_file(share);
    for (const Plant& p : plants) {
        std::string bad = good;
        bad.replace(p.offset, p.bytes.size(), p.bytes);
        std::ofstream(share, std::ios::binary | std::ios::trunc) << bad;
        EXPECT_EQ(failing_kelm({{"BBSHARE", share}}, &out), 1) << p.why << ": " << out;
        EXPECT_NE(out.find("9125"), std::string::npos) << p.why << ": " << out;
    }
    std::ofstream(share, std::ios::binary | std::ios::trunc) << good;
    tables("stop", {{"BBSHARE", share}});
    started_ = false;

    // Test-and-set mode has no semaphores: the first table lock ends the runtime.
    start({{"BBTESTANDSET", "Y"}});
    EXPECT_EQ(failing_kelm({}, &out), 1) << out;
    EXPECT_NE(out.find("xmem not supported on this platform."), std::string::npos) << out;
    EXPECT_NE(out.find("Bring down run-time, set BBTESTANDSET=N, and re-start run-time."), std::string::npos) << out;
}

TEST_F(Tables, ExclusiveOpensAcrossRuntimes) {
    start();
    e2e::Kelm& a = kelm();
    e2e::Kelm& b = kelm();
    const char* in_use = "The file is in use";
    struct Row {
        e2e::Kelm* who;
        std::string line;
        const char* expected;   // in its output, or nothing printed at all
        const char* why;
    } rows[] = {
        {&a, "OPEN FILE(1,0)\"DATA\"", "", "mode 0 asks for the file alone"},
        {&b, "OPEN FILE(1,0)\"DATA\"", in_use, "another runtime's exclusive open is refused"},
        {&b, "OPEN FILE(1,3)\"DATA\"", in_use, "a shared one too while the file is held alone"},
        {&b, "PRINT EOF(1)", " 1", "the refused channel stays closed"},
        {&a, "CLOSE FILE(1)", "", "closing lets the file go"},
        {&b, "OPEN FILE(1,4)\"DATA\"", "", "now B reads it, shared"},
        {&a, "OPEN FILE(2,3)\"DATA\"", "", "shared opens go together"},
        {&a, "OPEN FILE(3,0)\"DATA\"", in_use, "no exclusive open while others share the file"},
        {&a, "CLOSE FILE(2)", "", ""},
        {&a, "OPEN FILE(3,0)\"DATA\"", in_use, "B still shares it"},
    };
    for (const Row& r : rows) {
        const std::string got = said(*r.who, r.line);
        if (*r.expected) EXPECT_NE(got.find(r.expected), std::string::npos) << r.why << ": " << got;
        else EXPECT_EQ(got, "") << r.why;
    }
    b.s().type_line("BYE");
    EXPECT_EQ(b.s().wait_exit(), 0);
    EXPECT_EQ(said(a, "OPEN FILE(3,0)\"DATA\""), "") << "a runtime's registrations end with it";
    EXPECT_NE(tables("list").output.find("DATA"), std::string::npos) << "the file control table shows the file";
}

TEST_F(Tables, RefusedExclusiveOpenIsReported) {
    start();
    e2e::Kelm& a = kelm();
    e2e::Kelm& b = kelm({{"BBLOGEXFAIL", dir_ + "/exfail"}});
    EXPECT_EQ(said(a, "OPEN FILE(1,0)\"HELD\""), "");
    EXPECT_NE(said(b, "OPEN FILE(3,0)\"HELD\"").find("The file is in use"), std::string::npos);
    std::string report;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        if (entry.path().filename().string().rfind("exfail.", 0) == 0) {
            report = read_file(entry.path().string());
            EXPECT_EQ(entry.status().permissions() & std::filesystem::perms::others_read,
                      std::filesystem::perms::none)
                << "the report is the user's own";
        }
    EXPECT_NE(report.find("\nBBLOGEXFAIL Error : "), std::string::npos) << report;
    EXPECT_NE(report.find("chan = 3, fd = "), std::string::npos) << report;
    EXPECT_NE(report.find("fname = :HELD"), std::string::npos) << report;
    EXPECT_NE(report.find("fc_fname = HELD, fc_excl = 1\n"), std::string::npos) << "the entry of the file\n" << report;
    EXPECT_NE(report.find("Job Type  PID  Sys_4 Stmt Stat User"), std::string::npos) << report;
    const size_t jobs = report.find("------   ------\n");
    ASSERT_NE(jobs, std::string::npos) << report;
    EXPECT_NE(report.find(" FG ", jobs), std::string::npos) << "the job holding the file\n" << report;
}

// The job record shows the line a job runs, and with BBMONSWAPSTACK=Y the
// names of its program levels, for the session server's monitor to read.
TEST_F(Tables, TheJobRecordShowsTheLineAndTheLevelNames) {
    start({{"BBNJOBS", "4"}, {"BBMONSWAPSTACK", "Y"}});
    e2e::Kelm& a = kelm();
    e2e::Kelm& b = kelm();
    a.lines({"10 PRINT \"IN SUB\"", "20 INPUT X", "SAVE \"SUBPROG\"", "NEW", "100 PRINT \"MAIN\"", "110 SWAP \"SUBPROG\"",
             "120 INPUT Y", "SAVE \"MAINPROG\""});
    a.s().type_line("RUN");
    ASSERT_TRUE(a.s().wait_for("IN SUB\n")) << a.s().screen_text();
    // The called program's INPUT prompt is read here, so that the later wait for
    // the caller's prompt cannot take this one.
    ASSERT_TRUE(a.s().wait_for("?")) << a.s().screen_text();
    b.line("DIM V$(400)");
    // The first record (job 1) after the 4-byte head: its line at byte 52.
    EXPECT_EQ(said(b, "INQUIRE \"tables\",\"jobs\",V$,S \\ PRINT ASC(V$(57,57))*256+ASC(V$(58,58))"), " 20 ")
        << "job 1 waits at line 20 of the called program";
    // The name table lies in the table segment's file of the namespace: job 1's
    // 20 names of 17 bytes, level 0 first (compared in upper case).
    auto level_names = [&]() {
        for (const auto& e : std::filesystem::directory_iterator(ipc_)) {
            if (e.path().filename().string().rfind("SHM", 0) != 0) continue;
            std::string bytes = read_file(e.path().string());
            for (char& c : bytes) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            const size_t at = bytes.find("1MAINPROG");
            if (at != std::string::npos) return bytes.substr(at, 3 * 17);
        }
        return std::string();
    };
    const std::string two = level_names();
    ASSERT_EQ(two.size(), 3u * 17) << "the names are in the table segment";
    EXPECT_EQ(two.substr(17, 9), std::string("1SUBPROG\0", 9)) << "level 1 follows level 0";
    EXPECT_EQ(two.substr(34, 17), std::string(17, '\0')) << "no level 2";
    a.s().take_text();
    a.s().write("1\r");
    ASSERT_TRUE(a.s().wait_for("?")) << a.s().screen_text();
    EXPECT_EQ(said(b, "INQUIRE \"tables\",\"jobs\",V$,S \\ PRINT ASC(V$(57,57))*256+ASC(V$(58,58))"), " 120 ")
        << "back in the caller, waiting at line 120";
    const std::string one = level_names();
    ASSERT_EQ(one.size(), 3u * 17);
    EXPECT_EQ(one.substr(17, 17), std::string(17, '\0')) << "level 1 has gone";
    a.s().write("2\r");
    ASSERT_TRUE(a.s().wait_for("* ")) << a.s().screen_text();
}
