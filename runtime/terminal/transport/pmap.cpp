// Character maps: owns the console map and the channel map with its channel.
// Offers pmap.h; calls the variable lookup for BBMAPFILE and BBCONMAP and reads
// the map file.
#include "pmap.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "ugenv_ov.h"

namespace {

constexpr int kMapBytes = 256;
constexpr int kMaxPairs = 127;   // the pairs and their NUL fit in 256 bytes
constexpr size_t kLineMax = 79;

struct MapState {
    bool console_loaded = false;
    unsigned char console[kMapBytes] = {};
    int channel = -1;
    unsigned char channel_map[kMapBytes] = {};
};
MapState g;

// One line of the map file: at most 79 characters, leading blanks and tabs
// dropped, everything from the first ":" on a comment. False at end of file.
bool read_line(FILE* f, std::string& line) {
    line.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (line.size() < kLineMax) line += static_cast<char>(c);
    }
    if (!any) return false;
    size_t colon = line.find(':');
    if (colon != std::string::npos) line.resize(colon);
    size_t first = line.find_first_not_of(" \t");
    line.erase(0, first == std::string::npos ? line.size() : first);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    return true;
}

bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// " %x , %x": two hexadecimal numbers separated by a comma, blanks around them.
bool parse_pair(const std::string& line, unsigned* from, unsigned* to) {
    char tail = 0;
    return std::sscanf(line.c_str(), " %x , %x %c", from, to, &tail) == 2 && *from < 256 && *to < 256;
}

unsigned char translate(const unsigned char* map, int byte) {
    const unsigned char b = static_cast<unsigned char>(byte);
    for (int i = 0; map[i] != 0 && i + 1 < kMapBytes; i += 2)
        if (map[i] == b) return map[i + 1];
    return b;
}

}  // namespace

int pmap_load(const char* name, unsigned char out[256]) {
    const char* file = uGENV_ov_getenv("BBMAPFILE");
    if (!file || !*file || !name) return -1;
    FILE* f = std::fopen(file, "r");
    if (!f) return -1;
    std::string line;
    bool found = false;
    while (read_line(f, line)) {
        if (!line.empty() && same_name(line, name)) {
            found = true;
            break;
        }
    }
    int pairs = 0;
    int result = found ? 0 : -1;
    std::memset(out, 0, kMapBytes);
    while (found && read_line(f, line)) {
        if (line.empty()) continue;
        if (line[0] == '/') break;
        unsigned from = 0, to = 0;
        if (!parse_pair(line, &from, &to)) {
            result = -1;
            break;
        }
        // A NUL ends the pairs, so a pair from byte 0 cannot be held; longer
        // sections are cut at 127 pairs.
        if (from == 0 || pairs >= kMaxPairs) continue;
        out[2 * pairs] = static_cast<unsigned char>(from);
        out[2 * pairs + 1] = static_cast<unsigned char>(to);
        ++pairs;
    }
    std::fclose(f);
    if (result != 0) std::memset(out, 0, kMapBytes);
    return result;
}

int pmap_load_console_map() {
    g.console_loaded = false;
    const char* name = uGENV_ov_getenv("BBCONMAP");
    if (!name || !*name) return 0;
    unsigned char map[kMapBytes];
    const int r = pmap_load(name, map);
    if (r != 0) return r;
    std::memcpy(g.console, map, kMapBytes);
    g.console_loaded = true;
    return 0;
}

int pmap_console_char(int byte) {
    if (!g.console_loaded) return byte;
    return translate(g.console, byte);
}

void pmap_load_channel_map(int channel, const char* device_name) {
    g.channel = -1;
    if (!device_name) return;
    const char* base = device_name;
    for (const char* p = device_name; *p; ++p)
        if (*p == '/' || *p == ':') base = p + 1;
    unsigned char map[kMapBytes];
    if (pmap_load(base, map) != 0) return;
    std::memcpy(g.channel_map, map, kMapBytes);
    g.channel = channel;
}

int pmap_channel_char(int channel, int byte) {
    if (g.channel < 0 || channel != g.channel) return byte;
    return translate(g.channel_map, byte);
}

void pmap_release_channel_map(int channel) {
    if (g.channel >= 0 && channel == g.channel) g.channel = -1;
}

int pmap_channel_map_owner() { return g.channel; }
