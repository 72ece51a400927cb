// KZWebWinEnv: the registry environment of a service-mode user.
#include "kzwebwinenv.h"

#include <cstdlib>
#include <cstring>

#include "platreg.h"

namespace {

constexpr size_t kEntryMax = 511;

std::string text_of(const plat::RegValue& v) {
    switch (v.type) {
    case plat::RegType::sz: return v.text;
    case plat::RegType::dword: return std::to_string(v.dword);
    case plat::RegType::multi_sz: return v.multi.empty() ? std::string() : v.multi.front();
    case plat::RegType::binary: return std::string(v.bytes.begin(), v.bytes.end());
    }
    return {};
}

void load_key(const std::string& key) {
    for (const auto& [name, value] : plat::reg_values(plat::RegHive::machine, key)) {
        if (name.empty() || name.size() >= kEntryMax || name.find('=') != std::string::npos) continue;
        std::string v = text_of(value);
        v = v.substr(0, std::strlen(v.c_str()));
        // The whole entry "name=value" holds at most 511 characters.
        const size_t room = kEntryMax - name.size() - 1;
        if (v.size() > room) v.resize(room);
        ::setenv(name.c_str(), v.c_str(), 1);
    }
}

}  // namespace

void KZWebWinEnv_load_user_environment(const std::string& user) {
    const std::string base = "Software\\Morvath\\KELM\\2.0";
    load_key(base + "\\Environment");
    if (!user.empty()) load_key(base + "\\USERS\\" + user + "\\Environment");
}
