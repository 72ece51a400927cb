// Shared runtime storage, the start-up and shut-down side: attach to the
// control and table segments and the semaphore set, or the BBSHARE file, or
// work alone when BBSHARE names a file that cannot be opened (error 9125 when
// the shared memory cannot be attached); detach; release own semaphores.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum class SharedStorageMode { detached, shared_memory, shared_file, alone };

void uSHM_setup();
void uSHM_detach();
void uSHM_release_pid_semaphores(int32_t pid);
SharedStorageMode uSHM_mode();
// Bytes of the attached table segment (0 when none is attached).
size_t uSHM_table_segment_size();
// The shared-storage layer's detail text for the fatal report ("" when none).
const std::string& uSHM_detail_text();
void uSHM_clear_detail_text();
// Keys: 7010/7011/7012, or 7020/7021/7022 with large files.
int32_t uSHM_control_key();
