// uIO's records of direct areas: record numbers handed out and given back under
// the record lock, records read and written through the keyed file engine on
// the channel's file (made physical first). Calls kfe, the channel cache and
// the channel table.
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "dialect_hooks.h"
#include "kelm_control.h"
#include "kfe.h"
#include "uconfig.h"
#include "udoslockf.h"
#include "ucc.h"
#include "uio.h"
#include "uk.h"

namespace {

constexpr int32_t kHeaderRecordBytes = 14;

// A Sorvex channel's records follow its 512-byte header block, record 1 first,
// whatever BBNEWRECZERO says.
int layout_flags(int channel) {
    if (dialect_hooks().svx_header_flag(channel)) return KFE_LAYOUT_SORVEX;
    return uCONFIG_settings().new_rec_zero ? KFE_LAYOUT_FROM_ZERO : 0;
}

// The lock around a change of the header record, released whatever happens.
class HeaderLock {
public:
    HeaderLock(const uint8_t* name, int64_t base, int32_t record_length) {
        const int32_t length = std::min(kHeaderRecordBytes, std::max(record_length, 1));
        held_ = kfe_lock_take(0, reinterpret_cast<const char*>(name), 10, base, length) == 0;
    }
    ~HeaderLock() {
        if (held_) kfe_lock_release(0);
    }
    HeaderLock(const HeaderLock&) = delete;
    HeaderLock& operator=(const HeaderLock&) = delete;

private:
    bool held_ = false;
};

}  // namespace

int32_t uIO_engine_error(int code) { return kfe_error_for_code(code); }

int64_t uIO_keyed_read(int channel, const uint8_t* lock_name, int64_t base, int32_t record_length,
                       int64_t highest_allowed) {
    const int fd = uCC_channel_fd(channel);
    int status = 0;
    int64_t record = -1;
    {
        HeaderLock lock(lock_name, base, record_length);
        record = kfe_record_allocate(fd, record_length, false, base, highest_allowed, layout_flags(channel),
                                     uCONFIG_settings().delrec, uK_options().sorvex, &status,
                                     uK_channel_map(channel, fd));
    }
    if (status != 0) uEXCEP_raise_error(kfe_error_for_code(status));
    return record;
}

void uIO_keyed_write(int channel, const uint8_t* lock_name, int64_t base, int32_t record_length, int64_t record) {
    const int fd = uCC_channel_fd(channel);
    int status = 0;
    {
        HeaderLock lock(lock_name, base, record_length);
        status = kfe_record_release(fd, record_length, false, base, record, uCONFIG_settings().delrec,
                                    uK_options().b32, uK_options().sorvex, layout_flags(channel));
    }
    // A Sorvex record already free is the dialect's error 8.
    if (status == KFE_SVX_ALREADY_FREE && uCONFIG_dialect_sorvex()) {
        dialect_hooks().svx_raise_error(8);
        return;
    }
    if (status != 0) uEXCEP_raise_error(kfe_error_for_code(status));
}

ssize_t uIO_retry_refused_read(const std::function<ssize_t()>& read) {
    const int limit = udoslockf_read_retry();
    const int delay = udoslockf_read_delay();
    ssize_t n = -1;
    errno = EACCES;
    for (int tries = 1; n < 0 && errno == EACCES; ++tries) {
        if (limit > 0 && tries > limit + 2) uEXCEP_raise_error(ERR_9469_STILL_LOCKED);   // more than limit + 1 refused
        if (delay > 0) ::sleep(static_cast<unsigned>(delay));
        else ::usleep(10000);   // no busy loop while the range stays locked
        n = read();
    }
    return n;
}

int32_t uIO_record_read(int channel, int64_t base, int32_t record_length, int64_t record, uint8_t* buffer,
                        int32_t size) {
    const int fd = uCC_channel_fd(channel);
    bool short_read = false;
    const auto read = [&] {
        return kfe_record_read(fd, base, record_length, record, buffer, static_cast<size_t>(size),
                               layout_flags(channel), &short_read, uK_channel_map(channel, fd));
    };
    ssize_t n = read();
    // A Sorvex file's record read under the lock table waits out a range a
    // file server reports locked.
    if (n < 0 && errno == EACCES && uCONFIG_dialect_sorvex() && udoslockf_mode() == 2 &&
        dialect_hooks().svx_channel_kind(channel) != 0)
        n = uIO_retry_refused_read(read);
    if (ChannelRecord* c = uIO_channel(channel)) c->eof = short_read ? 1 : 0;
    return n > 0 ? static_cast<int32_t>(n) : 0;
}

void uIO_record_write(int channel, int64_t base, int32_t record_length, int64_t record, const uint8_t* data,
                      int32_t length) {
    const int fd = uCC_channel_fd(channel);
    const int status = kfe_record_write(fd, base, record_length, record, data, static_cast<size_t>(length),
                                        layout_flags(channel));
    if (status != 0) uEXCEP_raise_error(kfe_error_for_code(status));
}
