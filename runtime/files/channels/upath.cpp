// The path layer: names in the path language of programs (":" separators from
// the root, "!" native, "=" and "^" forms) to Linux paths and back to the BASIC
// form, BBCASE, program paths. Bad names (control characters, over-long, "^" or
// ".." above the root) are refused rather than mapped. Calls the settings only.
#include "upath.h"
#include "basic_errors.h"
#include "textutil.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <vector>

#include "uconfig.h"

namespace {

constexpr size_t NATIVE_MAX = 334;

struct PathState {
    std::string root;   // native, no trailing "/" (except "/")
};
PathState g;

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts.push_back(cur);
    return parts;
}

bool has_drive(const std::string& s) {
    return s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':' &&
           (s.size() == 2 || s[2] == '\\' || s[2] == '/');
}

std::string join(const std::string& dir, const std::string& rest) {
    if (rest.empty()) return dir;
    if (dir.empty() || dir.back() == '/') return dir + rest;
    return dir + "/" + rest;
}

// "." and ".." of the components after `base` (a clean native directory) applied;
// false when ".." would leave `base`.
bool append_components(std::string& path, const std::string& base, const std::vector<std::string>& parts) {
    path = base;
    std::vector<std::string> kept;
    for (const std::string& p : parts) {
        if (p.empty() || p == ".") continue;
        if (p == "..") {
            if (kept.empty()) return false;
            kept.pop_back();
            continue;
        }
        kept.push_back(p);
    }
    for (const std::string& k : kept) path = join(path, k);
    return true;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

bool uPATH_has_control_characters(const std::string& name) {
    for (unsigned char c : name)
        if (c < 32 || c == 127) return true;
    return false;
}

std::string uPATH_clean(const std::string& native) {
    const bool absolute = !native.empty() && native[0] == '/';
    std::vector<std::string> kept;
    for (const std::string& p : split(native, '/')) {
        if (p.empty() || p == ".") continue;
        if (p == "..") {
            if (!kept.empty() && kept.back() != "..") kept.pop_back();
            else if (!absolute) kept.push_back("..");
            continue;
        }
        kept.push_back(p);
    }
    std::string r = absolute ? "/" : "";
    for (size_t i = 0; i < kept.size(); ++i) r += (i ? "/" : "") + kept[i];
    return r.empty() ? "." : r;
}

std::string uPATH_root() {
    if (g.root.empty()) {
        const std::string& configured = uCONFIG_settings().root;
        std::string r = configured.empty() ? uPATH_current_native() : configured;
        for (char& c : r)
            if (c == '\\') c = '/';
        g.root = uPATH_clean(r);
    }
    return g.root;
}

void uPATH_set_root(const std::string& native) { g.root = native.empty() ? std::string() : uPATH_clean(native); }

std::string uPATH_current_native() {
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof buf)) return "/";
    return buf;
}

std::string uPATH_strip_root(const std::string& native) {
    const std::string root = uPATH_root();
    if (root == "/") return native;
    if (native.compare(0, root.size(), root) == 0 && (native.size() == root.size() || native[root.size()] == '/'))
        return native.substr(root.size());
    return native;
}

bool uPATH_starts_with_root(const std::string& name) {
    const std::string root = lower(uPATH_root());
    const std::string n = lower(name);
    return n.compare(0, root.size(), root) == 0 && (n.size() == root.size() || n[root.size()] == '/' || root == "/");
}

std::string uPATH_to_basic_form(const std::string& native) {
    const std::string clean = uPATH_clean(native);
    if (!uPATH_starts_with_root(clean)) return "!" + clean;
    std::string rest = uPATH_root() == "/" ? clean : clean.substr(uPATH_root().size());
    for (char& c : rest)
        if (c == '/') c = ':';
    if (rest.empty() || rest[0] != ':') rest = ":" + rest;
    return rest;
}

std::string uIO_current_dir() { return uPATH_to_basic_form(uPATH_current_native()); }

// The full native path of a name; 0, -1 bad or too long, -43 above the root.
static int native_of(const std::string& given, std::string& native) {
    std::string name = trim_blanks(given);
    if (name.empty() || uPATH_has_control_characters(name)) return -1;
    for (char& c : name)
        if (c == '\\') c = '/';
    if (name[0] == '!') {
        name = name.substr(1);
        if (name.empty()) return -1;
        native = uPATH_clean(name[0] == '/' ? name : join(uPATH_current_native(), name));
    } else if (name[0] == '/') {
        native = uPATH_clean(name);
    } else if (has_drive(name)) {
        native = uPATH_clean(name.substr(2).empty() ? "/" : name.substr(2));
    } else if (name[0] == '=') {
        std::vector<std::string> parts = split(name.substr(1), ':');
        if (!append_components(native, uPATH_current_native(), parts)) return -1;
    } else if (name[0] == '^') {
        size_t ups = 0;
        while (ups < name.size() && name[ups] == '^') ++ups;
        std::string rest = name.substr(ups);
        if (rest.find('^') != std::string::npos) return -1;
        std::string dir = uPATH_current_native();
        for (size_t i = 0; i < ups; ++i) {
            if (!uPATH_starts_with_root(dir) || dir == uPATH_root()) return ERR_NEG43_BAD_PATH;
            dir = uPATH_clean(dir + "/..");
        }
        if (!append_components(native, dir, split(rest, ':'))) return ERR_NEG43_BAD_PATH;
    } else if (name[0] == ':') {
        size_t skip = name.size() > 1 && name[1] == ':' ? 2 : 1;
        if (name.find('^') != std::string::npos) return -1;
        if (!append_components(native, uPATH_root(), split(name.substr(skip), ':'))) return ERR_NEG43_BAD_PATH;
    } else {
        if (name.find('^') != std::string::npos) return -1;
        // Relative to the current directory; ".." may not leave the root.
        std::string cur = uPATH_current_native();
        std::vector<std::string> parts;
        for (const std::string& p : split(name, ':'))
            for (const std::string& q : split(p, '/')) parts.push_back(q);
        if (!append_components(native, cur, parts)) {
            const std::string candidate = uPATH_clean(join(cur, name));
            if (!uPATH_starts_with_root(candidate)) return ERR_NEG43_BAD_PATH;
            native = candidate;
        }
    }
    if (native.size() > NATIVE_MAX) return -1;
    return 0;
}

int uPATH_resolve_for_open(std::string& name) {
    std::string native;
    const int r = native_of(name, native);
    if (r != 0) return r;
    name = "!" + native;
    return 0;
}

int uPATH_resolve(std::string& name) {
    std::string native;
    const int r = native_of(name, native);
    if (r != 0) return r;
    const char c = trim_blanks(name)[0];
    name = (c == '!' || c == '/' || c == '\\' || has_drive(trim_blanks(name))) ? native : uPATH_to_basic_form(native);
    return 0;
}

int uPATH_to_full_native(const std::string& name, std::string& native) { return native_of(name, native) == 0 ? 0 : -1; }

std::string uPATH_make_absolute(const std::string& name) {
    std::string native;
    if (native_of(name, native) != 0) return name;
    return native;
}

bool uPATH_normalise_operand(std::string& name, int* error) {
    name = trim_blanks(name);
    if (name.size() > static_cast<size_t>(PATH_MAX_NAME)) name.resize(PATH_MAX_NAME);
    const bool origin = !name.empty() && (name[0] == '!' || name[0] == '=' || name[0] == '\\' || name[0] == '^' ||
                                          name.find(':') != std::string::npos);
    const int r = uPATH_resolve(name);
    if (error) *error = r;
    if (r == 0) name = uIO_apply_case(name);
    return origin;
}

int uPATH_prepare_program_path(std::string& name) {
    std::string n = trim_blanks(name);
    if (n.empty() || uPATH_has_control_characters(n)) return -1;
    if (n.size() > NATIVE_MAX) return -1;
    if (n[0] == '^') {
        std::string native;
        const int r = native_of(n, native);
        if (r != 0) return r;
        name = "!" + native;
        return 0;
    }
    name = n;
    return 0;
}

std::string uPATH_to_native(const std::string& name) {
    std::string native;
    if (native_of(name, native) != 0) return std::string();
    return native;
}

bool uPATH_search_along(const std::string& relative, std::string* native) {
    const char* search = uGENV_ov_getenv("BBSEARCH");
    if (!search || relative.empty()) return false;
    std::string tail = relative;
    for (char& c : tail)
        if (c == ':' || c == '\\') c = '/';
    const std::string dirs = search;
    size_t at = 0;
    while (at <= dirs.size()) {
        size_t end = dirs.find_first_of(";,", at);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(at, end - at);
        at = end + 1;
        std::string base;
        if (dir.empty() || uPATH_to_full_native(dir, base) != 0) continue;
        const std::string candidate = uPATH_clean(base + "/" + tail);
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            *native = candidate;
            return true;
        }
    }
    return false;
}

std::string uIO_apply_case(const std::string& name) {
    if (name.empty() || name[0] == '!' || name[0] == '.' || name[0] == '\\' || name[0] == '/') return name;
    const char* v = uGENV_ov_getenv("BBCASE");
    const char first = v && *v ? static_cast<char>(std::toupper(static_cast<unsigned char>(v[0]))) : 0;
    const char second = first == 'D' && v[1] ? static_cast<char>(std::toupper(static_cast<unsigned char>(v[1]))) : 0;
    const size_t last = name.find_last_of(":/\\");
    const size_t from = last == std::string::npos ? 0 : last + 1;
    auto last_component = [&](bool up) {
        std::string r = name;
        for (size_t i = from; i < r.size(); ++i)
            r[i] = static_cast<char>(up ? std::toupper(static_cast<unsigned char>(r[i]))
                                        : std::tolower(static_cast<unsigned char>(r[i])));
        return r;
    };
    switch (first) {
    case 'U': return upper(name);
    case 'L': return lower(name);
    case 'O': return name;
    case 'D': return last_component(second != 'L');
    default: return last_component(true);
    }
}
