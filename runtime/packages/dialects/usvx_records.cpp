// uSVX, records and locks: the record subroutines on direct ('D') channels
// (RREAD, RRNEXT, RWNEXT, RWRITE, GETRNO, RADD, RDEL), the record locks of
// the three BBSLOCK modes (0 lockf, 1 byte-range locks of the descriptor, 2
// the DOS-style table) with the held-lock list, SLOCK, SUNLOCK, SLDISPLAY, the
// channel lock flags and the search area. Calls the file view, the channel
// cache, the record paths of the channel code, the DOS-style lock table, the
// platform's byte-range locks and the CALL argument interface.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "basic_errors.h"
#include "kelm_control.h"
#include "kfe.h"
#include "lfs.h"
#include "platfile.h"
#include "pxbase.h"
#include "pxlocks.h"
#include "ucallnew.h"
#include "ucc.h"
#include "uconfig.h"
#include "udoslockf.h"
#include "uk.h"
#include "uio.h"
#include "usvx.h"

namespace {

constexpr int kHeaderBytes = 512;
constexpr int kStringTooShort = 151;   // the string cannot hold the records
constexpr int kScratchRecord = 25;
constexpr int kLockOp = 1;
constexpr int kUnlockOp = 3;
constexpr int kTestOp = 5;
constexpr int kFree = 3;               // a test found the range free

struct RecordsState {
    uint8_t search[12] = {};
    std::vector<std::vector<uint8_t>> cursors;   // per key channel, kept between RKREAD and RKNEXT
};
RecordsState rec;

int64_t record_offset(const SvxChannelFile& e, int64_t n) {
    return e.header ? (n - 1) * e.record_size + kHeaderBytes : n * e.record_size;
}

void owner_of(int fd, uint32_t owner[3]) {
    struct stat st {};
    owner[0] = owner[1] = owner[2] = 0;
    if (::fstat(fd, &st) != 0) return;
    owner[0] = static_cast<uint32_t>(st.st_dev);
    owner[1] = static_cast<uint32_t>(st.st_ino);
    owner[2] = static_cast<uint32_t>(static_cast<uint64_t>(st.st_ino) >> 32);
}

// A lock operation over count records of size bytes from byte start: 0 done
// (a test: the range is free), -1 refused or held elsewhere. lockf and the
// table's test work from the descriptor's position, which is put there.
int lock_op(int32_t channel, int op, int64_t start, int64_t count, int64_t size) {
    const int mode = udoslockf_mode();
    const int fd = uCC_channel_fd(channel);
    const int64_t length = count * size;
    if (start < 0 || length <= 0) return -1;
    if (mode == 2) {
        if (op == kLockOp) {
            for (int64_t i = 0; i < count; ++i) {
                if (udoslockf_add_lock(channel, start + i * size, size) == 0) continue;
                while (--i >= 0) udoslockf_remove_lock(channel, start + i * size);   // all or nothing
                return -1;
            }
            return 0;
        }
        if (op == kUnlockOp) {
            for (int64_t i = 0; i < count; ++i) udoslockf_remove_lock(channel, start + i * size);
            return 0;
        }
        LFS_lseek(fd, start, SEEK_SET);
        return udoslockf_lock(channel, op, count, size) == 0 ? 0 : -1;
    }
    if (mode == 0) {
        LFS_lseek(fd, start, SEEK_SET);
        const int cmd = op == kLockOp ? px::PX_F_TLOCK : op == kUnlockOp ? px::PX_F_ULOCK : px::PX_F_TEST;
        if (LFS_lockf(fd, cmd, length) != 0) return -1;
        // Kept in the held list too, which SLDISPLAY shows.
        if (op == kLockOp) {
            uint32_t owner[3];
            owner_of(fd, owner);
            LockSave_add(fd, start, length, owner);
        } else if (op == kUnlockOp) {
            LockSave_remove(fd, start, length);
        }
        return 0;
    }
    const uint64_t off = static_cast<uint64_t>(start), len = static_cast<uint64_t>(length);
    switch (op) {
    case kLockOp: {
        // Refused at once: never waits for another holder.
        if (plat::lock_range(fd, -1, off, len, false) != 0) return -1;
        uint32_t owner[3];
        owner_of(fd, owner);
        LockSave_add(fd, start, length, owner);
        return 0;
    }
    case kUnlockOp:
        if (!LockSave_find(fd, start, length)) {
            uCALLnew_put_string("Mismatched locking range\n\r");
            return -1;
        }
        plat::unlock_range(fd, off, len);
        LockSave_remove(fd, start, length);
        return 0;
    case kTestOp: {
        // A range this descriptor holds itself does not stop its own reads and writes.
        if (LockSave_find(fd, start, length)) return 0;
        const int probe = plat::open_lock_probe(fd);
        if (probe < 0) return 0;
        const int free = plat::range_free(probe, off, len);
        ::close(probe);
        return free == 0 ? -1 : 0;
    }
    default:
        uCALLnew_put_string("lock type not supported\n\r");
        std::exit(1);
    }
}

void lock_before_read(int32_t channel, const SvxChannelFile& e, int64_t n) {
    const bool autolock = (e.lock_flags & SVX_AUTOLOCK) != 0;
    if ((e.lock_flags & SVX_READLOCK) || (!autolock && udoslockf_mode() == 0)) return;
    if (lock_op(channel, autolock ? kLockOp : kTestOp, record_offset(e, n), 1, e.record_size) != 0) uSVX_fail(30);
}

void lock_check_before_write(int32_t channel, const SvxChannelFile& e, int64_t n) {
    if (udoslockf_mode() == 0) return;
    if (lock_op(channel, kTestOp, record_offset(e, n), 1, e.record_size) != 0) uSVX_fail(30);
}

int count_argument(int slot_count_index) {
    if (uCALLnew_arg_count() < slot_count_index) return 1;
    return static_cast<int>(static_cast<uint64_t>(uCALLnew_arg_number64(slot_count_index)) % 256);
}

// Reads count records from n into string argument 3 (RREAD, RRNEXT).
void read_records(int32_t channel, SvxChannelFile& e, int64_t n, int count) {
    const int32_t capacity = uCALLnew_arg_string_var(3);
    const int64_t want = int64_t{e.record_size} * count;
    const bool scratch = !e.header && count == 1 && e.record_size == kScratchRecord && capacity < kScratchRecord;
    if (!scratch && capacity < want) uEXCEP_raise_error(kStringTooShort);
    std::vector<uint8_t> buf(static_cast<size_t>(want), 0);
    const int fd = uCC_channel_fd(channel);
    for (int i = 0; i < count; ++i) {
        lock_before_read(channel, e, n + i);
        kfe_pread(fd, buf.data() + int64_t{i} * e.record_size, static_cast<size_t>(e.record_size),
                  record_offset(e, n + i));
    }
    uCALLnew_write_string(3, buf.data(), static_cast<int32_t>(scratch ? std::min<int64_t>(want, capacity) : want));
}

// Writes count records from n out of string argument 3 (RWNEXT, RWRITE): the
// string's text, zero-filled to the records' length.
void write_records(int32_t channel, SvxChannelFile& e, int64_t n, int count) {
    const int64_t want = int64_t{e.record_size} * count;
    if (uCALLnew_arg_string_var(3) < want) uEXCEP_raise_error(kStringTooShort);
    std::string text = uCALLnew_arg_text(3);
    text.resize(static_cast<size_t>(want), '\0');
    const int fd = uCC_channel_fd(channel);
    for (int i = 0; i < count; ++i) {
        lock_check_before_write(channel, e, n + i);
        const int r = kfe_pwrite(fd, text.data() + int64_t{i} * e.record_size, static_cast<size_t>(e.record_size),
                                 record_offset(e, n + i));
        if (r != 0) uEXCEP_raise_error(kfe_error_for_code(r));
    }
}

bool in_range(const SvxChannelFile& e, int64_t n) { return n >= 1 && n <= int64_t{e.capacity}; }

// A free record of the channel's direct area (Sorvex error 15 when none is free).
int64_t allocate(int32_t channel, const SvxChannelFile& e) {
    uint8_t name[10];
    std::memset(name, ' ', sizeof name);
    std::memcpy(name, e.name, std::min<size_t>(std::strlen(e.name), sizeof name));
    const int64_t n = uIO_keyed_read(channel, name, 0, e.record_size, e.capacity);
    if (n < 0) uSVX_fail(15);
    return n;
}

}  // namespace

// RREAD (channel, record, string variable [, count]).
void uSVX_rread() {
    uCALLnew_check_args("EEES");
    const int32_t channel = uCALLnew_arg_int32(1, -1);
    SvxChannelFile& e = *uSVX_direct_file(channel);
    const int count = count_argument(4);
    uCALLnew_arg_string_var(3);
    const int64_t n = uCALLnew_arg_number64(2);
    if (!in_range(e, n)) {
        // Reported through #ERR only, whatever #ERRJMP says.
        uSVX_set_error(10);
        uCALLnew_return();
    }
    read_records(channel, e, n, count);
    e.last_read = n;
}

// RRNEXT (channel, record-number variable, string variable [, count]).
void uSVX_rrnext() {
    uCALLnew_check_args("EENS");
    const int32_t channel = uCALLnew_arg_int32(1, -1);
    SvxChannelFile& e = *uSVX_direct_file(channel);
    const int count = count_argument(4);
    const int64_t n = e.last_read + 1;
    read_records(channel, e, n, count);
    e.last_read = n;
    uCALLnew_set_number64(2, n);
}

// RWNEXT (channel, record-number variable, string [, count]).
void uSVX_rwnext() {
    uCALLnew_check_args("EENS");
    const int32_t channel = uCALLnew_arg_int32(1, -1);
    SvxChannelFile& e = *uSVX_direct_file(channel);
    const int count = count_argument(4);
    const int64_t n = e.last_written + 1;
    uCALLnew_set_number64(2, n);
    write_records(channel, e, n, count);
    uCALLnew_set_number64(2, n);
}

// RWRITE (channel, record, string [, count]).
void uSVX_rwrite() {
    uCALLnew_check_args("EEES");
    const int32_t channel = uCALLnew_arg_int32(1, -1);
    SvxChannelFile& e = *uSVX_direct_file(channel);
    const int count = count_argument(4);
    const int64_t n = uCALLnew_arg_number64(2);
    if (!in_range(e, n)) {
        uSVX_set_error(10);
        uCALLnew_return();
    }
    write_records(channel, e, n, count);
    e.last_written = n;
}

// GETRNO (channel, numeric variable).
void uSVX_getrno() {
    uCALLnew_check_args("EEN");
    const int32_t channel = uCALLnew_arg_int32(1, -1);
    const SvxChannelFile& e = *uSVX_direct_file(channel);
    uCALLnew_set_number64(2, allocate(channel, e));
}

// RADD (channel, numeric variable, string): a new record holding the string,
// cut to the record (never over the records after it) and zero-filled to it
// (no free mark of the chain stays in the new record).
void uSVX_radd() {
    uCALLnew_check_args("EENS");
    const int32_t channel = uCALLnew_arg_int32(1, -1);
    const SvxChannelFile& e = *uSVX_direct_file(channel);
    const int64_t n = allocate(channel, e);
    uCALLnew_set_number64(2, n);
    std::string text = uCALLnew_arg_text(3);
    text.resize(static_cast<size_t>(e.record_size), '\0');
    const int r = kfe_pwrite(uCC_channel_fd(channel), text.data(), text.size(), record_offset(e, n));
    if (r != 0) uEXCEP_raise_error(kfe_error_for_code(r));
}

// RDEL (channel, record): record numbers below 1 lie in the header and are refused.
void uSVX_rdel() {
    uCALLnew_check_args("EEE");
    const int32_t channel = uCALLnew_arg_int32(1, -1);
    const SvxChannelFile& e = *uSVX_direct_file(channel);
    const int64_t n = uCALLnew_arg_number64(2);
    if (!in_range(e, n)) uSVX_fail(10);
    uint8_t name[10];
    std::memset(name, ' ', sizeof name);
    std::memcpy(name, e.name, std::min<size_t>(std::strlen(e.name), sizeof name));
    uIO_keyed_write(channel, name, 0, e.record_size, n);
}

namespace {

constexpr size_t kKeyBuffer = 256;

// The file's 10-byte lock name: its base name, blank-padded.
void lock_name_of(const SvxChannelFile& e, uint8_t name[10]) {
    std::memset(name, ' ', 10);
    std::memcpy(name, e.name, std::min<size_t>(std::strlen(e.name), 10));
}

// One keyed operation on the key channel (argument 3) with the key (argument
// 4) and the key variable (argument 5) as its buffer, inside the key lock; the
// key reached goes back into the key variable, cut to the key channel's record
// size. The engine's result.
int64_t keyed(int op, int64_t value) {
    const int32_t channel = uCALLnew_arg_int32(3, -1);
    uIO_check_channel(channel);
    const SvxChannelFile* k = uSVX_channel_file(channel);
    if (!k || (k->kind != 'I' && k->kind != 'J')) uSVX_fail(13);
    if (rec.cursors.size() < static_cast<size_t>(uIO_channel_count()))
        rec.cursors.resize(static_cast<size_t>(uIO_channel_count()), std::vector<uint8_t>(KFE_CURSOR_MIN, 0));
    std::vector<uint8_t>& cursor = rec.cursors[static_cast<size_t>(channel)];
    uint8_t key[kKeyBuffer] = {};
    const std::string given = uCALLnew_arg_text(4);
    const size_t n = std::min(given.size(), kKeyBuffer);
    std::memcpy(key, given.data(), n);
    KeyedCall call;
    call.op = op;
    call.channel = channel;
    call.header = 0;
    call.key = key;
    call.key_given = n;
    call.key_size = kKeyBuffer;
    call.cursor = cursor.data();
    call.cursor_size = cursor.size();
    call.value = static_cast<uint64_t>(value);
    uint8_t name[10];
    lock_name_of(*k, name);
    uK_lock_key(channel, name, 0, 512, op, cursor.data(), cursor.size(), false);
    const int64_t result = uK_keyed_access_retry(call);
    uK_unlock_key();
    const int32_t room = uCALLnew_arg_string_var(5);
    const int32_t size = std::clamp<int32_t>(k->record_size, 0, room);
    uCALLnew_write_string(5, key, std::min<int32_t>(size, static_cast<int32_t>(kKeyBuffer)));
    return result;
}

}  // namespace

// RKADD (data channel, record variable, key channel, key, key variable, status, data).
void uSVX_rkadd() {
    uCALLnew_check_args("EENESSNX");
    const int32_t channel = uCALLnew_arg_int32(1, -1);
    const SvxChannelFile& e = *uSVX_direct_file(channel);
    const int64_t n = allocate(channel, e);
    uCALLnew_set_number64(2, n);
    std::string text = uCALLnew_arg_text(7);
    text.resize(static_cast<size_t>(e.record_size), '\0');
    const int r = kfe_pwrite(uCC_channel_fd(channel), text.data(), text.size(), record_offset(e, n));
    if (r != 0) uEXCEP_raise_error(kfe_error_for_code(r));
    uCALLnew_set_number64(6, keyed(KFE_ADD, n) == 0 ? 1 : 0);
}

// RKDEL (data channel, record, key channel, key, key variable, status): record
// numbers below 1 lie in the header and are refused (Sorvex error 10).
void uSVX_rkdel() {
    uCALLnew_check_args("EEEESSN");
    const int32_t channel = uCALLnew_arg_int32(1, -1);
    const SvxChannelFile& e = *uSVX_direct_file(channel);
    const int64_t n = uCALLnew_arg_number64(2);
    if (n < 1) uSVX_fail(10);
    if (!in_range(e, n)) uEXCEP_raise_error(ERR_77_BEYOND_END);
    uint8_t name[10];
    lock_name_of(e, name);
    uIO_keyed_write(channel, name, 0, e.record_size, n);
    uCALLnew_set_number64(6, keyed(KFE_DELETE, 0) == 0 ? 1 : 0);
}

// RKREAD, RKNEXT, RKPREV (data channel, record variable, key channel, key, key
// variable, status, data variable [, count]).
void uSVX_rkread(int op) {
    uCALLnew_check_args("EENESSNS");
    const int32_t channel = uCALLnew_arg_int32(1, -1);
    SvxChannelFile& e = *uSVX_direct_file(channel);
    const int count = count_argument(8);
    const int64_t want = int64_t{e.record_size} * count;
    if (uCALLnew_arg_string_var(7) < want) uSVX_fail(82);
    const int64_t r = keyed(op, 0);
    int64_t n = r;
    int status = 0;
    if (op == KFE_FIND) {
        if (r < 0) {
            status = 1;
            n = -r;
        }
    } else if (r <= 0) {
        uCALLnew_set_number64(6, 4);
        uCALLnew_write_string(7, "", 0);
        return;
    }
    if (!in_range(e, n)) {
        uCALLnew_set_number64(6, 4);
        return;
    }
    uCALLnew_set_number64(2, n);
    e.last_read = n;
    std::vector<uint8_t> buf(static_cast<size_t>(want), 0);
    if (n + count - 1 > int64_t{e.capacity}) {
        status = 10;
    } else {
        const int fd = uCC_channel_fd(channel);
        for (int i = 0; i < count; ++i) {
            lock_before_read(channel, e, n + i);
            kfe_pread(fd, buf.data() + int64_t{i} * e.record_size, static_cast<size_t>(e.record_size),
                      record_offset(e, n + i));
        }
    }
    uCALLnew_write_string(7, buf.data(), static_cast<int32_t>(want));
    uCALLnew_set_number64(6, status);
}

// SLOCK (channel, record [, count]).
void uSVX_slock() {
    const int32_t channel = uCALLnew_arg_int32(1, -1);
    uIO_check_channel(channel);
    const SvxChannelFile* f = uSVX_channel_file(channel);
    if (f && (f->kind == 'I' || f->kind == 'J')) uCALLnew_return();
    SvxChannelFile& e = *uSVX_direct_file(channel);
    const int64_t count = uCALLnew_arg_count() >= 3 ? uCALLnew_arg_number64(3) : 1;
    const int64_t n = uCALLnew_arg_number64(2);
    if (n < 1 || n >= (int64_t{1} << 32)) {
        uSVX_set_error(30);
        uCALLnew_return();
    }
    if (lock_op(channel, kLockOp, record_offset(e, n), count, e.record_size) != 0) uSVX_fail(30);
}

// SUNLOCK ([channel [, record [, count]]]).
void uSVX_sunlock() {
    const int args = uCALLnew_arg_count();
    const int mode = udoslockf_mode();
    if (args < 1) {
        if (mode == 2) udoslockf_unlock_all();
        else LockSave_unlock_all();
        return;
    }
    const int32_t channel = uCALLnew_arg_int32(1, -1);
    if (args == 1) {
        if (channel == CHANNEL_TERMINAL || !uIO_channel_open(channel)) return;
        if (mode == 2) udoslockf_unlock_channel(channel);
        else LockSave_unlock_file(uCC_channel_fd(channel));
        return;
    }
    if (!uIO_channel_open(channel)) return;
    const SvxChannelFile* e = uSVX_channel_file(channel);
    if (!e || e->kind != 'D') return;
    const int64_t n = uCALLnew_arg_number64(2);
    const int64_t count = args >= 3 ? uCALLnew_arg_number64(3) : 1;
    if (n >= (int64_t{1} << 32)) return;
    lock_op(channel, kUnlockOp, record_offset(*e, n), count, e->record_size);
}

// SLDISPLAY ([channel]).
void uSVX_sldisplay() {
    const bool given = uCALLnew_arg_count() >= 1;
    const int32_t channel = given ? uCALLnew_arg_int32(1, -1) : -1;
    if (udoslockf_mode() == 2) {
        udoslockf_list_locks(channel);
        return;
    }
    if (!given) {
        uCALLnew_put_string("No channel specified");
        return;
    }
    char line[96];
    std::snprintf(line, sizeof line, "**** Open SLOCKS for channel %d ****\n", static_cast<int>(channel));
    uCALLnew_put_string(line);
    if (!uIO_channel_open(channel)) return;
    const int fd = uCC_channel_fd(channel);
    for (const HeldLock* h = LockSave_next_for_file(fd, nullptr); h; h = LockSave_next_for_file(fd, h)) {
        std::snprintf(line, sizeof line, "Start: %" PRIu64 "\tLength:%lu\n", static_cast<uint64_t>(h->offset),
                      static_cast<unsigned long>(h->length));
        uCALLnew_put_string(line);
    }
}

// AUTOLOCK, FILELOCK, READLOCK (channel, on/off).
void uSVX_lock_flag(int bit) {
    uCALLnew_check_args("EEE");
    const int32_t channel = uCALLnew_arg_int32(1, -1);
    uIO_check_channel(channel);
    SvxChannelFile* e = uSVX_channel_file(channel);
    if (!e) return;
    if (uCALLnew_arg_number64(2) != 0) e->lock_flags |= bit;
    else e->lock_flags &= ~bit;
}

// GETSEA (string variable), SETSEA (string).
void uSVX_getsea() {
    uCALLnew_check_args("ES");
    if (uCALLnew_arg_string_var(1) < static_cast<int32_t>(sizeof rec.search)) uEXCEP_raise_error(ERR_31_OUT_OF_RANGE);
    uCALLnew_write_string(1, rec.search, sizeof rec.search);
}

void uSVX_setsea() {
    uCALLnew_check_args("EX");
    const std::string t = uCALLnew_arg_text(1);
    std::memcpy(rec.search, t.data(), std::min(t.size(), sizeof rec.search));
}

int uSVX_channel_may_park(int32_t channel) {
    if (udoslockf_mode() == 2) return udoslockf_channel_unlocked(channel) ? 1 : 0;
    const int32_t deactivate = uCONFIG_settings().deactivate;   // 1 N, 2 S
    if (deactivate == 1) return 0;
    if (!uSVX_mode() || deactivate != 2) return 1;
    const ChannelRecord* c = uIO_channel(channel);
    if (!c || c->fd < 0) return 1;
    uint32_t owner[3];
    owner_of(c->fd, owner);
    return LockSave_owner_holds_lock(owner) ? 0 : 1;
}

int uSVX_write_check() { return uCONFIG_is_N("BBWRITECHECK") ? 0 : 1; }
