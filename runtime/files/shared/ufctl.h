// The file control table, the process's start-up and shut-down side.
#pragma once
#include <cstdint>

void uFCTL_init();
void uFCTL_set_job(int32_t job);
void uFCTL_release_all();
int32_t uFCTL_job();
