// The converter's time against the size of the program: a generated Sorvex
// program of 14,000 statements (line references, block IFs, include files)
// and the same program cut to 1,400, converted in the same run. The work is
// linear when the ratio stays near 10; at most 12 is the bound.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "svx.h"

namespace {

// About that many statements (those of IF branches counted), in lines of one to
// three; the output stays within the converter's 14,999 lines.
std::string program(int statements, const std::string& include) {
    std::string s;
    int made = 0, line = 10, n = 0;
    while (made < statements) {
        ++n;
        std::string l = std::to_string(line);
        switch (n % 8) {
            case 0: s += l + " A" + std::to_string(n % 400) + "=" + std::to_string(n) + " \\ B=A+1\n"; made += 1; break;
            case 1:
                if (n % 24 == 1) {
                    s += l + " IF A>B THEN PRINT A \\ PRINT B\n";
                    made += 3;
                } else {
                    s += l + " IF A>B THEN GOTO " + std::to_string(line > 100 ? line - 90 : 10) + "\n";
                    made += 2;
                }
                break;
            case 2: s += l + " GOSUB " + std::to_string(line > 50 ? line - 40 : 10) + " : a comment\n"; made += 1; break;
            case 3: s += l + " FOR I=1 TO 10 \\ C(I)=I*2&3 \\ NEXT I\n"; made += 3; break;
            case 4: s += l + " ON X GOTO " + std::to_string(line > 30 ? line - 20 : 10) + "," + std::to_string(line > 30 ? line - 10 : 10) + "\n"; made += 1; break;
            case 5: s += l + " PRINT FILE(1),\"X\";A$,B\n"; made += 1; break;
            case 6: s += l + (n % 48 == 6 ? " INCLUDE " + include : std::string(" REM text")) + "\n"; made += n % 48 == 6 ? 2 : 1; break;
            default: s += l + " DO WHILE A<3 \\ A=A+1 \\ LOOP\n"; made += 3; break;
        }
        line += 10;
        if (line > 64000) line = 10;
    }
    return s;
}

double convert_seconds(const std::string& in, const std::string& out) {
    std::string a0 = "dialconv", a1 = in, a2 = out;
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    std::fflush(stdout);
    int saved = dup(1), saved_err = dup(2);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    auto t0 = std::chrono::steady_clock::now();
    int code = svx_main(3, argv);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::fflush(stdout);
    dup2(saved, 1);
    dup2(saved_err, 2);
    close(saved);
    close(saved_err);
    close(null);
    if (code != 0) {
        std::system(("cat " + std::string(getenv("KEEP") ? "" : "/dev/null")).c_str());
        std::fprintf(stderr, "conversion of %s failed\n", in.c_str());
        std::exit(1);
    }
    return s;
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/kelm-bench-dialconv-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::string dir = tmpl;
    if (chdir(dir.c_str()) != 0) return 1;
    std::ofstream("part.inc") << "PRINT \"included\" \\ X=1\n";
    std::ofstream("big.svx") << program(14000, "part.inc");
    std::ofstream("small.svx") << program(1400, "part.inc");
    double best_big = 1e9, best_small = 1e9;
    for (int i = 0; i < 3; ++i) {
        best_small = std::min(best_small, convert_seconds("small.svx", "small.txt"));
        best_big = std::min(best_big, convert_seconds("big.svx", "big.txt"));
    }
    double ratio = best_big / best_small;
    std::printf("dialconv, 14,000 statements: %.4f s\n", best_big);
    std::printf("dialconv,  1,400 statements: %.4f s\n", best_small);
    std::printf("ratio (14,000 / 1,400): %.2f (at most 12)\n", ratio);
    std::string rm = "rm -rf '" + dir + "'";
    if (std::system(rm.c_str()) != 0) return 1;
    return ratio <= 12 ? 0 : 1;
}
