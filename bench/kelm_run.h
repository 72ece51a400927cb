// Running kelm for the benchmarks that measure BASIC: the program on its
// standard input (then RUN and BYE), its output in a file, in a directory of
// its own with a small fixed environment; the wall time of the whole run.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

struct KelmRun {
    double seconds = 0;
    std::string output;
};

// kelm in dir with the program on its standard input, then RUN and BYE; extra
// "NAME=value" entries join the environment, replacing the entry of that name,
// and a bare "NAME" takes that entry out.
inline KelmRun run_kelm(const std::string& kelm, const std::string& dir, const std::string& program,
                        const std::vector<std::string>& extra = {}) {
    KelmRun r;
    const std::string in = dir + "/program.in", out = dir + "/program.out";
    std::ofstream(in) << program << (program.empty() ? "" : "RUN\n") << "BYE\n";
    const std::string source = std::getenv("KELM_SOURCE_DIR") ? std::getenv("KELM_SOURCE_DIR") : ".";
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + dir, "BBDEBUG=Y", "BBSHARE=.", "BBWINDOWS=N",
                                    "BBPRECISION=8", "BB2048=RESIZE", "BBKELMERM=" + source + "/share/kelmerm",
                                    "BBTERM=" + source + "/share/ansi.tdf", "KELMIPCDIR=" + dir};
    for (const std::string& x : extra) {
        const std::string name = x.substr(0, x.find('='));
        for (auto it = env.begin(); it != env.end();)
            it = it->compare(0, name.size() + 1, name + "=") == 0 ? env.erase(it) : it + 1;
        if (x.find('=') != std::string::npos) env.push_back(x);
    }
    std::vector<char*> ev;
    for (auto& e : env) ev.push_back(e.data());
    ev.push_back(nullptr);
    std::string prog = kelm;
    char* argv[] = {prog.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv, ev.data()) == 0) {
        int st = 0;
        ::waitpid(pid, &st, 0);
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    posix_spawn_file_actions_destroy(&fa);
    std::ifstream o(out);
    r.output.assign(std::istreambuf_iterator<char>(o), std::istreambuf_iterator<char>());
    return r;
}

// The kelm program of the build: $KELM_BIN/kelm, made absolute.
inline std::string kelm_path() {
    const char* bin = std::getenv("KELM_BIN");
    std::string kelm = std::string(bin && *bin ? bin : "build-bench/bin") + "/kelm";
    if (kelm[0] != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd)) kelm = std::string(cwd) + "/" + kelm;
    }
    return kelm;
}

// A directory of its own for one benchmark, under $KELMIPCDIR (else /tmp):
// "<dir>/bench-<name>-XXXXXX" made private; empty (reported) when it cannot be made.
inline std::string work_dir(const char* name) {
    const char* base = std::getenv("KELMIPCDIR");
    std::string path = std::string(base && *base ? base : "/tmp") + "/bench-" + name + "-XXXXXX";
    if (!::mkdtemp(path.data())) {
        std::perror("mkdtemp");
        return {};
    }
    return path;
}

}  // namespace bench
