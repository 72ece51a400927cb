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
// The root of the per-user store, a second store of the same format (the
// current user's settings): KELMUSERREGISTRY, else ~/.kelm/registry.
std::string reg_user_root();

// The machine-wide store (reg_root) or the current user's (reg_user_root).
enum class RegHive { machine, user };

// Trusted reads from now on (see above); each refused key is reported to warn
// (may be null) with its reason. Off again with on = false.
void reg_require_trusted(bool on, void (*warn)(const std::string& text));

// True when the key exists as a readable key of the store (trusted when asked).
bool reg_key_exists(const std::string& key);
// The names of a key's subkeys, in name order (empty when the key is missing).
std::vector<std::string> reg_subkeys(const std::string& key);

// All values of a key (empty when the key is missing or unreadable).
std::vector<std::pair<std::string, RegValue>> reg_values(const std::string& key);
std::vector<std::pair<std::string, RegValue>> reg_values(RegHive hive, const std::string& key);

std::optional<RegValue> reg_read(const std::string& key, const std::string& name);
std::optional<uint32_t> reg_read_dword(const std::string& key, const std::string& name);
std::optional<std::string> reg_read_sz(const std::string& key, const std::string& name);

// Parses one line of a values file; false for a comment or malformed line.
bool reg_parse_line(const std::string& line, std::string& name, RegValue& value);

// ---- write side (platreg_write.cpp) -----------------------------------------------
// Every change rewrites the key's values file whole, through a temporary file and a
// rename, under an exclusive lock of the store's lock file "<root>/.lock": readers see
// the old file or the new one, never half of one. Keys are made as they are needed
// (mode 0755, or the mode given to reg_create_key); no link is followed inside the
// store. Each call returns 0, or -1 with errno.

// The line of a values file that reg_parse_line reads back as (name, value).
std::string reg_format_line(const std::string& name, const RegValue& value);
// Makes a key and the keys above it; mode is that of the key's own directory when
// it is made here (an existing key keeps its mode).
int reg_create_key(const std::string& key, unsigned mode = 0755);
int reg_write(const std::string& key, const std::string& name, const RegValue& value);
int reg_write_dword(const std::string& key, const std::string& name, uint32_t value);
int reg_write_sz(const std::string& key, const std::string& name, const std::string& text);
// A value only root and the store's owner may read (a stored password form): kept
// in the key's file "private" (mode 0600) beside "values", and read with the others
// by those who may.
int reg_write_private(const std::string& key, const std::string& name, const RegValue& value);
// Removing what is not there is not an error (a private value goes too).
int reg_delete_value(const std::string& key, const std::string& name);
// Removes a key that has no subkeys (its values go with it): ENOTEMPTY while it
// has one, ENOENT when it is missing.
int reg_delete_key(const std::string& key);
// Removes a key with its values and every key beneath it.
int reg_delete_tree(const std::string& key);

}  // namespace plat
