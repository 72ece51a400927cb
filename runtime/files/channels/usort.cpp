// uSORT, $SORT: the control string, the key comparison, the run phase (runs of
// the work buffer sorted in memory) and the merge passes, both inside the work
// file SORT<pid> (created exclusively), so that the data file is only written
// once a whole sorted copy is safe on disk. The work file starts with a marker
// block naming the data file; a sort killed while it copied back is finished by
// the next $SORT or start-up of the account, and a work file left before that
// point is removed. Calls the channel table and cache, the channel output
// buffer, the settings and the error raise.
#include "usort.h"

#include <dirent.h>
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
#include "platproc.h"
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

// The work file's first block: the marker that tells our own work files from
// anything else under such a name, its state and the data file it belongs to.
// The two record areas follow it.
constexpr int64_t kWorkHeader = 4096;
constexpr char kWorkMagic[8] = {'K', 'E', 'L', 'M', 'S', 'R', 'T', '1'};
constexpr uint32_t kWorkSorting = 0;    // the data file is untouched
constexpr uint32_t kWorkComplete = 1;   // the sorted copy is whole: copy it back
constexpr size_t kWorkPathRoom = kWorkHeader - 80;

struct WorkHeader {
    char magic[8];
    uint32_t state;
    uint32_t path_length;
    int64_t pid;
    int64_t sorted_at;     // the area holding the sorted copy
    int64_t data_offset;   // where the records start in the data file
    int64_t length;        // bytes of records
    uint64_t dev, ino;     // the data file
    char path[kWorkPathRoom];
};
static_assert(sizeof(WorkHeader) <= kWorkHeader);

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
        if (!path_.empty() && !keep_) ::unlink(path_.c_str());
    }
    // A complete sorted copy whose copy back failed stays for the next $SORT
    // or start-up to finish.
    void keep(bool on = true) { keep_ = on; }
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
    bool keep_ = false;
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

// All n bytes at a position, an interrupted read tried again; false on an
// error or a file shorter than that (errno EIO).
bool read_at(int fd, uint8_t* p, size_t n, int64_t at) {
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
        return false;
    }
    return true;
}

void read_all(int fd, uint8_t* p, size_t n, int64_t at) {
    if (!read_at(fd, p, n, at)) read_failed();
}

// Copies length bytes from one file to another, piece by piece through buf.
bool copy_region(int from, int64_t from_at, int to, int64_t to_at, int64_t length, uint8_t* buf, size_t size) {
    for (int64_t done = 0; done < length;) {
        const size_t piece = static_cast<size_t>(std::min<int64_t>(length - done, static_cast<int64_t>(size)));
        if (!read_at(from, buf, piece, from_at + done)) return false;
        if (plat::write_all_at(to, buf, piece, to_at + done) != 0) return false;
        done += static_cast<int64_t>(piece);
    }
    return true;
}

// The data file as the marker names it: its path as the system gives it, the
// device and inode that a later copy back checks before it writes.
WorkHeader work_header(int fd, const SortControl& control, const struct stat& st) {
    WorkHeader h{};
    std::memcpy(h.magic, kWorkMagic, sizeof h.magic);
    h.state = kWorkSorting;
    h.pid = ::getpid();
    h.data_offset = control.offset;
    h.length = static_cast<int64_t>(control.records) * control.record_size;
    h.dev = st.st_dev;
    h.ino = st.st_ino;
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), h.path, sizeof h.path - 1);
    if (n > 0 && h.path[0] == '/') h.path_length = static_cast<uint32_t>(n);
    else std::memset(h.path, 0, sizeof h.path);
    return h;
}

void write_header(int fd, const WorkHeader& h) {
    if (plat::write_all_at(fd, &h, sizeof h, 0) != 0 || ::fdatasync(fd) != 0) write_failed();
}

// A work file of an earlier sort: its sorted copy written back to the data file
// it names, when that is still the same file and holds the records' place.
bool finish_copy_back(int work_fd, const WorkHeader& h, int64_t work_size) {
    if (h.path_length == 0 || h.path_length >= sizeof h.path || h.length < 0 || h.data_offset < 0) return false;
    if (h.sorted_at < kWorkHeader || h.sorted_at + h.length > work_size) return false;
    const std::string path(h.path, h.path_length);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    // The very file that was sorted (the marker is this account's own file, so
    // what it names was this account's to write).
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == h.dev && st.st_ino == h.ino &&
              h.data_offset + h.length <= st.st_size;
    std::vector<uint8_t> buf(SORT_BUFFER_SIZE);
    ok = ok && copy_region(work_fd, h.sorted_at, fd, h.data_offset, h.length, buf.data(), buf.size()) &&
         ::fdatasync(fd) == 0;
    ::close(fd);
    return ok;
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
    int64_t area_a;         // the two record areas of the work file
    int64_t area_b;

    // The run phase: runs of R records read from the data file, sorted in
    // memory and written to the work file's first area.
    int64_t sort_runs(int64_t per_run) {
        const int64_t runs = (records - 1) / per_run + 1;
        std::vector<const uint8_t*> order;
        std::vector<uint8_t> sorted(static_cast<size_t>(per_run) * rs);
        for (int64_t i = 0; i < runs; ++i) {
            const int64_t n = std::min(per_run, records - i * per_run);
            if (n <= 0) break;
            const int64_t at = i * per_run * static_cast<int64_t>(rs);
            const size_t bytes = static_cast<size_t>(n) * rs;
            read_all(data_fd, buffer, bytes, offset + at);
            order.resize(static_cast<size_t>(n));
            for (int64_t r = 0; r < n; ++r) order[static_cast<size_t>(r)] = buffer + static_cast<size_t>(r) * rs;
            std::sort(order.begin(), order.end(),
                      [](const uint8_t* a, const uint8_t* b) { return uSORT_compare(a, b) < 0; });
            for (size_t r = 0; r < order.size(); ++r) std::memcpy(sorted.data() + r * rs, order[r], rs);
            write_all(work_fd, sorted.data(), bytes, area_a + at, report, true);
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

    // The merge passes from one area of the work file to the other; the area
    // that holds the sorted records at the end.
    int64_t merge_file(int64_t runs, int64_t run_length) {
        int64_t in_area = area_a;
        int64_t out_area = area_b;
        int64_t length = run_length;
        const int64_t rsz = static_cast<int64_t>(rs);
        while (runs > 1) {
            Output out{work_fd, out_area, nullptr, 0, 0, true};
            for (int64_t j = 0; j < runs; j += 2) {
                const int64_t count_a = std::min(length, records - j * length);
                const int64_t count_b = j + 1 < runs ? std::min(length, records - (j + 1) * length) : 0;
                merge_runs(work_fd, in_area + j * length * rsz, count_a, in_area + (j + 1) * length * rsz, count_b, out);
            }
            flush(out);
            if (report) ++report->passes;
            length *= 2;
            runs = (runs - 1) / 2 + 1;
            std::swap(in_area, out_area);
        }
        return in_area;
    }

    void copy_back(int64_t from) {
        if (!copy_region(work_fd, from, data_fd, offset, records * static_cast<int64_t>(rs), buffer, buffer_size))
            write_failed();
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

int uSORT_recover(const std::string& work_dir) {
    DIR* d = ::opendir(work_dir.empty() ? "." : work_dir.c_str());
    if (d == nullptr) return 0;
    const int dfd = ::dirfd(d);
    int handled = 0;
    while (const struct dirent* e = ::readdir(d)) {
        const char* name = e->d_name;
        if (std::strncmp(name, "SORT", 4) != 0 || name[4] == '\0') continue;
        long pid = 0;
        const char* c = name + 4;
        while (*c >= '0' && *c <= '9' && pid < 100000000) pid = pid * 10 + (*c++ - '0');
        if (*c != '\0' || pid <= 0) continue;
        // Our own pid: no sort runs now, so the file is a leftover.
        if (pid != ::getpid() && !plat::process_gone(static_cast<int>(pid))) continue;
        struct stat st {};
        if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        const int wfd = ::openat(dfd, name, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (wfd < 0) continue;
        WorkHeader h{};
        const bool own = ::fstat(wfd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
        // Empty: the sort ended before it wrote the marker; nothing in it to keep.
        const bool empty = own && st.st_size == 0;
        const bool marked = own && ::pread(wfd, &h, sizeof h, 0) == static_cast<ssize_t>(sizeof h) &&
                            std::memcmp(h.magic, kWorkMagic, sizeof h.magic) == 0 && h.pid == pid;
        // Before its sorted copy was complete the data file was not touched;
        // after, the copy back is done again. A copy back that cannot be done
        // (the data file moved or was replaced) keeps the work file.
        const bool done = empty || (marked && (h.state == kWorkSorting ||
                                               (h.state == kWorkComplete && finish_copy_back(wfd, h, st.st_size))));
        ::close(wfd);
        if (done && ::unlinkat(dfd, name, 0) == 0) ++handled;
    }
    ::closedir(d);
    return handled;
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
    // A channel that cannot write fails before anything is done.
    if ((flags & O_ACCMODE) == O_RDONLY && records > 0) {
        errno = EBADF;
        write_failed();
    }
    uSORT_recover(work_dir);
    uSORT_use_keys(control);
    WorkBuffer buffer(buffer_limit, rs);
    if (report) {
        *report = SortReport{};
        report->buffer_size = buffer.size();
    }
    const int64_t per_run = static_cast<int64_t>(buffer.size() / rs);
    WorkFile work(uSORT_work_file_path(work_dir));
    WorkHeader h = work_header(fd, control, st);
    write_header(work.fd(), h);
    const int64_t bytes = records * static_cast<int64_t>(rs);
    Sorter s{fd, work.fd(), records, rs, control.offset, buffer.data(), buffer.size(), report, kWorkHeader,
             kWorkHeader + bytes};
    const int64_t runs = records == 0 ? 1 : s.sort_runs(per_run);
    if (report) report->runs = runs;
    const int64_t sorted_at = s.merge_file(runs, per_run);
    if (records == 0) return;
    // The sorted copy is whole on disk: from here a kill or a failed write
    // leaves it for the next $SORT or start-up to copy back.
    h.state = kWorkComplete;
    h.sorted_at = sorted_at;
    write_header(work.fd(), h);
    work.keep();
    s.copy_back(sorted_at);
    if (::fdatasync(fd) != 0) write_failed();
    work.keep(false);
    if (report) report->copied_back = true;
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
