// uSORT, $SORT: the control string, the key comparison, the run phase (runs of
// the work buffer sorted in memory and written back in place) and the merge
// passes between the data file and the work file SORT<pid>, created exclusively
// and removed on every way out. Calls the channel table and cache, the channel
// output buffer, the settings and the error raise.
#include "usort.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bytes.h"
#include "engine.h"
#include "kelm_control.h"
#include "platfile.h"
#include "ucc.h"
#include "ugenv_ov.h"
#include "uio.h"
#include "untchan.h"

namespace {

struct SortState {
    SortKey keys[SORT_MAX_KEYS];
    int key_count = 0;
    uint8_t shared_buffer[SORT_SHARED_BUFFER_SIZE];
};
SortState g;

constexpr int kMaxStaleRetries = 1;

[[noreturn]] void write_failed() {
    std::perror("$SORT,write failed");
    uEXCEP_raise_error(ERR_9146_SORT_WRITE);
}

[[noreturn]] void read_failed() {
    std::perror("$SORT,read failed");
    uEXCEP_raise_error(ERR_9146_SORT_WRITE);
}

// The work file: created new for this process alone, never through a link;
// closed and removed when the sort ends, whichever way it ends.
class WorkFile {
public:
    explicit WorkFile(const std::string& path) {
        for (int attempt = 0; attempt <= kMaxStaleRetries; ++attempt) {
            fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd_ >= 0) {
                path_ = path;
                return;
            }
            if (errno != EEXIST || !remove_stale(path)) break;
        }
        uEXCEP_raise_error(ERR_9133_WORK_FILE);
    }
    ~WorkFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;
    int fd() const { return fd_; }

private:
    // A file left under the name by an earlier process with this pid: removed
    // only when it is a plain file of this account.
    static bool remove_stale(const std::string& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) return false;
        return ::unlink(path.c_str()) == 0;
    }
    int fd_ = -1;
    std::string path_;
};

// The work buffer: 100000 bytes, halved while the allocator refuses, the
// shared small buffer at the end. Never smaller than three records (a merge
// needs one record per stream).
class WorkBuffer {
public:
    WorkBuffer(size_t limit, size_t record_size) {
        const size_t least = 3 * record_size;
        size_t size = std::max(std::min(limit, SORT_BUFFER_SIZE), least);
        while (size > SORT_SHARED_BUFFER_SIZE) {
            if ((owned_ = static_cast<uint8_t*>(std::malloc(size))) != nullptr) {
                data_ = owned_;
                size_ = size;
                return;
            }
            size /= 2;
            if (size < least) uEXCEP_raise_error(ERR_14_OUT_OF_MEMORY);
        }
        data_ = g.shared_buffer;
        size_ = size;
    }
    ~WorkBuffer() { std::free(owned_); }
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;
    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    uint8_t* owned_ = nullptr;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

void write_all(int fd, const uint8_t* p, size_t n, int64_t at, SortReport* report, bool work) {
    if (plat::write_all_at(fd, p, n, at) != 0) write_failed();
    if (work && report) report->work_bytes_written += static_cast<int64_t>(n);
}

void read_all(int fd, uint8_t* p, size_t n, int64_t at) {
    while (n > 0) {
        const ssize_t k = ::pread(fd, p, n, static_cast<off_t>(at));
        if (k > 0) {
            p += k;
            n -= static_cast<size_t>(k);
            at += k;
            continue;
        }
        if (k < 0 && errno == EINTR) continue;
        if (k == 0) errno = EIO;   // the file became shorter while it was sorted
        read_failed();
    }
}

struct Sorter {
    int data_fd;
    int work_fd;
    int64_t records;
    size_t rs;              // record size
    int64_t offset;
    uint8_t* buffer;
    size_t buffer_size;
    SortReport* report;

    // The run phase: runs of R records sorted in memory and written back.
    int64_t sort_runs(int64_t per_run) {
        const int64_t runs = (records - 1) / per_run + 1;
        std::vector<const uint8_t*> order;
        std::vector<uint8_t> sorted(static_cast<size_t>(per_run) * rs);
        for (int64_t i = 0; i < runs; ++i) {
            const int64_t n = std::min(per_run, records - i * per_run);
            if (n <= 0) break;
            const int64_t at = offset + i * per_run * static_cast<int64_t>(rs);
            const size_t bytes = static_cast<size_t>(n) * rs;
            read_all(data_fd, buffer, bytes, at);
            order.resize(static_cast<size_t>(n));
            for (int64_t r = 0; r < n; ++r) order[static_cast<size_t>(r)] = buffer + static_cast<size_t>(r) * rs;
            std::sort(order.begin(), order.end(),
                      [](const uint8_t* a, const uint8_t* b) { return uSORT_compare(a, b) < 0; });
            for (size_t r = 0; r < order.size(); ++r) std::memcpy(sorted.data() + r * rs, order[r], rs);
            write_all(data_fd, sorted.data(), bytes, at, report, false);
        }
        return runs;
    }

    // One input stream of a merge: a run read piece by piece into its part.
    struct Stream {
        int fd;
        int64_t next;       // file position of the next piece
        int64_t left;       // records of the run not yet read
        uint8_t* part;
        int64_t capacity;   // records of the part
        int64_t fill = 0;
        int64_t at = 0;

        bool current(size_t rs, const uint8_t** record) {
            if (at == fill) {
                if (left == 0) return false;
                fill = std::min(left, capacity);
                read_all(fd, part, static_cast<size_t>(fill) * rs, next);
                next += fill * static_cast<int64_t>(rs);
                left -= fill;
                at = 0;
            }
            *record = part + static_cast<size_t>(at) * rs;
            return true;
        }
    };

    struct Output {
        int fd;
        int64_t next;
        uint8_t* part;
        int64_t capacity;
        int64_t count = 0;
        bool work;
    };

    void put(Output& out, const uint8_t* record) {
        std::memcpy(out.part + static_cast<size_t>(out.count) * rs, record, rs);
        if (++out.count == out.capacity) flush(out);
    }
    void flush(Output& out) {
        if (out.count == 0) return;
        const size_t bytes = static_cast<size_t>(out.count) * rs;
        write_all(out.fd, out.part, bytes, out.next, report, out.work);
        out.next += static_cast<int64_t>(bytes);
        out.count = 0;
    }

    // Merges the run at first (count_a records) with the run at second
    // (count_b, 0: none) into the output; on equal keys the second run's
    // record goes out first.
    void merge_runs(int in_fd, int64_t first, int64_t count_a, int64_t second, int64_t count_b, Output& out) {
        const int64_t part = static_cast<int64_t>(buffer_size / 3 / rs);
        Stream a{in_fd, first, count_a, buffer, part};
        Stream b{in_fd, second, count_b, buffer + static_cast<size_t>(part) * rs, part};
        out.part = buffer + 2 * static_cast<size_t>(part) * rs;
        out.capacity = part;
        const uint8_t* ra = nullptr;
        const uint8_t* rb = nullptr;
        bool has_a = a.current(rs, &ra);
        bool has_b = b.current(rs, &rb);
        while (has_a && has_b) {
            if (uSORT_compare(ra, rb) < 0) {
                put(out, ra);
                ++a.at;
                has_a = a.current(rs, &ra);
            } else {
                put(out, rb);
                ++b.at;
                has_b = b.current(rs, &rb);
            }
        }
        for (; has_a; has_a = a.current(rs, &ra)) {
            put(out, ra);
            ++a.at;
        }
        for (; has_b; has_b = b.current(rs, &rb)) {
            put(out, rb);
            ++b.at;
        }
    }

    // The merge passes; true when the last pass wrote the work file.
    bool merge_file(int64_t runs, int64_t run_length) {
        bool input_is_data = true;
        int64_t length = run_length;
        bool wrote_work = false;
        const int64_t rsz = static_cast<int64_t>(rs);
        while (runs > 1) {
            const int in_fd = input_is_data ? data_fd : work_fd;
            const int64_t in_base = input_is_data ? offset : 0;
            Output out{input_is_data ? work_fd : data_fd, input_is_data ? 0 : offset, nullptr, 0, 0, input_is_data};
            for (int64_t j = 0; j < runs; j += 2) {
                const int64_t count_a = std::min(length, records - j * length);
                const int64_t count_b = j + 1 < runs ? std::min(length, records - (j + 1) * length) : 0;
                merge_runs(in_fd, in_base + j * length * rsz, count_a, in_base + (j + 1) * length * rsz, count_b, out);
            }
            flush(out);
            if (report) ++report->passes;
            wrote_work = input_is_data;
            length *= 2;
            runs = (runs - 1) / 2 + 1;
            input_is_data = !input_is_data;
        }
        return wrote_work;
    }

    void copy_back() {
        const int64_t total = records * static_cast<int64_t>(rs);
        for (int64_t done = 0; done < total;) {
            const size_t piece = static_cast<size_t>(std::min<int64_t>(total - done, static_cast<int64_t>(buffer_size)));
            read_all(work_fd, buffer, piece, done);
            write_all(data_fd, buffer, piece, offset + done, report, false);
            done += static_cast<int64_t>(piece);
        }
    }
};

}  // namespace

int uSORT_parse_control(const uint8_t* text, int32_t length, SortControl* out) {
    *out = SortControl{};
    if (text == nullptr || length < SORT_CONTROL_HEADER) return ERR_36_STRING_TOO_SHORT;
    out->channel = text[0];
    out->records = load_be32(text + 1);
    out->record_size = load_be16(text + 5);
    out->offset = load_be32(text + 7);
    const int8_t wanted = static_cast<int8_t>(text[12]);
    const int keys = std::clamp<int>(wanted, 0, SORT_MAX_KEYS);
    if (out->record_size == 0) return ERR_34_ARGUMENT_RANGE;
    if (length < SORT_CONTROL_HEADER + SORT_CONTROL_KEY * keys) return ERR_36_STRING_TOO_SHORT;
    for (int i = 0; i < keys; ++i) {
        const uint8_t* k = text + SORT_CONTROL_HEADER + SORT_CONTROL_KEY * i;
        const uint32_t first = load_be16(k);
        const uint32_t last = load_be16(k + 2);
        // A key must lie inside the record.
        if (first < 1 || last < first || last > out->record_size) return ERR_34_ARGUMENT_RANGE;
        out->keys[i] = SortKey{static_cast<int32_t>(first - 1), static_cast<int32_t>(last - first + 1), k[4]};
    }
    out->key_count = keys;
    return 0;
}

void uSORT_use_keys(const SortControl& control) {
    g.key_count = control.key_count;
    std::copy(control.keys, control.keys + SORT_MAX_KEYS, g.keys);
}

int uSORT_compare(const uint8_t* a, const uint8_t* b) {
    for (int i = 0; i < g.key_count; ++i) {
        const SortKey& k = g.keys[i];
        const uint8_t* pa = a + k.start;
        const uint8_t* pb = b + k.start;
        int r;
        if (k.flags & SORT_KEY_NUMERIC) {
            const int n = std::min(k.length, 8);
            const int64_t va = load_be_n_signed(pa, n);
            const int64_t vb = load_be_n_signed(pb, n);
            r = va < vb ? -1 : (va > vb ? 1 : 0);
        } else {
            r = std::memcmp(pa, pb, static_cast<size_t>(k.length));
        }
        if (r != 0) return (k.flags & SORT_KEY_DESCENDING) ? -r : r;
    }
    return 0;
}

std::string uSORT_work_file_path(const std::string& work_dir) {
    std::string name = "SORT" + std::to_string(::getpid());
    if (work_dir.empty()) return name;
    std::string dir = work_dir;
    if (dir.back() != '/') dir += '/';
    return dir + name;
}

void uSORT_sort_fd(int fd, const SortControl& control, const std::string& work_dir, size_t buffer_limit,
                   SortReport* report) {
    const size_t rs = control.record_size;
    const int64_t records = control.records;
    // The records must all be in the file: a sort never reads past its end
    // (nor writes there what it did not read).
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) uEXCEP_raise_error(ERR_8_BAD_FILE_OPERATION);
    // A channel opened for appending sends every write to the end, positioned
    // or not: the sorted records would follow the old ones. Refused.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_APPEND)) uEXCEP_raise_error(ERR_8_BAD_FILE_OPERATION);
    if (static_cast<int64_t>(control.offset) + records * static_cast<int64_t>(rs) > static_cast<int64_t>(st.st_size))
        uEXCEP_raise_error(ERR_34_ARGUMENT_RANGE);
    uSORT_use_keys(control);
    WorkBuffer buffer(buffer_limit, rs);
    if (report) {
        *report = SortReport{};
        report->buffer_size = buffer.size();
    }
    const int64_t per_run = static_cast<int64_t>(buffer.size() / rs);
    Sorter s{fd, -1, records, rs, control.offset, buffer.data(), buffer.size(), report};
    const int64_t runs = records == 0 ? 1 : s.sort_runs(per_run);
    if (report) report->runs = runs;
    WorkFile work(uSORT_work_file_path(work_dir));
    s.work_fd = work.fd();
    if (s.merge_file(runs, per_run)) {
        s.copy_back();
        if (report) report->copied_back = true;
    }
}

void uSORT_sort() {
    StringOperand& text = uENGINE_regs.s1;
    SortControl control;
    const int rc = uSORT_parse_control(text.data, text.length, &control);
    // The channel is checked before the rest of the string.
    if (text.data != nullptr && text.length >= 1) uIO_check_channel(text.data[0]);
    if (rc != 0) uEXCEP_raise_error(rc);
    uNT_flush_channel(control.channel);
    const int fd = uCC_channel_fd(control.channel);
    if (fd < 0) uEXCEP_raise_error(ERR_44_CHANNEL_NOT_OPEN);
    const char* tmp = uGENV_ov_getenv("BBTMP");
    uSORT_sort_fd(fd, control, tmp ? tmp : "", SORT_BUFFER_SIZE);
    text.data[0] = 0;
    text.data[1] = 0;
}
