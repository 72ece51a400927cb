// A C component for the tests, in its own process on the real libsvclink.so:
// serves ADD (inputs A, B; output SUM) until the server orders a stop.
// Exit code 0 after the stop, otherwise 2 with the SVCNEXT result printed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "svclink.h"

int main() {
    SVCINIT("C", 0, 1);
    char name[80], buf[256];
    for (;;) {
        const int r = SVCNEXT(name, nullptr);
        if (r == -4) return 0;
        if (r < 0) {
            std::printf("SVCNEXT %d\n", r);
            return 2;
        }
        if (SVCGETLEN(buf, sizeof buf) != 0) {
            SVCERR(0, "no input");
            continue;
        }
        const int a = std::atoi(buf), b = std::atoi(buf + std::strlen(buf) + 1);
        const std::string sum = std::to_string(a + b);
        SVCRTN(sum.c_str(), static_cast<int>(sum.size()) + 1, 0);
    }
}
