// uBUILTIN's device open, the channel OPEN of mode 7: the device file opened
// read-write (read-only when it refuses writing), held exclusively in the file
// control table, entered in the channel cache as kind 7, which is never parked.
// Calls posixlayer and plat for the open, the channel table, the channel cache,
// the file control table and the settings.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "basic_errors.h"
#include "platfile.h"
#include "pxfiles.h"
#include "ubuiltin.h"
#include "ucc.h"
#include "uconfig.h"
#include "ufctl.h"
#include "uio.h"
#include "uiofile.h"
#include "untsetup.h"

namespace {

int open_as_device(const char* path, int access) {
    if (std::strncmp(path, "/dev/", 5) == 0) return plat::open_device(path, access);
    return px::NTopen(path, access | plat::OPEN_BINARY, 0666);
}

}  // namespace

int uBUILTIN_open_device(int channel, const char* path, int number) {
    ChannelRecord* c = uIO_channel(channel);
    if (!c || !path) return ERR_27_BAD_CHANNEL;
    int fd = open_as_device(path, plat::OPEN_RDWR);
    if (fd < 0 && (errno == ENXIO || errno == EACCES || errno == EROFS)) fd = open_as_device(path, plat::OPEN_RDONLY);
    if (fd < 0) {
        std::fputs("cannot open device\n", stderr);
        return ERR_NEG10_CANNOT_OPEN;
    }
    if (number != 0) {
        px::NTclose(fd);
        return ERR_NEG10_CANNOT_OPEN;
    }
    int error = 0;
    if (uCC_take_slot_checked(&error) < 0) {
        px::NTclose(fd);
        return error;
    }
    OpenedFile file;
    file.fd = fd;
    file.native = path;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        file.char_device = S_ISCHR(st.st_mode);
        file.fifo = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
    }
    px::NTfstatLFS(fd, &file.st);
    const bool registered = uCONFIG_settings().excl && !uNT_os_exclusion();
    if (registered && uFCTL_register_exclusive_open(channel, fd, file.st) != 0) {
        px::NTclose(fd);
        return ERR_NEG48_HELD_ELSEWHERE;
    }
    c->fd = fd;
    c->kind = 7;
    c->eof = 0;
    c->column = 0;
    c->flags = ::isatty(fd) ? CHANNEL_FLAG_TERMINAL : (file.fifo ? CHANNEL_FLAG_PIPE : 0);
    uIO_set_channel_name(channel, path);
    uCC_register_fd(channel, fd);
    uIO_note_open(channel, file);
    return 0;
}
