// The Environment page's logic over the store.
#include "envpage.h"

#include <algorithm>

#include "platreg.h"
#include "platsettings.h"

namespace applet {

EnvPage::EnvPage(AppletContext& ctx, ServiceControl& service, std::string key)
    : ctx_(ctx), service_(service), key_(std::move(key)) {}

void EnvPage::Load() {
    allow_ = plat::ReadSettingYesNo("KELMNTALLOWUSERENV", 1) != 0;
    Relist();
}

void EnvPage::Relist() {
    entries_.clear();
    for (const auto& [name, v] : plat::reg_values(key_)) {
        if (v.type != plat::RegType::sz || name.size() > 1024 || v.text.size() > 1024) continue;
        entries_.push_back(name + "=" + v.text);
    }
    std::sort(entries_.begin(), entries_.end());
}

bool EnvPage::Choose(const std::string& entry, std::string& variable, std::string& value) {
    return SplitEntry(ctx_, entry, variable, value);
}

bool EnvPage::LeaveField(const std::string& variable, const std::string& value) {
    if (variable.empty()) return true;
    if (variable.find('=') != std::string::npos) {
        // Stored, it would list as another name with another value.
        ctx_.Message(901, admin::Icon::stop);
        return false;
    }
    if (!plat::reg_key_exists(key_) || plat::reg_write_sz(key_, variable, value) != 0) {
        ctx_.Message(113, admin::Icon::stop);
        return false;
    }
    Relist();
    return true;
}

void EnvPage::Delete(const std::string& entry) {
    if (entry.empty()) {
        ctx_.Message(110, admin::Icon::stop);
        return;
    }
    const std::string name = entry.substr(0, entry.find('='));
    if (!plat::reg_read(key_, name) || plat::reg_delete_value(key_, name) != 0) ctx_.Message(107, admin::Icon::information);
    entries_.erase(std::remove(entries_.begin(), entries_.end(), entry), entries_.end());
}

void EnvPage::Apply() {
    if (plat::WriteSettingYesNo("KELMNTALLOWUSERENV", allow_) != 0) ctx_.Message(900, admin::Icon::stop);
    if (service_.IsNtPlatform() && service_.IsServiceInState(true)) {
        if (service_.SendServiceControl(128)) {
            ctx_.Message(114, admin::Icon::information);
        } else {
            ctx_.Message(109, admin::Icon::stop);
            ctx_.restartNotice = true;
        }
    } else {
        ctx_.restartNotice = true;
    }
}

}  // namespace applet
