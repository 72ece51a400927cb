// The Sorvex record subroutines against the runtime's own statements on the
// same file, in the same run: n RWRITE then RREAD of 100-byte records beside
// LWRITE then LREAD of the same records through a logical file over the same
// channel, and m SLOCK/SUNLOCK pairs in the DOS-style table mode beside
// LOCK/UNLOCK pairs. Both forms run in kelm with the Sorvex dialect on; kelm's
// start-up is measured apart and taken off; each figure is the best of 3 rounds.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kelm_run.h"

namespace {

// kelm with the Sorvex dialect on; with tables, on the runtime tables of dir's
// namespace in the DOS-style lock mode.
bench::KelmRun run_kelm(const std::string& kelm, const std::string& dir, const std::string& program, bool tables) {
    std::vector<std::string> env = {"BBEXTENSION=SVX", "BBEXTMESS=N"};
    if (tables) env.insert(env.end(), {"BBSHARE", "BBSLOCK=TABLE", "BBENV=" + dir + "/bbenv"});
    return bench::run_kelm(kelm, dir, program, env);
}

// kelmtables with a verb, on dir's namespace.
int tables(const std::string& bin, const std::string& dir, const char* verb) {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "KELMIPCDIR=" + dir, "BBENV=" + dir + "/bbenv"};
    std::vector<char*> ev;
    for (auto& e : env) ev.push_back(e.data());
    ev.push_back(nullptr);
    std::string prog = bin + "/kelmtables", v = verb;
    char* argv[] = {prog.data(), v.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int st = -1;
    if (posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv, ev.data()) == 0) ::waitpid(pid, &st, 0);
    posix_spawn_file_actions_destroy(&fa);
    return st;
}

std::string head(int64_t n) {
    return "10 DIM F$(80),R$(100),LFTABL$(26)\n"
           "20 CREATE \"SVXB\",F$,\"D\",100," + std::to_string(n) + "\n"
           "30 OPEN FILE(1,5)\"SVXB\"\n"
           "40 R$=\"RECORD\"\n"
           "50 N=" + std::to_string(n) + "\n";
}

std::string sorvex_records(int64_t n) {
    return head(n) +
           "60 FOR I=1 TO N\n70 RWRITE 1,I,R$\n80 NEXT I\n"
           "90 FOR I=1 TO N\n100 RREAD 1,I,R$\n110 NEXT I\n"
           "120 IF R$(1,6)=\"RECORD\" THEN PRINT \"FINISHED\";N\n";
}

std::string logical_records(int64_t n) {
    return head(n) +
           "55 LOPEN FILE(1,1,0)\"SVXB\",\"L\",0," + std::to_string(n) + ",100\n"
           "60 FOR I=1 TO N\n70 LWRITE FILE(1,I)R$\n80 NEXT I\n"
           "90 FOR I=1 TO N\n100 LREAD FILE(1,I)R$\n110 NEXT I\n"
           "120 IF R$(1,6)=\"RECORD\" THEN PRINT \"FINISHED\";N\n";
}

std::string sorvex_locks(int64_t m) {
    return head(10) + "60 FOR I=1 TO " + std::to_string(m) +
           "\n70 SLOCK 1,5\n80 SUNLOCK 1,5\n90 NEXT I\n100 PRINT \"FINISHED\";I-1\n";
}

std::string statement_locks(int64_t m) {
    return head(10) + "60 FOR I=1 TO " + std::to_string(m) +
           "\n70 LOCK 1,\"SVXB\",912,100\n80 UNLOCK 1\n90 NEXT I\n100 PRINT \"FINISHED\";I-1\n";
}

}  // namespace

int main(int argc, char** argv) {
    const int64_t n = argc > 1 ? std::strtoll(argv[1], nullptr, 10) : 100000;
    const int64_t m = argc > 2 ? std::strtoll(argv[2], nullptr, 10) : 10000;
    const char* bin = std::getenv("KELM_BIN");
    std::string kelm = std::string(bin && *bin ? bin : "build-bench/bin") + "/kelm";
    if (!kelm.empty() && kelm[0] != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd)) kelm = std::string(cwd) + "/" + kelm;
    }
    const std::string dir = bench::work_dir("sorvex");
    if (dir.empty()) return 1;
    const std::string programs[4] = {sorvex_records(n), logical_records(n), sorvex_locks(m), statement_locks(m)};
    const std::string done[4] = {"FINISHED " + std::to_string(n), "FINISHED " + std::to_string(n),
                                 "FINISHED " + std::to_string(m), "FINISHED " + std::to_string(m)};
    std::ofstream(dir + "/bbenv") << "BBDEBUG=Y\nBBWINDOWS=N\n";
    const std::string bin_dir = kelm.substr(0, kelm.rfind('/'));
    if (tables(bin_dir, dir, "start") != 0) {
        std::fprintf(stderr, "kelmtables start failed\n");
        return 1;
    }
    double best[4] = {};
    bool failed = false;
    for (int round = 0; round < 3; ++round) {
        const double start[2] = {run_kelm(kelm, dir, "", false).seconds, run_kelm(kelm, dir, "", true).seconds};
        for (int i = 0; i < 4; ++i) {
            ::unlink((dir + "/SVXB").c_str());
            const bool locks = i >= 2;
            const bench::KelmRun r = run_kelm(kelm, dir, programs[i], locks);
            if (r.output.find(done[i]) == std::string::npos) {
                std::fprintf(stderr, "program %d:\n%s\n", i + 1, r.output.c_str());
                failed = true;
            }
            const double s = r.seconds > start[locks] ? r.seconds - start[locks] : r.seconds;
            if (round == 0 || s < best[i]) best[i] = s;
        }
    }
    tables(bin_dir, dir, "stop");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);

    std::printf("Sorvex record subroutines against the runtime's statements on the same file, best of 3 rounds\n"
                "(kelm's start-up taken off)\n\n");
    std::printf("%-40s %10.3f s\n", ("RWRITE+RREAD of " + std::to_string(n) + " records").c_str(), best[0]);
    std::printf("%-40s %10.3f s\n", "LWRITE+LREAD of the same", best[1]);
    std::printf("%-40s %10.2f (target: 1.5 or less)\n", "ratio", best[1] > 0 ? best[0] / best[1] : 0);
    std::printf("%-40s %10.3f s\n", ("SLOCK+SUNLOCK (table mode), " + std::to_string(m) + " pairs").c_str(), best[2]);
    std::printf("%-40s %10.3f s\n", "LOCK+UNLOCK of the same", best[3]);
    std::printf("%-40s %10.2f (target: 1.5 or less)\n", "ratio", best[3] > 0 ? best[2] / best[3] : 0);
    return failed ? 1 : 0;
}
