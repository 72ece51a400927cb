// Table layout of the memory pool: the seven fixed tables of the process and the
// ten tables of the current program level, their growth in 512-byte blocks (moving
// the tables above a grown one), the saved program levels and their swapping.
// Every table is addressed by its offset in the arena (uwkspc.h); pointers taken
// from uTabAll_table_ptr are good only until the next change of layout.
#pragma once
#include <cstdint>

constexpr int64_t POOL_BLOCK = 512;
constexpr int64_t POOL_MIN_BYTES = 104448;       // the smallest BBMEMPOOL accepted
constexpr int64_t POOL_DEFAULT_BYTES = 524288;

// The ten level tables in arena order (lowest address first).
enum PoolTableId : int {
    POOL_CODE = 0,
    POOL_LINES,
    POOL_LABELS,
    POOL_NPOOL,
    POOL_NUMERIC,       // NUMERIC COUNT: NumericNameEntry, 32 bytes
    POOL_INITIALISED,   // one flag byte per numeric entry
    POOL_STRINGS,       // STRING COUNT: StringVarEntry, 32 bytes
    POOL_STRING_EXTRA,  // StringArrayDescriptor, 12 bytes
    POOL_CELLS,         // ValueCell, 8 bytes
    POOL_STRING_DATA,   // the string area, always the topmost table
    POOL_LEVEL_TABLES = 10
};

// The seven fixed tables in arena order.
enum PoolFixedId : int {
    POOL_FIXED_CHANNELS = 0,
    POOL_FIXED_HELP_HMEM,
    POOL_FIXED_HELP_HTEXT,
    POOL_FIXED_COMMON,
    POOL_FIXED_INODE_CACHE,
    POOL_FIXED_CHFREEZE,
    POOL_FIXED_WINDOWS,
    POOL_FIXED_TABLES = 7
};

// One level table's record.
struct PoolTable {
    int64_t offset = 0;         // offset of the first byte in the arena
    int32_t initial_blocks = 0; // share computed at set-up (kept when the tables are cleared)
    int32_t blocks = 0;         // current size
    int32_t step = 0;           // growth step in blocks
    int32_t reorgs = 0;         // growths that moved the tables above
};

// The record of a program level below the current one.
struct SavedLevelTables {
    SavedLevelTables* next = nullptr;   // the next older saved level
    PoolTable tables[POOL_LEVEL_TABLES];
    int64_t marker = -1;                // -1 in memory, -2 pinned, >= 0 swap-file offset
};

// One fixed table as placed at start-up.
struct PoolFixedTable {
    int64_t offset = 0;
    int32_t blocks = 0;
    int64_t capacity = 0;   // what its owner gets: channel count, bytes, ...
};

// The pool size is StartupSettings::mempool (BBMEMPOOL, read by the option
// reader); the fixed-table sizes are read from their own variables (BBCHAN,
// BBHMEM, BBHTEXT, BBCOMMON, BBFREEZE, BBWINDOWS) when the fixed tables are placed.

// Start-up (no arena yet): creates the arena and places the fixed tables, then
// sets up the level tables. With an arena: fresh level tables (NEW, new level).
// 0, or 14 (with the start-up messages printed by the caller).
int uTabAll_pool_init();
// Sizes the current level's tables for a program about to be loaded. 0 or 14.
int uTabAll_size_for_load(int64_t code_bytes, int64_t lines, int64_t numeric_names, int64_t string_vars);

// Growth, one per level table; the request is in the table's unit (0 or less: one
// step). 0, or 14 with nothing changed.
int uTabAll_grow_code(int64_t bytes);
int uTabAll_grow_lines(int64_t entries);
int uTabAll_grow_labels(int64_t bytes);
int uTabAll_grow_npool(int64_t bytes);
int uTabAll_grow_numeric(int64_t entries);
int uTabAll_grow_initialised(int64_t bytes);
int uTabAll_grow_strings(int64_t entries);
int uTabAll_grow_string_extra(int64_t entries);
int uTabAll_grow_cells(int64_t cells);
int uTabAll_grow_string_data(int64_t bytes);

// Program levels (SWAP, shared program library calls).
int uTabAll_push_level();           // 0, or 14
int uTabAll_pop_level();            // saved levels left, or -1
int uTabAll_drop_level();           // saved levels left, or -1
int uTabAll_reload_saved_level();   // 0 done or nothing to do, 1 read failed
void uTabAll_pin_level();           // current marker := -2
void uTabAll_reset_marker();        // current marker := -1
void uTabAll_unpin_saved_level();   // head's marker -2 -> -1
// Offsets of the most recent saved level's cells, numeric names, string
// variables, string extra and string data (-1 each when there is no saved level).
void uTabAll_level_tables(int64_t* cells, int64_t* numeric, int64_t* strings, int64_t* extra, int64_t* string_data);

int uTabAll_levels_in_memory();
int uTabAll_levels_swapped();
int64_t uTabAll_largest_swap_position();
int64_t uTabAll_swap_running_total();       // read by the shared program library package
void uTabAll_reset_swap_running_total();
// The swap file, opened by the program-level code on first use (-1 none).
void uTabAll_set_swap_fd(int fd);
int uTabAll_swap_fd();

// Byte totals.
int64_t uTabAll_other_tables_bytes();     // the seven fixed tables
int64_t uTabAll_program_tables_bytes();   // CODE + LINES + LABELS
int64_t uTabAll_string_data_bytes();      // start of NPOOL to end of STRING DATA
int64_t uTabAll_level_memory_bytes();     // tables of the saved levels held in memory

// The current level's records and the fixed tables.
const PoolTable& uTabAll_table(PoolTableId id);
const PoolFixedTable& uTabAll_fixed(PoolFixedId id);
int64_t uTabAll_table_bytes(PoolTableId id);
uint8_t* uTabAll_table_ptr(PoolTableId id);     // nullptr without an arena
uint8_t* uTabAll_fixed_ptr(PoolFixedId id);
int uTabAll_growth_count(PoolTableId id);
int64_t uTabAll_level_base();
int64_t uTabAll_current_marker();
const SavedLevelTables* uTabAll_saved_levels();  // head of the list (most recent)

// Forgets every record and gives the arena back (tests; shut-down uses uWkSpc_destroy).
void uTabAll_reset_for_tests();
