// kelmmldfuncs: the database-integration layer's switch and its messages. Each
// send answers 13004 while the layer is off (nothing sent), else 0; the
// library's own results are ignored.
#pragma once
#include <cstdint>

// Start (on: the library loaded once, data sync on, the ring cleared) or
// stop: 0, or -1 when the library cannot be loaded (the layer stays off).
int kelmmldfuncs_start(bool on);
bool kelmmldfuncs_on();
// The identification text (BBMLDIDSTRING).
int kelmmldfuncs_set_id(const char* text, int32_t length);

int kelmmldfuncs_send_fetched_write(const char* name, int64_t record, const void* data, int32_t length);  // code 2
int kelmmldfuncs_send_write(const char* name, int64_t record, const void* data, int32_t length);          // code 8
int kelmmldfuncs_send_delete(const char* name, int64_t record, const void* data, int32_t length);         // code 4
// Code 4096: bytes written to a channel's file at a position.
int kelmmldfuncs_send_stream(const char* name, const void* data, int32_t length, int64_t position);

// Puts the layer's start and the data-sync hooks into their tables.
void kelmmldfuncs_install();
