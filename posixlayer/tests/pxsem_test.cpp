// Semaphore sets between real processes: P blocks until V elsewhere, time-outs,
// no undo after a kill, the commands of semctl, the set format, bad input and a
// count that another process overwrote.
#include "pxipc_support.h"

#include "platipc.h"

using kelmtest::Child;
using kelmtest::hear;
using kelmtest::tell;

namespace {

constexpr int kKey = 7012;

// Opens the set of a key and runs commands: "P n" (take), "V n" (release), "Z n"
// (wait for zero), "timed s" (take semaphore 0 waiting at most s seconds), "pid".
KELM_CHILD_ROLE(sem_peer) {
  pxtest::start_library(std::stoi(args.at(1)));
  int id = px::semget(std::stoi(args.at(0)), 0, 0666);
  tell(id > 0 ? "open" : "open failed " + pxtest::outcome(id));
  for (;;) {
    std::string cmd = hear();
    if (cmd.empty()) return 0;
    std::string verb = cmd.substr(0, cmd.find(' '));
    int n = cmd.find(' ') == std::string::npos ? 0 : std::stoi(cmd.substr(cmd.find(' ') + 1));
    if (verb == "P" || verb == "V" || verb == "Z") {
      std::int16_t change = verb == "P" ? -1 : verb == "V" ? 1 : 0;
      px::PosixSemOp op{static_cast<std::uint16_t>(n), change, 0};
      tell(verb + " " + pxtest::outcome(px::semop(id, &op, 1)));
    } else if (verb == "timed") {
      tell("timed " + pxtest::outcome(px::posix_sem_wait_timeout(id, n)));
    } else if (verb == "pid") {
      tell(std::to_string(getpid()));
    }
  }
}

// Holds a set's mutex until killed.
KELM_CHILD_ROLE(set_mutex_holder) {
  plat::Handle m = plat::mutex_open(args.at(0).c_str());
  tell(plat::wait_one(m, 5000) == plat::Wait::Signalled ? "held" : "failed");
  hear();
  return 0;
}

class PxSem : public kelmtest::IpcTest {};

px::PosixSemOp op(int num, int change, int flags = 0) {
  return px::PosixSemOp{static_cast<std::uint16_t>(num), static_cast<std::int16_t>(change),
                        static_cast<std::uint16_t>(flags)};
}

TEST_F(PxSem, TakeBlocksUntilAnotherProcessReleases) {
  int id = px::semget(kKey, 6, px::PX_IPC_CREAT | 0666);
  ASSERT_GT(id, 0);
  EXPECT_EQ(px::semctl(id, 1, px::PX_SETVAL, 1), 0);
  Child b("sem_peer", {std::to_string(kKey), "0"});
  ASSERT_EQ(b.line(), "open");

  px::PosixSemOp take = op(1, -1), give = op(1, +1);
  EXPECT_EQ(px::semop(id, &take, 1), 0);
  b.send("P 1");
  EXPECT_FALSE(b.has_line(300)) << "the child waits while this process holds it";
  EXPECT_EQ(px::semop(id, &give, 1), 0);
  EXPECT_EQ(b.line(), "P 0 0");
  b.send("pid");
  std::string bpid = b.line();
  EXPECT_EQ(std::to_string(px::semctl(id, 1, px::PX_GETPID)), bpid) << "the last changer";
  EXPECT_EQ(px::semctl(id, 1, px::PX_GETVAL), 0);
  EXPECT_EQ(px::semctl(id, 1, px::PX_GETNCNT), 0);
  EXPECT_EQ(px::semctl(id, 1, px::PX_GETZCNT), 0);
}

TEST_F(PxSem, NoUndoWhenTheHolderIsKilled) {
  int id = px::semget(kKey, 6, px::PX_IPC_CREAT);
  px::semctl(id, 1, px::PX_SETVAL, 1);
  Child a("sem_peer", {std::to_string(kKey), "0"}), b("sem_peer", {std::to_string(kKey), "0"});
  ASSERT_EQ(a.line(), "open");
  ASSERT_EQ(b.line(), "open");
  a.send("P 1");
  ASSERT_EQ(a.line(), "P 0 0");
  b.send("P 1");
  a.kill_and_reap();
  EXPECT_FALSE(b.has_line(500)) << "the value stays taken after the holder died";
  EXPECT_EQ(px::semctl(id, 1, px::PX_SETVAL, 1), 0) << "cleared by hand, as the obituary does";
  EXPECT_EQ(b.line(), "P 0 0");
}

TEST_F(PxSem, AKilledMutexHolderDoesNotBlockTheSet) {
  int id = px::semget(kKey, 6, px::PX_IPC_CREAT);
  Child holder("set_mutex_holder", {"SEMS00001B64"});
  ASSERT_EQ(holder.line(), "held");
  holder.kill_and_reap();
  px::PosixSemOp give = op(2, +1);
  EXPECT_EQ(px::semop(id, &give, 1), 0) << "the abandoned mutex counts as taken";
  EXPECT_EQ(px::semctl(id, 2, px::PX_GETVAL), 1);
}

TEST_F(PxSem, TimedTakeEndsWithEintrAndASignalInterruptsAWait) {
  ASSERT_GT(px::semget(kKey, 6, px::PX_IPC_CREAT), 0);
  Child b("sem_peer", {std::to_string(kKey), std::to_string(px::PX_FLAG_SIGNAL_THREAD)});
  ASSERT_EQ(b.line(), "open");
  b.send("timed 1");
  EXPECT_EQ(b.line(5000), "timed -1 4") << "semaphore 0 stays 0: EINTR when the time ran out";
  b.send("P 2");
  EXPECT_FALSE(b.has_line(200));
  EXPECT_EQ(px::kill(b.pid(), 51), 0);
  EXPECT_EQ(b.line(), "P -1 4") << "a signal interrupts the wait";
}

TEST_F(PxSem, TimedTakeAndWaitForZeroSucceedWhenTheValueComes) {
  int id = px::semget(kKey, 6, px::PX_IPC_CREAT);
  Child b("sem_peer", {std::to_string(kKey), "0"});
  ASSERT_EQ(b.line(), "open");
  b.send("timed 30");
  EXPECT_FALSE(b.has_line(200));
  px::PosixSemOp give = op(0, +1);
  EXPECT_EQ(px::semop(id, &give, 1), 0);
  EXPECT_EQ(b.line(), "timed 0 0") << "released in time";

  EXPECT_EQ(px::semctl(id, 3, px::PX_SETVAL, 2), 0);
  b.send("Z 3");
  EXPECT_FALSE(b.has_line(200)) << "value 2: the wait for zero goes on";
  px::PosixSemOp take2 = op(3, -2);
  EXPECT_EQ(px::semop(id, &take2, 1), 0);
  EXPECT_EQ(b.line(), "Z 0 0") << "a take to zero ends it (no wake-up: the next look does)";
}

TEST_F(PxSem, WaitersOnDifferentSemaphoresAllGetThrough) {
  // One release wakes one waiter; the other must still see its own release.
  int id = px::semget(kKey, 6, px::PX_IPC_CREAT);
  Child a("sem_peer", {std::to_string(kKey), "0"}), b("sem_peer", {std::to_string(kKey), "0"});
  ASSERT_EQ(a.line(), "open");
  ASSERT_EQ(b.line(), "open");
  a.send("P 0");
  b.send("P 1");
  EXPECT_FALSE(a.has_line(200));
  px::PosixSemOp both[] = {op(1, +1), op(0, +1)};
  EXPECT_EQ(px::semop(id, both, 2), 0);
  EXPECT_EQ(a.line(), "P 0 0");
  EXPECT_EQ(b.line(), "P 0 0");
}

TEST_F(PxSem, OperationsAndCommandsInOneProcess) {
  int id = px::semget(kKey, 6, px::PX_IPC_CREAT);
  ASSERT_GT(id, 0);
  struct Step {
    std::vector<px::PosixSemOp> ops;
    int result, err;
    int val0;
    const char* why;
  } steps[] = {
      {{op(0, +1), op(0, -1)}, 0, 0, 0, "release then take leaves 0"},
      {{op(0, +1), op(6, -1)}, -1, px::PX_ERANGE, 1, "number 6 of 6: ERANGE, first stays applied"},
      {{op(0, -1), op(0, -1, px::PX_IPC_NOWAIT)}, -1, px::PX_EAGAIN, 0, "no-wait take of 0"},
      {{op(0, 0)}, 0, 0, 0, "wait for zero on 0 returns at once"},
      {{op(0, +3), op(0, 0, px::PX_IPC_NOWAIT)}, -1, px::PX_EAGAIN, 3, "no-wait zero test of 3"},
      {{op(0, -3, 4096)}, 0, 0, 0, "the undo flag is ignored"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.why);
    errno = 0;
    EXPECT_EQ(px::semop(id, s.ops.data(), static_cast<unsigned>(s.ops.size())), s.result);
    EXPECT_EQ(errno, s.err);
    EXPECT_EQ(px::semctl(id, 0, px::PX_GETVAL), s.val0);
  }
  EXPECT_EQ(px::semctl(id, 0, px::PX_GETPID), getpid());

  std::uint16_t vals[6] = {1, 2, 3, 4, 5, 65535};
  EXPECT_EQ(px::semctl(id, 0, px::PX_SETALL, static_cast<void*>(vals)), 0);
  std::uint16_t back[6] = {};
  EXPECT_EQ(px::semctl(id, 0, px::PX_GETALL, static_cast<void*>(back)), 0);
  EXPECT_EQ(std::memcmp(vals, back, sizeof vals), 0);
  px::PosixSemOp wrap = op(5, +1);
  EXPECT_EQ(px::semop(id, &wrap, 1), 0);
  EXPECT_EQ(px::semctl(id, 5, px::PX_GETVAL), 0) << "16-bit values wrap";

  // The 32-byte header: the count at 20; IPC_SET never changes it.
  unsigned char hdr[32] = {};
  EXPECT_EQ(px::semctl(id, 0, px::PX_IPC_STAT, static_cast<void*>(hdr)), 0);
  EXPECT_EQ(load_le16(hdr + 20), 6);
  EXPECT_NE(load_le32(hdr + 28), 0u) << "creation time";
  store_le16(hdr + 20, 60000);
  EXPECT_EQ(px::semctl(id, 0, px::PX_IPC_SET, static_cast<void*>(hdr)), 0);
  EXPECT_EQ(px::semctl(id, 5, px::PX_GETVAL), 0);
  EXPECT_EQ(px::semctl(id, 6, px::PX_GETVAL), -1) << "still 6 semaphores";

  // A second semget with another count finds the set with its own count.
  int again = px::semget(kKey, 3, px::PX_IPC_CREAT);
  ASSERT_GT(again, 0);
  EXPECT_NE(again, id);
  EXPECT_EQ(px::semctl(again, 5, px::PX_GETVAL), 0);
  EXPECT_EQ(px::semctl(again, 0, px::PX_IPC_RMID), 0);
  EXPECT_EQ(px::semctl(again, 0, px::PX_GETVAL), -1) << "removed in this process";
  EXPECT_EQ(errno, px::PX_ENOENT);
  EXPECT_EQ(px::semctl(id, 0, px::PX_GETVAL), 1) << "the other id still works";
}

TEST_F(PxSem, BadInputGetsTheErrors) {
  int id = px::semget(kKey, 2, px::PX_IPC_CREAT);
  px::PosixSemOp o = op(0, 1);
  pxtest::expect_refused({
      {"open of a missing key", [] { return px::semget(kKey + 1, 0, 0); }, px::PX_ENOENT},
      {"create with no semaphores", [] { return px::semget(kKey + 2, 0, px::PX_IPC_CREAT); }, px::PX_ENOENT},
      {"negative count", [] { return px::semget(kKey + 3, -1, px::PX_IPC_CREAT); }, px::PX_EINVAL},
      {"count above 16 bits", [] { return px::semget(kKey + 4, 70000, px::PX_IPC_CREAT); }, px::PX_EINVAL},
      {"semop on an unknown id", [&] { return px::semop(4242, &o, 1); }, px::PX_ENOENT},
      {"semop without operations", [&] { return px::semop(id, nullptr, 1); }, px::PX_EINVAL},
      {"semctl on an unknown id", [] { return px::semctl(4242, 0, px::PX_GETVAL); }, px::PX_ENOENT},
      {"semctl number past the set", [&] { return px::semctl(id, 2, px::PX_GETVAL); }, px::PX_EINVAL},
      {"semctl negative number", [&] { return px::semctl(id, -1, px::PX_GETVAL); }, px::PX_EINVAL},
      {"semctl unknown command", [&] { return px::semctl(id, 0, 42); }, px::PX_EINVAL},
      {"GETALL without a buffer", [&] { return px::semctl(id, 0, px::PX_GETALL, nullptr); }, px::PX_EINVAL},
      {"negative time-out", [&] { return px::posix_sem_wait_timeout(id, -2); }, px::PX_EINVAL},
  });
}

TEST_F(PxSem, ACountOverwrittenByAnotherProcessStaysInsideTheSet) {
  int id = px::semget(kKey, 2, px::PX_IPC_CREAT);
  plat::Handle raw = plat::mapping_open("SEMM00001B64");
  ASSERT_GT(raw, 0);
  auto* v = static_cast<unsigned char*>(plat::map_view(raw, nullptr, true, nullptr));
  store_le16(v + 20, 65535);  // claims far more semaphores than the mapping holds
  px::PosixSemOp far = op(100, +1);
  EXPECT_EQ(px::semop(id, &far, 1), -1);
  EXPECT_EQ(errno, px::PX_ERANGE);
  EXPECT_EQ(px::semctl(id, 300, px::PX_GETVAL), -1);
  std::uint16_t all[2] = {};
  EXPECT_EQ(px::semctl(id, 0, px::PX_GETALL, static_cast<void*>(all)), 0) << "only the 2 that exist";
  plat::unmap_view(v);
  plat::close_handle(raw);
}

}  // namespace
