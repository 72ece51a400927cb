// System V style IPC between processes: shared segments, semaphore sets and message
// queues, built over plat's named mappings, events and mutexes (never Linux's own
// System V IPC). Ids are per-process serial numbers (never 0 or -1); keys are what
// processes share. Calls return -1 (or null) and set errno to posixlayer's numbers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace px {

// Flags and commands of these calls (the system's own values).
inline constexpr int PX_IPC_CREAT = 0x200;
// With PX_IPC_CREAT: fail with EEXIST when the key's queue already exists.
inline constexpr int PX_IPC_EXCL = 0x400;
inline constexpr int PX_IPC_NOWAIT = 0x800;
// With PX_IPC_CREAT on a shared memory key: the segment is kept to this account
// (mode 0600) instead of being shared with the kelm group.
inline constexpr int PX_IPC_OWNER = 0x2000;
inline constexpr int PX_MSG_NOERROR = 0x1000;
inline constexpr int PX_IPC_RMID = 0;
inline constexpr int PX_IPC_SET = 1;
inline constexpr int PX_IPC_STAT = 2;
// semctl
inline constexpr int PX_GETNCNT = 3;
inline constexpr int PX_GETPID = 4;
inline constexpr int PX_GETVAL = 5;
inline constexpr int PX_GETALL = 6;
inline constexpr int PX_GETZCNT = 7;
inline constexpr int PX_SETVAL = 8;
inline constexpr int PX_SETALL = 9;

// ---- shared memory ------------------------------------------------------------
// The 12-byte little-endian header right in front of every segment (magic, alive
// flag, attachments). It begins 4 bytes into the mapping, so that the segment the
// callers see starts 16 bytes in: on an 8-byte (and 16-byte) boundary, as views
// start on pages. The mapping holds size + 16 bytes.
inline constexpr std::uint32_t kSegmentMagic = 0xFA8E1234u;
inline constexpr std::size_t kSegmentHeaderSize = 12;
inline constexpr std::size_t kSegmentHeaderOffset = 4;
inline constexpr std::size_t kSegmentDataOffset = kSegmentHeaderOffset + kSegmentHeaderSize;
static_assert(kSegmentDataOffset % 16 == 0);

int shmget(int key, std::size_t size, int flags);
int shmgetRO(int key, std::size_t size, int flags);
// The segment's first usable byte; (void*)-1 on failure; null when no free address
// could be found for the view.
void* shmat(int shmid, const void* addr, int flags);
int shmdt(const void* addr);
// The usable size of the segment attached at addr (shmat's answer); 0 when none is.
std::size_t shm_attached_size(const void* addr);
int shmctl(int shmid, int cmd, void* buf);

// ---- semaphore sets -----------------------------------------------------------
struct PosixSemOp {
  std::uint16_t sem_num;
  std::int16_t sem_op;  // > 0 release, < 0 take, 0 wait for zero
  std::uint16_t sem_flg;  // PX_IPC_NOWAIT; other bits (undo 4096) are ignored
};
static_assert(sizeof(PosixSemOp) == 6);

inline constexpr std::size_t kSemSetHeaderSize = 32;
inline constexpr std::size_t kSemRecordSize = 12;

int semget(int key, int nsems, int flags);
int semop(int semid, const PosixSemOp* ops, unsigned nops);
// {0, -1, 0} waiting at most seconds (0: without end); EINTR when the time ran out.
int posix_sem_wait_timeout(int semid, int seconds);
// arg: a value (SETVAL), or a pointer: 32-byte header (IPC_SET, IPC_STAT), array of
// 16-bit values (GETALL, SETALL).
int semctl(int semid, int semnum, int cmd, int arg = 0);
int semctl(int semid, int semnum, int cmd, void* arg);

// ---- message queues -----------------------------------------------------------
inline constexpr std::size_t kQueueHeaderSize = 48;
inline constexpr std::size_t kQueueDataSize = 8192;
inline constexpr std::size_t kQueueSize = kQueueHeaderSize + kQueueDataSize;  // 8240

// msgp: a 32-bit type followed by the text.
int msgget(int key, int flags);
int msgsnd(int msqid, const void* msgp, int textlen, int flags);
// Returns the number of text bytes received.
int msgrcv(int msqid, void* msgp, int capacity, int msgtype, int flags);
// IPC_STAT copies the 48-byte header into buf.
int msgctl(int msqid, int cmd, void* buf);

// Releases every segment attachment and semaphore set of the process (last posix_term).
void posix_release_ipc();

}  // namespace px
