// inodescan: counts the files of a data tree whose pseudo-inodes collide under each of
// posixlayer's six algorithms and, run without arguments, offers to store the best as
// PIAlgorithm, the algorithm every runtime process then uses.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "platreg.h"
#include "survey.h"

namespace {

constexpr const char* kSettingsKey = "Software\\Morvath\\KELM\\2.0\\Settings";

bool yes(const std::string& answer) {
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

std::string ask(const char* prompt) {
    std::fputs(prompt, stdout);
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

int argument_mode(int argc, char** argv) {
    bool list = false;
    int algorithm = -1;
    for (int i = 2; i < argc; ++i) {
        const char* a = argv[i];
        if (a[0] == '-' && a[1] == 'l') list = true;
        else if (std::isdigit(static_cast<unsigned char>(a[0]))) algorithm = std::atoi(a);
    }
    inodescan::Survey survey(argv[1], list, stdout);
    int last = 0;
    const int from = algorithm >= 0 ? algorithm : 0, to = algorithm >= 0 ? algorithm : 5;
    for (int a = from; a <= to; ++a) {
        const inodescan::SurveyCounts c = survey.Run(a);
        std::printf("Algorithm: %d ->%d conflicts recorded (of %d files)\n", a, c.collisions, c.files);
        last = c.collisions;
    }
    return inodescan::ExitCode(last);
}

int interactive_mode() {
    std::puts("************************************************");
    std::puts("*        Kelm pseudo-inode survey utility      *");
    std::puts("*                                              *");
    std::puts("* WARNING: Incorrect use of this utility can   *");
    std::puts("* result in program failure.                   *");
    std::puts("************************************************");
    if (!yes(ask("Are you sure you want to continue? (Y/N)"))) {
        std::puts("Terminating.");
        return 0;
    }
    const std::string root = ask("Enter full path to the Kelm data files (e.g. e:\\myapp\\data) :");
    struct stat st;
    if (root.empty() || ::stat(root.c_str(), &st) != 0) {
        std::puts("Could not find that path; program will terminate");
        return 0;
    }
    inodescan::Survey survey(root, false, stdout);
    inodescan::SurveyCounts runs[6];
    for (int a = 0; a < 6; ++a) {
        runs[a] = survey.Run(a);
        std::printf("Algorithm: %d -> %d conflicts recorded (of %d files)\n", a, runs[a].collisions, runs[a].files);
    }
    const int last = runs[5].collisions;
    const int best = inodescan::BestAlgorithm(runs);
    if (runs[best].collisions > 0) {
        std::printf("\n**** Algorithm %d was the best, but %d conflicts were ", best, runs[best].collisions);
        std::printf("still reported.\n If you have complicated, repeating directory names, consider \n");
        std::printf("renaming them.\n");
    } else {
        std::printf("\n***** Algorithm %d was the best reporting no conflicts.\n", best);
    }
    const std::optional<uint32_t> current = plat::reg_read_dword(kSettingsKey, "PIAlgorithm");
    const long long stored = current ? static_cast<long long>(*current) : -2;
    if (stored == best) {
        std::puts("This algorithm is already set for default locking");
        return inodescan::ExitCode(last);
    }
    if (!yes(ask("Do you wish to use this algorithm for default locking? (Y/N)"))) {
        std::puts("Terminating.");
        return 0;
    }
    std::printf("Stop the Kelm runtime from the Control Panel applet, and press ENTER.\n");
    ask("");
    std::printf("\nConfiguring Kelm to use new locking algorithm...");
    if (plat::reg_write_dword(kSettingsKey, "PIAlgorithm", static_cast<uint32_t>(best)) == 0)
        std::puts("Operation completed successfully\nPlease restart the Kelm runtime now.");
    else
        std::puts("Error: Key could not be set - please contact Morvath.");
    return inodescan::ExitCode(last);
}

}  // namespace

int main(int argc, char** argv) {
    return argc >= 2 ? argument_mode(argc, argv) : interactive_mode();
}
