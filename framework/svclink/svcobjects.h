// The component side's operating-system layer: the project's Proj suffix and
// object names, the temporary directory, the segment key and its key file,
// the named mutex waits, the wake-up wait and the finished signal, process
// liveness, and posixlayer's start. Named objects are plat's; the component
// opens them and never creates one.
#pragma once

#include <string>

#include "platipc.h"

// The Proj value of the current project; false when it is set but holds a
// character other than [A-Za-z0-9_.-] (then no object of it is used).
bool svc_proj(std::string& proj);
// name + "_" + Proj when Proj is set; "Global\" in front on a terminal server.
std::string svc_object_name(const std::string& name);
int svc_is_terminal_server();
// The TMPDIR setting, else $TMPDIR, else the system's, ending in "/".
std::string svc_temp_dir();
// Opens a file read-only, only when it lies inside the temp directory.
int svc_open_in_temp_dir(const std::string& path);
// The control segment's key (696969 without Proj); makes the key file.
int svc_shm_key();
int svc_shmget(int key, int size, int flags);
void* svc_shmat(int id, const void* address, int flags);
// Named mutexes: 0 taken (abandoned counts), 1 failed with the reason in message.
int svc_mutex_wait(const std::string& name, plat::Handle* slot, std::string& message);
int svc_mutex_release(const std::string& name, plat::Handle* slot, std::string& message);
// Waits for the wake-up event of the instance at offset: 0 woken, 1 failed.
int svc_wait_wakeup(int instance_offset);
// Sets the finished event of the number: 1 set, 0 not.
int svc_signal_finished(int number);
// 1 when the process is gone.
int svc_process_dead(int pid);
