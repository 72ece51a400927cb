// The settings store (registry stand-in), read side: keys with typed values kept
// in text files under KELMREGISTRY (default /etc/kelm/registry).
//
// A key "A\B\C" is the directory <root>/A/B/C; its values are the lines of the
// file "values" in it. Each line is  <type> <name>=<data>  with type one of
// sz, dword, multi_sz, binary. Names and sz data use the escapes \\ \n \r \t
// \= and \xHH; dword data is decimal or 0x-hex (32 bits); multi_sz elements are
// separated by \0; binary data is hex digit pairs. Empty lines and lines
// starting with "#" are ignored; a malformed line is skipped.
// A missing key or value, or a value of another type, reads as missing.
// A process that acts for others (the session server, as root) may ask for
// trusted reads: a key whose directories or values file belong to another
// account than root or the caller, or that group or others may write, or that
// is reached through a symbolic link, then reads as missing and is reported.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plat {

enum class RegType { sz, dword, multi_sz, binary };

struct RegValue {
    RegType type = RegType::sz;
    std::string text;                  // sz
    uint32_t dword = 0;                // dword
    std::vector<std::string> multi;    // multi_sz
    std::vector<uint8_t> bytes;        // binary
};

// The root directory of the store.
std::string reg_root();

// Trusted reads from now on (see above); each refused key is reported to warn
// (may be null) with its reason. Off again with on = false.
void reg_require_trusted(bool on, void (*warn)(const std::string& text));

// True when the key exists as a readable key of the store (trusted when asked).
bool reg_key_exists(const std::string& key);
// The names of a key's subkeys, in name order (empty when the key is missing).
std::vector<std::string> reg_subkeys(const std::string& key);

// All values of a key (empty when the key is missing or unreadable).
std::vector<std::pair<std::string, RegValue>> reg_values(const std::string& key);

std::optional<RegValue> reg_read(const std::string& key, const std::string& name);
std::optional<uint32_t> reg_read_dword(const std::string& key, const std::string& name);
std::optional<std::string> reg_read_sz(const std::string& key, const std::string& name);

// Parses one line of a values file; false for a comment or malformed line.
bool reg_parse_line(const std::string& line, std::string& name, RegValue& value);

}  // namespace plat
