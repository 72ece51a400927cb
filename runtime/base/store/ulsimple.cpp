// The program line store: owns the line table in the LINES table of the pool
// (entry 0 is the head of the running order) and its state (count, current,
// last stored, sorted part, resume line, load mode). Offers ulsimple.h; calls the
// pool (growth), the label list, the engine's entry for ON ERR targets
// (engine_hooks), the translator's mode flags (procstate) and the output sink
// for its notices.
#include "ulsimple.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "basic_errors.h"
#include "bytes.h"
#include "engine_hooks.h"
#include "lbl.h"
#include "output_sink.h"
#include "procstate.h"
#include "uconfig.h"
#include "utaball.h"

namespace {

struct LineState {
    int32_t count = 0;          // entries 0..count exist
    int32_t current = -1;
    int32_t last_stored = -1;
    int32_t sorted = 1;
    int32_t resume = 0;
    int32_t numbered = 0;       // numbered-line counter of the walk
    bool load_mode = false;
    int32_t last_loaded = 0;    // for the sequence check
    void (*code_hook)(int32_t) = nullptr;
};
LineState g_ls;

uint8_t* table() { return uTabAll_table_ptr(POOL_LINES); }
int32_t capacity() { return static_cast<int32_t>(uTabAll_table_bytes(POOL_LINES) / LINE_ENTRY_BYTES); }
bool exists(int32_t i) { return table() && i >= 0 && i <= g_ls.count && i < capacity(); }

LineTableEntry get(int32_t i) {
    LineTableEntry e{0, 0, -1, 0, 0};
    if (exists(i)) std::memcpy(&e, table() + int64_t{i} * LINE_ENTRY_BYTES, sizeof e);
    return e;
}
void put(int32_t i, const LineTableEntry& e) {
    if (table() && i >= 0 && i < capacity()) std::memcpy(table() + int64_t{i} * LINE_ENTRY_BYTES, &e, sizeof e);
}

int32_t number_of(const LineTableEntry& e) {
    if (e.flags & LINE_LABEL) return -int32_t{e.number};
    return int32_t{e.number} + ((e.flags & LINE_BIT16) ? 65536 : 0);
}

bool has_code(const LineTableEntry& e) { return e.code != -1; }
bool is_continuation(const LineTableEntry& e) { return (e.flags & LINE_UNNUMBERED) != 0; }

// The raw next link, bounded to the table (a broken link ends the list).
int32_t link(int32_t i) {
    int32_t n = get(i).next;
    return (n > 0 && n <= g_ls.count) ? n : 0;
}

// Calls fn(index) for every entry along the links from the head's successor
// until it returns false; at most count steps (a cycle cannot hang the walk).
template <typename F>
void walk_links(F fn) {
    int32_t i = link(0);
    for (int32_t steps = 0; i != 0 && steps <= g_ls.count; steps++) {
        if (!fn(i)) return;
        i = link(i);
    }
}

void forget_handler(int32_t index) {
    engine_hooks().forget_handler_line(index);
    if (g_ls.code_hook) g_ls.code_hook(index);
}

void unlink_entry(int32_t entry) {
    int32_t prev = uLSIMPLE_prev_line_or_head(entry);
    if (prev < 0) return;
    LineTableEntry p = get(prev);
    p.next = get(entry).next;
    put(prev, p);
}

void link_after(int32_t prev, int32_t entry) {
    LineTableEntry p = get(prev);
    LineTableEntry e = get(entry);
    e.next = p.next;
    p.next = entry;
    put(prev, p);
    put(entry, e);
}

// The label entry of label id, found along the links; -1 when none.
int32_t label_entry(int32_t id) {
    int32_t found = -1;
    walk_links([&](int32_t i) {
        LineTableEntry e = get(i);
        if ((e.flags & LINE_LABEL) && e.number == id) {
            found = i;
            return false;
        }
        return true;
    });
    return found;
}

// The last entry along the links (the head when the list is empty).
int32_t last_entry() {
    int32_t last = 0;
    walk_links([&](int32_t i) {
        last = i;
        return true;
    });
    return last;
}

// Where a continuation or a line of the load goes: after the last stored entry
// while it is in the list, else at the end.
int32_t after_last_stored() {
    if (g_ls.last_stored > 0 && g_ls.last_stored <= g_ls.count && !(get(g_ls.last_stored).flags & LINE_FREE))
        return g_ls.last_stored;
    return last_entry();
}

// Reuses a dead entry when the table is at its capacity; -1 when there is none.
int32_t find_reusable(int32_t* before) {
    int32_t prev = g_ls.sorted > 0 && g_ls.sorted <= g_ls.count ? g_ls.sorted : 0;
    int32_t i = link(prev);
    for (int32_t steps = 0; i != 0 && steps <= g_ls.count; steps++) {
        LineTableEntry e = get(i);
        if (e.code == -1 && e.number == 0 && !(e.flags & LINE_REFERENCED)) {
            *before = prev;
            return i;
        }
        prev = i;
        i = link(i);
    }
    for (int32_t k = 1; k <= g_ls.count; k++)
        if (get(k).flags & LINE_FREE) {
            *before = -1;
            return k;
        }
    return -1;
}

void sequence_check(int32_t index) {
    if (!(UNITRAN_get_mode_flags() & UNITRAN_MODE_LOADING) || !uCONFIG_settings().sequence) return;
    int32_t n = uLSIMPLE_line_number(index);
    if (n <= 0) return;
    if (n < g_ls.last_loaded) sink_printf_crlf("%% Sequence error, line numbers: %d, %d\n", g_ls.last_loaded, n);
    g_ls.last_loaded = n;
}

}  // namespace

// ---- Reading -------------------------------------------------------------------

int32_t uLSIMPLE_entry_count() { return g_ls.count; }
int32_t uLSIMPLE_last_index() { return g_ls.count; }
void uLSIMPLE_set_entry_count(int32_t count) { g_ls.count = std::clamp(count, 0, std::max(0, capacity() - 1)); }
int32_t uLSIMPLE_current_line() { return g_ls.current; }
void uLSIMPLE_set_current_line(int32_t index) { g_ls.current = index; }
int32_t* uLSIMPLE_current_line_slot() { return &g_ls.current; }
const int32_t* uLSIMPLE_entry_count_slot() { return &g_ls.count; }
int32_t uLSIMPLE_line_number(int32_t index) { return exists(index) ? number_of(get(index)) : 0; }
int32_t uLSIMPLE_line_code(int32_t index) { return exists(index) ? get(index).code : -1; }
int32_t uLSIMPLE_next_link(int32_t index) { return exists(index) ? get(index).next : 0; }
uint16_t uLSIMPLE_flags(int32_t index) { return exists(index) ? get(index).flags : 0; }
LineTableEntry uLSIMPLE_entry(int32_t index) { return get(index); }

int32_t uLSIMPLE_next_line(int32_t index) {
    if (!exists(index)) return -1;
    int32_t i = link(index);
    for (int32_t steps = 0; i != 0 && steps <= g_ls.count; steps++) {
        LineTableEntry e = get(i);
        if (!is_continuation(e)) g_ls.numbered++;
        if (has_code(e)) return i;
        i = link(i);
    }
    return -1;
}

int32_t uLSIMPLE_prev_line_or_head(int32_t index) {
    if (!exists(index) || index == 0) return -1;
    if (index >= 1) {
        LineTableEntry p = get(index - 1);
        if (p.next == index && !(p.flags & LINE_FREE)) return index - 1;
    }
    for (int32_t k = 0; k <= g_ls.count; k++) {
        LineTableEntry p = get(k);
        if (p.next == index && !(p.flags & LINE_FREE)) return k;
    }
    return -1;
}

int32_t uLSIMPLE_prev_line(int32_t index) {
    int32_t p = uLSIMPLE_prev_line_or_head(index);
    return p <= 0 ? -1 : p;
}

int32_t uLSIMPLE_first_line() {
    int32_t found = -1;
    walk_links([&](int32_t i) {
        if (has_code(get(i))) {
            found = i;
            return false;
        }
        return true;
    });
    return found;
}

int32_t uLSIMPLE_live_line_at_or_after(int32_t index) {
    if (index <= 0) return uLSIMPLE_first_line();
    if (uLSIMPLE_line_code(index) >= 0) return index;
    return uLSIMPLE_next_line(index);
}

int32_t uLSIMPLE_last_line() {
    int32_t last = -1;
    walk_links([&](int32_t i) {
        if (has_code(get(i))) last = i;
        return true;
    });
    return last;
}

// The sorted part is searched by halving, comparing whole line numbers (the
// 16-bit field alone would let line 70000 answer for line 4464); then a plain
// search finds lines outside it.
int32_t uLSIMPLE_find_line(int32_t number) {
    if (g_ls.sorted >= 2) {
        int32_t low = 1, high = std::min(g_ls.sorted - 1, g_ls.count);
        while (low <= high) {
            int32_t mid = (low + high) / 2;
            LineTableEntry e = get(mid);
            int32_t n = number_of(e);
            if (n == number) {
                if (has_code(e)) return mid;
                break;
            }
            if (n < number) low = mid + 1;
            else high = mid - 1;
        }
    }
    for (int32_t k = 1; k <= g_ls.count; k++) {
        LineTableEntry e = get(k);
        if (number_of(e) == number && has_code(e) && !(e.flags & LINE_FREE)) return k;
    }
    return -1;
}

int32_t uLSIMPLE_find_line_at_or_after(int32_t number) {
    int32_t found = -1;
    walk_links([&](int32_t i) {
        LineTableEntry e = get(i);
        if (has_code(e) && !is_continuation(e) && number_of(e) >= number) {
            found = i;
            return false;
        }
        return true;
    });
    return found;
}

int32_t uLSIMPLE_find_insert_point(int32_t number, int32_t* prev) {
    int32_t before = 0, found = -1;
    walk_links([&](int32_t i) {
        LineTableEntry e = get(i);
        if (!is_continuation(e) && number_of(e) >= number) {
            found = i;
            return false;
        }
        before = i;
        return true;
    });
    if (prev) *prev = before;
    return found;
}

int32_t uLSIMPLE_find_line_or_before(int32_t number) {
    int32_t best = -1, found = -1;
    walk_links([&](int32_t i) {
        LineTableEntry e = get(i);
        if (!has_code(e) || is_continuation(e)) return true;
        int32_t n = number_of(e);
        if (n == number) {
            found = i;
            return false;
        }
        if (n > 0 && n < number) best = i;
        return true;
    });
    return found >= 0 ? found : best;
}

int32_t uLSIMPLE_line_ordinal(int32_t index) {
    if (index <= 0) return 0;
    int32_t passed = 0;
    bool reached = false;
    walk_links([&](int32_t i) {
        if (i == index) {
            reached = true;
            return false;
        }
        LineTableEntry e = get(i);
        if (has_code(e) && !is_continuation(e)) passed++;
        return true;
    });
    g_ls.numbered = passed + 1;
    return reached ? passed + 1 : 0;
}

int32_t uLSIMPLE_nth_line(int32_t n) {
    int32_t found = -1, seen = 0;
    walk_links([&](int32_t i) {
        LineTableEntry e = get(i);
        if (has_code(e) && !is_continuation(e) && ++seen == n) {
            found = i;
            return false;
        }
        return true;
    });
    return found;
}

int32_t uLSIMPLE_nth_statement(int32_t number, int32_t count) {
    int32_t line = uLSIMPLE_find_line(number);
    if (line < 0) return -1;
    int32_t seen = 0;
    for (int32_t i = link(line), steps = 0; i != 0 && steps <= g_ls.count; i = link(i), steps++) {
        LineTableEntry e = get(i);
        if (!is_continuation(e)) return -1;
        if (has_code(e) && ++seen == count) return i;
    }
    return -1;
}

int32_t uLSIMPLE_last_continuation(int32_t index) {
    int32_t last = index;
    for (int32_t i = link(index), steps = 0; i != 0 && steps <= g_ls.count; i = link(i), steps++) {
        if (!is_continuation(get(i))) break;
        last = i;
    }
    return last;
}

bool uLSIMPLE_is_unnumbered(int32_t index) { return exists(index) && is_continuation(get(index)); }
bool uLSIMPLE_is_marked(int32_t index) { return exists(index) && (get(index).flags & LINE_MARK); }
bool uLSIMPLE_is_to_delete(int32_t index) { return exists(index) && (get(index).flags & LINE_TO_DELETE); }
int32_t uLSIMPLE_sorted_count() { return g_ls.sorted; }
void uLSIMPLE_set_sorted_count(int32_t n) { g_ls.sorted = std::clamp(n, 1, g_ls.count + 1); }
int32_t uLSIMPLE_last_stored() { return g_ls.last_stored; }
int32_t uLSIMPLE_numbered_counter() { return g_ls.numbered; }
int32_t uLSIMPLE_resume_line() { return g_ls.resume; }
void uLSIMPLE_set_resume_line(int32_t index) { g_ls.resume = index; }

int32_t uLSIMPLE_note_resume_line() {
    int32_t r = g_ls.current;
    if (r <= 0) {
        if (g_ls.count > 0) r = uLSIMPLE_last_line();
    }
    g_ls.resume = r <= 0 ? 0 : r;
    return r;
}

bool uLSIMPLE_reference_in_sorted_part(int32_t value) {
    return value != -0xffff && value != 0x1ffff && value < g_ls.sorted;
}

// ---- Writing -------------------------------------------------------------------

int32_t uLSIMPLE_create_entry(int32_t prev, int32_t number) {
    if (!table() || g_ls.count > LINE_MAX_ENTRIES - 1) return -1;
    int32_t idx;
    if (g_ls.count >= capacity() - 1) {
        int32_t before = -1;
        idx = find_reusable(&before);
        if (idx >= 0) {
            if (idx != prev) unlink_entry(idx);
        } else {
            uTabAll_grow_lines(int64_t{g_ls.count} + 2 - capacity());
            if (g_ls.count >= capacity() - 1) return -1;
            idx = ++g_ls.count;
        }
    } else {
        idx = ++g_ls.count;
    }
    LineTableEntry e = get(idx);
    bool in_place = idx == prev;
    int32_t keep_next = e.next;
    e = LineTableEntry{0, 0, -1, 0, 0};
    put(idx, e);
    uLSIMPLE_set_number(idx, number);
    if (in_place) {
        LineTableEntry r = get(idx);
        r.next = keep_next;
        put(idx, r);
    } else {
        link_after(prev < 0 ? 0 : prev, idx);
    }
    return idx;
}

int32_t uLSIMPLE_line_slot_for_number(int32_t number) {
    if (!table()) return -1;
    int32_t found = -1, prev = 0;
    if (g_ls.load_mode) {
        if (number > 0) {
            // A line the program already holds is replaced: the loaded one keeps
            // the file's order and the old one goes.
            int32_t held = uLSIMPLE_find_line(number);
            if (held >= 0) uLSIMPLE_delete_line(held);
            int32_t at = -1;
            walk_links([&](int32_t i) {
                LineTableEntry e = get(i);
                if (!is_continuation(e) && !has_code(e) && number_of(e) == number) {
                    at = i;
                    return false;
                }
                return true;
            });
            if (at >= 0) {
                uLSIMPLE_move_entry(after_last_stored(), at);
                return at;
            }
            return uLSIMPLE_create_entry(after_last_stored(), number);
        }
        if (number < 0) {
            int32_t at = label_entry(-number);
            if (at >= 0) return at;
        }
        return uLSIMPLE_create_entry(after_last_stored(), number);
    }
    if (number > 0) {
        found = uLSIMPLE_find_insert_point(number, &prev);
        if (prev > 0 && !has_code(get(prev)) && g_ls.count == 1 && (get(1).flags & LINE_LABEL)) prev = 0;
    } else {
        if (number < 0) found = label_entry(-number);
        if (found >= 0) prev = uLSIMPLE_prev_line_or_head(found);
        else prev = after_last_stored();
    }
    if (found < 0 || number == 0 || number_of(get(found)) != number) return uLSIMPLE_create_entry(prev, number);
    if (has_code(get(found)) && uCONFIG_settings().overwrite)
        sink_printf_crlf("%% Line %s being overwritten.\n", std::to_string(number).c_str());
    return found;
}

int32_t uLSIMPLE_insert_line(int32_t number, int32_t code_offset) {
    int32_t idx = uLSIMPLE_line_slot_for_number(number);
    if (idx < 0) return -1;
    if (has_code(get(idx))) uLSIMPLE_delete_line(idx);
    uLSIMPLE_store_code(idx, code_offset);
    return idx;
}

void uLSIMPLE_store_code(int32_t index, int32_t code_offset) {
    if (!exists(index)) return;
    forget_handler(index);
    LineTableEntry e = get(index);
    e.code = code_offset;
    e.flags = static_cast<uint16_t>(e.flags & ~LINE_FREE);
    put(index, e);
    g_ls.last_stored = index;
    sequence_check(index);
}

void uLSIMPLE_relocate_code(int32_t index, int32_t code_offset) {
    if (!exists(index)) return;
    LineTableEntry e = get(index);
    e.code = code_offset;
    put(index, e);
}

void uLSIMPLE_set_number(int32_t index, int32_t number) {
    if (!exists(index)) return;
    LineTableEntry e = get(index);
    if (number < 0) {
        e.number = static_cast<uint16_t>(-number);
        e.flags = static_cast<uint16_t>((e.flags | LINE_LABEL) & ~LINE_BIT16);
    } else {
        e.number = static_cast<uint16_t>(number & 0xffff);
        e.flags = static_cast<uint16_t>(e.flags & ~(LINE_LABEL | LINE_BIT16));
        if (number > 65535) e.flags |= LINE_BIT16;
    }
    put(index, e);
}

void uLSIMPLE_delete_code(int32_t index) {
    if (!exists(index) || index == 0) return;
    forget_handler(index);
    LineTableEntry e = get(index);
    e.code = -1;
    if (e.number == 0) e.flags = 0;
    put(index, e);
}

void uLSIMPLE_delete_line(int32_t index) {
    if (!exists(index) || index == 0) return;
    std::vector<int32_t> conts;
    for (int32_t i = link(index), steps = 0; i != 0 && steps <= g_ls.count; i = link(i), steps++) {
        if (!is_continuation(get(i))) break;
        conts.push_back(i);
    }
    uLSIMPLE_delete_code(index);
    for (int32_t c : conts) uLSIMPLE_delete_code(c);
}

void uLSIMPLE_mark_free(int32_t index) {
    if (!exists(index) || index == 0) return;
    put(index, LineTableEntry{0, LINE_FREE, -1, 0, 0});
}

void uLSIMPLE_remove_entry(int32_t index) {
    if (!exists(index) || index == 0) return;
    unlink_entry(index);
    uLSIMPLE_mark_free(index);
}

namespace {
void set_flag(int32_t index, uint16_t flag, bool on) {
    if (!exists(index)) return;
    LineTableEntry e = get(index);
    e.flags = static_cast<uint16_t>(on ? (e.flags | flag) : (e.flags & ~flag));
    put(index, e);
}
}  // namespace

void uLSIMPLE_mark_line(int32_t index) { set_flag(index, LINE_MARK, true); }
void uLSIMPLE_unmark_line(int32_t index) { set_flag(index, LINE_MARK, false); }
void uLSIMPLE_set_unnumbered(int32_t index) { set_flag(index, LINE_UNNUMBERED, true); }
void uLSIMPLE_set_to_delete(int32_t index) { set_flag(index, LINE_TO_DELETE, true); }
void uLSIMPLE_clear_to_delete(int32_t index) { set_flag(index, LINE_TO_DELETE, false); }
void uLSIMPLE_set_referenced(int32_t index) { set_flag(index, LINE_REFERENCED, true); }

int32_t uLSIMPLE_next_marked_line(int32_t index) {
    for (int32_t i = link(index), steps = 0; i != 0 && steps <= g_ls.count; i = link(i), steps++)
        if (get(i).flags & LINE_MARK) return i;
    return -1;
}

void uLSIMPLE_unmark_all() {
    for (int32_t k = 0; k <= g_ls.count; k++) set_flag(k, LINE_MARK, false);
}

void uLSIMPLE_delete_marked_for_delete() {
    for (int32_t k = 1; k <= g_ls.count; k++)
        if (get(k).flags & LINE_TO_DELETE) {
            set_flag(k, LINE_TO_DELETE, false);
            uLSIMPLE_delete_code(k);
        }
}

void uLSIMPLE_move_entry(int32_t after, int32_t entry) {
    if (after == entry || g_ls.count <= 1 || !exists(entry) || !exists(after) || entry == 0) return;
    if (link(after) == entry) return;
    unlink_entry(entry);
    link_after(after, entry);
}

void uLSIMPLE_place_label_placeholder(int32_t label_number) {
    int32_t at = -1;
    walk_links([&](int32_t i) {
        if (number_of(get(i)) == label_number) {
            at = i;
            return false;
        }
        return true;
    });
    if (at < 0) return;
    int32_t last = -1;
    for (int32_t i = link(at), steps = 0; i != 0 && steps <= g_ls.count; i = link(i), steps++)
        if (has_code(get(i))) last = i;
    if (last >= 0) uLSIMPLE_move_entry(last, at);
    g_ls.resume = at;
}

void uLSIMPLE_set_load_mode(bool on) {
    g_ls.load_mode = on;
    // Loaded lines follow the program's end in the order of the file.
    if (on) g_ls.last_stored = last_entry() > 0 ? last_entry() : -1;
}
bool uLSIMPLE_load_mode() { return g_ls.load_mode; }
void uLSIMPLE_reset_sequence_check() { g_ls.last_loaded = 0; }

void uLSIMPLE_strip_numbers() {
    for (int32_t k = 1; k <= g_ls.count; k++) {
        LineTableEntry e = get(k);
        if (e.flags & (LINE_REFERENCED | LINE_FREE)) continue;
        if (e.flags & LINE_LABEL) lbl_delete(e.number);
        e.flags = static_cast<uint16_t>(e.flags & ~(LINE_LABEL | LINE_BIT16));
        e.number = 0;
        put(k, e);
    }
}

void uLSIMPLE_sweep() {
    walk_links([&](int32_t i) {
        set_flag(i, LINE_REACHABLE, true);
        return true;
    });
    for (int32_t k = 1; k <= g_ls.count; k++) {
        if (get(k).flags & LINE_REACHABLE) set_flag(k, LINE_REACHABLE, false);
        else uLSIMPLE_mark_free(k);
    }
}

void uLSIMPLE_relink_in_order() {
    struct Group {
        int32_t number;
        std::vector<int32_t> members;
    };
    std::vector<Group> groups;
    walk_links([&](int32_t i) {
        LineTableEntry e = get(i);
        if (is_continuation(e) && !groups.empty()) groups.back().members.push_back(i);
        else groups.push_back(Group{is_continuation(e) ? 0 : number_of(e), {i}});
        return true;
    });
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.number < b.number; });
    int32_t prev = 0;
    for (const Group& g : groups)
        for (int32_t m : g.members) {
            LineTableEntry p = get(prev);
            p.next = m;
            put(prev, p);
            prev = m;
        }
    LineTableEntry last = get(prev);
    last.next = 0;
    put(prev, last);
}

bool uLSIMPLE_has_unnumbered() {
    for (int32_t k = 1; k <= g_ls.count; k++) {
        LineTableEntry e = get(k);
        if (has_code(e) && number_of(e) <= 0 && !is_continuation(e)) return true;
    }
    return false;
}

void uLSIMPLE_number_for_statement_counting() {
    for (int32_t k = 0; k <= g_ls.count; k++) {
        LineTableEntry e = get(k);
        e.ordinal = 0;
        put(k, e);
    }
    uint32_t n = 0;
    walk_links([&](int32_t i) {
        LineTableEntry e = get(i);
        if (!has_code(e)) return true;
        if (!is_continuation(e)) n++;
        e.ordinal = n;
        put(i, e);
        return true;
    });
}

bool uLSIMPLE_clear_and_reserve(int32_t count) {
    uLSIMPLE_clear();
    if (count + 1 > capacity()) uTabAll_grow_lines(int64_t{count} + 1 - capacity());
    return count + 1 > capacity();
}

void uLSIMPLE_clear() {
    g_ls.count = 0;
    g_ls.current = 0;
    g_ls.last_stored = -1;
    g_ls.sorted = 1;
    g_ls.resume = 0;
    put(0, LineTableEntry{0, 0, -1, 0, 0});
    lbl_clear();
}

// ---- Save-file section -----------------------------------------------------------

bool uLSIMPLE_write_table(uint8_t* buf, size_t bufsize, const std::function<bool(const uint8_t*, size_t)>& write) {
    size_t chunk = bufsize / 9 * 9;
    if (chunk == 0) return false;
    size_t used = 0;
    for (int32_t k = 0; k <= g_ls.count; k++) {
        LineTableEntry e = get(k);
        uint8_t* r = buf + used;
        store_be16(r, e.number);
        store_be16(r + 2, e.flags);
        r[4] = has_code(e) ? 1 : 0;
        store_be32(r + 5, static_cast<uint32_t>(e.next));
        used += 9;
        if (used == chunk) {
            if (!write(buf, used)) return false;
            used = 0;
        }
    }
    if (used && !write(buf, used)) return false;
    uint8_t sc[4];
    store_be32(sc, static_cast<uint32_t>(g_ls.sorted));
    if (!write(sc, 4)) return false;
    return lbl_save(write);
}

namespace {

// A loaded table must have its links inside it and no cycle.
bool links_sound(int32_t count) {
    std::vector<bool> seen(static_cast<size_t>(count) + 1, false);
    int32_t i = 0;
    for (;;) {
        int32_t n = get(i).next;
        if (n == 0) return true;
        if (n < 0 || n > count || seen[static_cast<size_t>(n)]) return false;
        seen[static_cast<size_t>(n)] = true;
        i = n;
    }
}

}  // namespace

int uLSIMPLE_read_table(int32_t count, const std::function<bool(uint8_t*, size_t)>& read) {
    if (count < 0 || count > LINE_MAX_ENTRIES) return -1;
    if (uLSIMPLE_clear_and_reserve(count)) return ERR_14_OUT_OF_MEMORY;
    uint8_t r[9];
    for (int32_t k = 0; k <= count; k++) {
        if (!read(r, 9)) return -1;
        LineTableEntry e{load_be16(r), load_be16(r + 2), r[4] ? 0 : -1, static_cast<int32_t>(load_be32(r + 5)), 0};
        put(k, e);
    }
    g_ls.count = count;
    uint8_t sc[4];
    if (!read(sc, 4)) return -1;
    int32_t sorted = static_cast<int32_t>(load_be32(sc));
    if (sorted < 1 || sorted > count + 1 || !links_sound(count)) {
        uLSIMPLE_clear();
        return -1;
    }
    g_ls.sorted = sorted;
    int rc = lbl_load(read);
    if (rc != 0) uLSIMPLE_clear();
    return rc;
}

int uLSIMPLE_read_old_table(int32_t count, const std::function<bool(uint8_t*, size_t)>& read) {
    if (count < 0 || count > LINE_MAX_ENTRIES) return -1;
    if (uLSIMPLE_clear_and_reserve(count)) return ERR_14_OUT_OF_MEMORY;
    put(0, LineTableEntry{0, 0, -1, count > 0 ? 1 : 0, 0});
    uint8_t r[2];
    for (int32_t k = 1; k <= count; k++) {
        if (!read(r, 2)) {
            uLSIMPLE_clear();
            return -1;
        }
        put(k, LineTableEntry{load_be16(r), 0, 1, k < count ? k + 1 : 0, 0});
    }
    g_ls.count = count;
    g_ls.sorted = count + 1;
    return 0;
}

void uLSIMPLE_set_code_change_hook(void (*fn)(int32_t index)) { g_ls.code_hook = fn; }

// ---- Line texts --------------------------------------------------------------------

std::string uLSIMPLE_line_number_text(int32_t number) {
    char buf[96];
    if (number == -1) return "*Invalid*";
    if (number > 0) {
        std::snprintf(buf, sizeof buf, "%05d", number);
        return buf;
    }
    const char* name = number < 0 ? lbl_name(-number) : nullptr;
    if (!name || !*name) return "     ";
    std::snprintf(buf, sizeof buf, "%5s", ("@" + std::string(name)).c_str());
    return buf;
}

std::string uLSIMPLE_index_text(int32_t index, const char* format) {
    if (index == -0xffff) return "";
    int32_t n = uLSIMPLE_line_number(index);
    char buf[96];
    if (n >= 0) {
        std::snprintf(buf, sizeof buf, format, static_cast<unsigned long>(n));
        return buf;
    }
    return uLSIMPLE_line_number_text(n);
}

std::string uESCOP_line_number_text(int32_t index, const char* format) { return uLSIMPLE_index_text(index, format); }

std::string uESCOP_line_label(int32_t index) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s (Physical line %d)", uLSIMPLE_index_text(index, "%lu").c_str(),
                  uLSIMPLE_line_ordinal(index));
    return buf;
}
