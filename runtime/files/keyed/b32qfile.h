// b32qfile: the queue file of the B32 dialect, a ring of fixed-size record
// slots behind a 32-byte header in an area of a file. Offers put, get and the
// consistency check on an open descriptor; the callers hold the record lock.
// Calls the keyed file engine's positioned reads and writes.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int B32Q_OK = 0;
constexpr int B32Q_BAD_LENGTH = '$';
constexpr int B32Q_DAMAGED = 'Q';
constexpr int B32Q_FULL = 'R';
constexpr int B32Q_EMPTY = 'r';
constexpr int B32Q_IO = -1;

constexpr int16_t B32Q_MAGIC = -30;
constexpr int16_t B32Q_TAG = -31;
constexpr int B32Q_HEADER_BYTES = 32;

struct B32QueueHeader {
    int16_t magic = B32Q_MAGIC;
    int32_t head = -1;
    int32_t tail = -1;
    int32_t count = 0;
    int32_t capacity = 0;
    int16_t sequence = 0;
    int16_t wrap = 0;
};

// Reads and checks the header; record_size bounds what a sound header may hold.
int b32qfile_read_header(int fd, int64_t offset, B32QueueHeader& h, int32_t record_size);
int b32qfile_write_header(int fd, int64_t offset, const B32QueueHeader& h);
// The first four bytes of a slot (zeros past the end of the file); -1 when the read fails.
int b32qfile_read_tag(int fd, int64_t offset, int32_t slot, int32_t record_size, uint8_t tag[4]);

// data's first four bytes are overwritten with the record head.
int b32qfile_put(int fd, int64_t offset, uint8_t* data, int32_t length, int32_t record_size);
// buffer receives the whole slot (record_size bytes).
int b32qfile_get(int fd, int64_t offset, uint8_t* buffer, int32_t buffer_length, int32_t record_size);
int b32qfile_check_queue(int fd, int64_t offset, int32_t record_size);

int16_t b32qfile_get_u16_be(const uint8_t* p);
void b32qfile_put_u16_be(uint8_t* p, int16_t v);
