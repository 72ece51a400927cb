// String lists, settings readers, the administrator test and the monitor log
// (see ghstrings.h). The lists hand out copies, never pointers into an entry.
#include "ghstrings.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platreg.h"
#include "platsettings.h"
#include "storedpw.h"

extern char** environ;

namespace gh {

namespace {

bool less_nocase(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) < 0; }

struct MonitorLogState {
    std::mutex lock;
    bool on = false;
    std::string path;
    std::string message;
};
MonitorLogState mlog;

void append(const std::string& path, const std::string& line) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0640);
    if (fd < 0) return;
    const ssize_t n = ::write(fd, line.data(), line.size());
    (void)n;
    ::close(fd);
}

}  // namespace

StringList::StringList(const StringList& other) {
    std::lock_guard<std::recursive_mutex> g(other.lock_);
    texts_ = other.texts_;
}

int StringList::Add(const std::string& text) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    texts_.push_back(text);
    return 1;
}

int StringList::Find(const std::string& text, char separator) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    const size_t at = text.find(separator);
    if (at == std::string::npos) return -1;
    const std::string name = text.substr(0, at + 1);
    for (size_t i = 0; i < texts_.size(); ++i)
        if (texts_[i].size() >= name.size() && ::strncasecmp(texts_[i].c_str(), name.c_str(), name.size()) == 0)
            return static_cast<int>(i);
    return -1;
}

int StringList::Set(const std::string& text, char separator) { return SetIfNew(text, separator, true); }

int StringList::SetIfNew(const std::string& text, char separator, bool replace) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (text.find(separator) == std::string::npos) return 0;
    const int i = Find(text, separator);
    if (i < 0) return Add(text);
    if (replace) texts_[static_cast<size_t>(i)] = text;
    return 1;
}

std::optional<std::string> StringList::Get(const std::string& name, char separator) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    const int i = Find(name + separator, separator);
    if (i < 0) return std::nullopt;
    const std::string& t = texts_[static_cast<size_t>(i)];
    return t.substr(t.find(separator) + 1);
}

void StringList::Clear() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    texts_.clear();
}

std::vector<std::string> StringList::Sorted() const {
    std::vector<std::string> v;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        v = texts_;
    }
    std::stable_sort(v.begin(), v.end(), less_nocase);
    return v;
}

std::string StringList::ToEnvBlock() const {
    std::string block;
    for (const std::string& t : Sorted()) {
        block += t;
        block.push_back('\0');
    }
    block.push_back('\0');
    return block;
}

int StringList::LoadEnvironment(const std::string& key) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    Clear();
    for (char** e = environ; e && *e; ++e) Add(*e);
    if (!plat::reg_key_exists(key)) return 0;
    for (const auto& [name, value] : plat::reg_values(key)) {
        if (value.type != plat::RegType::sz) continue;
        Set(name.substr(0, 511) + "=" + value.text.substr(0, 511), '=');
    }
    return 1;
}

size_t StringList::Count() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return texts_.size();
}

uint32_t ReadSettingDword(const char* name, uint32_t fallback) {
    return plat::ReadSettingDword(name, fallback);
}

std::optional<std::string> ReadSettingString(const char* name, size_t size) {
    return plat::ReadSettingString(name, size);
}

int ReadSettingYesNo(const char* name, int fallback) {
    return plat::ReadSettingYesNo(name, fallback);
}

bool SafeUserName(const std::string& user) {
    return kc::SafeUserName(user);
}

int IsAdministrator(const std::string& user) {
    if (!SafeUserName(user)) return 0;
    return plat::reg_read(kUsersKey + user, "ADMINKEY") ? 1 : 0;
}

void SetMonitorLog(const std::string& path) {
    std::lock_guard<std::mutex> g(mlog.lock);
    mlog.path = path.substr(0, 263);
    mlog.on = true;
}

int MonitorLogPrintf(const char* format, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);   // longer texts are cut at 255
    va_end(ap);
    std::string path;
    {
        std::lock_guard<std::mutex> g(mlog.lock);
        mlog.message = buf;
        if (!mlog.on) return 0;
        path = mlog.path;
    }
    append(path, std::string(buf) + "\n");
    return 0;
}

void MonitorLogLine(const char* text) {
    std::string path;
    {
        std::lock_guard<std::mutex> g(mlog.lock);
        if (!mlog.on) return;
        path = mlog.path;
    }
    append(path, std::string(text ? text : "") + "\n");
}

std::string MonitorLogMessage() {
    std::lock_guard<std::mutex> g(mlog.lock);
    return mlog.message;
}

void ClearMonitorLogMessage() {
    std::lock_guard<std::mutex> g(mlog.lock);
    mlog.message.clear();
}

void TrimTrailingBlanks(std::string& text) {
    while (text.size() > 1 && text.back() == ' ') text.pop_back();
}

void TrimLeadingBlanks(std::string& text) {
    const size_t a = text.find_first_not_of(' ');
    text.erase(0, a == std::string::npos ? text.size() : a);
}

}  // namespace gh
