// The session server's small services: StringList (ordered NAME=VALUE texts,
// names compared without regard to case, one re-entrant lock per list) from
// which the global and every session's environment are built; the readers of the
// server's settings; the administrator test; the monitor log; blank trimming.
// Calls plat's settings store.
#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace gh {

// The store's keys.
inline constexpr const char* kKelmKey = "Software\\Morvath\\KELM\\2.0";
inline constexpr const char* kSettingsKey = "Software\\Morvath\\KELM\\2.0\\Settings";
inline constexpr const char* kEnvironmentKey = "Software\\Morvath\\KELM\\2.0\\Environment";
inline constexpr const char* kUsersKey = "Software\\Morvath\\KELM\\2.0\\USERS\\";

class StringList {
public:
    StringList() = default;
    StringList(const StringList& other);
    StringList& operator=(const StringList&) = delete;

    // Appends a copy of text.
    int Add(const std::string& text);
    // Index of the entry named like text's part before its first separator
    // (case-insensitive); -1 when text has none or no entry matches.
    int Find(const std::string& text, char separator) const;
    // Replaces the entry of that name, or adds; 0 when text has no separator.
    int Set(const std::string& text, char separator);
    // As Set, but an existing entry stays as it is (result 1) unless replace.
    int SetIfNew(const std::string& text, char separator, bool replace);
    // The value after the separator of the entry named name; none when missing.
    std::optional<std::string> Get(const std::string& name, char separator) const;
    void Clear();
    // Every entry, sorted case-insensitively, each ended by a NUL, one more NUL.
    std::string ToEnvBlock() const;
    // The entries in sorted order (the form a child's environment takes).
    std::vector<std::string> Sorted() const;
    // The process environment, then the values of the key (relative to the
    // store's root) set over it; 0 when the key does not open.
    int LoadEnvironment(const std::string& key);
    size_t Count() const;

private:
    mutable std::recursive_mutex lock_;
    std::vector<std::string> texts_;
};

// Settings readers (the Settings key, opened on each call).
uint32_t ReadSettingDword(const char* name, uint32_t fallback);
// The text when the value is a string of fewer than size bytes, else none.
std::optional<std::string> ReadSettingString(const char* name, size_t size);
int ReadSettingYesNo(const char* name, int fallback);
// 1 when USERS\<user> holds a value ADMINKEY (a name the store may not hold as
// one key gives 0).
int IsAdministrator(const std::string& user);

// User names that may become a key name: not empty, at most 128 bytes, without
// "\", "/", control bytes or "..".
bool SafeUserName(const std::string& user);

// The monitor log: on with that path; each line appended and the file closed.
void SetMonitorLog(const std::string& path);
int MonitorLogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void MonitorLogLine(const char* text);
// The text MonitorLogPrintf formatted last; cleared by ClearMonitorLogMessage.
std::string MonitorLogMessage();
void ClearMonitorLogMessage();

void TrimTrailingBlanks(std::string& text);
void TrimLeadingBlanks(std::string& text);

}  // namespace gh
