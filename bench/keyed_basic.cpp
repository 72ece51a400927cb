// The keyed-file work of the engine benchmark written in BASIC beside the same
// work through the engine's C++ interface, in the same run: n records
// (20-byte keys, 100-byte records in a direct area) inserted in a scattered
// order, read back by key in another order, and scanned in key order. The
// BASIC form runs in kelm (KADD, KFIND, KNEXT on a channel, GETREC, LWRITE,
// LREAD on a logical file); the difference is the interpreter's share.
// Both start from files made the same way; start-up of kelm is measured apart
// and taken off. Neither form locks the index (the key control string asks for
// no lock, the C++ index has no lock name); GETREC takes its record lock in
// kelm's own lock table, the C++ form runs without tables.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "kelm_run.h"
#include "keyedfile.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kInsertStep = 7919;
constexpr int64_t kReadStep = 7907;
const std::string kPrefix = "KEY-PREFIX-0000-0";   // 17 bytes; 3 bytes of the number follow

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::string key_of(int64_t m) {
    std::string k = kPrefix;
    k += static_cast<char>((m >> 16) & 0xFF);
    k += static_cast<char>((m >> 8) & 0xFF);
    k += static_cast<char>(m & 0xFF);
    return k;
}

// The files both forms start from: an empty index for 20-byte keys (2048-byte
// blocks) and an empty direct area of 100-byte records.
bool make_files(const std::string& dir) {
    KfeCreateArgs a;
    a.path = dir + "/IDX";
    a.flags = O_RDWR | O_CREAT | O_TRUNC;
    a.mode = 0600;
    a.kind = 'I';
    a.length = 20;
    a.count = 200000;
    const int ifd = kfe_create(a);
    a.path = dir + "/DAT";
    a.kind = 'D';
    a.length = 100;
    a.count = 0;
    const int dfd = kfe_create(a);
    if (ifd >= 0) ::close(ifd);
    if (dfd >= 0) ::close(dfd);
    return ifd >= 0 && dfd >= 0;
}

struct Figures {
    double insert = 0, read = 0, scan = 0;   // seconds
    bool failed = false;
};

// ---- the C++ form ------------------------------------------------------------------

Figures run_cpp(const std::string& dir, int64_t n) {
    Figures f;
    KfeOptions o;
    const int ifd = ::open((dir + "/IDX").c_str(), O_RDWR | O_CLOEXEC);
    const int dfd = ::open((dir + "/DAT").c_str(), O_RDWR | O_CLOEXEC);
    {
        KeyedIndex ix(ifd, 0, o);
        DirectArea d(dfd, 0, 100, 0, o);
        auto t0 = Clock::now();
        for (int64_t i = 0; i < n; ++i) {
            const int64_t m = i * kInsertStep % n;
            const std::string k = key_of(m);
            int status = 0;
            const int64_t r = d.allocate(n + 10, &status);
            if (r < 0 || d.write(r, "R" + k.substr(17)) != 0 || ix.add(k, static_cast<uint64_t>(r)).value != r) {
                f.failed = true;
                break;
            }
        }
        f.insert = seconds_since(t0);
        t0 = Clock::now();
        for (int64_t i = 0; i < n && !f.failed; ++i) {
            const std::string k = key_of(i * kReadStep % n);
            const KeyedAnswer a = ix.find(k);
            if (a.value <= 0 || d.read(a.value).compare(1, 3, k, 17, 3) != 0) f.failed = true;
        }
        f.read = seconds_since(t0);
        t0 = Clock::now();
        int64_t seen = 0;
        for (KeyedAnswer a = ix.first(); a.ok() && a.value > 0; a = ix.next()) {
            d.read(a.value);
            ++seen;
        }
        f.scan = seconds_since(t0);
        if (seen != n) f.failed = true;
    }
    ::close(ifd);
    ::close(dfd);
    return f;
}

// ---- the BASIC form ----------------------------------------------------------------------

std::string header_lines(int64_t n) {
    return "10 DIM LFTABL$(26),K$(20),C$(2592),S$(18),R$(100),P$(17)\n"
           "20 OPEN FILE(1,5)\"IDX\"\n"
           "30 OPEN FILE(2,5)\"DAT\"\n"
           "40 LOPEN FILE(1,2,0)\"DAT\",\"L\",0," + std::to_string(n + 10) + ",100\n"
           "50 S$=CHR$(0),CHR$(1),CHR$(0),CHR$(0),CHR$(0),CHR$(0),CHR$(0),CHR$(1),\"IDX       \"\n"
           "60 P$=\"" + kPrefix + "\"\n"
           "70 N=" + std::to_string(n) + "\n";
}

// The header lines, then lines 80-100: a loop over I from 0 to N-1 whose K$ is
// the key of record I*step MOD N.
std::string key_loop(int64_t n, int64_t step) {
    return header_lines(n) +
           "80 FOR I=0 TO N-1\n"
           "90 M=MOD(I*" + std::to_string(step) + ",N)\n"
           "100 K$=P$,CHR$(M/65536),CHR$(MOD(M/256,256)),CHR$(MOD(M,256))\n";
}

std::string insert_program(int64_t n) {
    return key_loop(n, kInsertStep) +
           "110 GETREC 1,R\n"
           "120 R$=\"R\",K$(18,20)\n"
           "130 LWRITE FILE(1,R)R$\n"
           "140 V=R\n"
           "150 KADD K$,C$,S$,V\n"
           "160 IF V<>R THEN GOTO 900\n"
           "170 NEXT I\n"
           "180 PRINT \"DONE\";N\n"
           "190 END\n"
           "900 PRINT \"BAD\";I\n";
}

std::string read_program(int64_t n) {
    return key_loop(n, kReadStep) +
           "110 KFIND K$,C$,S$,V\n"
           "120 IF V<=0 THEN GOTO 900\n"
           "130 LREAD FILE(1,V)R$\n"
           "140 IF R$(2,4)<>K$(18,20) THEN GOTO 900\n"
           "150 NEXT I\n"
           "160 PRINT \"DONE\";N\n"
           "170 END\n"
           "900 PRINT \"BAD\";I\n";
}

std::string scan_program(int64_t n) {
    return header_lines(n) +
           "80 K$=\"\"\n"
           "90 KFIND K$,C$,S$,V\n"
           "100 V=ABS(V)\n"
           "110 C=0\n"
           "120 IF V=0 THEN GOTO 170\n"
           "130 LREAD FILE(1,V)R$\n"
           "140 C=C+1\n"
           "150 KNEXT K$,C$,S$,V\n"
           "160 GOTO 120\n"
           "170 IF C=N THEN PRINT \"DONE\";C\n";
}

Figures run_basic(const std::string& kelm, const std::string& dir, int64_t n) {
    Figures f;
    const double start = bench::run_kelm(kelm, dir, "").seconds;
    const std::string done = "DONE " + std::to_string(n);
    double* slots[] = {&f.insert, &f.read, &f.scan};
    const std::string programs[] = {insert_program(n), read_program(n), scan_program(n)};
    for (int i = 0; i < 3; ++i) {
        const bench::KelmRun r = bench::run_kelm(kelm, dir, programs[i]);
        *slots[i] = r.seconds > start ? r.seconds - start : r.seconds;
        if (r.output.find(done) == std::string::npos) {
            std::fprintf(stderr, "BASIC form, step %d:\n%s\n", i + 1, r.output.c_str());
            f.failed = true;
        }
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    int64_t n = 1000000;
    if (argc > 1) n = std::strtoll(argv[1], nullptr, 10);
    const std::string kelm = bench::kelm_path();
    const std::string dir = bench::work_dir("keyed-basic");
    if (dir.empty()) return 1;
    // The two forms in turn, three rounds each on fresh files; each phase's best
    // round counts, so that a burst of other work on the machine does not decide.
    Figures cpp, basic;
    auto keep_best = [](Figures& best, const Figures& f, int round) {
        best.failed = best.failed || f.failed;
        for (auto [b, x] : {std::pair{&best.insert, f.insert}, {&best.read, f.read}, {&best.scan, f.scan}})
            if (round == 0 || x < *b) *b = x;
    };
    for (int round = 0; round < 3; ++round) {
        if (!make_files(dir)) return 1;
        keep_best(cpp, run_cpp(dir, n), round);
        if (!make_files(dir)) return 1;
        keep_best(basic, run_basic(kelm, dir, n), round);
    }
    for (const char* f : {"/IDX", "/DAT", "/program.in", "/program.out"}) ::unlink((dir + f).c_str());
    ::rmdir(dir.c_str());

    auto rate = [n](double s) { return s > 0 ? static_cast<double>(n) / s : 0.0; };
    std::printf("keyed statements in BASIC against the engine's C++ interface: %lld records, 20-byte keys,\n"
                "100-byte records; inserts (GETREC, LWRITE, KADD), reads (KFIND, LREAD), a scan (KNEXT,\n"
                "LREAD); operations per second, best of 3 rounds (kelm's start-up taken off)\n\n",
                static_cast<long long>(n));
    std::printf("%-22s %12s %12s %12s\n", "", "inserts/s", "reads/s", "scan/s");
    std::printf("%-22s %12.0f %12.0f %12.0f%s\n", "BASIC in kelm", rate(basic.insert), rate(basic.read),
                rate(basic.scan), basic.failed ? "  FAILED" : "");
    std::printf("%-22s %12.0f %12.0f %12.0f%s\n", "C++ (KeyedIndex)", rate(cpp.insert), rate(cpp.read),
                rate(cpp.scan), cpp.failed ? "  FAILED" : "");
    std::printf("\nratio BASIC time / C++ time (target: 2 or less):\n%-22s %12.2f %12.2f %12.2f\n", "",
                cpp.insert > 0 ? basic.insert / cpp.insert : 0, cpp.read > 0 ? basic.read / cpp.read : 0,
                cpp.scan > 0 ? basic.scan / cpp.scan : 0);
    return basic.failed || cpp.failed ? 1 : 0;
}
