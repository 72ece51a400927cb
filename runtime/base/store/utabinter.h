// Publication of the pool layout to the tables' owners, and the memory table
// report. Owners that cache anything derived from a table's place (the engine's
// code pointer, for one) register a listener that runs after every change.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// Told after every change of layout, with the CODE table's old and new offsets
// (equal when CODE did not move); fresh when the level tables were set up anew
// (their contents are empty).
using PoolLayoutListener = void (*)(int64_t old_code_offset, int64_t new_code_offset, bool fresh);
void uTabInter_add_listener(PoolLayoutListener fn);

// Called by the table allocator after every change of layout; the fresh form
// after the level tables were set up anew, which also empties the owners' tables.
void uTabInter_publish(int64_t old_code_offset);
void uTabInter_publish_fresh(int64_t old_code_offset);

int64_t uTabInter_pool_size();

// Bytes in use in the tables owned elsewhere, as their owners count them; each
// owner installs its counter (none: 0).
struct PoolUsageCounters {
    int (*channels_open)() = nullptr;
    int64_t (*hmem_used)() = nullptr;
    int64_t (*htext_used)() = nullptr;
    int (*freeze_snapshots)() = nullptr;
    int64_t (*windows_used)() = nullptr;
    int (*common_size)() = nullptr;
};
void uTabInter_set_usage_counters(const PoolUsageCounters& c);

// Free room (size minus use) of the tables a program fills, as the report
// counts them: line entries, string variables, numeric names, workspace bytes,
// string-area bytes, value cells, and the channels not open.
struct PoolFreeRoom {
    int64_t lines = 0, string_variables = 0, numeric_names = 0, workspace = 0, string_data = 0, cells = 0,
            channels = 0;
};
PoolFreeRoom uTabInter_free_room();

// The memory table report; file nullptr: to the terminal (screen cleared first).
void uTabInter_report(FILE* file);
// The report's text (what uTabInter_report writes to a file).
std::string uTabInter_report_text();
