// The server settings' readers and writers over the settings store.
#include "platsettings.h"

#include "platreg.h"

namespace plat {

uint32_t ReadSettingDword(const char* name, uint32_t fallback) {
    return reg_read_dword(kSettingsKey, name).value_or(fallback);
}

std::optional<std::string> ReadSettingString(const char* name, size_t size) {
    std::optional<std::string> v = reg_read_sz(kSettingsKey, name);
    if (!v || v->size() + 1 > size) return std::nullopt;
    return v;
}

int ReadSettingYesNo(const char* name, int fallback) {
    std::optional<std::string> v = reg_read_sz(kSettingsKey, name);
    if (!v || v->size() > 511) return fallback;
    return !v->empty() && (v->front() == 'y' || v->front() == 'Y') ? 1 : 0;
}

int WriteSettingDword(const char* name, uint32_t value) {
    return reg_write_dword(kSettingsKey, name, value);
}

int WriteSettingString(const char* name, const std::string& text) {
    return reg_write_sz(kSettingsKey, name, text);
}

int WriteSettingYesNo(const char* name, bool on) {
    return WriteSettingString(name, on ? "Y" : "N");
}

}  // namespace plat
