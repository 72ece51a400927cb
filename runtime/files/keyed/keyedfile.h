// KeyedIndex and DirectArea: the C++ interface of the keyed file engine (create,
// find, add, delete, next, previous, first, last, extend; direct records), each
// operation under the engine's record lock when named. Calls kfe.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "kfe.h"

struct KeyedAnswer {
    int64_t value = 0;   // the engine's return value
    int status = 0;      // 0 or an engine code (kfe_error_for_code gives the BASIC error)
    std::string key;     // the key the cursor stands on (find, next, previous, first, last)
    bool ok() const { return status == 0; }
};

class KeyedIndex {
public:
    // An index at `base` of the open file `fd` (the caller keeps the descriptor).
    KeyedIndex(int fd, int64_t base, const KfeOptions& options = kfe_options_from_settings());

    // Creates a file (or an area in one) as kfe_create does: the descriptor or a
    // negative code.
    static int create(const KfeCreateArgs& args) { return kfe_create(args); }

    // Operations take the named record lock over the header's 512 bytes when a
    // name is set (type: the lock table's type, 0 by default).
    void set_lock(const std::string& name, int type = 0);

    KeyedAnswer find(const std::string& key);
    KeyedAnswer add(const std::string& key, uint64_t value);
    KeyedAnswer remove(const std::string& key, uint64_t value = 0);
    KeyedAnswer next();
    KeyedAnswer previous();
    KeyedAnswer first();
    KeyedAnswer last();
    // Turns a plain header into the extended form with extents of `extent_size`
    // blocks, growing the file to new_size first (-1: no change): 0 or 1..6.
    int extend(uint32_t extent_size, int64_t new_size = -1);

    // The cursor string (2592 bytes: the current node is held in it).
    const std::vector<uint8_t>& cursor() const { return cursor_; }
    void reset_cursor();
    const KfeCache& cache() const { return cache_; }
    KfeOptions& options() { return options_; }
    int fd() const { return fd_; }
    int64_t base() const { return base_; }

private:
    KeyedAnswer run(int op, const std::string& key, uint64_t value);
    bool step_in_cursor(int op) const;

    int fd_;
    int64_t base_;
    KfeOptions options_;
    std::vector<uint8_t> cursor_;
    std::vector<uint8_t> key_;
    KfeCache cache_;
    KfeMap map_;
    std::string lock_name_;
    int lock_type_ = 0;
};

class DirectArea {
public:
    DirectArea(int fd, int64_t base, int32_t record_length, int layout = 0,
               const KfeOptions& options = kfe_options_from_settings());
    // The record lock over the header record's 14 bytes around allocate and release.
    void set_lock(const std::string& name, int type = 0);
    // A new record number (-1: none left; *status gets a code).
    int64_t allocate(int64_t highest_allowed, int* status, bool clear = false);
    int release(int64_t record, bool check = false);
    int write(int64_t record, const std::string& data);
    // The record's bytes (fewer at the end of the file).
    std::string read(int64_t record);

private:
    int fd_;
    int64_t base_;
    int32_t length_;
    int layout_;
    KfeOptions options_;
    KfeMap map_;
    std::string lock_name_;
    int lock_type_ = 0;
};
