// The readers and writers of the server's settings (the store key
// Software\Morvath\KELM\2.0\Settings) that the session server and the management
// tools share, with the kinds the values are stored in: DWORD (REG_DWORD only),
// texts (REG_SZ) and Y/N switches (REG_SZ "Y" or "N", read by their first letter).
// A value of another type than its kind reads as missing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace plat {

inline constexpr const char* kKelmKey = "Software\\Morvath\\KELM\\2.0";
inline constexpr const char* kSettingsKey = "Software\\Morvath\\KELM\\2.0\\Settings";

uint32_t ReadSettingDword(const char* name, uint32_t fallback);
// The text when the value is a string of fewer than size bytes, else none.
std::optional<std::string> ReadSettingString(const char* name, size_t size);
// 1 when a REG_SZ value begins with "y" or "Y", 0 for another REG_SZ value, the
// fallback when the value is missing or of another type.
int ReadSettingYesNo(const char* name, int fallback);
// The Settings key is made when missing. 0, or -1 with errno.
int WriteSettingDword(const char* name, uint32_t value);
int WriteSettingString(const char* name, const std::string& text);
int WriteSettingYesNo(const char* name, bool on);

}  // namespace plat
