// uSEM: take and give the table guards through posixlayer's semaphores, the
// semctl queries, and the test-and-set entries of the semaphore area (which can
// only be set up and read here: the primitive itself ends the process).
//
// A take never waits in posixlayer without a time limit: it tries without
// waiting and spins a little, then waits at most a second at a time (the lock
// table's guard, which posixlayer can wait for with a limit) or sleeps briefly
// (the others, rarely contended). posixlayer keeps no undo record, so a process
// that dies between its take and its give leaves the guard at 0 for good; a
// waiter therefore looks, once a second, whether the last process that operated
// on the semaphore is gone, and then gives it back on the dead process's behalf.
// The look-and-give runs under semaphore 2 (which guards no area), so that two
// waiters cannot both give the same semaphore back.
#include "usem.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bytes.h"
#include "platmisc.h"
#include "pxipc.h"
#include "pxsignal.h"
#include "ushm_layout.h"

namespace {

constexpr size_t TAS_MARKER = 0, TAS_WORD = 4, TAS_HOLDER = 8, TAS_LAST = 12, TAS_COUNT = 16, TAS_WAITING = 20;
constexpr uint64_t kDeadCheckMs = 1000;
// The spin before a take sleeps: rounds of a try and up to kSpinReads looks at
// the value (each after 16 pauses), some tens of microseconds in all.
constexpr unsigned kSpinRounds = 2, kSpinReads = 4;

struct SemState {
    void (*write)(const char*) = nullptr;
};
SemState g;

void write_text(const char* text) {
    if (g.write) {
        g.write(text);
        return;
    }
    std::fputs(text, stdout);
    std::fflush(stdout);
}

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

uint8_t* entry(uint8_t* area, int index) { return area + static_cast<size_t>(index) * kTasEntrySize; }

int semop1(int semid, int index, int delta, int flags) {
    px::PosixSemOp op{static_cast<uint16_t>(index), static_cast<int16_t>(delta), static_cast<uint16_t>(flags)};
    return px::semop(semid, &op, 1);
}

// Semaphore `index` is at 0 and its last taker is gone: set it back to 1. Runs
// under semaphore 2 unless it is semaphore 2 itself.
void give_back_if_dead(int semid, int index, int32_t own_pid) {
    const bool guarded = index != SEM_KEY;
    if (guarded && semop1(semid, SEM_KEY, -1, px::PX_IPC_NOWAIT) != 0) {
        if (errno == EAGAIN) give_back_if_dead(semid, SEM_KEY, own_pid);   // its taker may be gone too
        return;
    }
    if (px::semctl(semid, index, px::PX_GETVAL) == 0) {
        const int holder = px::semctl(semid, index, px::PX_GETPID);
        if (holder > 0 && holder != own_pid && uSEM_process_dead(holder)) px::semctl(semid, index, px::PX_SETVAL, 1);
    }
    if (guarded) semop1(semid, SEM_KEY, +1, 0);
}

}  // namespace

bool uSEM_process_dead(int32_t pid) { return pid > 0 && px::posix_process_has_signal_event(pid) == 2; }

void uSEM_set_message_routine(void (*write)(const char* text)) { g.write = write; }

[[noreturn]] void uSEM_xmem() {
    write_text("xmem not supported on this platform.\n\r");
    write_text("Bring down run-time, set BBTESTANDSET=N, and re-start run-time.\n\r");
    std::exit(1);
}

int uSEM_take(int index, uint8_t* sem_area, int32_t pid, bool test_and_set, int semid, int undo) {
    if (test_and_set) {
        if (!sem_area || index < 0 || index >= kShmSemaphores || load_le32(entry(sem_area, index) + TAS_MARKER) != kTasMarker) {
            errno = EINVAL;
            return -1;
        }
        uSEM_xmem();
    }
    const int flags = px::PX_IPC_NOWAIT | (undo & kSemUndo);
    // Guards are held for a few hundred nanoseconds: first spin, watching the
    // value (read without the set's lock, which the holder needs to give the
    // guard back) and trying again only when it looks free.
    for (unsigned round = 0; round < kSpinRounds; ++round) {
        if (semop1(semid, index, -1, flags) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return -1;
        for (unsigned p = 0; p < kSpinReads; ++p) {
            for (unsigned k = 0; k < 16; ++k) cpu_relax();
            if (px::semctl(semid, index, px::PX_GETVAL) != 0) break;
        }
    }
    // Then sleep: the lock table's guard in posixlayer (a release wakes one
    // waiter), a second at most at a time; the others, rarely contended,
    // briefly.
    uint64_t next_check = 0;
    for (unsigned attempt = 0;; ++attempt) {
        if (semop1(semid, index, -1, flags) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return -1;
        const uint64_t now = plat::monotonic_ms();
        if (next_check == 0) {
            next_check = now + kDeadCheckMs;
        } else if (now >= next_check) {
            give_back_if_dead(semid, index, pid);
            next_check = now + kDeadCheckMs;
        }
        if (index == 0) {
            if (px::posix_sem_wait_timeout(semid, 1) == 0) return 0;
            if (errno != EINTR) return -1;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(attempt < 1000 ? 50 : 500));
    }
}

int uSEM_give(int index, uint8_t* sem_area, int32_t pid, bool test_and_set, int semid, int undo) {
    if (test_and_set) {
        if (!sem_area || index < 0 || index >= kShmSemaphores) return -1;
        uint8_t* e = entry(sem_area, index);
        if (load_le32(e + TAS_MARKER) != kTasMarker) return -1;
        if (load_le32s(e + TAS_HOLDER) != pid) return -2;
        store_le32(e + TAS_HOLDER, 0);
        store_le32(e + TAS_WORD, 0);
        return 0;
    }
    for (;;) {
        if (semop1(semid, index, +1, undo & kSemUndo) == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

int uSEM_ctl(bool test_and_set, int semid, int index, int cmd, uint8_t* sem_area) {
    if (cmd != px::PX_GETNCNT && cmd != px::PX_GETPID && cmd != px::PX_GETVAL && cmd != px::PX_GETZCNT &&
        cmd != px::PX_SETVAL)
        return -1;
    if (!test_and_set) {
        for (;;) {
            const int r = cmd == px::PX_SETVAL ? px::semctl(semid, index, cmd, 1) : px::semctl(semid, index, cmd);
            if (r != -1 || errno != EINTR) return r;
        }
    }
    if (!sem_area || index < 0 || index >= kShmSemaphores) return -1;
    uint8_t* e = entry(sem_area, index);
    switch (cmd) {
        case px::PX_GETVAL: return load_le32(e + TAS_HOLDER) == 0 ? 1 : 0;
        case px::PX_GETPID: return load_le32s(e + TAS_LAST);
        case px::PX_GETNCNT: return load_le32s(e + TAS_WAITING);
        case px::PX_GETZCNT: return 0;
        default:   // SETVAL
            store_le32(e + TAS_MARKER, kTasMarker);
            store_le32(e + TAS_WORD, 0);
            store_le32(e + TAS_HOLDER, 0);
            store_le32(e + TAS_LAST, static_cast<uint32_t>(plat::process_id()));
            store_le32(e + TAS_COUNT, 0);
            store_le32(e + TAS_WAITING, 0);
            return 0;
    }
}
