// The login dialogue (see ghlogin.h). The password is validated first, then the
// paused server is tested, so that a paused server tells no one which names are
// administrators. Password buffers are wiped before they go out of scope.
#include "ghlogin.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "ghremote.h"
#include "ghserver.h"
#include "ghsession.h"
#include "ghvalidate.h"
#include "pbkdf2.h"

namespace gh {

namespace {

bool begins_with(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

// Names a client's line may not set: they choose what is started and how.
bool reserved_name(const std::string& line) {
    std::string name = line.substr(0, line.find('='));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const char* const names[] = {"KELMNTEXE", "KELMNTPASSSOCKETS", "KELMNTMAXSESSIONS", "KELMNTCPFLAGS"};
    for (const char* n : names)
        if (name == n) return true;
    return name.compare(0, 3, "LD_") == 0;
}

// A password buffer that is wiped when it goes.
struct Secret {
    char text[kPasswordMax + 1] = {};
    ~Secret() { kc::wipe_bytes(text, sizeof text); }
};

}  // namespace

void TrimLineEnds(std::string& text) {
    const size_t a = text.find_first_not_of("\r\n");
    if (a == std::string::npos) {
        text.clear();
        return;
    }
    text = text.substr(a, text.find_last_not_of("\r\n") - a + 1);
}

int StatusFromCode(uint32_t code) {
    if (code == 0) return 0;
    if (code == 6 || code == 1317 || code == 1321) return 1;
    if (code == 1314) return 2;
    if (code <= 1322) return 2;
    if (code <= 1331) return 1;
    return 2;
}

LoginResult LoginDialogue(QXIOHandler& h, StringList& env, bool regPassword, unsigned char terminator,
                          const std::string& peer) {
    LoginResult result;
    h.serverEcho = true;
    const std::optional<std::string> plain_flag = env.Get("KELMNTPLAINLOGIN", '=');
    const bool plain = plain_flag && !plain_flag->empty() && (plain_flag->front() == 'Y' || plain_flag->front() == 'y');
    std::string login_prompt = "\r\n" + ReadSettingString("SerialLogin", 256).value_or("Login:");
    std::string password_prompt = "\r\n" + ReadSettingString("SerialPassword", 256).value_or("Password:");
    if (plain) {
        if (!h.IsSerial()) h.StartTelnetNegotiation();
    } else if (!h.WriteString("~PTRLOGONSTART\n")) {
        return result;
    }
    int failed = 0, status = 0;
    while (failed < 3 && status < 2 && !result.validated) {
        // a. echo for the name
        if (plain) {
            h.echoLocked = false;
            h.echo = true;
            h.WriteString(login_prompt.c_str());
        } else {
            h.echo = false;
            h.echoLocked = true;
        }
        // b. the name; an empty one is read again
        std::string name;
        for (;;) {
            if (plain && !h.WriteString(login_prompt.c_str())) return result;
            char buf[kUserNameMax + 1];
            size_t n = 0;
            if (!h.ReadLine(buf, kUserNameMax, terminator, &n) && (h.state == kClosed || h.state == kAborted))
                return result;
            name.assign(buf, n);
            TrimLineEnds(name);
            if (LoginTraceLevel() > 2) HostMessage(4, "Username:%s:", name.c_str());
            if (!name.empty()) break;
        }
        // c. the client gives up
        if (begins_with(name, "~PTRLOGONEND")) {
            h.echo = false;
            h.echoLocked = true;
            return result;
        }
        // d. the remote monitor instead of a login
        if (begins_with(name, "~PTRMONSTART")) {
            h.echo = false;
            h.echoLocked = true;
            const std::optional<std::string> v = env.Get("KELMNTVALIDATEMONITOR", '=');
            const bool validate = !(v && !v->empty() && (v->front() == 'N' || v->front() == 'n'));
            MonitorSession(h, validate, regPassword, peer);
            return result;
        }
        // e, f. the password, without echo
        if (plain) h.WriteString(password_prompt.c_str());
        h.echo = false;
        h.echoLocked = true;
        Secret password;
        size_t n = 0;
        if (!h.ReadLine(password.text, kPasswordMax, terminator, &n)) return result;
        {
            std::string p(password.text, n);
            TrimLineEnds(p);
            std::memset(password.text, 0, sizeof password.text);
            std::memcpy(password.text, p.data(), p.size());
            kc::wipe_bytes(p.data(), p.size());
        }
        // g.
        h.echo = true;
        h.echoLocked = false;
        // h. validation, then the paused server
        int code = 0;
        result.validated = ValidateUser(name, password.text, &code, regPassword, peer, h.abortFd);
        if (result.validated && IsServerPaused() && !IsAdministrator(name)) {
            result.validated = false;
            code = kCodePaused;
            status = 2;
        } else {
            status = result.validated ? 0 : StatusFromCode(static_cast<uint32_t>(code));
        }
        if (result.validated) result.user = name;
        // i.
        if (!result.validated && ++failed == 3) {
            status = 3;
            code = 0;
        }
        // j. the reply
        if (!plain) {
            char line[64];
            std::snprintf(line, sizeof line, "~PTRLOGONSTAT%-d;%-d;~\\\n", status, code);
            h.WriteString(line);
        } else if (status == 1) {
            h.WriteString("\r\nLogin incorrect.");
        } else if (status == 2) {
            if (code == kCodePaused) {
                h.WriteString("\r\nKelm is not accepting any new logins at present");
            } else {
                char line[64];
                std::snprintf(line, sizeof line, "\r\nKelm login error %d", code);
                h.WriteString(line);
            }
        } else if (status == 3) {
            h.WriteString("\r\nMaximum retries have been reached");
        }
    }
    if (!result.validated) return result;
    const bool override = ReadSettingYesNo("KELMNTALLOWUSERENV", 1) != 0;
    LoadUserEnvironment(result.user, env, override);
    if (!plain) ReadClientEnvironment(h, env, override);
    return result;
}

void ReadClientEnvironment(QXIOHandler& h, StringList& env, bool override) {
    h.echo = false;
    h.echoLocked = true;
    if (!h.WriteString("~PTRLOGONENV\n")) return;
    for (;;) {
        char buf[kEnvironmentLineMax + 1];
        size_t n = 0;
        if (!h.ReadLine(buf, kEnvironmentLineMax, '\n', &n)) break;
        std::string line(buf, n);
        if (line.empty() || line[0] == '#' || line.find_first_not_of(' ') == std::string::npos) continue;
        if (line == "END_OF_ENVIRONMENT") break;
        if (line.find('=') == std::string::npos || reserved_name(line)) {
            h.WriteString("ERROR: Bad environment line passed:\r\n");
            h.WriteString(line.c_str());
            continue;
        }
        env.SetIfNew(line, '=', override);
    }
    h.echoLocked = false;
    h.echo = true;
}

}  // namespace gh
