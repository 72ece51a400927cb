// The B32 queue file against the runtime's logical file records on the same
// file, in the same run: n $ENQUEUE/$DEQUEUE pairs of 64-byte records on a
// queue of capacity 1000 beside n LWRITE/LREAD pairs of the same records
// through a logical file over the same area. kelm's start-up is measured apart
// and taken off; each figure is the best of 3 rounds.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kelm_run.h"

namespace {

constexpr int kCapacity = 1000;
constexpr int kRecord = 64;

// An empty queue: its header, free slots.
void make_queue(const std::string& path) {
    std::string f(static_cast<size_t>(kCapacity * kRecord), '\0');
    const unsigned char head[] = {0xFF, 0xE2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0,
                                  0,    0,    kCapacity >> 8, kCapacity & 0xFF};
    f.replace(0, sizeof head, reinterpret_cast<const char*>(head), sizeof head);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << f;
}

std::string head(const char* type, int64_t n) {
    return "10 DIM LFTABL$(26),R$(64),T$(64)\n"
           "20 OPEN FILE(1,0)\"QUEUE\"\n"
           "30 LOPEN FILE(1,1,0)\"QUEUE\",\"" + std::string(type) + "\",0," + std::to_string(kCapacity) + ",64\n"
           "40 R$=\"    " + std::string(kRecord - 4, 'R') + "\"\n"
           "50 N=" + std::to_string(n) + "\n";
}

std::string queue_program(int64_t n) {
    return head("Q", n) +
           "60 FOR I=1 TO N\n70 $ENQUEUE S,1,R$\n80 $DEQUEUE S,1,T$\n90 NEXT I\n"
           "100 IF S=0 AND T$(5,8)=\"RRRR\" THEN PRINT \"FINISHED\";N\n";
}

std::string logical_program(int64_t n) {
    return head("L", n) +
           "60 FOR I=1 TO N\n65 K=MOD(I,998)+2\n70 LWRITE FILE(1,K)R$\n80 LREAD FILE(1,K)T$\n90 NEXT I\n"
           "100 IF T$(5,8)=\"RRRR\" THEN PRINT \"FINISHED\";N\n";
}

}  // namespace

int main(int argc, char** argv) {
    const int64_t n = argc > 1 ? std::strtoll(argv[1], nullptr, 10) : 10000;
    const std::string kelm = bench::kelm_path();
    const std::string dir = bench::work_dir("b32");
    if (dir.empty()) return 1;
    const std::vector<std::string> env = {"BBEXTENSION=B32", "BBEXTMESS=N"};
    const std::string programs[2] = {queue_program(n), logical_program(n)};
    const std::string done = "FINISHED " + std::to_string(n);
    double best[2] = {};
    bool failed = false;
    for (int round = 0; round < 3; ++round) {
        const double start = bench::run_kelm(kelm, dir, "", env).seconds;
        for (int i = 0; i < 2; ++i) {
            make_queue(dir + "/QUEUE");
            const bench::KelmRun r = bench::run_kelm(kelm, dir, programs[i], env);
            if (r.output.find(done) == std::string::npos) {
                std::fprintf(stderr, "program %d:\n%s\n", i + 1, r.output.c_str());
                failed = true;
            }
            const double s = r.seconds > start ? r.seconds - start : r.seconds;
            if (round == 0 || s < best[i]) best[i] = s;
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);

    std::printf("B32 queue file against logical file records on the same file, best of 3 rounds\n"
                "(kelm's start-up taken off)\n\n");
    std::printf("%-40s %10.3f s\n", ("$ENQUEUE+$DEQUEUE of " + std::to_string(n) + " records").c_str(), best[0]);
    std::printf("%-40s %10.3f s\n", "LWRITE+LREAD of the same", best[1]);
    std::printf("%-40s %10.2f (target: 1.5 or less)\n", "ratio", best[1] > 0 ? best[0] / best[1] : 0);
    return failed ? 1 : 0;
}
