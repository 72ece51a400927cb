// The foreign file readers' common frame: ForeignFileReader, the read-only
// interface every reader implements over its own on-disk format (ACUCOBOL, BBx,
// Thoroughbred, C-ISAM, ICOBOL), the status codes, the handle table of fixed
// size that hands out the lowest free handle, and the file access they share
// (regular files only, opened read-only, read with bounds-checked pread).
// Calls plat's file closing and the C library.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace foreign {

// Results common to every reader; the negative codes are the reader's own.
constexpr int ST_DONE = 0;
constexpr int ST_END = 1;
constexpr int ST_NOT_FOUND = 2;
constexpr int ST_DELETED = 3;

class ForeignFileReader {
public:
    virtual ~ForeignFileReader() = default;
    // Closes every open handle.
    virtual void init() = 0;
    // A handle (0 or more) or a negative error. The template is used by BBx and Thoroughbred.
    virtual int open(const std::string& path, bool write, const std::string& field_template) = 0;
    virtual int close(int handle) = 0;
    virtual int key_length(int handle, int key) = 0;
    virtual int record_length(int handle) = 0;
    // record receives record_length bytes on success (and on status 3).
    virtual int get(int handle, int key, const std::string& key_value, std::string& record) = 0;
    virtual int start(int handle, int key, const std::string& key_value) = 0;
    virtual int next(int handle, int key, std::string& record) = 0;
};

// The five readers, one instance each (the package's reader numbers 0 to 4).
ForeignFileReader& icobol_reader();
ForeignFileReader& cisam_reader();
ForeignFileReader& thoroughbred_reader();
ForeignFileReader& bbx_reader();
ForeignFileReader& acucobol_reader();

// ICOBOL's extensions are upper case (".XD", ".NX") when the last component of
// the path (its first 48 characters) holds a capital letter.
bool icobol_upper_extensions(const std::string& path);

// A file opened for reading: its descriptor and its size at open.
class ReadFile {
public:
    ReadFile() = default;
    ~ReadFile();
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;
    // Takes over the other's descriptor (the other is left closed).
    void take(ReadFile& other) {
        close();
        fd_ = other.fd_;
        size_ = other.size_;
        other.fd_ = -1;
        other.size_ = 0;
    }
    // Opens a regular file read-only (never waits on a FIFO); false when it cannot.
    bool open(const std::string& path);
    void close();
    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    int64_t size() const { return size_; }
    // Exactly n bytes at byte `at`, all inside the file; false otherwise.
    bool read(int64_t at, void* buffer, size_t n) const;
    // Up to n bytes at `at` (the rest zero); the bytes read, -1 on an error or an
    // address outside the file.
    long read_some(int64_t at, void* buffer, size_t n) const;

private:
    int fd_ = -1;
    int64_t size_ = 0;
};

// Handles of one reader: the lowest free entry first; the table grows by one
// entry when none is free below its size, up to its limit.
template <class Entry>
class HandleTable {
public:
    explicit HandleTable(int limit, bool full_at_start = false) : limit_(limit) {
        if (full_at_start) slots_.resize(limit);
    }
    // A free handle with a fresh entry, or -1 when all are used.
    int take() {
        for (size_t i = 0; i < slots_.size(); ++i)
            if (!slots_[i]) {
                slots_[i] = std::make_unique<Entry>();
                return static_cast<int>(i);
            }
        if (static_cast<int>(slots_.size()) >= limit_) return -1;
        slots_.push_back(std::make_unique<Entry>());
        return static_cast<int>(slots_.size()) - 1;
    }
    Entry* at(int handle) {
        if (handle < 0 || handle >= static_cast<int>(slots_.size())) return nullptr;
        return slots_[handle].get();
    }
    bool in_range(int handle) const { return handle >= 0 && handle < limit_; }
    void free(int handle) {
        if (handle >= 0 && handle < static_cast<int>(slots_.size())) slots_[handle].reset();
    }
    void free_all() {
        for (auto& s : slots_) s.reset();
    }

private:
    int limit_;
    std::vector<std::unique_ptr<Entry>> slots_;
};

// Big-endian fields of a byte buffer.
inline uint32_t be16_at(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
inline uint32_t be32_at(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
// Keys compare as unsigned bytes over n bytes.
int compare_keys(const uint8_t* a, const uint8_t* b, size_t n);

// The deepest tree any reader walks.
constexpr int MAX_DEPTH = 8;

// ---- the field templates of BBx and Thoroughbred ----
struct FieldTemplate {
    std::vector<int32_t> codes;   // string: -length; numeric: length + 1000 × decimals
    int total = 0;
};
// false for an invalid template.
bool parse_template(const std::string& text, FieldTemplate* out);
// Converts a record of text fields ended by terminator into the template's
// layout (pad: the padding byte of strings). false when a field fails; the
// fields not converted are then blanks (strings) and zeros (numbers).
bool convert_record(const uint8_t* data, size_t length, uint8_t terminator, uint8_t pad, const FieldTemplate& t,
                    std::string& out);
// The text of a decimal number scaled by 10^decimals, rounded half away from
// zero, exactly; false when it is no number or does not fit in bytes.
bool scaled_decimal(const std::string& text, int decimals, int bytes, int64_t* value);

}  // namespace foreign
