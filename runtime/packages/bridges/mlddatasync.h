// MLDDataSync: what the runtime's file operations tell the database-integration
// layer: the ring of the last 50 GETREC fetches (logical file, record), the
// read of a record before its delete, and the record and channel writes
// forwarded as messages. Each does nothing while the layer is off.
#pragma once
#include <cstdint>

constexpr int MLD_RING_SIZE = 50;

void MLDDataSync_clear();
void MLDDataSync_reset();
void MLDDataSync_remember(int lfile, int64_t record);
void MLDDataSync_read_before_delete(int64_t record, int channel, int64_t position, int32_t length);
void MLDDataSync_forward_delete(int lfile, int64_t record, int32_t length);
void MLDDataSync_forward_write(int lfile, int64_t record, const void* data, int32_t length);
void MLDDataSync_forward_block_write(int channel, const void* data, int32_t length);
