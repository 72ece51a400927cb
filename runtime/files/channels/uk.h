// uK, the keyed operations on a channel's index: the lock decision and the
// record lock around one operation, the engine call with the BBHIGHKEY rule,
// and the engine's view of each channel's file (its map and node caches, kept
// while the channel holds the same file). Calls the keyed file engine, the
// channel cache and the lock table through the engine's lock.
#pragma once
#include <cstddef>
#include <cstdint>

// One index operation as the statements and the CALL packages give it.
struct KeyedCall {
    int op = 0;                   // KFE_ADD .. KFE_PREVIOUS
    int channel = -1;             // an open channel (checked by the caller)
    int64_t header = 0;           // the index header's byte position
    uint8_t* key = nullptr;       // key buffer, in and out
    size_t key_given = 0;         // bytes of the key given
    size_t key_size = 0;          // room of the key buffer
    uint8_t* cursor = nullptr;    // the cursor string
    size_t cursor_size = 0;
    uint8_t* node = nullptr;      // node buffer (2048 bytes); nullptr: the shared work buffer
    bool node_in_cursor = false;
    uint64_t value = 0;
};

// The lock decision and the lock (the caller wants one): none for next and
// previous that stay in the leaf the cursor holds; otherwise the named record
// lock over the header's 512 bytes, waiting until the lock table grants it.
// True when a lock was taken (uK_unlock_key then releases it).
bool uK_lock_key(int channel, const uint8_t* lock_name, int64_t position, int32_t length, int op,
                 const uint8_t* cursor, size_t cursor_size, bool node_in_cursor);
void uK_unlock_key();

// Next and previous served from the leaf that the cursor holds (no lock needed).
bool uK_step_in_cursor(int op, const uint8_t* cursor, size_t cursor_size, bool node_in_cursor);

// The engine call on the channel's file with its map and node cache; with
// BBHIGHKEY=Y a find that returned 0 is followed at once by previous. An engine
// code releases a lock taken by uK_lock_key and is raised as its BASIC error.
int64_t uK_keyed_access_retry(KeyedCall& call);
// The same without the BBHIGHKEY rule.
int64_t uK_keyed_access_status(KeyedCall& call);

// The header position of index 1..511 of a multi-index file on the channel;
// any other value is already a position. Error 67 when the file's first block
// cannot be read.
int64_t uK_index_position(int channel, int64_t index);

// The channel no longer holds its file: its map and caches go.
void uK_forget_channel(int channel);

// The engine's view of the channel's file (descriptor fd, as the channel cache
// gave it) for record reads.
struct KfeMap;
KfeMap* uK_channel_map(int channel, int fd);

// The engine's options as the settings have them now (derived again after a
// variable is set).
struct KfeOptions;
const KfeOptions& uK_options();
