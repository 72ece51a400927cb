// The named-window table: owns the 120 entries and the high-water count.
// Offers winnames.h. Calls the shared text helpers only.
#include "winnames.h"

#include <cstring>
#include <utility>

#include "textutil.h"

namespace {

struct Entry {
    char name[WINNAMES_NAME_BYTES] = {};
    int32_t id = -1;
    int32_t flags = 0;
};

struct NamesState {
    Entry entries[WINNAMES_ENTRIES];
    int count = 0;
    int32_t base_id = -1;
};
NamesState g;

bool valid(int index) { return index >= 0 && index < WINNAMES_ENTRIES; }

}  // namespace

std::string winnames_key(const std::string& name) {
    std::string key = name.substr(0, WINNAMES_NAME_BYTES);
    const size_t nul = key.find('\0');
    if (nul != std::string::npos) key.resize(nul);
    return upper_case(std::move(key));
}

int winnames_find(const std::string& name) {
    const std::string key = winnames_key(name);
    if (key.empty()) return -1;
    for (int i = 0; i < g.count; ++i) {
        const Entry& e = g.entries[i];
        if (e.id != -1 && key == std::string(e.name, strnlen(e.name, WINNAMES_NAME_BYTES))) return i;
    }
    return -1;
}

int winnames_id_of(const std::string& name) {
    if (winnames_key(name) == "$BASE") return g.base_id;
    const int i = winnames_find(name);
    return i < 0 ? -1 : g.entries[i].id;
}

int winnames_slot_of_id(int32_t id) {
    if (id == -1) return -1;
    for (int i = 0; i < g.count; ++i)
        if (g.entries[i].id == id) return i;
    return -1;
}

int winnames_take() {
    for (int i = 0; i < g.count; ++i)
        if (g.entries[i].id == -1) return i;
    return g.count < WINNAMES_ENTRIES ? g.count : -1;
}

void winnames_enter(int index, const std::string& name, int32_t id, int32_t flags) {
    if (!valid(index)) return;
    Entry& e = g.entries[index];
    std::memset(e.name, 0, sizeof e.name);
    const std::string key = winnames_key(name);
    std::memcpy(e.name, key.data(), key.size());
    e.id = id;
    e.flags = flags;
    if (index >= g.count) g.count = index + 1;
}

void winnames_free(int index) {
    if (!valid(index)) return;
    g.entries[index] = Entry{};
}

int32_t winnames_id(int index) { return valid(index) ? g.entries[index].id : -1; }
int32_t winnames_flags(int index) { return valid(index) && g.entries[index].id != -1 ? g.entries[index].flags : 0; }

std::string winnames_name(int index) {
    if (!valid(index) || g.entries[index].id == -1) return {};
    return std::string(g.entries[index].name, strnlen(g.entries[index].name, WINNAMES_NAME_BYTES));
}

int winnames_count() { return g.count; }

int winnames_in_use() {
    int n = 0;
    for (int i = 0; i < g.count; ++i) n += g.entries[i].id != -1 ? 1 : 0;
    return n;
}

void winnames_reset() {
    for (Entry& e : g.entries) e = Entry{};
    g.count = 0;
}

void winnames_set_base_id(int32_t id) { g.base_id = id; }
int32_t winnames_base_id() { return g.base_id; }
