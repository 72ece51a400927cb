// uBUILTIN's index maintenance of keyed files: INDEXEXTEND (an index header
// turned into the extended form, on a channel or on a logical file),
// INDEXCREATE (the key of one index of a multi-index file set up) and INDEXINIT
// (the headers and roots of a multi-index file written). Each runs the keyed
// file engine under the record lock the keyed statements take on the same
// header, so that another job's index operation never meets half a change.
// Calls the argument interface, the channel table, the logical file table, uK
// and the engine.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "basic_errors.h"
#include "kfe.h"
#include "ubuiltin.h"
#include "ucallnew.h"
#include "ucc.h"
#include "uio.h"
#include "uk.h"
#include "ulf.h"

namespace {

constexpr int32_t kDefaultExtent = 100;   // blocks, for a count of -1
constexpr int32_t kHeaderLockLength = 512;
constexpr int kBadSize = 1;               // the engine's answer to a bad size
// What a number beyond 32 bits counts as: no channel, a bad size.
constexpr int32_t kOutsideChannel = -1;
constexpr int32_t kOutsideSize = -2;

// The engine's answers as the statuses a program reads.
int32_t mapped(int code) {
    switch (code) {
    case 1: return ERR_31_OUT_OF_RANGE;
    case 2: return ERR_9858_FILE_NOT_EXTENDED;
    case 3: return ERR_NEG6_END_OF_FILE;
    case 4: return ERR_9870_INDEX_BEYOND_CAPACITY;
    case 5: return ERR_9138_CHANNEL_WRITE;
    case 6: return ERR_9857_INDEX_ALREADY_EXTENDED;
    default: return code;
    }
}

// 0 for an open channel; 27 for a number outside the table, 44 for a closed one.
int32_t channel_status(int32_t channel) {
    if (channel < 0 || channel >= uIO_channel_count()) return ERR_27_BAD_CHANNEL;
    if (!uIO_channel_open(channel)) return ERR_44_CHANNEL_NOT_OPEN;
    return 0;
}

// The keyed statements' record lock on bytes of the channel's file under a
// name, held while the engine changes them (none for an empty range).
class IndexLock {
public:
    IndexLock(int channel, const uint8_t* name, int64_t start, int64_t length) {
        if (length <= 0) return;
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX));
        held_ = uK_lock_key(channel, name, start, n, KFE_ADD, nullptr, 0, false);
    }
    ~IndexLock() {
        if (held_) uK_unlock_key();
    }
    IndexLock(const IndexLock&) = delete;
    IndexLock& operator=(const IndexLock&) = delete;

private:
    bool held_ = false;
};

// The extension of the index whose header lies at `header`: the engine's
// answer 0-6. An extent size below 1 (other than -1, the default) is a bad size.
int extend(int channel, const uint8_t* name, int64_t header, int32_t count, int64_t size) {
    if (count == -1) count = kDefaultExtent;
    if (count < 1) return kBadSize;
    int r;
    {
        IndexLock lock(channel, name, header, kHeaderLockLength);
        r = kfe_convert_header(uCC_channel_fd(channel), header, static_cast<uint32_t>(count), size);
    }
    // This job's view of the channel's indexes is read afresh.
    uK_forget_channel(channel);
    return r;
}

[[noreturn]] void finish(int status_argument, int32_t status) {
    uCALLnew_set_number(status_argument, status);
    uCALLnew_return();
}

}  // namespace

// mode (not 0), channel, header position, extent size, new file size, status
// (the engine's answer as it is); or mode 0, logical file, extent size, new
// file size, status (mapped).
void uBUILTIN_indexextend() {
    uCALLnew_check_args("EE");
    if (uCALLnew_arg_number64(1) != 0) {
        uCALLnew_check_args("EEEEEEN");
        const int32_t channel = uCALLnew_arg_int32(2, kOutsideChannel);
        if (const int32_t s = channel_status(channel)) finish(6, s);
        uint8_t name[LF_NAME_SIZE];
        uLF_channel_lock_name(channel, name);
        finish(6, extend(channel, name, uCALLnew_arg_number64(3), uCALLnew_arg_int32(4, kOutsideSize),
                         uCALLnew_arg_number64(5)));
    }
    uCALLnew_check_args("EEEEEN");
    const NumericValue file = uCALLnew_arg_number64(2);
    if (file < 0) finish(5, ERR_27_BAD_CHANNEL);
    const LfPlace place = uLF_channel_position_name(file);
    finish(5, mapped(extend(place.channel, place.name, place.position, uCALLnew_arg_int32(3, kOutsideSize),
                            uCALLnew_arg_number64(4))));
}

// channel, index number, key length, duplicates (not 0), status.
void uBUILTIN_indexcreate() {
    uCALLnew_check_args("EEEEEN");
    const int32_t channel = uCALLnew_arg_int32(1, kOutsideChannel);
    if (const int32_t s = channel_status(channel)) finish(5, s);
    const int32_t index = uCALLnew_arg_int32(2, 0);
    uint8_t name[LF_NAME_SIZE];
    uLF_channel_lock_name(channel, name);
    const int fd = uCC_channel_fd(channel);
    const int64_t header = kfe_index_header_pos(fd, index, nullptr);
    int r;
    {
        IndexLock lock(channel, name, header, header < 0 ? 0 : kHeaderLockLength);
        uint8_t work[KFE_HEADER_FIELDS];
        r = kfe_setup_key(uCC_channel_fd(channel), index, uCALLnew_arg_int32(3, kOutsideSize),
                          uCALLnew_arg_number64(4) != 0, work);
    }
    uK_forget_channel(channel);
    finish(5, mapped(r));
}

// channel, number of indexes, block size (512 or 2048), extent size, status;
// a negative number of indexes or an extent size below 1 is a bad size.
void uBUILTIN_indexinit() {
    uCALLnew_check_args("EEEEEN");
    const int32_t channel = uCALLnew_arg_int32(1, kOutsideChannel);
    if (const int32_t s = channel_status(channel)) finish(5, s);
    const int32_t count = uCALLnew_arg_int32(2, kOutsideSize), block_size = uCALLnew_arg_int32(3, kOutsideSize);
    const int32_t extent = uCALLnew_arg_int32(4, kOutsideSize);
    if (count < 0 || extent < 1) finish(5, mapped(kBadSize));
    uint8_t name[LF_NAME_SIZE];
    uLF_channel_lock_name(channel, name);
    int r;
    {
        // Every header and root the engine writes, from the start of the file.
        const int64_t span = int64_t{std::max(count, 0)} * 2 * std::clamp(block_size, 0, 2048);
        IndexLock lock(channel, name, 0, span);
        uint8_t work[2048];
        r = kfe_init_indexes(uCC_channel_fd(channel), count, block_size, static_cast<uint32_t>(extent), work);
    }
    uK_forget_channel(channel);
    finish(5, mapped(r));
}
