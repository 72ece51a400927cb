// Shared segments between real processes: attach by key, shared writes, the region
// header, removal, lifetime with the last holder (detach or death), bad input.
#include "pxipc_support.h"

#include "platipc.h"

#include <sys/mman.h>

using kelmtest::Child;
using kelmtest::hear;
using kelmtest::tell;

namespace {

constexpr int kKey = 0x1B62;

// Attaches the segment of a key, writes a text at offset 100, waits for the parent's
// text at offset 200, then holds the segment until told what to do.
KELM_CHILD_ROLE(shm_peer) {
  int id = px::shmget(std::stoi(args.at(0)), 0, 0);
  auto* p = id > 0 ? static_cast<char*>(px::shmat(id, nullptr, 0)) : nullptr;
  if (!p || p == reinterpret_cast<char*>(-1)) {
    tell("attach " + pxtest::outcome(id));
    return 1;
  }
  std::strcpy(p + 100, "child wrote");
  tell("attached");
  for (;;) {
    std::string cmd = hear();
    if (cmd == "read") tell(p + 200);
    else if (cmd == "detach") tell(pxtest::outcome(px::shmdt(p)));
    else if (cmd == "rmid") tell(pxtest::outcome(px::shmctl(id, px::PX_IPC_RMID, nullptr)));
    else return 0;
  }
}

class PxShm : public kelmtest::IpcTest {};

std::string header_bytes(const void* user) {
  const auto* h = static_cast<const unsigned char*>(user) - px::kSegmentHeaderSize;
  std::string s;
  char b[4];
  for (std::size_t i = 0; i < px::kSegmentHeaderSize; ++i) {
    std::snprintf(b, sizeof b, "%02X ", h[i]);
    s += b;
  }
  return s;
}

TEST_F(PxShm, SegmentIsSharedByKeyAndGoesWithTheLastHolder) {
  EXPECT_EQ(px::shmget(kKey, 300, 0), -1) << "nobody created the key yet";
  int id = px::shmget(kKey, 300, px::PX_IPC_CREAT | 0666);
  ASSERT_GT(id, 0);
  auto* p = static_cast<char*>(px::shmat(id, nullptr, 0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(header_bytes(p), "34 12 8E FA 01 00 00 00 01 00 00 00 ")
      << "magic, alive, one attachment";
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u) << "the segment is aligned for any data";

  Child b("shm_peer", {std::to_string(kKey)});
  ASSERT_EQ(b.line(), "attached");
  EXPECT_EQ(header_bytes(p), "34 12 8E FA 01 00 00 00 02 00 00 00 ") << "two attachments";
  EXPECT_STREQ(p + 100, "child wrote");
  std::strcpy(p + 200, "parent wrote");
  b.send("read");
  EXPECT_EQ(b.line(), "parent wrote");

  // The creator detaches: the child keeps the segment.
  EXPECT_EQ(px::shmdt(p), 0);
  EXPECT_EQ(px::shmat(id, nullptr, 0), nullptr) << "the id went with the detach";
  int again = px::shmget(kKey, 0, 0);
  EXPECT_GT(again, 0) << "still held by the child";
  auto* q = static_cast<char*>(px::shmat(again, nullptr, 0));
  ASSERT_NE(q, nullptr);
  EXPECT_STREQ(q + 100, "child wrote");
  EXPECT_EQ(px::shmdt(q), 0);

  b.send("detach");
  EXPECT_EQ(b.line(), "0 0");
  EXPECT_EQ(px::shmget(kKey, 0, 0), -1) << "gone with the last detach";
  EXPECT_TRUE(files().empty());
}

TEST_F(PxShm, SegmentGoesWhenTheLastHolderIsKilled) {
  int id = px::shmget(kKey, 300, px::PX_IPC_CREAT);
  ASSERT_GT(id, 0);
  Child b("shm_peer", {std::to_string(kKey)});
  ASSERT_EQ(b.line(), "attached");
  EXPECT_EQ(px::shmctl(id, px::PX_IPC_RMID, nullptr), -1) << "no attachment in this process";
  auto* p = static_cast<char*>(px::shmat(id, nullptr, 0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(px::shmdt(p), 0);  // closes the id too
  EXPECT_EQ(plat::object_live("SHM00001B62"), 1) << "the child holds it";
  b.kill_and_reap();
  EXPECT_EQ(px::shmget(kKey, 0, 0), -1) << "a killed last holder takes the segment with it";
  EXPECT_EQ(errno, px::PX_ENOENT);
}

TEST_F(PxShm, RemovedSegmentCannotBeAttachedAgain) {
  int id = px::shmget(kKey, 300, px::PX_IPC_CREAT);
  auto* p = static_cast<char*>(px::shmat(id, nullptr, 0));
  ASSERT_NE(p, nullptr);
  Child b("shm_peer", {std::to_string(kKey)});
  ASSERT_EQ(b.line(), "attached");
  EXPECT_EQ(px::shmctl(id, px::PX_IPC_RMID, nullptr), 0);
  int c = px::shmget(kKey, 0, 0);
  ASSERT_GT(c, 0) << "the mapping is still there (the child holds it)";
  EXPECT_EQ(px::shmat(c, nullptr, 0), reinterpret_cast<void*>(-1));
  EXPECT_EQ(errno, px::PX_ENOENT);
  b.send("read");
  EXPECT_EQ(b.line(), "") << "the child's view still works";
}

TEST_F(PxShm, AttachAtAnAddressAndPrivateAndReadOnlySegments) {
  // At a wanted address: the view starts there, callers see 16 bytes in.
  int id = px::shmget(kKey, 100, px::PX_IPC_CREAT);
  void* hole = mmap(nullptr, 1 << 16, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  munmap(hole, 1 << 16);  // a free address range
  void* at = px::shmat(id, hole, 0);
  EXPECT_EQ(at, static_cast<char*>(hole) + px::kSegmentDataOffset);
  EXPECT_EQ(px::shmat(id, hole, 0), reinterpret_cast<void*>(-1)) << "the address is in use";
  EXPECT_EQ(errno, px::PX_EINVAL);
  EXPECT_EQ(px::shmdt(at), 0);

  // Key 0: private to each call.
  int a = px::shmget(0, 10, 0), b = px::shmget(0, 10, 0);
  auto* pa = static_cast<char*>(px::shmat(a, nullptr, 0));
  auto* pb = static_cast<char*>(px::shmat(b, nullptr, 0));
  ASSERT_NE(pa, nullptr);
  ASSERT_NE(pb, nullptr);
  pa[0] = 'x';
  EXPECT_EQ(pb[0], 0);
  px::shmdt(pa);
  px::shmdt(pb);

  // A read-only segment cannot be attached (the attach maps for writing).
  int ro = px::shmgetRO(kKey + 1, 10, px::PX_IPC_CREAT);
  ASSERT_GT(ro, 0);
  EXPECT_EQ(px::shmat(ro, nullptr, 0), nullptr);
}

TEST_F(PxShm, BadInputGetsTheErrors) {
  int id = px::shmget(kKey, 10, px::PX_IPC_CREAT);
  int local = 0;
  pxtest::expect_refused({
      {"open of a missing key", [] { return px::shmget(kKey + 5, 10, 0); }, px::PX_ENOENT},
      {"open asking more than the segment holds", [] { return px::shmget(kKey, 11, 0); }, px::PX_EINVAL},
      {"create of an existing smaller segment", [] { return px::shmget(kKey, 4000, px::PX_IPC_CREAT); }, px::PX_EINVAL},
      {"size beyond 2 GB", [] { return px::shmget(kKey + 6, std::size_t(1) << 40, px::PX_IPC_CREAT); }, px::PX_EINVAL},
      {"attach of an unknown id", [] { return px::shmat(12345, nullptr, 0) == nullptr ? -1 : 0; }, px::PX_EBADF},
      {"detach of a foreign address", [&] { return px::shmdt(&local); }, px::PX_EINVAL},
      {"IPC_STAT", [&] { return px::shmctl(id, px::PX_IPC_STAT, nullptr); }, px::PX_EINVAL},
      {"IPC_SET", [&] { return px::shmctl(id, px::PX_IPC_SET, nullptr); }, px::PX_EINVAL},
      {"command 3", [&] { return px::shmctl(id, 3, nullptr); }, px::PX_EINVAL},
      {"command 99", [&] { return px::shmctl(id, 99, nullptr); }, px::PX_EINVAL},
      {"remove an unknown id", [] { return px::shmctl(777, px::PX_IPC_RMID, nullptr); }, px::PX_ENOENT},
  });
}

TEST_F(PxShm, GarbageHeaderNeverBreaksAnAttach) {
  // Another process scribbles over the region header: the attach still works on
  // the bytes it finds and never reads beyond them.
  int id = px::shmget(kKey, 10, px::PX_IPC_CREAT);
  plat::Handle raw = plat::mapping_open("SHM00001B62");
  ASSERT_GT(raw, 0);
  auto* h = static_cast<unsigned char*>(plat::map_view(raw, nullptr, true, nullptr));
  std::memset(h, 0xFF, px::kSegmentDataOffset);
  void* p = px::shmat(id, nullptr, 0);
  EXPECT_NE(p, reinterpret_cast<void*>(-1)) << "no magic: treated as a fresh region";
  EXPECT_EQ(load_le32(h + px::kSegmentHeaderOffset), px::kSegmentMagic);
  px::shmdt(p);
  plat::unmap_view(h);
  plat::close_handle(raw);
}

}  // namespace
