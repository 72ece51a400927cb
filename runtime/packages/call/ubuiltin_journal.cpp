// uBUILTIN's keystroke journal: KBDRECORD, KBDPLAY and KBDCLOSE over the key
// reader's journal. A recording holds every key typed, passwords included, so
// its file is made owner-only (0600), never through a link, and a file of another
// account is never taken; it is written when the journal closes (KBDCLOSE or the
// end of the process). Calls the argument interface, the key reader, the
// platform's private-file open and the system's file calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platfile.h"
#include "ubuiltin.h"
#include "ucallnew.h"
#include "ukbd.h"

namespace {

constexpr int kStatusRefused = -10;
constexpr size_t kPlaybackMax = 1 << 20;

struct JournalState {
    int fd = -1;          // the recording's file while recording
};
JournalState g;

void set_status(int status) {
    uCALLnew_set_number(2, status);
    uCALLnew_return();
}

std::string file_name() {
    std::string name = uCALLnew_arg_text(1);
    return name.c_str();
}

bool journal_open() { return g.fd >= 0 || uKBD_journal_mode() != 0; }

}  // namespace

void uBUILTIN_kbdrecord() {
    uCALLnew_check_args("EXN");
    if (journal_open()) set_status(kStatusRefused);
    const std::string name = file_name();
    // An existing file of this account is emptied and made private as a new one is.
    const int fd = name.empty() ? -1 : plat::open_own_rewrite(name.c_str());
    if (fd < 0) set_status(kStatusRefused);
    if (::fchmod(fd, 0600) != 0) {
        ::close(fd);
        set_status(kStatusRefused);
    }
    g.fd = fd;
    uKBD_set_journal(1);
    set_status(0);
}

void uBUILTIN_kbdplay() {
    uCALLnew_check_args("EXN");
    if (journal_open()) set_status(kStatusRefused);
    const std::string name = file_name();
    const int fd = name.empty() ? -1 : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) set_status(kStatusRefused);
    std::vector<unsigned char> keys;
    unsigned char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        keys.insert(keys.end(), buf, buf + n);
        if (keys.size() > kPlaybackMax) break;
    }
    ::close(fd);
    uKBD_set_playback(keys.data(), static_cast<int>(keys.size()));
    set_status(0);
}

void uBUILTIN_journal_close() {
    if (g.fd >= 0) {
        int length = 0;
        const unsigned char* keys = uKBD_journal(&length);
        for (int done = 0; done < length;) {
            const ssize_t n = ::write(g.fd, keys + done, static_cast<size_t>(length - done));
            if (n <= 0) break;
            done += static_cast<int>(n);
        }
        ::close(g.fd);
        g.fd = -1;
    }
    uKBD_set_journal(0);
}

void uBUILTIN_kbdclose() {
    uBUILTIN_journal_close();
    uCALLnew_return();
}
