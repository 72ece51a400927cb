// Table layout of the memory pool: owns the fixed-table and level-table records,
// the saved program levels and the swap bookkeeping. Offers utaball.h; calls the
// arena (uwkspc), the publication to owners (utabinter), the value cells and
// numeric names for the NUMERIC COUNT growth, and the output sink for the trace.
#include "utaball.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "output_sink.h"
#include "basic_errors.h"
#include "platfile.h"
#include "uconfig.h"
#include "ugenv_ov.h"
#include "unst.h"
#include "utabinter.h"
#include "uvman.h"
#include "uwkspc.h"

namespace {

// Growth step (blocks) and unit of the growth requests (bytes) of each level table.
constexpr int32_t kStep[POOL_LEVEL_TABLES] = {20, 6, 1, 1, 6, 1, 6, 2, 12, 20};
constexpr int32_t kUnit[POOL_LEVEL_TABLES] = {1, 16, 1, 1, 32, 1, 32, 12, 8, 1};

struct PoolState {
    PoolFixedTable fixed[POOL_FIXED_TABLES];
    bool fixed_placed = false;
    int64_t level_base = 0;
    PoolTable cur[POOL_LEVEL_TABLES];
    int growths[POOL_LEVEL_TABLES] = {};
    int64_t marker = -1;
    SavedLevelTables* saved = nullptr;
    int64_t largest_swap = 0;
    int64_t running_total = 0;
    int swap_fd = -1;
};
PoolState g_pool;

int64_t blocks_up(int64_t bytes) { return (bytes + POOL_BLOCK - 1) / POOL_BLOCK; }

int64_t level_bytes(const PoolTable* t) {
    int64_t sum = 0;
    for (int i = 0; i < POOL_LEVEL_TABLES; i++) sum += int64_t{t[i].blocks} * POOL_BLOCK;
    return sum;
}

bool current_has_tables() { return level_bytes(g_pool.cur) > 0; }

int64_t code_offset() { return g_pool.cur[POOL_CODE].offset; }

bool trace_swaps() { return (uCONFIG_settings().trace & CONFIG_TRACE_LEVELS) != 0; }

void trace_message(const char* text) {
    if (!trace_swaps()) return;
    sink_printf("%s", text);
    sink_flush();
    sleep(2);
}

bool in_memory(const SavedLevelTables* l) { return l->marker == -1 || l->marker == -2; }

// Offset in the swap file of the next level to swap out: the summed sizes of the
// levels already swapped out.
int64_t swapped_bytes() {
    int64_t sum = 0;
    for (const SavedLevelTables* l = g_pool.saved; l; l = l->next)
        if (!in_memory(l)) sum += level_bytes(l->tables);
    return sum;
}

bool read_all(int fd, uint8_t* p, int64_t n, int64_t off) {
    while (n > 0) {
        ssize_t r = pread(fd, p, static_cast<size_t>(n), off);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= r;
        off += r;
    }
    return true;
}

void shift_current(int64_t by) {
    for (auto& t : g_pool.cur) t.offset += by;
}

// One swap-out step: the oldest saved level still in memory goes to the swap file
// and everything above it slides down. False when nothing could be swapped.
bool swap_out_one() {
    SavedLevelTables* oldest = nullptr;
    for (SavedLevelTables* l = g_pool.saved; l && in_memory(l); l = l->next) oldest = l;
    if (!oldest || oldest->marker == -2 || g_pool.swap_fd < 0) return false;
    trace_message("Swapping level to disk.\n");
    int64_t size = level_bytes(oldest->tables);
    int64_t off = swapped_bytes();
    uint8_t* base = uWkSpc_base();
    int64_t lb = g_pool.level_base;
    if (plat::write_all_at(g_pool.swap_fd, base + lb, static_cast<size_t>(size), off) != 0) return false;
    oldest->marker = off;
    g_pool.largest_swap = std::max(g_pool.largest_swap, off + size);
    g_pool.running_total -= size;
    int64_t old_code = code_offset();
    int64_t top = uWkSpc_top();
    std::memmove(base + lb, base + lb + size, static_cast<size_t>(top - lb - size));
    shift_current(-size);
    for (SavedLevelTables* l = g_pool.saved; l; l = l->next)
        if (l != oldest && in_memory(l))
            for (auto& t : l->tables) t.offset -= size;
    uWkSpc_release(size);
    uTabInter_publish(old_code);
    return true;
}

// Swaps saved levels out while fewer than bytes are free and that is possible.
bool make_room(int64_t bytes) {
    while (uWkSpc_free_bytes() < bytes)
        if (!swap_out_one()) return false;
    return true;
}

// Takes the current level's tables from the top in arena order, zeroed.
int place_level_tables() {
    int64_t need = level_bytes(g_pool.cur);
    if (!make_room(need)) return ERR_14_OUT_OF_MEMORY;
    int64_t old_code = code_offset();
    for (auto& t : g_pool.cur) {
        int64_t off = 0;
        if (uWkSpc_alloc(int64_t{t.blocks} * POOL_BLOCK, &off) != 0) return ERR_14_OUT_OF_MEMORY;
        t.offset = off;
    }
    uTabInter_publish_fresh(old_code);
    return 0;
}

void give_back_current() {
    if (!current_has_tables()) return;
    int64_t start = g_pool.cur[POOL_CODE].offset;
    uWkSpc_release(uWkSpc_top() - start);
    for (auto& t : g_pool.cur) t.blocks = 0;
}

void reset_counts() {
    for (int i = 0; i < POOL_LEVEL_TABLES; i++) {
        g_pool.growths[i] = 0;
        g_pool.cur[i].reorgs = 0;
        g_pool.cur[i].step = kStep[i];
    }
}

// The INITIALISED table: one byte per numeric entry, taken up to whole blocks.
int32_t initialised_blocks(int32_t numeric_blocks) {
    return static_cast<int32_t>(blocks_up(int64_t{numeric_blocks} * POOL_BLOCK / NST_ENTRY_BYTES));
}

int64_t number_of(const char* name, int64_t absent) {
    const char* v = uGENV_ov_getenv(name);
    if (!v || !*v) return absent;
    return uCONFIG_atoi(v);
}

// Sizes of the seven fixed tables, from their variables.
void size_fixed_tables(int32_t blocks[POOL_FIXED_TABLES], int64_t capacity[POOL_FIXED_TABLES]) {
    int64_t chan = number_of("BBCHAN", -1);
    int64_t chan_bytes = chan > 0 ? chan * 296 : 18 * POOL_BLOCK;
    blocks[POOL_FIXED_CHANNELS] = static_cast<int32_t>(blocks_up(chan_bytes));
    int64_t channels = int64_t{blocks[POOL_FIXED_CHANNELS]} * POOL_BLOCK / 296;
    capacity[POOL_FIXED_CHANNELS] = channels;

    int64_t hmem = number_of("BBHMEM", -1);
    blocks[POOL_FIXED_HELP_HMEM] = static_cast<int32_t>(hmem > 0 ? blocks_up(hmem) : 6);
    capacity[POOL_FIXED_HELP_HMEM] = int64_t{blocks[POOL_FIXED_HELP_HMEM]} * POOL_BLOCK;

    int64_t htext = number_of("BBHTEXT", 5);
    if (htext < 0) htext = 5;
    blocks[POOL_FIXED_HELP_HTEXT] = static_cast<int32_t>(htext + 64);
    capacity[POOL_FIXED_HELP_HTEXT] = int64_t{blocks[POOL_FIXED_HELP_HTEXT]} * POOL_BLOCK;

    blocks[POOL_FIXED_COMMON] = 4;
    int64_t common = std::clamp<int64_t>(number_of("BBCOMMON", 512), 512, 2048);
    capacity[POOL_FIXED_COMMON] = blocks_up(common) * POOL_BLOCK;   // the size in use

    int64_t inode_bytes = channels * 12;
    blocks[POOL_FIXED_INODE_CACHE] = static_cast<int32_t>(blocks_up(inode_bytes));
    capacity[POOL_FIXED_INODE_CACHE] = channels;

    int64_t freeze = number_of("BBFREEZE", 5);
    if (freeze < 0) freeze = 5;
    blocks[POOL_FIXED_CHFREEZE] = static_cast<int32_t>(blocks_up(freeze * (inode_bytes + 1)));
    capacity[POOL_FIXED_CHFREEZE] = freeze;

    const char* w = uGENV_ov_getenv("BBWINDOWS");
    int64_t win_blocks = 59;
    if (w && *w) {
        if (w[0] == 'N') win_blocks = 0;
        else if (w[0] >= '0' && w[0] <= '9') win_blocks = blocks_up(uCONFIG_atoi(w));
    }
    blocks[POOL_FIXED_WINDOWS] = static_cast<int32_t>(win_blocks);
    capacity[POOL_FIXED_WINDOWS] = win_blocks * POOL_BLOCK;
}

int place_fixed_tables() {
    int32_t blocks[POOL_FIXED_TABLES];
    int64_t capacity[POOL_FIXED_TABLES];
    size_fixed_tables(blocks, capacity);
    for (int i = 0; i < POOL_FIXED_TABLES; i++) {
        int64_t off = 0;
        if (uWkSpc_alloc(int64_t{blocks[i]} * POOL_BLOCK, &off) != 0) return ERR_14_OUT_OF_MEMORY;
        g_pool.fixed[i] = PoolFixedTable{off, blocks[i], capacity[i]};
    }
    g_pool.fixed_placed = true;
    g_pool.level_base = uWkSpc_top();
    return 0;
}

// Blocks a request of r bytes takes for a table with the given step.
int64_t blocks_for(int64_t r, int32_t step) {
    if (r <= 0) return step;
    int64_t b = blocks_up(r);
    return int64_t{step} * ((b + step - 1) / step);
}

// Grows table id by b blocks, moving the tables above it. Room must be there.
void grow_blocks(int id, int64_t b) {
    int64_t bytes = b * POOL_BLOCK;
    PoolTable& t = g_pool.cur[id];
    int64_t end = t.offset + int64_t{t.blocks} * POOL_BLOCK;
    int64_t old_top = uWkSpc_top();
    int64_t old_code = code_offset();
    uWkSpc_alloc(bytes, nullptr);
    uint8_t* base = uWkSpc_base();
    if (end < old_top) {
        std::memmove(base + end + bytes, base + end, static_cast<size_t>(old_top - end));
        std::memset(base + end, 0, static_cast<size_t>(bytes));
        t.reorgs++;
    }
    t.blocks += static_cast<int32_t>(b);
    for (int j = 0; j < POOL_LEVEL_TABLES; j++)
        if (j != id && g_pool.cur[j].offset >= end) g_pool.cur[j].offset += bytes;
    g_pool.growths[id]++;
    uTabInter_publish(old_code);
}

int grow_table(int id, int64_t request_bytes) {
    if (!current_has_tables()) return ERR_14_OUT_OF_MEMORY;
    int64_t b = blocks_for(request_bytes, g_pool.cur[id].step);
    if (!make_room(b * POOL_BLOCK)) return ERR_14_OUT_OF_MEMORY;
    grow_blocks(id, b);
    return 0;
}

int64_t table_entries(int id) { return uTabAll_table_bytes(static_cast<PoolTableId>(id)) / kUnit[id]; }

}  // namespace

int uTabAll_pool_init() {
    if (!uWkSpc_base()) {
        if (!uWkSpc_create(uCONFIG_settings().mempool)) {
            sink_printf("\n\nSerious memory fault. Unable to allocate enough memory.  Decrease BBMEMPOOL.\n\n");
            return ERR_14_OUT_OF_MEMORY;
        }
        if (place_fixed_tables() != 0) return ERR_14_OUT_OF_MEMORY;
    } else {
        give_back_current();
    }
    int64_t budget = std::min<int64_t>(194, (uWkSpc_size() - 57344) / 2048);
    if (budget < 0) budget = 0;
    auto share = [&](int percent) { return static_cast<int32_t>(budget * percent / 100); };
    int32_t s[POOL_LEVEL_TABLES];
    s[POOL_CODE] = share(34);
    s[POOL_LINES] = share(25);
    s[POOL_LABELS] = share(1) + 1;
    s[POOL_NPOOL] = share(2) + 1;
    s[POOL_NUMERIC] = share(5);
    s[POOL_INITIALISED] = initialised_blocks(s[POOL_NUMERIC]);
    s[POOL_STRINGS] = share(5);
    s[POOL_STRING_EXTRA] = share(6);
    s[POOL_CELLS] = share(9);
    s[POOL_STRING_DATA] = share(13);
    reset_counts();
    for (int i = 0; i < POOL_LEVEL_TABLES; i++) {
        g_pool.cur[i].initial_blocks = s[i];
        g_pool.cur[i].blocks = s[i];
    }
    if (place_level_tables() != 0) {
        for (auto& t : g_pool.cur) t.blocks = 0;
        return ERR_14_OUT_OF_MEMORY;
    }
    return 0;
}

int uTabAll_size_for_load(int64_t code_bytes, int64_t lines, int64_t numeric_names, int64_t string_vars) {
    if (!uWkSpc_base()) return ERR_14_OUT_OF_MEMORY;
    give_back_current();
    auto clamp32 = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 1, 1 << 24)); };
    int32_t s[POOL_LEVEL_TABLES];
    s[POOL_CODE] = clamp32(code_bytes / 512 + 20);
    s[POOL_LINES] = clamp32(lines * 16 / 512 + 6);
    s[POOL_LABELS] = 1;
    s[POOL_NPOOL] = 3;
    s[POOL_NUMERIC] = clamp32(numeric_names * 32 / 512 + 6);
    s[POOL_INITIALISED] = initialised_blocks(s[POOL_NUMERIC]);
    s[POOL_STRINGS] = clamp32(string_vars * 32 / 512 + 6);
    s[POOL_STRING_EXTRA] = 6;
    s[POOL_CELLS] = clamp32(numeric_names * 8 / 512 + 24);
    s[POOL_STRING_DATA] = clamp32(string_vars * 128 / 512 + 20);
    reset_counts();
    for (int i = 0; i < POOL_LEVEL_TABLES; i++) g_pool.cur[i].blocks = s[i];
    if (place_level_tables() == 0) return 0;
    // The shares above add room to grow to every table. A program that was typed
    // or loaded into this pool can need less than that in all (its strings take
    // far less than 128 bytes each before it runs), so it is loaded into tables of
    // its own size; they grow as the program runs.
    auto exact = [&](int64_t bytes) { return clamp32(blocks_up(bytes)); };
    s[POOL_CODE] = exact(code_bytes + 1);
    s[POOL_LINES] = exact(lines * 16);
    s[POOL_NPOOL] = 1;
    s[POOL_NUMERIC] = exact(numeric_names * 32);
    s[POOL_INITIALISED] = initialised_blocks(s[POOL_NUMERIC]);
    s[POOL_STRINGS] = exact(string_vars * 32);
    s[POOL_STRING_EXTRA] = 1;
    s[POOL_CELLS] = exact(numeric_names * 8);
    s[POOL_STRING_DATA] = 1;
    for (int i = 0; i < POOL_LEVEL_TABLES; i++) g_pool.cur[i].blocks = s[i];
    if (place_level_tables() == 0) return 0;
    for (auto& t : g_pool.cur) t.blocks = 0;
    return ERR_14_OUT_OF_MEMORY;
}

int uTabAll_grow_code(int64_t bytes) { return grow_table(POOL_CODE, bytes); }
int uTabAll_grow_lines(int64_t entries) { return grow_table(POOL_LINES, entries * 16); }
int uTabAll_grow_labels(int64_t bytes) { return grow_table(POOL_LABELS, bytes); }
int uTabAll_grow_npool(int64_t bytes) { return grow_table(POOL_NPOOL, bytes); }
int uTabAll_grow_initialised(int64_t bytes) { return grow_table(POOL_INITIALISED, bytes); }
int uTabAll_grow_strings(int64_t entries) { return grow_table(POOL_STRINGS, entries * 32); }
int uTabAll_grow_string_extra(int64_t entries) { return grow_table(POOL_STRING_EXTRA, entries * 12); }
int uTabAll_grow_cells(int64_t cells) { return grow_table(POOL_CELLS, cells * 8); }
int uTabAll_grow_string_data(int64_t bytes) { return grow_table(POOL_STRING_DATA, bytes); }

// NUMERIC COUNT growth: the name table, its INITIALISED flags and one scalar cell
// per new slot grow together. All three are checked to fit before anything is
// changed, so a refused growth leaves the tables as they were.
int uTabAll_grow_numeric(int64_t entries) {
    if (!current_has_tables()) return ERR_14_OUT_OF_MEMORY;
    int64_t b_num = blocks_for(entries * NST_ENTRY_BYTES, g_pool.cur[POOL_NUMERIC].step);
    int64_t k = b_num * POOL_BLOCK / NST_ENTRY_BYTES;
    int64_t b_init = blocks_for(k, g_pool.cur[POOL_INITIALISED].step);
    int64_t used = uVMAN_used_count();
    int64_t cap = table_entries(POOL_CELLS);
    int64_t b_cells = 0;
    if (used + k > cap) b_cells = blocks_for((used + k - cap) * VMAN_CELL_BYTES, g_pool.cur[POOL_CELLS].step);
    if (!make_room((b_num + b_init + b_cells) * POOL_BLOCK)) return ERR_14_OUT_OF_MEMORY;
    int64_t old_entries = table_entries(POOL_NUMERIC);
    grow_blocks(POOL_NUMERIC, b_num);
    grow_blocks(POOL_INITIALISED, b_init);
    if (b_cells > 0) grow_blocks(POOL_CELLS, b_cells);
    // The new flag bytes start clear (a growth that moved tables leaves old bytes).
    uint8_t* flags = uTabAll_table_ptr(POOL_INITIALISED);
    int64_t init_bytes = uTabAll_table_bytes(POOL_INITIALISED);
    if (old_entries < init_bytes)
        std::memset(flags + old_entries, 0, static_cast<size_t>(std::min(k, init_bytes - old_entries)));
    uVMAN_insert_scalar_cells(static_cast<int32_t>(k));
    uNST_shift_array_cells(static_cast<int32_t>(k));
    return 0;
}

int uTabAll_push_level() {
    auto* node = new (std::nothrow) SavedLevelTables;
    if (!node) return ERR_14_OUT_OF_MEMORY;
    std::copy(std::begin(g_pool.cur), std::end(g_pool.cur), node->tables);
    node->marker = g_pool.marker;
    node->next = g_pool.saved;
    g_pool.saved = node;
    for (auto& t : g_pool.cur) {
        t.blocks = 0;
        t.reorgs = 0;
    }
    g_pool.marker = -1;
    return 0;
}

int uTabAll_pop_level() {
    SavedLevelTables* head = g_pool.saved;
    if (!head) return -1;
    int64_t old_code = code_offset();
    g_pool.saved = head->next;
    std::copy(std::begin(head->tables), std::end(head->tables), g_pool.cur);
    if (in_memory(head)) {
        int64_t end = g_pool.cur[POOL_STRING_DATA].offset + int64_t{g_pool.cur[POOL_STRING_DATA].blocks} * POOL_BLOCK;
        uWkSpc_release(uWkSpc_top() - end);
        g_pool.marker = head->marker;
    } else {
        int64_t off = head->marker;
        int64_t size = level_bytes(head->tables);
        uWkSpc_release(uWkSpc_top() - g_pool.level_base);
        trace_message("Reading level from disk.\n");
        bool ok = uWkSpc_alloc(size, nullptr) == 0 &&
                  read_all(g_pool.swap_fd, uWkSpc_base() + g_pool.level_base, size, off);
        if (!ok) {
            uWkSpc_release(uWkSpc_top() - g_pool.level_base);
            for (auto& t : g_pool.cur) t.blocks = 0;
            delete head;
            return -1;
        }
        g_pool.marker = -1;
    }
    delete head;
    uTabInter_publish(old_code);
    int n = 0;
    for (SavedLevelTables* l = g_pool.saved; l; l = l->next) n++;
    return n;
}

int uTabAll_drop_level() {
    SavedLevelTables* head = g_pool.saved;
    if (!head) return -1;
    g_pool.saved = head->next;
    if (in_memory(head)) {
        int64_t size = level_bytes(head->tables);
        int64_t dest = head->tables[POOL_CODE].offset;
        int64_t old_code = code_offset();
        if (current_has_tables()) {
            int64_t src = g_pool.cur[POOL_CODE].offset;
            uint8_t* base = uWkSpc_base();
            std::memmove(base + dest, base + src, static_cast<size_t>(uWkSpc_top() - src));
        }
        shift_current(-size);
        uWkSpc_release(size);
        g_pool.marker = head->marker;
        uTabInter_publish(old_code);
    }
    delete head;
    int n = 0;
    for (SavedLevelTables* l = g_pool.saved; l; l = l->next) n++;
    return n;
}

int uTabAll_reload_saved_level() {
    if (uTabAll_levels_in_memory() > 0 || uTabAll_levels_swapped() == 0) return 0;
    SavedLevelTables* head = g_pool.saved;
    int64_t size = level_bytes(head->tables);
    int64_t old_top = uWkSpc_top();
    if (uWkSpc_alloc(size, nullptr) != 0) return 1;
    uint8_t* base = uWkSpc_base();
    int64_t lb = g_pool.level_base;
    std::memmove(base + lb + size, base + lb, static_cast<size_t>(old_top - lb));
    if (!read_all(g_pool.swap_fd, base + lb, size, head->marker)) {
        std::memmove(base + lb, base + lb + size, static_cast<size_t>(old_top - lb));
        uWkSpc_release(size);
        return 1;
    }
    int64_t old_code = code_offset();
    head->marker = -1;
    shift_current(size);
    uTabInter_publish(old_code);
    return 0;
}

void uTabAll_pin_level() { g_pool.marker = -2; }
void uTabAll_reset_marker() { g_pool.marker = -1; }
void uTabAll_unpin_saved_level() {
    if (g_pool.saved && g_pool.saved->marker == -2) g_pool.saved->marker = -1;
}

void uTabAll_level_tables(int64_t* cells, int64_t* numeric, int64_t* strings, int64_t* extra, int64_t* string_data) {
    const SavedLevelTables* h = g_pool.saved;
    auto off = [&](int id) { return h ? h->tables[id].offset : int64_t{-1}; };
    if (cells) *cells = off(POOL_CELLS);
    if (numeric) *numeric = off(POOL_NUMERIC);
    if (strings) *strings = off(POOL_STRINGS);
    if (extra) *extra = off(POOL_STRING_EXTRA);
    if (string_data) *string_data = off(POOL_STRING_DATA);
}

int uTabAll_levels_in_memory() {
    int n = 0;
    for (const SavedLevelTables* l = g_pool.saved; l; l = l->next)
        if (in_memory(l)) n++;
    return n;
}

int uTabAll_levels_swapped() {
    int n = 0;
    for (const SavedLevelTables* l = g_pool.saved; l; l = l->next)
        if (!in_memory(l)) n++;
    return n;
}

int64_t uTabAll_largest_swap_position() { return g_pool.largest_swap; }
int64_t uTabAll_swap_running_total() { return g_pool.running_total; }
void uTabAll_reset_swap_running_total() { g_pool.running_total = 0; }
void uTabAll_set_swap_fd(int fd) { g_pool.swap_fd = fd; }
int uTabAll_swap_fd() { return g_pool.swap_fd; }

int64_t uTabAll_other_tables_bytes() {
    int64_t sum = 0;
    for (const auto& f : g_pool.fixed) sum += int64_t{f.blocks} * POOL_BLOCK;
    return sum;
}

int64_t uTabAll_program_tables_bytes() {
    return uTabAll_table_bytes(POOL_CODE) + uTabAll_table_bytes(POOL_LINES) + uTabAll_table_bytes(POOL_LABELS);
}

int64_t uTabAll_string_data_bytes() {
    int64_t sum = 0;
    for (int i = POOL_NPOOL; i <= POOL_STRING_DATA; i++) sum += uTabAll_table_bytes(static_cast<PoolTableId>(i));
    return sum;
}

int64_t uTabAll_level_memory_bytes() {
    int64_t sum = 0;
    for (const SavedLevelTables* l = g_pool.saved; l; l = l->next)
        if (in_memory(l)) sum += level_bytes(l->tables);
    return sum;
}

const PoolTable& uTabAll_table(PoolTableId id) { return g_pool.cur[id]; }
const PoolFixedTable& uTabAll_fixed(PoolFixedId id) { return g_pool.fixed[id]; }
int64_t uTabAll_table_bytes(PoolTableId id) { return int64_t{g_pool.cur[id].blocks} * POOL_BLOCK; }

uint8_t* uTabAll_table_ptr(PoolTableId id) {
    uint8_t* base = uWkSpc_base();
    if (!base || g_pool.cur[id].blocks == 0) return nullptr;
    return base + g_pool.cur[id].offset;
}

uint8_t* uTabAll_fixed_ptr(PoolFixedId id) {
    uint8_t* base = uWkSpc_base();
    if (!base || !g_pool.fixed_placed) return nullptr;
    return base + g_pool.fixed[id].offset;
}

int uTabAll_growth_count(PoolTableId id) { return g_pool.growths[id]; }
int64_t uTabAll_level_base() { return g_pool.level_base; }
int64_t uTabAll_current_marker() { return g_pool.marker; }
const SavedLevelTables* uTabAll_saved_levels() { return g_pool.saved; }

void uTabAll_reset_for_tests() {
    while (g_pool.saved) {
        SavedLevelTables* n = g_pool.saved->next;
        delete g_pool.saved;
        g_pool.saved = n;
    }
    if (uWkSpc_base()) uWkSpc_destroy();
    g_pool = PoolState{};
}
