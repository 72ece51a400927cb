// watchpanel's logic without widgets.
#include "watchcore.h"

#include <mntent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>

#include <algorithm>

#include "platreg.h"
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace watch {

// ---- command line --------------------------------------------------------------

std::string JoinArguments(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}

bool ParseCommandLine(const std::string& line, Options& o, std::string& error) {
    bool ok = true;
    size_t i = 0;
    const size_t n = line.size();
    auto blank = [&](size_t k) { return k < n && std::isspace(static_cast<unsigned char>(line[k])); };
    auto digits = [&](size_t& k) {
        std::string d;
        while (k < n && std::isdigit(static_cast<unsigned char>(line[k]))) d += line[k++];
        return d;
    };
    while (i < n) {
        while (blank(i)) ++i;
        if (i >= n) break;
        if (line[i] != '-') {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            char buf[64];
            std::snprintf(buf, sizeof buf, "Unknown character in command line: %d (%c)\n", c, c);
            error = buf + line;
            return false;
        }
        ++i;
        if (i >= n) break;
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(line[i++])));
        switch (letter) {
        case 'H': {
            o.hostGiven = true;
            while (blank(i)) ++i;
            std::string host;
            while (i < n && !blank(i)) host += line[i++];
            o.remoteHost = host;
            break;
        }
        case 'P': {
            const std::string d = digits(i);
            o.port = static_cast<int32_t>(std::atoi(d.c_str()));
            break;
        }
        case 'R': {
            o.refreshDefault = false;
            while (blank(i)) ++i;
            const std::string d = digits(i);
            const long v = std::atol(d.c_str());
            if (v > 0) o.refreshMs = static_cast<uint32_t>(v * 1000);
            break;
        }
        case 'S': o.localServer = true; break;
        case 'T': o.trayMode = true; break;
        case 'M': o.manualRefresh = true; break;
        default:
            error = std::string("Unknown option ") + line[i - 1];
            ok = false;
            break;
        }
    }
    return ok;
}

// ---- server selection ----------------------------------------------------------

ServerChoice ReadServers() {
    ServerChoice c;
    c.port = static_cast<int>(plat::reg_read_dword(kSettingsKey, "TCPPort").value_or(23));
    for (const auto& [name, value] : plat::reg_values(kServersKey)) {
        if (value.type != plat::RegType::sz) continue;
        c.names.push_back(name);
        if (value.text == "DEFAULT_SERVER") {
            c.chosen = name;
            c.isDefault = true;
        }
    }
    return c;
}

bool StoreServer(const std::string& name, bool makeDefault) {
    if (name.empty()) return false;
    if (!plat::reg_key_exists(kServersKey) && plat::reg_create_key(kServersKey) != 0) return false;
    bool ok = true;
    if (makeDefault)
        for (const auto& [other, value] : plat::reg_values(kServersKey))
            if (other != name) ok = plat::reg_write_sz(kServersKey, other, "DEFAULT") == 0 && ok;
    return plat::reg_write_sz(kServersKey, name, makeDefault ? "DEFAULT_SERVER" : "DEFAULT") == 0 && ok;
}

// ---- command client --------------------------------------------------------------

int ReplyNumber(const std::string& text) { return std::atoi(text.c_str()); }

bool MonitorClient::ReadReplyLine(size_t maximum, std::string& line) {
    if (!binding_ || !binding_->GetLine(line, maximum)) return false;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return true;
}

bool MonitorClient::ReadReplyNumber(int& number) {
    std::string line;
    if (!ReadReplyLine(255, line)) return false;
    number = ReplyNumber(line);
    return true;
}

bool MonitorClient::send(const char* command) {
    return binding_ && binding_->SendLine(std::string(command) + "\n");
}

bool MonitorClient::send(const char* command, int a) {
    return binding_ && binding_->SendLine(std::string(command) + " " + std::to_string(a) + "\n");
}

int MonitorClient::number_command(const char* command, int failure) {
    int v = 0;
    if (!send(command) || !ReadReplyNumber(v)) return failure;
    return v;
}

std::string MonitorClient::text_command(const char* command) {
    std::string line;
    if (!send(command) || !ReadReplyLine(255, line)) return "";
    return line;
}

RuntimeAnswer MonitorClient::runtime_command(const char* command, bool init) {
    RuntimeAnswer a;
    if (!send(command)) return a;
    int v = 0;
    const bool got = ReadReplyNumber(v);
    if (got) a.result = v;
    // INIT_SERVER always queues its message; the others only after the number.
    if (got || init) {
        std::string m;
        if (ReadReplyLine(init ? 200 : 255, m)) a.message = m;
    }
    if (!got) a.result = 0;
    return a;
}

void MonitorClient::CurrentUsers(std::string& text) {
    if (!send("GET_CURRENT_USERS")) {
        text = "ERROR";
        return;
    }
    std::string line;
    if (ReadReplyLine(255, line)) text = line;
}

ListAnswer MonitorClient::GetListLine(const char* command, int index) {
    ListAnswer a;
    if (!send(command, index)) return a;
    int next = 0;
    if (!ReadReplyNumber(next)) return a;
    a.next = next;
    a.nextRead = true;
    int flag = 0;
    if (!ReadReplyNumber(flag)) return a;
    if (flag == 0) return a;
    std::string line;
    if (!ReadReplyLine(255, line)) return a;
    a.line = line;
    a.found = true;
    return a;
}

bool MonitorClient::SwapStack(int job, int level, std::string& line) {
    if (!binding_) return false;
    binding_->SendLine("GET_SWAP_STACK " + std::to_string(job) + " " + std::to_string(level) + "\n");
    return ReadReplyLine(511, line);
}

std::vector<std::string> MonitorClient::TableLines(const char* command, int size) {
    std::vector<std::string> lines;
    int index = 0;
    while (index < size) {
        const ListAnswer a = GetListLine(command, index);
        if (a.found) lines.push_back(a.line);
        if (!a.nextRead) break;
        // A next index that does not move on would loop for ever.
        if (a.next <= index) break;
        index = a.next;
    }
    return lines;
}

std::vector<std::string> MonitorClient::SemaphoreLines() {
    std::vector<std::string> lines;
    for (int i = 0; i <= 4; ++i) {
        const ListAnswer a = SemaphoreString(i);
        lines.push_back(a.found ? a.line : std::string());
    }
    return lines;
}

std::vector<std::string> MonitorClient::SharedLibraryLines() {
    std::vector<std::string> lines;
    int index = 0;
    for (int guard = 0; guard < 100000; ++guard) {
        const ListAnswer a = SharedLibraryString(index);
        if (!a.nextRead || a.next == 0) break;
        if (a.found) lines.push_back(a.line);
        index = a.next;
    }
    return lines;
}

// ---- cell store ------------------------------------------------------------------

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t t = line.find('\t', start);
        if (t == std::string::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, t - start));
        start = t + 1;
    }
}

void CellStore::PutRow(int row, const std::string& line) {
    const std::vector<std::string> fields = SplitTabs(line);
    for (Row& r : rows_) {
        if (r.key == row) {
            if (r.cells.size() < fields.size()) r.cells.resize(fields.size());
            for (size_t i = 0; i < fields.size(); ++i) r.cells[i] = fields[i];
            return;
        }
    }
    Row r;
    r.key = row;
    r.cells = fields;
    const size_t at = std::min(static_cast<size_t>(row < 0 ? 0 : row), rows_.size());
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), std::move(r));
}

void CellStore::DeleteFrom(size_t from) {
    if (from < rows_.size()) rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(from), rows_.end());
}

std::string CellStore::Cell(size_t position, size_t column) const {
    if (position >= rows_.size() || column >= rows_[position].cells.size()) return "";
    return rows_[position].cells[column];
}

int CompareBytes(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]);
        const unsigned char y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

void CellStore::Sort(size_t column, bool ascending) {
    std::stable_sort(rows_.begin(), rows_.end(), [&](const Row& x, const Row& y) {
        const std::string a = column < x.cells.size() ? x.cells[column] : std::string();
        const std::string b = column < y.cells.size() ? y.cells[column] : std::string();
        const int c = CompareBytes(a, b);
        return ascending ? c < 0 : c > 0;
    });
}

std::string FitText(const std::string& text, int w, const std::function<int(const std::string&)>& width) {
    const int room = w - 4;
    if (width(text) <= room) return text;
    if (width("...") > room) return text;
    std::string t = text;
    while (!t.empty() && width(t) + width("...") > room) t.pop_back();
    return t + "...";
}

// ---- views -----------------------------------------------------------------------

std::vector<Tab> TabsFor(int state) {
    if (state == 2) return {{"Jobs", View::jobs}, {"Locks", View::locks}};
    if (state == 3)
        return {{"Jobs", View::jobs}, {"Locks", View::locks}, {"Semaphores", View::semaphores},
                {"Shared Library", View::sharedLibrary}};
    return {{"Jobs", View::jobs}, {"Files", View::files}, {"Locks", View::locks},
            {"Semaphores", View::semaphores}, {"Shared Library", View::sharedLibrary}};
}

std::vector<std::string> ViewColumns(View view, int shmFlags) {
    switch (view) {
    case View::jobs: {
        std::vector<std::string> c = {"No", "Type", "pid", "sys4", "Line No", "Status", "User", "Program"};
        if (shmFlags & 4) c.push_back("ShProc");
        c.insert(c.end(), {"Machine", "TTY", "BBUSER"});
        return c;
    }
    case View::files: return {"Filename", "Count", "Mode", "Process ID"};
    case View::locks: return {"Filename", "First byte", "Last byte", "Identity", "SYS(9)", "PID", "No."};
    case View::semaphores: return {"Type", "Value", "Last PID", "Waiting PID"};
    case View::sharedLibrary: return {"Module", "Entry", "Line No.", "Arguments"};
    }
    return {};
}

std::vector<std::string> StatusColumns(int state) {
    std::vector<std::string> c = {"Type", "Kelm(FG)", "Kelm(BG)", "RPQ", "LOCKS"};
    if (state <= 1) c.insert(c.end(), {"FILES", "SHARED LIBRARY"});
    return c;
}

void FillView(MonitorClient& client, View view, int state, CellStore& store) {
    if (state == 0) {
        store.Clear();
        return;
    }
    std::vector<std::string> lines;
    switch (view) {
    case View::jobs: lines = client.TableLines("GET_JOBS_STRING", client.MaximumJobs()); break;
    case View::files: lines = client.TableLines("GET_FCTL_STRING", client.MaximumFiles()); break;
    case View::locks: lines = client.TableLines("GET_LOCK_STRING", client.MaximumLocks()); break;
    case View::semaphores: {
        const std::vector<std::string> s = client.SemaphoreLines();
        CellStore fresh;
        for (size_t i = 0; i < s.size(); ++i)
            if (!s[i].empty()) fresh.PutRow(static_cast<int>(i), s[i]);
        store = fresh;
        return;
    }
    case View::sharedLibrary: lines = client.SharedLibraryLines(); break;
    }
    // Rows keep their keys (the row numbers) so that a selection survives a refresh
    // of the same lines; the surplus goes.
    CellStore fresh;
    for (size_t r = 0; r < lines.size(); ++r) fresh.PutRow(static_cast<int>(r), lines[r]);
    store = fresh;
}

static std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int FindRow(const CellStore& store, const std::string& text, int lastFound) {
    const std::string needle = lower(text);
    const auto& rows = store.Rows();
    for (size_t i = static_cast<size_t>(lastFound + 1); i < rows.size(); ++i)
        for (const std::string& cell : rows[i].cells)
            if (lower(cell).find(needle) != std::string::npos) return static_cast<int>(i);
    return -1;
}

std::vector<StackEntry> SwapStack(MonitorClient& client, int job) {
    std::vector<StackEntry> out;
    int level = 0;
    for (int l = 0; l < 20; ++l) {
        std::string line;
        if (!client.SwapStack(job, l, line) || line.empty() || line[0] == '0') break;
        if (line[0] == '1') out.push_back({std::to_string(level++), "Program", line.substr(1)});
        else if (line[0] == '2') out.push_back({"", "Shared Procedure", line.substr(1)});
    }
    return out;
}

std::string TerminateQuestion(size_t n) {
    return n == 1 ? "Are you sure you want to terminate this job?" : "Are you sure you want to terminate these jobs?";
}
std::string DeleteJobQuestion(size_t n) {
    return n == 1 ? "Are you sure you want to delete this job?" : "Are you sure you want to delete these jobs?";
}
std::string DeleteLockQuestion(size_t n) {
    return n == 1 ? "Are you sure you want to delete this lock?" : "Are you sure you want to delete these locks?";
}

bool ActOnRows(MonitorClient& client, admin::Prompter& prompter, Action action, const std::vector<int>& numbers) {
    if (numbers.empty()) return false;
    std::string question;
    if (action == Action::terminateJobs) question = TerminateQuestion(numbers.size());
    if (action == Action::deleteJobs) question = DeleteJobQuestion(numbers.size());
    if (action == Action::deleteLocks) question = DeleteLockQuestion(numbers.size());
    if (!question.empty() && !prompter.Show(kTitle, question, admin::Icon::question, admin::Buttons::ok_cancel))
        return false;
    for (const int n : numbers) {
        switch (action) {
        case Action::interruptJobs: client.IntrJob(n); break;
        case Action::terminateJobs: client.TermJob(n); break;
        case Action::deleteJobs: client.DeleteJob(n); break;
        case Action::deleteLocks: client.DeleteLock(n); break;
        }
    }
    return true;
}

std::string FreeDiskText(const std::string& directory) {
    struct statvfs v {};
    if (::statvfs(directory.c_str(), &v) != 0) return "Unavailable";
    const unsigned long kb =
        static_cast<unsigned long>((static_cast<unsigned long long>(v.f_bavail) * v.f_frsize) / 1024);
    // The mount point holding the directory: the longest mount directory that prefixes it.
    std::string mount = "/";
    if (FILE* f = ::setmntent("/proc/self/mounts", "r")) {
        size_t best = 0;
        while (mntent* m = ::getmntent(f)) {
            const std::string d = m->mnt_dir;
            const bool prefix = directory.compare(0, d.size(), d) == 0 &&
                                (d == "/" || directory.size() == d.size() || directory[d.size()] == '/');
            if (prefix && d.size() >= best) {
                best = d.size();
                mount = d;
            }
        }
        ::endmntent(f);
    }
    return std::to_string(kb) + " KB Free on " + mount;
}

std::string FreeMemoryText() {
    struct sysinfo s {};
    if (::sysinfo(&s) != 0) return "Unavailable";
    const unsigned long long kb = static_cast<unsigned long long>(s.freeram) * s.mem_unit / 1024;
    return std::to_string(kb) + " KB";
}

}  // namespace watch
