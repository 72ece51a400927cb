// $SORT of 10^6 fixed-length records (20-byte text lines, a 6-byte key) through
// the runtime's sort, against sort(1) on the same records with the same key in
// the C locale, in the same run. Prints our time, the anchor's and their ratio,
// and checks that both put the keys in the same order.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kelm_control.h"
#include "usort.h"

extern char** environ;

namespace {

constexpr int kRecords = 1000000;
constexpr int kSize = 20;
using Clock = std::chrono::steady_clock;

std::string make_records() {
    std::mt19937 rng(2024);
    std::string s;
    s.reserve(static_cast<size_t>(kRecords) * kSize);
    char line[32];
    for (int i = 0; i < kRecords; ++i) {
        std::snprintf(line, sizeof line, "%06u %012d\n", static_cast<unsigned>(rng() % 1000000), i);
        s.append(line, kSize);
    }
    return s;
}

bool write_file(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

std::string read_file(const std::string& path) {
    std::string s;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return s;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

bool same_keys(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t at = 0; at < a.size(); at += kSize)
        if (std::memcmp(a.data() + at, b.data() + at, 6) != 0) return false;
    return true;
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/kelm-bench-sort-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    const std::string records = make_records();
    const std::string ours = dir + "/OURS", theirs = dir + "/THEIRS", out = dir + "/THEIRS.out";
    if (!write_file(ours, records) || !write_file(theirs, records)) return 1;

    // Ours: the statement's sort with its own work buffer and work file.
    std::string control(SORT_CONTROL_HEADER + SORT_CONTROL_KEY, '\0');
    control[0] = 1;
    control[1] = static_cast<char>(kRecords >> 24);
    control[2] = static_cast<char>(kRecords >> 16);
    control[3] = static_cast<char>(kRecords >> 8);
    control[4] = static_cast<char>(kRecords);
    control[6] = kSize;
    control[12] = 1;
    control[14] = 1;
    control[16] = 6;
    SortControl c;
    if (uSORT_parse_control(reinterpret_cast<const uint8_t*>(control.data()), static_cast<int32_t>(control.size()), &c) != 0)
        return 1;
    const int fd = ::open(ours.c_str(), O_RDWR | O_CLOEXEC);
    SortReport report;
    const auto t0 = Clock::now();
    try {
        uSORT_sort_fd(fd, c, dir, SORT_BUFFER_SIZE, &report);
    } catch (...) {
        std::fprintf(stderr, "sort failed\n");
        return 1;
    }
    const double our_s = std::chrono::duration<double>(Clock::now() - t0).count();
    ::close(fd);

    // The anchor: sort(1) on the same records and key.
    std::vector<std::string> args = {"env", "LC_ALL=C", "sort", "-k1.1,1.6", "-o", out, theirs};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto t1 = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, "env", nullptr, nullptr, argv.data(), environ) != 0) return 1;
    int st = 0;
    ::waitpid(pid, &st, 0);
    const double their_s = std::chrono::duration<double>(Clock::now() - t1).count();
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return 1;

    const bool agree = same_keys(read_file(ours), read_file(out));
    std::printf("$SORT of %d records of %d bytes (1 key of 6 bytes, %lld runs, %d merge passes): %.3f s\n", kRecords,
                kSize, static_cast<long long>(report.runs), report.passes, our_s);
    std::printf("sort(1), LC_ALL=C, same key:                                      %.3f s\n", their_s);
    std::printf("ratio (ours / sort(1)): %.2f; same key order: %s\n", our_s / their_s, agree ? "yes" : "NO");
    std::string rm = "rm -rf '" + dir + "'";
    if (std::system(rm.c_str()) != 0) return 1;
    return agree ? 0 : 1;
}
