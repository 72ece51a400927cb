// The COMMON block: its size (512, or BBCOMMON between 512 and 2048) and its
// filling from the command line at start-up.
#pragma once
#include <cstdint>

void uBLK_init_common_size();
void uBLK_init_common_from_args(int argc, char** argv, bool service_mode);
int32_t uBLK_common_size();
bool uBLK_common_non_empty();
// The block's bytes (the COMMON table of the memory pool), nullptr before the pool.
uint8_t* uBLK_common();
