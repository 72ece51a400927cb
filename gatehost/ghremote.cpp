// The remote monitor session (see ghremote.h). The password is checked before the
// administrator test, so that no one learns who is an administrator without the
// password; three failed pairs end the session. A remote session cannot start or
// stop the server itself. Each command's replies are fetched under the reply
// lock, so that sessions never see each other's lines.
#include "ghremote.h"

#include <cstring>

#include "gatehost.h"
#include "ghmonitor.h"
#include "ghstrings.h"
#include "ghvalidate.h"
#include "pbkdf2.h"

namespace gh {

namespace {

constexpr size_t kLineMax = 255;
constexpr int kMaxFailedPairs = 3;

bool read_line(QXIOHandler& h, std::string* out) {
    char buf[kLineMax + 1];
    size_t n = 0;
    if (!h.ReadLine(buf, kLineMax, '\n', &n)) return false;
    out->assign(buf, n);
    if (!out->empty() && (out->back() == '\r' || out->back() == '\n')) out->pop_back();
    kc::wipe_bytes(buf, sizeof buf);
    return true;
}

}  // namespace

void MonitorSession(QXIOHandler& h, bool validate, bool regPassword, const std::string& peer) {
    if (!validate && peer.compare(0, 4, "127.") != 0) validate = true;
    if (!validate) {
        if (!h.WriteString("~PTRNOVALIDATE\n")) return;
    } else {
        if (!h.WriteString("~PTRVALIDATE\n")) return;
        for (int failed = 0;;) {
            std::string user, password;
            if (!read_line(h, &user) || !read_line(h, &password)) return;
            int code = 0;
            const bool ok = ValidateUser(user, password.c_str(), &code, regPassword, peer, h.abortFd);
            kc::wipe_bytes(password.data(), password.size());
            if (ok) {
                if (!IsAdministrator(user)) {
                    h.WriteString("Fatal Error - You are not a Kelm Administrator\n");
                    return;
                }
                MonitorLogPrintf("Monitor session of %s from %s", user.c_str(), peer.empty() ? "?" : peer.c_str());
                if (!h.WriteString("OK\n")) return;
                break;
            }
            h.WriteString("Error - Password or user name incorrect\n");
            if (++failed == kMaxFailedPairs) return;
        }
    }
    CountRemoteMonitorSession(1);
    for (;;) {
        std::string line;
        if (!read_line(h, &line)) break;
        if (line.empty()) continue;
        LockReplies();
        bool written = true;
        if (DispatchCommand(line.c_str(), true) == 0) {
            written = h.WriteString("Command was unknown\r\n");
        } else {
            while (gatehostCountLines() > 0) {
                char buf[256];
                gatehostGetLine(buf, sizeof buf);
                if (written) written = h.WriteString(buf);
            }
        }
        UnlockReplies();
        if (!written) break;
    }
    CountRemoteMonitorSession(-1);
}

}  // namespace gh
