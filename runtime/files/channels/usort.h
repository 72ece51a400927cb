// uSORT, the $SORT statement: sorts the fixed-length records of a channel's file
// in place by up to 20 keys, in sorted runs of the work buffer merged pass by
// pass inside the work file SORT<pid>, then copied back. Calls the channel table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int SORT_MAX_KEYS = 20;
constexpr int SORT_KEY_DESCENDING = 1;
constexpr int SORT_KEY_NUMERIC = 2;
constexpr size_t SORT_BUFFER_SIZE = 100000;
constexpr size_t SORT_SHARED_BUFFER_SIZE = 7168;
constexpr int SORT_CONTROL_HEADER = 13;   // bytes before the first key
constexpr int SORT_CONTROL_KEY = 5;       // bytes of one key

struct SortKey {
    int32_t start = 0;    // 0-based first byte in the record
    int32_t length = 0;   // bytes
    int32_t flags = 0;    // SORT_KEY_DESCENDING, SORT_KEY_NUMERIC
};

// The control string's content.
struct SortControl {
    int32_t channel = 0;
    uint32_t records = 0;
    uint32_t record_size = 0;
    uint32_t offset = 0;        // byte position of the first record
    int32_t key_count = 0;      // keys in the table (0: every record compares equal)
    SortKey keys[SORT_MAX_KEYS];
};

// Reads a control string: 0, or the error number of a string too short for its
// header or keys (36) or of a key outside the record or a record size of 0 (34).
int uSORT_parse_control(const uint8_t* text, int32_t length, SortControl* out);
// Negative, 0 or positive by the keys of the last parsed control (uSORT_use_keys).
int uSORT_compare(const uint8_t* a, const uint8_t* b);
void uSORT_use_keys(const SortControl& control);

// What a sort did, for the curious (tests, the benchmark).
struct SortReport {
    size_t buffer_size = 0;
    int64_t runs = 0;            // runs of the run phase
    int passes = 0;              // merge passes
    bool copied_back = false;    // the sorted copy was written back to the file
    int64_t work_bytes_written = 0;
};

// Sorts the records of the open file fd as the control says; the work file is
// created in work_dir (the current directory when empty) and removed on every
// way out, except after a failed copy back (then uSORT_recover finishes it).
// The data file is written only once the sorted copy is whole in the work file.
// buffer_limit caps the work buffer (SORT_BUFFER_SIZE normally).
// Raises 9146 (a write failed), 9133 (no work file), 14 (no buffer).
void uSORT_sort_fd(int fd, const SortControl& control, const std::string& work_dir, size_t buffer_limit,
                   SortReport* report = nullptr);
// The work file's path for this process: BBTMP's directory, else the current one.
std::string uSORT_work_file_path(const std::string& work_dir);
// The work files SORT<pid> that sorts of this account left in work_dir (their
// process gone, or this process's own): one whose sorted copy was complete is
// copied back to its data file first (when that is still the same file); each
// is then removed. Files without the work file's marker are left alone. The
// number removed. $SORT and start-up call it.
int uSORT_recover(const std::string& work_dir);

// The statement, with the control string in string operand 1: the channel
// checked (27, 44) and its file opened, the sort, and the 2-byte status 0 put
// in the control string's first bytes.
void uSORT_sort();
