// The session of a connection (see ghsession.h): the environment of the global
// one and the port's variables, the login dialogue, and for now the end of the
// connection after it (no runtime is started yet).
#include "ghsession.h"

#include <cstdlib>

#include "ghlogin.h"
#include "ghserver.h"
#include "platreg.h"
#include "platsock.h"
#include "plathandover.h"

namespace gh {

namespace {

bool starts_yes(const std::optional<std::string>& v) { return v && !v->empty() && (v->front() == 'Y' || v->front() == 'y'); }

}  // namespace

int LoadUserEnvironment(const std::string& user, StringList& env, bool override) {
    env.Set("USERNAME=" + user, '=');
    if (!SafeUserName(user)) return 0;
    std::string key = kUsersKey + user;
    if (!plat::reg_key_exists(key)) return 0;
    int found = 0;
    if (std::optional<std::string> home = plat::reg_read_sz(key, "HOMEDIR")) {
        env.Set("KELM_ENV_ENV_HOMEDIR=" + home->substr(0, 511), '=');
        found = 1;
    }
    if (std::optional<std::string> same = plat::reg_read_sz(key, "ENVSAMEAS")) {
        if (!SafeUserName(*same)) return found;
        key = kUsersKey + *same;
        if (!plat::reg_key_exists(key)) return found;
    }
    for (const auto& [name, value] : plat::reg_values(key + "\\Environment")) {
        if (value.type != plat::RegType::sz) continue;
        env.SetIfNew(name.substr(0, 511) + "=" + value.text.substr(0, 511), '=', override);
    }
    return found;
}

void SessionThread(std::unique_ptr<SessionRecord> record) {
    QXIOHandler& h = *record->handler;
    // 1.
    StringList env = GlobalEnvironmentCopy();
    if (std::optional<std::string> level = env.Get("KELMNTLOGINDEBUG", '='))
        SetLoginTraceLevel(std::atoi(level->c_str()));
    unsigned char terminator = '\n';
    const bool regPassword = starts_yes(env.Get("KELMNTREGPASSWORD", '='));
    // 2. the second port: the plain form
    if (record->secondPort) {
        env.Set("KELMNTPLAINLOGIN=Y", '=');
        if (std::optional<std::string> t = env.Get("KELMNTTCP2TERMINATOR", '='))
            terminator = static_cast<unsigned char>(std::atoi(t->c_str()));
    }
    // 3, 4. the login
    if (LoginTraceLevel() > 0) HostMessage(4, "About to validate users");
    const std::string peer = plat::peer_ipv4(h.Handle());
    (void)LoginDialogue(h, env, regPassword, terminator, peer);
    // 13. A validated login has no runtime to go to yet: the connection ends.
    h.CloseGently();
}

}  // namespace gh
