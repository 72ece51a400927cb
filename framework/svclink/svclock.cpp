// The named locks. The component keeps the handles of an instance's locks in
// its own memory; it writes them into its slots of the instance record
// (offsets 88, 96, 104) for the server to see, and never reads a slot back.
#include "svclock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "platmisc.h"
#include "svcarea.h"
#include "svclog.h"
#include "svcobjects.h"

namespace {

std::mutex g_lock;
// Handles by instance and lock: baton index 1, 2, ... for the exit batons, 0
// for the status lock.
std::map<std::pair<int32_t, int>, plat::Handle> g_handles;
int g_trace_fd = -1;
int g_trace_pid = 0;

void trace(SvcControl* ctl, const char* op, int number, const std::string& name, plat::Handle h) {
    if (ctl->area.get(0, kHdrLockTrace) == 0) return;
    const int pid = plat::process_id();
    if (g_trace_fd < 0 || g_trace_pid != pid) {
        const std::string path = svc_temp_dir() + "vkzlock.log";
        g_trace_fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        g_trace_pid = pid;
    }
    if (g_trace_fd < 0) return;
    char line[400];
    const int n = std::snprintf(line, sizeof line, "%5d %5d %-6s  %d %s handle=%x\n", pid, plat::thread_id(), op,
                                number, name.c_str(), static_cast<unsigned>(h));
    if (n > 0 && ::write(g_trace_fd, line, static_cast<size_t>(n)) != n) svc_log_info(0, 1023, "_write", n);
}

void lock(SvcControl* ctl, const std::string& name, int number, plat::Handle* slot) {
    trace(ctl, "APPLY", number, name, *slot);
    std::string message;
    if (svc_mutex_wait(name, slot, message) != 0) svc_log_info(8, 1005, message.c_str(), 0);
    trace(ctl, "GOT", number, name, *slot);
}

void unlock(SvcControl* ctl, const std::string& name, int number, plat::Handle* slot) {
    std::string message;
    if (svc_mutex_release(name, slot, message) != 0) svc_log_info(8, 1005, message.c_str(), 0);
    trace(ctl, "REMOVE", number, name, *slot);
}

// which: the baton index, or 0 for the status lock. The component's own
// slots are the second of each pair.
plat::Handle* instance_slot(int32_t instance, int which, int* field) {
    std::lock_guard<std::mutex> hold(g_lock);
    *field = which == 1 ? 88 : which == 0 ? 104 : 96;
    return &g_handles[{instance, which}];
}

void publish(SvcControl* ctl, int32_t instance, int field, plat::Handle h) {
    if (ctl->area.record(instance, 120)) ctl->area.put(instance, field, h);
}

}  // namespace

void svc_lock_instances(SvcControl* ctl) { lock(ctl, svc_object_name("lck_instances"), 4, &ctl->lck_instances); }
void svc_unlock_instances(SvcControl* ctl) { unlock(ctl, svc_object_name("lck_instances"), 4, &ctl->lck_instances); }
void svc_lock_contexts(SvcControl* ctl) { lock(ctl, svc_object_name("lck_contexts"), 156, &ctl->lck_contexts); }
void svc_unlock_contexts(SvcControl* ctl) { unlock(ctl, svc_object_name("lck_contexts"), 156, &ctl->lck_contexts); }

void svc_lock_shmem(SvcControl* ctl) {
    lock(ctl, svc_object_name("lck_shmem"), ctl->area.get(0, kHdrHeapAnchor), &ctl->lck_shmem);
}
void svc_unlock_shmem(SvcControl* ctl) {
    unlock(ctl, svc_object_name("lck_shmem"), ctl->area.get(0, kHdrHeapAnchor), &ctl->lck_shmem);
}

void svc_lock_status(SvcControl* ctl, int32_t instance) {
    int field;
    plat::Handle* slot = instance_slot(instance, 0, &field);
    lock(ctl, svc_object_name("lck_status_" + std::to_string(instance)), instance + 10, slot);
    publish(ctl, instance, field, *slot);
}

void svc_unlock_status(SvcControl* ctl, int32_t instance) {
    int field;
    plat::Handle* slot = instance_slot(instance, 0, &field);
    unlock(ctl, svc_object_name("lck_status_" + std::to_string(instance)), instance + 10, slot);
}

void svc_lock_exit(SvcControl* ctl, int32_t instance, int baton) {
    if (baton == 0) return;
    int field;
    plat::Handle* slot = instance_slot(instance, baton, &field);
    lock(ctl, svc_object_name("lck_exit_" + std::to_string(instance) + "_" + std::to_string(baton)),
         instance + baton, slot);
    publish(ctl, instance, field, *slot);
}

void svc_unlock_exit(SvcControl* ctl, int32_t instance, int baton) {
    if (baton == 0) return;
    int field;
    plat::Handle* slot = instance_slot(instance, baton, &field);
    unlock(ctl, svc_object_name("lck_exit_" + std::to_string(instance) + "_" + std::to_string(baton)),
           instance + baton, slot);
}
