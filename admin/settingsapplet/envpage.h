// The "Environment" page: the global session environment (one store value per
// variable, written and deleted at once) and whether users may override it.
#pragma once

#include <string>
#include <vector>

#include "settingsapplet.h"

namespace applet {

class EnvPage {
public:
    EnvPage(AppletContext& ctx, ServiceControl& service, std::string key = kEnvironmentKey);
    void Load();
    // The list: "NAME=VALUE", sorted.
    const std::vector<std::string>& entries() const { return entries_; }
    void Relist();
    // An entry chosen: false (string 112) when it has no "=".
    bool Choose(const std::string& entry, std::string& variable, std::string& value);
    // Leaving the Variable or Value field: writes the variable when it has a name.
    // False when nothing was written because of an error (already reported).
    bool LeaveField(const std::string& variable, const std::string& value);
    // "DEL" on the chosen entry (empty: none chosen).
    void Delete(const std::string& entry);
    void SetAllow(bool on) { allow_ = on; }
    bool allow() const { return allow_; }
    void Apply();

private:
    AppletContext& ctx_;
    ServiceControl& service_;
    std::string key_;
    bool allow_ = true;
    std::vector<std::string> entries_;
};

}  // namespace applet
