// The runtime variable block: lookup, set with "$NAME" expansion, and the BBENV
// loader. Owns RuntimeEnvBlock. Calls the option re-read of uconfig, the checks
// of ugetenv, the warning printer, the engine's program key of BBKEY
// (engine_hooks) and the network-drive map of the installed ConfigHooks.
#include "ugenv_ov.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "engine_hooks.h"
#include "platfile.h"
#include "uconfig.h"
#include "ugetenv.h"

namespace {

struct GenvState {
    char block[kRuntimeEnvBlockSize] = {};
    size_t end = 0;
    bool loading = false;
};
GenvState g;

bool is_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Offset of the entry whose name (text before "=") equals name, or -1.
int find_entry(const char* name, size_t len) {
    size_t pos = 0;
    while (pos < g.end) {
        const char* e = g.block + pos;
        size_t elen = std::strlen(e);
        if (elen > len && e[len] == '=' && std::memcmp(e, name, len) == 0) return static_cast<int>(pos);
        pos += elen + 1;
    }
    return -1;
}

void remove_entry(int off) {
    size_t pos = static_cast<size_t>(off);
    size_t elen = std::strlen(g.block + pos) + 1;
    std::memmove(g.block + pos, g.block + pos + elen, g.end - pos - elen);
    g.end -= elen;
    std::memset(g.block + g.end, 0, kRuntimeEnvBlockSize - g.end);
}

// Builds the entry: the name and "=" copied, the value with each "$NAME"
// replaced by the process environment's value ("$LPT" kept when unset, other
// unknown references dropped). Returns -1 when the name part alone is too long.
int expand_entry(const std::string& text, size_t eq, std::string& out) {
    if (eq + 1 >= 256) return GENV_NO_ROOM;
    out.assign(text, 0, eq + 1);
    size_t i = eq + 1;
    while (i < text.size()) {
        char c = text[i];
        if (c != '$') {
            out.push_back(c);
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < text.size() && is_name_char(text[j])) ++j;
        std::string ref = text.substr(i + 1, j - i - 1);
        const char* v = ref.empty() ? nullptr : std::getenv(ref.c_str());
        if (v) out += v;
        else if (ref == "LPT") out += "$LPT";
        i = j;
        if (out.size() > 4 * kRuntimeEnvBlockSize) break;   // bounded; cut below anyway
    }
    return GENV_STORED;
}

}  // namespace

const char* uGENV_ov_getenv(const char* name) {
    if (!name || !*name) return nullptr;
    if (const char* v = std::getenv(name)) return *v ? v : nullptr;
    int off = find_entry(name, std::strlen(name));
    if (off < 0) return nullptr;
    const char* v = g.block + off + std::strlen(name) + 1;
    return *v ? v : nullptr;
}

int uGENV_ov_find_entry(const char* name) {
    return name ? find_entry(name, std::strlen(name)) : -1;
}

int uGENV_ov_setenv(const char* entry, int loading) {
    if (!entry) return GENV_NO_EQUALS;
    std::string text(entry);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    size_t eq = text.find('=');
    if (eq == std::string::npos) return GENV_NO_EQUALS;
    std::string name = text.substr(0, eq);

    if (name == "TZ") {
        ::setenv("TZ", text.c_str() + eq + 1, 1);
        ::tzset();
        return GENV_STORED;
    }
    if (std::getenv(name.c_str())) return GENV_IN_PROCESS_ENV;
    if (name == "BBKEY") engine_hooks().set_program_key(text.c_str() + eq + 1);

    std::string built;
    int rc = expand_entry(text, eq, built);
    if (rc != GENV_STORED) return rc;
    if (built.size() >= 256) {
        built.resize(kRuntimeEnvEntryMax);
        rc = GENV_TRUNCATED;
    }
    // Room is checked before the old entry goes, so that a set that cannot be
    // stored leaves the previous value in place.
    int old = find_entry(name.c_str(), name.size());
    size_t freed = old >= 0 ? std::strlen(g.block + old) + 1 : 0;
    if (g.end - freed + built.size() + 1 > kRuntimeEnvBlockSize) return GENV_NO_ROOM;
    if (old >= 0) remove_entry(old);
    std::memcpy(g.block + g.end, built.c_str(), built.size() + 1);
    g.end += built.size() + 1;

    uCONFIG_reread_after_set(name.c_str(), loading);
    return rc;
}

int uGENV_ov_append(const char* entry) {
    size_t n = std::strlen(entry);
    if (n > kRuntimeEnvEntryMax) n = kRuntimeEnvEntryMax;
    if (g.end + n + 1 > kRuntimeEnvBlockSize) return GENV_NO_ROOM;
    std::memcpy(g.block + g.end, entry, n);
    g.block[g.end + n] = 0;
    g.end += n + 1;
    return GENV_STORED;
}

void uGENV_ov_clear() {
    std::memset(g.block, 0, sizeof g.block);
    g.end = 0;
}

const char* uGENV_ov_block() { return g.block; }
size_t uGENV_ov_end() { return g.end; }
bool uGENV_ov_loading() { return g.loading; }

namespace {

// Reports a non-zero set result of BBENV line n.
void load_warning(int rc, int line_no) {
    char where[32];
    std::snprintf(where, sizeof where, "line %d", line_no);
    if (rc == GENV_NO_ROOM || rc == GENV_NO_EQUALS || rc == GENV_TRUNCATED) uGETENV_warning(rc, where, nullptr);
}

// A line with a NUL or another control character (tab aside) is not a setting.
bool has_control(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 && c != '\t') return true;
    return false;
}


}  // namespace

void uGENV_ov_load() {
    uGENV_ov_clear();
    const char* file = std::getenv("BBENV");
    if (!file || !*file) file = "BBENV";
    int fd = ::open(file, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    // The file sets BBSCROUT, BBPATH and the rest for this user: only the user
    // (or root) may have written it.
    if (const char* why = plat::settings_file_refusal(st.st_uid, st.st_mode)) {
        ::close(fd);
        uGETENV_warning(GETENV_FILE_REFUSED, file, why);
        return;
    }
    FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        return;
    }
    g.loading = true;
    int line_no = 0;
    std::string line;
    int c = 0;
    while (c != EOF) {
        line.clear();
        ++line_no;
        bool any = false;
        while ((c = std::fgetc(f)) != EOF && c != '\n') {
            any = true;
            if (line.size() < 257) line.push_back(static_cast<char>(c));
        }
        if (!any && c == EOF) break;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t b = 0;
        while (b < line.size() && (line[b] == ' ' || line[b] == '\t')) ++b;
        size_t e = line.size();
        while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t' || line[e - 1] == '\r')) --e;
        std::string t = line.substr(b, e - b);
        if (t.empty()) continue;
        unsigned char first = static_cast<unsigned char>(t[0]);
        if (!(std::isalpha(first) || first == '_')) continue;
        if (has_control(t)) {
            load_warning(GENV_NO_EQUALS, line_no);
            continue;
        }
        int rc = uGENV_ov_setenv(t.c_str(), 1);
        if (rc != GENV_STORED) load_warning(rc, line_no);
    }
    bool read_error = std::ferror(f) != 0;
    std::fclose(f);
    g.loading = false;
    if (read_error) return;
    uCONFIG_hooks().netmap();
    uGETENV_check();
}

bool uGENV_ov_yes(const char* name) {
    const char* v = uGENV_ov_getenv(name);
    return v && (v[0] == 'Y' || v[0] == 'y');
}
