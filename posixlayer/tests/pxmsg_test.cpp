// Message queues between real processes: capacity, selection by type, E2BIG and
// MSG_NOERROR, no-wait, the header, ids per process, a receiver woken by a signal,
// a killed mutex holder, lifetime, bad input and records damaged by another process.
#include "pxipc_support.h"

#include "platipc.h"

#include <filesystem>

using kelmtest::Child;
using kelmtest::hear;
using kelmtest::tell;

namespace {

constexpr int kKey = 9998;

struct Msg {
  std::int32_t type;
  char text[8200];
};

int send(int id, std::int32_t type, const std::string& text, int flags = 0) {
  Msg m{};
  m.type = type;
  std::memcpy(m.text, text.data(), text.size());
  return px::msgsnd(id, &m, static_cast<int>(text.size()), flags);
}

// "<result> <errno> <type> <text>" of one receive.
std::string receive(int id, int capacity, int type, int flags) {
  Msg m{};
  int n = px::msgrcv(id, &m, capacity, type, flags);
  std::string r = pxtest::outcome(n);
  if (n >= 0) r += " " + std::to_string(m.type) + " " + std::string(m.text, static_cast<std::size_t>(n));
  return r;
}

// Opens queue 9998 (with the signal thread running) and runs "send type text",
// "recv type", "id" (the queue id) commands.
KELM_CHILD_ROLE(msg_peer) {
  pxtest::start_library(px::PX_FLAG_SIGNAL_THREAD);
  int id = px::msgget(kKey, 0666);
  tell(id > 0 ? "open" : "open failed " + pxtest::outcome(id));
  for (;;) {
    std::string cmd = hear();
    if (cmd.empty()) return 0;
    std::string verb = cmd.substr(0, cmd.find(' '));
    std::string rest = cmd.find(' ') == std::string::npos ? "" : cmd.substr(cmd.find(' ') + 1);
    if (verb == "send") {
      auto sp = rest.find(' ');
      tell(pxtest::outcome(send(id, std::stoi(rest.substr(0, sp)), rest.substr(sp + 1))));
    } else if (verb == "recv") {
      tell(receive(id, 100, std::stoi(rest), 0));
    } else if (verb == "id") {
      tell(std::to_string(id));
    } else if (verb == "try") {  // an id of another process
      tell(pxtest::outcome(send(std::stoi(rest), 1, "x", px::PX_IPC_NOWAIT)));
    }
  }
}

// Holds the queue's mutex until killed.
KELM_CHILD_ROLE(queue_mutex_holder) {
  plat::Handle m = plat::mutex_open("QXMSGX0000270E");
  tell(plat::wait_one(m, 5000) == plat::Wait::Signalled ? "held" : "failed");
  hear();
  return 0;
}

class PxMsg : public kelmtest::IpcTest {};

TEST_F(PxMsg, CapacityOfTheDataArea) {
  int a = px::msgget(kKey, px::PX_IPC_CREAT | 0666);
  ASSERT_GT(a, 0);
  Child b("msg_peer");
  ASSERT_EQ(b.line(), "open");
  b.send("send 5 " + std::string(8183, 'x'));
  EXPECT_EQ(b.line(), "0 0") << "8183 + 8 = 8191 bytes fit";
  EXPECT_EQ(send(a, 5, "y", px::PX_IPC_NOWAIT), -1);
  EXPECT_EQ(errno, px::PX_EAGAIN) << "full";
  EXPECT_EQ(send(a, 5, "y"), -1) << "waits at most half a second, then gives up";
  EXPECT_EQ(errno, px::PX_EAGAIN);

  unsigned char hdr[48];
  ASSERT_EQ(px::msgctl(a, px::PX_IPC_STAT, hdr), 0);
  EXPECT_EQ(load_le16(hdr + 24), 8191) << "bytes in use";
  EXPECT_EQ(load_le16(hdr + 28), 8192) << "capacity";
  EXPECT_EQ(load_le16(hdr + 30), static_cast<std::uint16_t>(b.pid())) << "last sender";
  EXPECT_NE(load_le32(hdr + 36), 0u) << "time of the last send";

  EXPECT_EQ(receive(a, 9000, 0, 0).substr(0, 9), "8183 0 5 ");
  EXPECT_EQ(send(a, 1, std::string(8184, 'z'), px::PX_IPC_NOWAIT), -1) << "8184 never fits";
  EXPECT_EQ(errno, px::PX_EAGAIN);
  ASSERT_EQ(px::msgctl(a, px::PX_IPC_STAT, hdr), 0);
  EXPECT_EQ(load_le16(hdr + 32), static_cast<std::uint16_t>(getpid())) << "last receiver";
}

TEST_F(PxMsg, ReceiveSelectsByType) {
  int q = px::msgget(kKey, px::PX_IPC_CREAT);
  struct Case {
    std::vector<std::pair<int, const char*>> queue;  // sent in this order
    int want;
    std::string got;
    const char* why;
  } cases[] = {
      {{{7, "seven"}, {3, "three"}, {1, "one"}}, -5, "5 0 3 three", "negative: first with type <= 5"},
      {{{7, "seven"}, {3, "three"}, {1, "one"}}, 0, "5 0 7 seven", "zero: the first record"},
      {{{7, "seven"}, {3, "three"}, {1, "one"}}, 1, "3 0 1 one", "positive: exactly that type"},
      {{{7, "seven"}, {3, "three"}}, 4, "-1 50", "no record of that type"},
      {{{-2, "minus"}, {3, "three"}}, -3, "5 0 -2 minus", "types below zero count too"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    for (auto& [t, text] : c.queue) ASSERT_EQ(send(q, t, text), 0);
    EXPECT_EQ(receive(q, 100, c.want, px::PX_IPC_NOWAIT), c.got);
    while (receive(q, 100, 0, px::PX_IPC_NOWAIT) != "-1 50") {
    }
  }
  // Order within one type is the order of sending.
  send(q, 9, "first");
  send(q, 8, "other");
  send(q, 9, "second");
  EXPECT_EQ(receive(q, 100, 9, 0), "5 0 9 first");
  EXPECT_EQ(receive(q, 100, 9, 0), "6 0 9 second");
  EXPECT_EQ(receive(q, 100, 0, 0), "5 0 8 other");
}

TEST_F(PxMsg, LongMessagesAndEmptyQueue) {
  int q = px::msgget(kKey, px::PX_IPC_CREAT);
  std::string text(100, 'a');
  text[49] = 'b';
  ASSERT_EQ(send(q, 2, text), 0);
  EXPECT_EQ(receive(q, 50, 0, 0), "-1 7") << "E2BIG";
  EXPECT_EQ(receive(q, 50, 0, px::PX_IPC_NOWAIT), "-1 50") << "the record went with E2BIG";
  ASSERT_EQ(send(q, 2, text), 0);
  EXPECT_EQ(receive(q, 50, 0, px::PX_MSG_NOERROR), "50 0 2 " + text.substr(0, 50));
  EXPECT_EQ(receive(q, 50, 0, px::PX_IPC_NOWAIT), "-1 50") << "no message: 50 at once";
  ASSERT_EQ(send(q, 3, ""), 0);
  EXPECT_EQ(receive(q, 0, 3, 0), "0 0 3 ") << "an empty text";
}

TEST_F(PxMsg, IdsBelongToTheProcessThatGotThem) {
  int a = px::msgget(kKey, px::PX_IPC_CREAT);
  int a2 = px::msgget(kKey, 0);
  EXPECT_NE(a, a2) << "two msgget calls, two ids, one queue";
  ASSERT_EQ(send(a, 1, "shared"), 0);
  EXPECT_EQ(receive(a2, 100, 0, 0), "6 0 1 shared");
  Child b("msg_peer");
  ASSERT_EQ(b.line(), "open");
  b.send("id");
  int theirs = std::stoi(b.line());
  b.send("try " + std::to_string(a != theirs ? a : a2));
  EXPECT_EQ(b.line(), "-1 2") << "an id of another process means nothing there";
  EXPECT_EQ(px::msgctl(a2, px::PX_IPC_RMID, nullptr), 0);
  EXPECT_EQ(px::msgctl(a2, px::PX_IPC_RMID, nullptr), -1);
  EXPECT_EQ(errno, px::PX_ENOENT);
  EXPECT_EQ(send(a, 1, "still"), 0) << "removal closes only that id";

  // A caller that opens the key for every message (as sends between jobs do) costs
  // no descriptor and no mapping per open.
  auto count = [](const char* dir) {
    return std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator{});
  };
  auto fds = count("/proc/self/fd");
  auto maps = count("/proc/self/map_files");
  for (int i = 0; i < 500; ++i) ASSERT_GT(px::msgget(kKey, 0666), 0);
  EXPECT_EQ(count("/proc/self/fd"), fds);
  EXPECT_EQ(count("/proc/self/map_files"), maps);
}

TEST_F(PxMsg, BlockedReceiverGetsItsMessageOrIsInterruptedBySignal) {
  int q = px::msgget(kKey, px::PX_IPC_CREAT);
  Child b("msg_peer");
  ASSERT_EQ(b.line(), "open");
  b.send("recv " + std::to_string(b.pid()));
  EXPECT_FALSE(b.has_line(300)) << "nothing of its type yet";
  ASSERT_EQ(send(q, 12345, "not yours"), 0);
  EXPECT_FALSE(b.has_line(700)) << "a record of another type does not end the wait";
  ASSERT_EQ(send(q, b.pid(), "hello"), 0);
  EXPECT_EQ(b.line(), "5 0 " + std::to_string(b.pid()) + " hello");

  b.send("recv " + std::to_string(b.pid()));
  EXPECT_FALSE(b.has_line(200));
  EXPECT_EQ(px::kill(b.pid(), 52), 0);
  EXPECT_EQ(b.line(), "-1 4") << "woken by the signal with EINTR";
}

TEST_F(PxMsg, KilledMutexHolderDoesNotHangTheOthers) {
  int q = px::msgget(kKey, px::PX_IPC_CREAT);
  Child holder("queue_mutex_holder");
  ASSERT_EQ(holder.line(), "held");
  holder.kill_and_reap();
  // The first call finds the mutex abandoned: it fails once, and the queue works on.
  int r = send(q, 1, "after");
  if (r == -1) {
    EXPECT_EQ(errno, px::PX_ENOENT);
    r = send(q, 1, "after");
  }
  EXPECT_EQ(r, 0);
  EXPECT_EQ(receive(q, 100, 0, 0), "5 0 1 after");
}

TEST_F(PxMsg, QueueGoesWhenEveryHolderHasEnded) {
  int q = px::msgget(kKey, px::PX_IPC_CREAT);
  Child b("msg_peer"), c("msg_peer");
  ASSERT_EQ(b.line(), "open");
  ASSERT_EQ(c.line(), "open");
  EXPECT_EQ(px::msgctl(q, px::PX_IPC_RMID, nullptr), 0);
  int again = px::msgget(kKey, 0666);
  EXPECT_GT(again, 0) << "the children still hold it";
  EXPECT_EQ(px::msgctl(again, px::PX_IPC_RMID, nullptr), 0);
  b.send("");
  b.wait_exit();
  EXPECT_GT(plat::object_live("QXMSGM0000270E"), 0) << "one child still holds it";
  c.kill_and_reap();
  EXPECT_EQ(px::msgget(kKey, 0666), -1);
  EXPECT_EQ(errno, px::PX_ENOENT);
  for (const std::string& f : files()) EXPECT_NE(f.rfind("QXMSGM", 0), 0u) << f;
}

TEST_F(PxMsg, BadInputGetsTheErrors) {
  int q = px::msgget(kKey, px::PX_IPC_CREAT);
  Msg m{};
  pxtest::expect_refused({
      {"open of a missing key", [] { return px::msgget(kKey + 1, 0666); }, px::PX_ENOENT},
      {"send on an unknown id", [&] { return px::msgsnd(4711, &m, 1, 0); }, px::PX_ENOENT},
      {"receive on an unknown id", [&] { return px::msgrcv(4711, &m, 1, 0, 0); }, px::PX_ENOENT},
      {"negative text length", [&] { return px::msgsnd(q, &m, -1, 0); }, px::PX_EINVAL},
      {"no message buffer", [&] { return px::msgsnd(q, nullptr, 4, 0); }, px::PX_EINVAL},
      {"negative capacity", [&] { return px::msgrcv(q, &m, -5, 0, 0); }, px::PX_EINVAL},
      {"IPC_STAT without a buffer", [&] { return px::msgctl(q, px::PX_IPC_STAT, nullptr); }, px::PX_ENOENT},
      {"IPC_STAT of an unknown id", [&] { return px::msgctl(4711, px::PX_IPC_STAT, &m); }, px::PX_ENOENT},
      {"unknown command", [&] { return px::msgctl(q, 7, nullptr); }, px::PX_EINVAL},
  });
}

TEST_F(PxMsg, RecordsDamagedByAnotherProcessNeverOverrunTheQueue) {
  int q = px::msgget(kKey, px::PX_IPC_CREAT);
  plat::Handle raw = plat::mapping_open("QXMSGM0000270E");
  ASSERT_GT(raw, 0);
  auto* v = static_cast<unsigned char*>(plat::map_view(raw, nullptr, true, nullptr));
  struct Case {
    std::uint32_t end, used, first_len;
    const char* why;
  } cases[] = {
      {16, 16, 0, "a record of length 0 would loop for ever"},
      {16, 16, 4000, "a length past the end of the records"},
      {9000, 9000, 9000, "an end beyond the data area"},
      {16, 900, 16, "bytes in use disagree with the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    store_le32(v + 20, c.end);
    store_le16(v + 24, static_cast<std::uint16_t>(c.used));
    store_le32(v + 48, c.first_len);
    EXPECT_EQ(receive(q, 100, 0, px::PX_IPC_NOWAIT), "-1 22");
    EXPECT_EQ(load_le32(v + 20), 0u) << "the damaged queue is emptied";
    EXPECT_EQ(send(q, 1, "fine"), 0) << "and works again";
    EXPECT_EQ(receive(q, 100, 0, 0), "4 0 1 fine");
  }
  plat::unmap_view(v);
  plat::close_handle(raw);
}

}  // namespace
