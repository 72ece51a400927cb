// watchpanel's logic without widgets: the command line, the binding to a server
// (two calls: send one command line, get one reply line), the command client with
// one operation per monitor command, the grid's cell store with its byte-wise
// comparison and "..." fitting, and the views' tables and fill loops.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "adminprompt.h"

namespace watch {

inline constexpr const char* kTitle = "Kelm Monitor";
inline constexpr const char* kTitleVersion = "Kelm Monitor 5.30.00";

// ---- command line --------------------------------------------------------------
struct Options {
    bool localServer = false;
    bool hostGiven = false;
    std::string remoteHost;
    int32_t port = 23;
    uint32_t refreshMs = 10000;
    bool trayMode = false;
    bool manualRefresh = false;
    bool refreshDefault = true;
};

// argv[1..] joined with single blanks, as the parser reads it.
std::string JoinArguments(int argc, char** argv);
// True when every option was understood; otherwise error holds the message.
bool ParseCommandLine(const std::string& line, Options& options, std::string& error);

// ---- server selection ----------------------------------------------------------
inline constexpr const char* kServersKey = "Software\\Morvath\\KELM\\2.0\\Servers";
inline constexpr const char* kSettingsKey = "Software\\Morvath\\KELM\\2.0\\Settings";
struct ServerChoice {
    std::vector<std::string> names;   // in the key's order
    std::string chosen;               // the one whose data is "DEFAULT_SERVER"
    bool isDefault = false;
    int port = 23;                    // TCPPort, 23 when missing
};
ServerChoice ReadServers();
// Stores the name (the other values "DEFAULT" first when it becomes the default);
// false when a write failed.
bool StoreServer(const std::string& name, bool makeDefault);
// The ports the dialog accepts (its spin box runs to 16384).
inline bool PortAccepted(int port) { return port >= 1 && port <= 4096; }

// ---- binding ---------------------------------------------------------------------
class MonitorBinding {
public:
    virtual ~MonitorBinding() = default;
    // Sends one command line (ending in a line feed); false when it could not go.
    virtual bool SendLine(const std::string& line) = 0;
    // The next reply line of at most maximum characters; false when none came.
    virtual bool GetLine(std::string& line, size_t maximum) = 0;
};

// ---- command client --------------------------------------------------------------
struct ListAnswer {
    bool found = false;
    int next = 0;
    bool nextRead = false;   // the next index was returned
    std::string line;
};

struct RuntimeAnswer {
    int result = 0;
    std::string message;
};

// atoi semantics: leading blanks and a sign, digits up to the first other character.
int ReplyNumber(const std::string& text);

class MonitorClient {
public:
    explicit MonitorClient(MonitorBinding* binding) : binding_(binding) {}
    void SetBinding(MonitorBinding* binding) { binding_ = binding; }

    bool ReadReplyLine(size_t maximum, std::string& line);
    bool ReadReplyNumber(int& number);
    ListAnswer GetListLine(const char* command, int index);

    RuntimeAnswer StartRuntime() { return runtime_command("START_RUNTIME", false); }
    RuntimeAnswer StopRuntime() { return runtime_command("STOP_RUNTIME", false); }
    RuntimeAnswer InitServer() { return runtime_command("INIT_SERVER", true); }
    int DeinitServer() { return number_command("DEINIT_SERVER", 0); }
    int QueryRuntime() { return number_command("QUERY_RUNTIME", 0); }
    int AnyActiveJobs() { return number_command("ANY_ACTIVE_JOBS", 1); }
    int QueryObit() { return number_command("QUERY_OBIT", 0); }
    int StopObit() { return number_command("STOP_OBIT", 0); }
    int MaximumJobs() { return number_command("MAXIMUM_JOBS", 0); }
    int MaximumLocks() { return number_command("MAXIMUM_LOCKS", 0); }
    int MaximumFiles() { return number_command("MAXIMUM_FILES", 0); }
    int SharedLibraryUsage() { return number_command("GET_CURRENT_SHARED_LIBRARY_USAGE", 0); }
    int ShmFlags() { return number_command("GET_SHM_FLAGS", 0); }
    // The caller's text stays as it was when only the read fails.
    void CurrentUsers(std::string& text);
    std::string PosixLayerString() { return text_command("GET_POSIXLAYER_STRING"); }
    std::string NtguardString() { return text_command("GET_NTGUARD_STRING"); }
    std::string BbenvString() { return text_command("GET_BBENV_STRING"); }
    bool DeleteJob(int job) { return send("DELETE_JOB", job); }
    bool TermJob(int job) { return send("TERM_JOB", job); }
    bool IntrJob(int job) { return send("INTR_JOB", job); }
    bool DeleteLock(int lock) { return send("DELETE_LOCK", lock); }
    ListAnswer FctlString(int i) { return GetListLine("GET_FCTL_STRING", i); }
    ListAnswer JobsString(int i) { return GetListLine("GET_JOBS_STRING", i); }
    ListAnswer LockString(int i) { return GetListLine("GET_LOCK_STRING", i); }
    ListAnswer SemaphoreString(int i) { return GetListLine("GET_SEMAPHORE_STRING", i); }
    ListAnswer SharedLibraryString(int i) { return GetListLine("GET_SHARED_LIBRARY_STRING", i); }
    // One reply line, or false.
    bool SwapStack(int job, int level, std::string& line);

    // The list loops: the table views over 0..size-1 following the next index,
    // the semaphores 0..4 (a slot not found gives an empty text), the shared
    // library until the next index is 0.
    std::vector<std::string> TableLines(const char* command, int size);
    std::vector<std::string> SemaphoreLines();   // five entries, "" where none
    std::vector<std::string> SharedLibraryLines();

private:
    bool send(const char* command);
    bool send(const char* command, int a);
    int number_command(const char* command, int failure);
    std::string text_command(const char* command);
    RuntimeAnswer runtime_command(const char* command, bool init);
    MonitorBinding* binding_;
};

// ---- cell store and fitting ----------------------------------------------------------
// Rows of cell texts keyed by the row number (the item data), in display order.
class CellStore {
public:
    struct Row {
        int key = -1;   // the row number
        std::vector<std::string> cells;
    };
    // Inserts or updates the row whose key is row; a line is split at tabs. A line
    // without a tab gets its key too, so that the next put updates it.
    void PutRow(int row, const std::string& line);
    // Removes the rows at display positions from..end.
    void DeleteFrom(size_t from);
    void Clear() { rows_.clear(); }
    const std::vector<Row>& Rows() const { return rows_; }
    std::string Cell(size_t position, size_t column) const;
    void Sort(size_t column, bool ascending);

private:
    std::vector<Row> rows_;
};

// Byte-wise (unsigned) comparison: negative, 0 or positive.
int CompareBytes(const std::string& a, const std::string& b);
// The text as drawn in w pixels: unchanged when it fits w - 4, else cut with "..."
// appended, or whole (to be clipped) when even "..." does not fit.
std::string FitText(const std::string& text, int w, const std::function<int(const std::string&)>& width);
// Row height from the font height.
inline int RowHeight(int fontHeight) { return fontHeight + 1 < 17 ? 17 : fontHeight + 1; }

// ---- views ---------------------------------------------------------------------------
enum class View { jobs = 0, files = 1, locks = 2, semaphores = 3, sharedLibrary = 4 };

struct Tab {
    std::string title;
    View view;
};
std::vector<Tab> TabsFor(int runtimeState);
std::vector<std::string> ViewColumns(View view, int shmFlags);
std::vector<std::string> StatusColumns(int runtimeState);
std::vector<std::string> SplitTabs(const std::string& line);

// Fills a store with a view's rows from the server; returns nothing, the store
// holds the rows (an empty store when not running).
void FillView(MonitorClient& client, View view, int runtimeState, CellStore& store);
// Find: the first row after lastFound with a cell (any column) containing the text,
// case ignored; -1 when none.
int FindRow(const CellStore& store, const std::string& text, int lastFound);

// The swap stack's rows: level ("" for shared procedures), type, name.
struct StackEntry {
    std::string level, type, name;
};
std::vector<StackEntry> SwapStack(MonitorClient& client, int job);

// The confirming question of an action on count rows.
std::string TerminateQuestion(size_t count);
std::string DeleteJobQuestion(size_t count);
std::string DeleteLockQuestion(size_t count);

// The view's actions on the selected rows' numbers (the jobs' first column, the
// locks' "No."): Interrupt asks nothing; Terminate, Delete job and Delete lock ask
// first. True when the commands went (the caller then refreshes).
enum class Action { interruptJobs, terminateJobs, deleteJobs, deleteLocks };
bool ActOnRows(MonitorClient& client, admin::Prompter& prompter, Action action, const std::vector<int>& numbers);

// The about box's free-space line: "%lu KB Free on <mount point>", or "Unavailable".
std::string FreeDiskText(const std::string& directory);
std::string FreeMemoryText();

}  // namespace watch
