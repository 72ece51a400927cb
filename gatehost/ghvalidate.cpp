// User validation (see ghvalidate.h). The PAM way checks the password first, then
// the group, so that a refusal tells nobody which names exist; the stored way
// compares the PBKDF2 digest in constant time. Passwords are wiped after use and
// never traced.
#include "ghvalidate.h"

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "ghserver.h"
#include "ghstrings.h"
#include "pbkdf2.h"
#include "platlogon.h"
#include "platmisc.h"
#include "storedpw.h"
#include "platreg.h"
#include "platretry.h"

namespace gh {

namespace {

// Failures from one address within this window count together.
constexpr uint64_t kFailureWindowMs = 15 * 60 * 1000;
// The first failures of an address (one connection's three tries) wait only for
// the check itself; each later one waits twice as long as the one before.
constexpr int kFreeFailures = 3;
constexpr int kFirstDelayMs = 250;
constexpr int kMaxDelayMs = 30000;

struct ValidateState {
    std::mutex lock;
    int trace_level = 0;
    struct Failures {
        int count = 0;
        uint64_t last = 0;
    };
    std::map<std::string, Failures> failures;
};
ValidateState vs;

void trace(const std::string& text) {
    int level;
    {
        std::lock_guard<std::mutex> g(vs.lock);
        level = vs.trace_level;
    }
    if (level > 1) HostMessage(4, "%s", text.c_str());
}

// The delay of a failure, waited for unless the abort descriptor fires first.
void delay_failure(const std::string& peer, int abort_fd) {
    const int ms = FailureDelayMs(peer);
    if (ms <= 0) return;
    pollfd p{abort_fd, POLLIN, 0};
    if (abort_fd >= 0) plat::retry_eintr([&] { return ::poll(&p, 1, ms); });
    else plat::sleep_ms(ms);
}

bool validate_pam(const std::string& user, const char* password, int* code, const std::string& peer) {
    trace("Validating user '" + user + "'");
    const plat::LogonResult r = plat::logon_check(user, password, peer);
    switch (r) {
    case plat::LogonResult::ok: break;
    case plat::LogonResult::user_unknown:
    case plat::LogonResult::auth_failed: *code = kCodeLogonFailure; break;
    case plat::LogonResult::denied: *code = 1327; break;
    case plat::LogonResult::expired: *code = 1330; break;
    case plat::LogonResult::error: *code = 1311; break;
    }
    if (r != plat::LogonResult::ok) {
        char text[64];
        std::snprintf(text, sizeof text, "Logon failed; code %x", static_cast<unsigned>(*code));
        trace(text);
        return false;
    }
    trace("Logon successful");
    if (!plat::account_in_group(user, kUsersGroup)) {
        trace("The user is not in KELM_USERS");
        *code = kCodeNotMember;
        return false;
    }
    trace("Validation OK");
    return true;
}

bool validate_stored(const std::string& user, const char* password, int* code) {
    const std::string key = kUsersKey + user;
    std::optional<std::string> stored;
    const bool exists = plat::reg_key_exists(key);
    if (exists) stored = plat::reg_read_sz(key, "QXNTPW");
    // An unknown user costs the same derivation as a known one and gets the same code.
    if (!exists) {
        CheckStoredPassword("10000$00000000000000000000000000000000$", password);
        *code = kCodeStoredWrong;
        return false;
    }
    if (CheckStoredPassword(stored.value_or(""), password)) return true;
    *code = kCodeStoredWrong;
    return false;
}

}  // namespace

void InitializeValidate(int level) {
    {
        std::lock_guard<std::mutex> g(vs.lock);
        vs.trace_level = level;
    }
    trace("InitializeValidate start now!");
    if (!plat::account_exists(kUsersGroup)) {
        trace("Problem: the group kelm of the Kelm users does not exist");
        trace("Problem: InitializeValidate finished with problems");
        return;
    }
    trace("InitializeValidate finished OK");
}

bool CheckStoredPassword(const std::string& stored, const char* password) {
    return kc::CheckStoredPassword(stored, password);
}

std::string MakeStoredPassword(const char* password, const uint8_t salt[16], uint32_t iterations) {
    return kc::MakeStoredPassword(password, salt, iterations);
}

bool ValidateUser(const std::string& user, const char* password, int* code, bool regPassword,
                  const std::string& peer, int abort_fd) {
    *code = 0;
    bool ok = false;
    if (!SafeUserName(user)) {
        // Refused before any lookup, with the reply an unknown user gets.
        *code = regPassword ? kCodeStoredWrong : kCodeLogonFailure;
        if (!regPassword) plat::sleep_ms(2000);   // as long as PAM's refusal takes
    } else {
        ok = regPassword ? validate_stored(user, password, code) : validate_pam(user, password, code, peer);
    }
    if (!ok && *code != kCodeNotMember) {
        MonitorLogPrintf("Login failed from %s", peer.empty() ? "?" : peer.c_str());
        delay_failure(peer, abort_fd);
    }
    return ok;
}

int FailureDelayMs(const std::string& peer) {
    const uint64_t now = plat::monotonic_ms();
    std::lock_guard<std::mutex> g(vs.lock);
    for (auto it = vs.failures.begin(); it != vs.failures.end();) {
        if (now - it->second.last > kFailureWindowMs) it = vs.failures.erase(it);
        else ++it;
    }
    ValidateState::Failures& f = vs.failures[peer];
    f.last = now;
    const int earlier = f.count++;
    if (earlier < kFreeFailures) return 0;
    const int shift = std::min(earlier - kFreeFailures, 10);
    return std::min(kFirstDelayMs << shift, kMaxDelayMs);
}

void ResetFailureCounts() {
    std::lock_guard<std::mutex> g(vs.lock);
    vs.failures.clear();
}

}  // namespace gh
