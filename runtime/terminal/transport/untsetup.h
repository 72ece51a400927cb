// Set-up of the runtime process before any BASIC machinery exists: the "-port"
// argument, the two registry settings, the posixlayer configuration block from
// the KELMNT log variables, the other KELMNT options, the terminal transport,
// then the main routine inside posixlayer's main wrapper. Also the start-up
// trace and the abort log, uNT_set_env and the end of the session.
#pragma once
#include <cstdint>

using NTMainRoutine = int (*)(int argc, char** argv);

int uNTSetup(int argc, char** argv, NTMainRoutine main_routine);

void uNT_startup_log(const char* text);
void uNT_abort_log(const char* text);
void uNT_set_env(const char* name, const char* value);
void uNT_read_options(bool full);
uint32_t uNT_registry_dword(const char* name, uint32_t dflt);
int uNT_sleep_callback();
bool uNT_is_ending();
void uNT_end_session();
void uNT_set_priority();

// The network-drive map of KELMNTNETMAP (not available: nothing is mapped).
void uNT_netmap();

// The OSExclusion registry flag (sharing-mode opens, no file-table release).
bool uNT_os_exclusion();

// Options of this layer.
struct NTSetupOptions {
    bool forced_output = false;        // KELMNTFORCEDEBUG set
    char forced_output_file[261] = {}; // its value
    bool flush_prt = false;            // KELMNTFLUSHPRT
    bool share_devs = false;           // KELMNTSHAREDEVS
    bool hex = false;                  // KELMNTHEX
    int priority = 0;                  // KELMNTPRIORITY as read (0: unset)
    int signal_check = 3;              // KELMNTSIGNALCHECK (poll interval, tenths)
    bool serial_request = false;       // "-port" given
    char port_name[260] = {};
};
const NTSetupOptions& uNT_setup_options();

// The start-up log path ("" when off) and the abort log path.
const char* uNT_startup_log_path();
const char* uNT_abort_log_path();
