// Signals between real processes: delivery in order to the signal thread, the
// pollable notify event, one pending slot, signal 50, signal 0, the liveness test
// after SIGKILL, a reused pid with stale mailbox files, and the end of the thread.
#include "pxipc_support.h"

#include "platipc.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>

#include <filesystem>
#include <fstream>

using kelmtest::Child;
using kelmtest::hear;
using kelmtest::tell;

namespace {

// Collects every signal as soon as the notify event's descriptor becomes readable.
KELM_CHILD_ROLE(sig_auto) {
  pxtest::start_library(px::PX_FLAG_SIGNAL_THREAD);
  int fd = px::posix_signal_event_fd();
  tell(fd >= 0 ? "ready" : "no notify descriptor");
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) return 1;
    tell("got " + std::to_string(px::posix_collect_signal()));
  }
}

// Leaves signals pending until told: "peek", "collect", "self n", "term".
KELM_CHILD_ROLE(sig_manual) {
  if (!args.empty() && args[0] == "late") hear();  // wait before starting the library
  std::string log = !args.empty() && args[0] != "late" ? args[0] : "";
  pxtest::start_library(px::PX_FLAG_SIGNAL_THREAD | (log.empty() ? 0 : px::PX_FLAG_LOG | px::PX_FLAG_LOG_SIGNAL), log);
  tell("ready");
  for (;;) {
    std::string cmd = hear();
    if (cmd == "peek") tell(std::to_string(px::posix_peek_signal()));
    else if (cmd == "collect") tell(std::to_string(px::posix_collect_signal()));
    else if (cmd.rfind("self ", 0) == 0) tell(pxtest::outcome(px::kill(getpid(), std::stoi(cmd.substr(5)))));
    else if (cmd == "term") tell(pxtest::outcome(px::posix_term()));
    else return 0;
  }
}

void say_atexit() { tell("atexit ran"); }

KELM_CHILD_ROLE(sig_exit) {
  std::atexit(say_atexit);
  pxtest::start_library(px::PX_FLAG_SIGNAL_THREAD);
  tell("ready");
  hear();
  return 3;
}

KELM_CHILD_ROLE(no_thread) {
  pxtest::start_library(0);
  tell("ready");
  hear();
  return 0;
}

// args: uid gid pid. Drops to uid with gid as its one group and reports the
// liveness of pid's mailbox.
KELM_CHILD_ROLE(live_as_user) {
  const uid_t uid = static_cast<uid_t>(std::stoul(args.at(0)));
  const gid_t gid = static_cast<gid_t>(std::stoul(args.at(1)));
  if (setgroups(1, &gid) != 0 || setgid(uid) != 0 || setuid(uid) != 0) return 9;
  tell(std::to_string(px::posix_process_has_signal_event(std::stoi(args.at(2)))));
  return 0;
}

class PxSignal : public kelmtest::IpcTest {};

TEST_F(PxSignal, AMailboxThatCannotBeOpenedIsAliveUntilItsProcessIsGone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch uid";
  const struct group* kelm = getgrnam("kelm");
  if (!kelm) GTEST_SKIP() << "needs the kelm group for a namespace two accounts share";
  // The namespace of the group; the other account is in the group, but the
  // target's mailbox is kept from it (as another account's is without the group).
  ASSERT_EQ(chown(dir_.c_str(), 0, kelm->gr_gid), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 02770), 0);
  Child t("sig_manual");
  ASSERT_EQ(t.line(), "ready");
  const std::string pid = std::to_string(t.pid());
  ASSERT_EQ(chmod((dir_ + "/QXSE" + pid).c_str(), 0600), 0);
  const std::string gid = std::to_string(kelm->gr_gid);
  {
    Child other("live_as_user", {"65534", gid, pid});
    EXPECT_EQ(other.line(), "1") << "another account's live job is not judged dead";
    EXPECT_EQ(other.wait_exit(), 0);
  }
  t.kill_and_reap();
  Child other("live_as_user", {"65534", gid, pid});
  EXPECT_EQ(other.line(), "2") << "once its process is gone it is";
  EXPECT_EQ(other.wait_exit(), 0);
}

TEST_F(PxSignal, SignalsReachTheTargetInOrder) {
  Child t("sig_auto");
  ASSERT_EQ(t.line(), "ready");
  for (int sig : {2, 15, 51, 52, 53, 999, 7}) {
    SCOPED_TRACE(sig);
    EXPECT_EQ(px::kill(t.pid(), sig), 0);
    EXPECT_EQ(t.line(), "got " + std::to_string(sig));
  }
}

TEST_F(PxSignal, OnePendingSlotAndSignalZeroLeavesItAlone) {
  Child t("sig_manual");
  ASSERT_EQ(t.line(), "ready");
  t.signal(SIGSTOP);
  EXPECT_EQ(px::kill(t.pid(), 51), 0);
  EXPECT_EQ(px::kill(t.pid(), 15), 0);
  t.signal(SIGCONT);
  // The thread may need a moment after the resume.
  std::string peek;
  for (int i = 0; i < 200 && peek != "15"; ++i) {
    t.send("peek");
    peek = t.line();
    if (peek != "15") usleep(10000);
  }
  EXPECT_EQ(peek, "15") << "the later signal replaced the earlier";
  EXPECT_EQ(px::kill(t.pid(), 0), 0) << "signal 0 only tests that the process can be reached";
  usleep(100000);
  t.send("collect");
  EXPECT_EQ(t.line(), "15") << "still pending after signal 0";
  t.send("collect");
  EXPECT_EQ(t.line(), "0");
  t.send("self 53");
  EXPECT_EQ(t.line(), "0 0") << "a process can signal itself";
  t.send("collect");
  std::string got = t.line();
  for (int i = 0; i < 200 && got == "0"; ++i) {
    usleep(5000);
    t.send("collect");
    got = t.line();
  }
  EXPECT_EQ(got, "53");
}

TEST_F(PxSignal, Signal50EndsTheProcessWithoutItsCleanUp) {
  Child t("sig_exit");
  ASSERT_EQ(t.line(), "ready");
  EXPECT_EQ(px::kill(t.pid(), 50), 0);
  int st = t.wait_exit();
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_EQ(t.line(1000), "<eof>") << "no atexit handler ran";
}

TEST_F(PxSignal, LivenessFollowsTheProcessEvenAfterSigkill) {
  Child t("sig_manual");
  ASSERT_EQ(t.line(), "ready");
  int pid = t.pid();
  EXPECT_EQ(px::posix_process_has_signal_event(pid), 1);
  t.kill_and_reap();
  auto f = files();
  EXPECT_NE(std::find(f.begin(), f.end(), "QXSE" + std::to_string(pid)), f.end())
      << "the killed process's files are still there";
  EXPECT_EQ(px::posix_process_has_signal_event(pid), 2) << "but it counts as dead at once";
  EXPECT_EQ(px::kill(pid, 15), -1);
  EXPECT_EQ(errno, px::PX_ESRCH);

  Child plain("no_thread");
  ASSERT_EQ(plain.line(), "ready");
  EXPECT_EQ(px::posix_process_has_signal_event(plain.pid()), 2) << "no signal thread, no mailbox";
  EXPECT_EQ(px::kill(plain.pid(), 15), -1);
  EXPECT_EQ(errno, px::PX_ESRCH);
  EXPECT_EQ(px::posix_process_has_signal_event(-1), 2);
}

TEST_F(PxSignal, AReusedPidGetsAFreshMailbox) {
  // Leave the mailbox files of a killed process, with its event still set and a 50
  // in its slot, under the pid of a process that has not started the library yet.
  Child dead("sig_manual");
  ASSERT_EQ(dead.line(), "ready");
  std::string old_pid = std::to_string(dead.pid());
  dead.kill_and_reap();
  Child fresh("sig_manual", {"late"});
  std::string new_pid = std::to_string(fresh.pid());
  namespace fs = std::filesystem;
  for (const char* k : {"QXSE", "QXSM"})
    fs::copy_file(dir_ + "/" + k + old_pid, dir_ + "/" + k + new_pid);
  int ev = open((dir_ + "/QXSE" + new_pid).c_str(), O_RDWR);
  int mb = open((dir_ + "/QXSM" + new_pid).c_str(), O_RDWR);
  std::uint32_t one = 1, fifty = 50;
  ASSERT_EQ(pwrite(ev, &one, 4, 32), 4);      // event state: set
  ASSERT_EQ(pwrite(mb, &fifty, 4, 4096), 4);  // slot: "end the process"
  close(ev);
  close(mb);
  EXPECT_EQ(px::posix_process_has_signal_event(fresh.pid()), 2) << "stale files are not alive";

  fresh.send("go");
  ASSERT_EQ(fresh.line(), "ready");
  EXPECT_EQ(px::posix_process_has_signal_event(fresh.pid()), 1);
  usleep(100000);
  EXPECT_EQ(fresh.wait_exit(0), -1) << "the old 50 was not delivered";
  EXPECT_EQ(px::kill(fresh.pid(), 51), 0);
  std::string got;
  for (int i = 0; i < 200 && got != "51"; ++i) {
    fresh.send("peek");
    got = fresh.line();
    if (got != "51") usleep(5000);
  }
  EXPECT_EQ(got, "51");
}

TEST_F(PxSignal, EndOfTheLibraryTakesTheMailboxAway) {
  std::string log = dir_ + "/signal.log";
  Child t("sig_manual", {log});
  ASSERT_EQ(t.line(), "ready");
  EXPECT_EQ(px::posix_process_has_signal_event(t.pid()), 1);
  EXPECT_EQ(px::kill(t.pid(), 51), 0);
  usleep(100000);
  t.send("term");
  EXPECT_EQ(t.line(), "0 0");
  EXPECT_EQ(px::posix_process_has_signal_event(t.pid()), 2);
  EXPECT_EQ(px::kill(t.pid(), 15), -1);

  // The signal log lines, in the order they were written (after the time stamp).
  std::ifstream in(log);
  std::vector<std::string> texts;
  for (std::string line; std::getline(in, line);) texts.push_back(line.substr(line.rfind('\t') + 1));
  std::vector<std::string> want = {"Worker thread got signal:51", "Terminating signal worker thread",
                                   "Signal thread got message to quit",
                                   "Terminating signal thread - thread plopping off",
                                   "Terminating posixlayer.DLL"};
  std::size_t at = 0;
  for (const std::string& t : texts)
    if (at < want.size() && t == want[at]) ++at;
  EXPECT_EQ(at, want.size()) << "missing or out of order: " << (at < want.size() ? want[at] : "");
}

TEST_F(PxSignal, NoSignalThreadMeansNoNotifyEvent) {
  EXPECT_EQ(px::posix_signal_event(), 0);
  EXPECT_EQ(px::posix_signal_event_fd(), -1);
  EXPECT_EQ(px::posix_collect_signal(), 0);
  EXPECT_EQ(px::posix_peek_signal(), 0);
}

}  // namespace
