// The service layer: installs, starts, controls, queries and removes the system's
// services. Where systemd runs (and KELMSERVICEDIR is not set) a service is a unit in
// /etc/systemd/system driven with systemctl; elsewhere the layer is the manager
// itself: the unit file <dir>/<name>.service in KELMSERVICEDIR (default
// /etc/kelm/services), the host started from its ExecStart= and Environment= lines in
// a session of its own, its output in <dir>/<name>.log, its process in <dir>/<name>.pid
// and the state it reports ("Running", "Paused") in the file KELMSERVICESTATE names
// for it, <dir>/<name>.state. Calls return 0 or a value, or -1 with errno.
#pragma once

#include <string>
#include <vector>

namespace plat {

// The service states with the system's numbers.
enum class ServiceState {
    unknown = 0,  // no such service, or its state cannot be read
    stopped = 1,
    start_pending = 2,
    stop_pending = 3,
    running = 4,
    continue_pending = 5,
    pause_pending = 6,
    paused = 7,
};

// The controls with the system's numbers; 128 asks the host to reread its settings.
inline constexpr int SERVICE_CONTROL_STOP = 1;
inline constexpr int SERVICE_CONTROL_PAUSE = 2;
inline constexpr int SERVICE_CONTROL_CONTINUE = 3;
inline constexpr int SERVICE_CONTROL_PARAMCHANGE = 128;

// A service name forms file names and unit names: [A-Za-z0-9_.@-], 1 to 200 bytes,
// not starting with "." or "-".
bool service_name_valid(const std::string& name);

struct ServiceConfig {
    std::string name;
    std::string display_name;
    std::vector<std::string> command;        // the program and its arguments
    std::vector<std::string> dependencies;   // services started before it
    std::vector<std::string> environment;    // "NAME=value"
};

class ServiceManager {
public:
    ServiceManager();
    ~ServiceManager() { unlock_database(); }
    ServiceManager(const ServiceManager&) = delete;
    ServiceManager& operator=(const ServiceManager&) = delete;
    // True when the layer is the manager itself (no systemd, or KELMSERVICEDIR set).
    bool direct() const { return direct_; }
    // Where the unit files are.
    const std::string& unit_dir() const { return dir_; }
    std::string unit_path(const std::string& name) const;

    // 0 when the manager can be used: in direct mode its directory is there and is
    // this account's or root's and writable by no one else.
    int ready() const;
    bool exists(const std::string& name) const;
    // Writes and enables the unit; EEXIST when the service is there already, EINVAL
    // for a bad name or a text that would add lines to the unit.
    int install(const ServiceConfig& config);
    // Replaces the dependencies of an installed service.
    int set_dependencies(const std::string& name, const std::vector<std::string>& dependencies);
    // Removes the unit (a running host is not stopped here).
    int remove(const std::string& name);
    // Starts the host and does not wait for it to report.
    int start(const std::string& name);
    // Sends a control; EINVAL for one the layer does not know, ESRCH when the host
    // does not run.
    int control(const std::string& name, int code);
    ServiceState state(const std::string& name) const;
    // The ExecStart= words and Environment= entries of an installed unit.
    int read_unit(const std::string& name, ServiceConfig& out) const;

    // The service database lock: an exclusive flock held until unlock_database.
    int lock_database();
    void unlock_database();

private:
    bool direct_ = false;
    std::string dir_;
    int lock_fd_ = -1;
};

// The unit file text of a service (ExecStart= quoted by systemd's rules).
std::string service_unit_text(const ServiceConfig& config, const std::vector<std::string>& existing_dependencies);
// The words of an ExecStart= value, unquoted by the same rules; false when broken.
bool service_exec_words(const std::string& value, std::vector<std::string>& words);

}  // namespace plat
