// The settings store, read side: a key is a directory under the store's root,
// its values the lines of the file "values" in it (format in platreg.h).
#include "platreg.h"

#include <cctype>
#include <cstdlib>
#include <fstream>

#include <pwd.h>
#include <unistd.h>

namespace plat {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes the escapes of a name or sz text; false on a broken escape. With
// split, "\0" ends an element of a multi_sz value.
bool unescape(const std::string& in, std::string& out, std::vector<std::string>* split) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (++i >= in.size()) return false;
        switch (in[i]) {
            case '\\': out.push_back('\\'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case '=': out.push_back('='); break;
            case '0':
                if (!split) return false;
                split->push_back(out);
                out.clear();
                break;
            case 'x': {
                if (i + 2 >= in.size()) return false;
                int h = hex_digit(in[i + 1]), l = hex_digit(in[i + 2]);
                if (h < 0 || l < 0) return false;
                out.push_back(static_cast<char>(h * 16 + l));
                i += 2;
                break;
            }
            default: return false;
        }
    }
    return true;
}

bool parse_dword(const std::string& s, uint32_t& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    unsigned long long x = std::strtoull(s.c_str(), &end, 0);
    if (!end || *end || x > 0xffffffffULL || s[0] == '-') return false;
    v = static_cast<uint32_t>(x);
    return true;
}

std::string key_dir(const std::string& root, const std::string& key) {
    std::string d = root;
    std::string part;
    for (size_t i = 0; i <= key.size(); ++i) {
        if (i == key.size() || key[i] == '\\') {
            // A key component never climbs out of the store.
            if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos) {
                if (!part.empty()) return std::string();
            } else {
                d += "/" + part;
            }
            part.clear();
        } else {
            part.push_back(key[i]);
        }
    }
    return d;
}

}  // namespace

std::string reg_root() {
    const char* r = std::getenv("KELMREGISTRY");
    return r && *r ? r : "/etc/kelm/registry";
}

std::string reg_user_root() {
    const char* r = std::getenv("KELMUSERREGISTRY");
    if (r && *r) return r;
    const char* home = std::getenv("HOME");
    std::string h = home && *home ? home : "";
    if (h.empty()) {
        struct passwd pw;
        struct passwd* found = nullptr;
        std::vector<char> buf(16384);
        if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
            h = found->pw_dir;
    }
    // Without a home directory there is no per-user store.
    if (h.empty()) return std::string();
    return h + "/.kelm/registry";
}

bool reg_parse_line(const std::string& raw, std::string& name, RegValue& value) {
    std::string line = raw;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') return false;
    size_t sp = line.find(' ');
    if (sp == std::string::npos) return false;
    std::string type = line.substr(0, sp);
    std::string rest = line.substr(sp + 1);
    // The name ends at the first "=" that is not escaped.
    size_t eq = std::string::npos;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '\\') {
            ++i;
            continue;
        }
        if (rest[i] == '=') {
            eq = i;
            break;
        }
    }
    if (eq == std::string::npos) return false;
    if (!unescape(rest.substr(0, eq), name, nullptr) || name.empty()) return false;
    std::string data = rest.substr(eq + 1);
    value = RegValue{};
    if (type == "sz") {
        value.type = RegType::sz;
        return unescape(data, value.text, nullptr);
    }
    if (type == "dword") {
        value.type = RegType::dword;
        return parse_dword(data, value.dword);
    }
    if (type == "multi_sz") {
        value.type = RegType::multi_sz;
        std::string last;
        if (!unescape(data, last, &value.multi)) return false;
        if (!last.empty()) value.multi.push_back(last);
        return true;
    }
    if (type == "binary") {
        value.type = RegType::binary;
        if (data.size() % 2) return false;
        for (size_t i = 0; i < data.size(); i += 2) {
            int h = hex_digit(data[i]), l = hex_digit(data[i + 1]);
            if (h < 0 || l < 0) return false;
            value.bytes.push_back(static_cast<uint8_t>(h * 16 + l));
        }
        return true;
    }
    return false;
}

std::vector<std::pair<std::string, RegValue>> reg_values(const std::string& key) {
    return reg_values(RegHive::machine, key);
}

std::vector<std::pair<std::string, RegValue>> reg_values(RegHive hive, const std::string& key) {
    std::vector<std::pair<std::string, RegValue>> out;
    const std::string root = hive == RegHive::machine ? reg_root() : reg_user_root();
    if (root.empty()) return out;
    std::string dir = key_dir(root, key);
    if (dir.empty()) return out;
    std::ifstream in(dir + "/values");
    std::string line;
    while (in && std::getline(in, line)) {
        std::string name;
        RegValue v;
        if (reg_parse_line(line, name, v)) out.emplace_back(name, v);
    }
    return out;
}

std::optional<RegValue> reg_read(const std::string& key, const std::string& name) {
    std::optional<RegValue> found;
    for (auto& [n, v] : reg_values(key))
        if (n == name) found = v;   // the last line of a name holds
    return found;
}

std::optional<uint32_t> reg_read_dword(const std::string& key, const std::string& name) {
    std::optional<RegValue> v = reg_read(key, name);
    if (!v || v->type != RegType::dword) return std::nullopt;
    return v->dword;
}

std::optional<std::string> reg_read_sz(const std::string& key, const std::string& name) {
    std::optional<RegValue> v = reg_read(key, name);
    if (!v || v->type != RegType::sz) return std::nullopt;
    return v->text;
}

}  // namespace plat
