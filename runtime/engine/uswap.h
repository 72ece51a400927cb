// Program levels: the ProgramLevelStack of at most 20 levels (a SWAP pushes
// the running program, its END pops back to it), the level records that keep a
// left level's environment and table counts, and the swap file that holds the
// pool tables of levels swapped out of memory.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "ovfixes.h"
#include "uenv.h"

constexpr int SWAP_MAX_LEVELS = 20;

// The table counts of a level, restored with it (its tables stay in the pool).
struct LevelTableCounts {
    int32_t workspace_top = 0;
    int32_t line_entries = 0;
    int32_t current_line = -1;
    int32_t sorted_count = 1;
    int32_t npool_used = 0;
    int32_t numeric_names = 0;
    int32_t string_vars = 0;
    int32_t string_extra = 0;
    int32_t cells_used = 0;
    int32_t scalar_cells = 0;
    int32_t string_next_free = 0;
    int64_t label_bytes = 0;
};

// The record of one level below the current one.
struct ProgramLevelRecord {
    ExecutionEnvironment env;
    char swaplev[11] = {};          // "SWAPLEV=%02d"
    std::string program_key;
    int mode_flags = 0;
    bool stopped = false;           // the level's own stop flag (STOP, CON)
    LevelTableCounts counts;
    // The debugger's watch entries name this level's variables.
    std::array<uint8_t, OVFIXES_WATCH_IMAGE_BYTES> watch{};
};

struct ProgramLevelStack {
    std::array<std::unique_ptr<ProgramLevelRecord>, SWAP_MAX_LEVELS> records;
    int count = 0;                               // the current level, 0 outermost
    std::array<int8_t, SWAP_MAX_LEVELS> link{};  // the level END returns to, -1 none
    std::array<uint8_t, SWAP_MAX_LEVELS> immediate{};  // 1: SWAP typed as an immediate line
};

// END (opcode 315): leave the current level; never returns.
[[noreturn]] void uSWAP_end_program();
// The current program level (0 for the program started at the command level).
int uSWAP_level();
// The level programs and the prompt see: levels opened by entry calls of the
// shared program libraries are not counted.
int uSWAP_visible_level();
// Extended-opcode handler of END.
int uOP_END();
// Puts END into the engine's opcode table.
void uSWAP_register_handlers();

// SWAP: error 65 when a 21st level would begin; saves the running program and
// sets up fresh tables (error 14 when they cannot be placed).
void uSWAP_push_level();
// END of a level (shared-library flag f: 0 for END); never returns.
[[noreturn]] void uSWAP_end_level(int f);
// Restores the level below as current (error 65 when there is none, or when its
// tables cannot be read back or do not hold its counts).
void uSWAP_pop_level();
// A load into a just-pushed level failed: back to the caller's level without
// resuming it. Does nothing when no level is pending.
void uSWAP_drop_level();
void uSWAP_set_pending_level(bool pending);
int uSWAP_cut_back(int level);
void uSWAP_reset_level_state(int f);
void uSWAP_set_level_link(int level);
// The calling program's name (_PREVPROG): empty at level 0.
std::string uSWAP_previous_program();
// "SWAP stack:" listing of the debugger.
std::string uSWAP_list_stack();
// With the job name table (BBMONSWAPSTACK), the names of this job's levels
// rewritten: "1" and the program name, or a library call's entry text.
void uSWAP_level_names();
const ProgramLevelStack& uSWAP_stack();

// The swap file BBSWAP<pid> (in BBTMP, else the current directory): created on
// first use exclusively, owner-only, and unlinked at once so that it goes with
// the process. Error 65 when it cannot be created.
int uSWAP_open_swap_file();
// The path the swap file gets (tests).
std::string uSWAP_swap_file_path();

// Checks a level's counts against the tables it gets back; false when they do
// not fit (a damaged swap image or record).
bool uSWAP_counts_fit(const LevelTableCounts& c);

// Tests: forget every level and close the swap file.
void uSWAP_reset_for_tests();
