// Publication of the pool layout: tells the owners of the level tables that the
// layout changed (or that their tables were set up empty), runs the registered
// listeners, and writes the memory table report. Calls the owners' modules
// (labels, names, strings, cells, line table), the engine's entry for a moved
// CODE table (engine_hooks) and the output sink.
#include "utabinter.h"

#include <cstdarg>
#include <vector>

#include "engine_hooks.h"
#include "lbl.h"
#include "output_sink.h"
#include "uchsw.h"
#include "ulsimple.h"
#include "unst.h"
#include "usst.h"
#include "ustr.h"
#include "utaball.h"
#include "ugenv_ov.h"
#include "uvman.h"
#include "uwkspc.h"

namespace {

struct InterState {
    std::vector<PoolLayoutListener> listeners;
    PoolUsageCounters counters;
};
InterState g_inter;

void notify(int64_t old_code, bool fresh) {
    int64_t new_code = uTabAll_table(POOL_CODE).offset;
    engine_hooks().tables_moved();   // the code pointer follows a moved CODE table
    for (auto fn : g_inter.listeners) fn(old_code, new_code, fresh);
}

void appendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    out += buf;
}

int64_t counter(int (*fn)()) { return fn ? fn() : 0; }
int64_t counter(int64_t (*fn)()) { return fn ? fn() : 0; }

// Size and use of the tables that both the report and the free-room figures show.
struct Usage {
    int64_t size, used;
    int64_t free() const { return size - used; }
};
Usage channels_usage() {
    return {uTabAll_fixed(POOL_FIXED_CHANNELS).capacity, counter(g_inter.counters.channels_open)};
}
Usage code_usage() { return {uTabAll_table_bytes(POOL_CODE), uCHSW_workspace_top()}; }
Usage lines_usage() { return {uTabAll_table_bytes(POOL_LINES) / LINE_ENTRY_BYTES, uLSIMPLE_entry_count()}; }
Usage numeric_usage() { return {uNST_capacity(), uNST_count()}; }
Usage strings_usage() { return {uSST_capacity(), uSST_var_count()}; }
Usage vector_usage() { return {uVMAN_capacity() - uVMAN_scalar_count(), uVMAN_array_cells_used()}; }
Usage string_data_usage() { return {uTabAll_table_bytes(POOL_STRING_DATA), uSTR_next_free()}; }

}  // namespace

void uTabInter_add_listener(PoolLayoutListener fn) {
    for (auto f : g_inter.listeners)
        if (f == fn) return;
    g_inter.listeners.push_back(fn);
}

void uTabInter_publish(int64_t old_code_offset) {
    lbl_set_capacity(uTabAll_table_bytes(POOL_LABELS));
    lbl_relocate();
    notify(old_code_offset, false);
}

void uTabInter_publish_fresh(int64_t old_code_offset) {
    lbl_set_capacity(uTabAll_table_bytes(POOL_LABELS));
    uLSIMPLE_clear();   // the line table and the label list
    uCHSW_clear_workspace_top();
    uNST_clear();
    uSST_reset();
    uSTR_reset();
    uVMAN_set_scalar_count(uNST_capacity());
    uVMAN_set_used_count(uNST_capacity());
    notify(old_code_offset, true);
}

int64_t uTabInter_pool_size() { return uWkSpc_size(); }

void uTabInter_set_usage_counters(const PoolUsageCounters& c) { g_inter.counters = c; }

PoolFreeRoom uTabInter_free_room() {
    PoolFreeRoom r;
    r.lines = lines_usage().free();
    r.string_variables = strings_usage().free();
    r.numeric_names = numeric_usage().free();
    r.workspace = code_usage().free();
    r.string_data = string_data_usage().free();
    r.cells = vector_usage().free();
    r.channels = channels_usage().free();
    return r;
}

std::string uTabInter_report_text() {
    const bool reorgs = uGENV_ov_getenv("BBREPREORGS") != nullptr;
    const int width = reorgs ? 70 : 55;
    const auto& c = g_inter.counters;
    std::string out = "\n  Table                     Size      Used      Free";
    out += reorgs ? "      Addr Reorg\n" : "\n";
    out += " " + std::string(width, '-') + "\n";

    auto fixed_row = [&](const char* name, PoolFixedId id, int64_t size, int64_t used) {
        if (reorgs)
            appendf(out, " %-21s %9d %9d %9d %9X   -\n", name, int(size), int(used), int(size - used),
                    unsigned(uTabAll_fixed(id).offset));
        else
            appendf(out, " %-21s %9d %9d %9d\n", name, int(size), int(used), int(size - used));
    };
    const Usage ch = channels_usage();
    const int64_t channels = ch.size;
    const int64_t open = ch.used;
    const int64_t inode_bytes = channels * 12;
    const int64_t freeze = uTabAll_fixed(POOL_FIXED_CHFREEZE).capacity;
    fixed_row("CHANNELS", POOL_FIXED_CHANNELS, channels, open);
    fixed_row("HELP MEMORY (BBHMEM)", POOL_FIXED_HELP_HMEM, uTabAll_fixed(POOL_FIXED_HELP_HMEM).capacity,
              counter(c.hmem_used));
    fixed_row("HELP MEMORY (BBHTEXT)", POOL_FIXED_HELP_HTEXT, uTabAll_fixed(POOL_FIXED_HELP_HTEXT).capacity,
              counter(c.htext_used));
    fixed_row("COMMON BLOCK", POOL_FIXED_COMMON, 2048,
              c.common_size ? c.common_size() : uTabAll_fixed(POOL_FIXED_COMMON).capacity);
    fixed_row("INODE CACHE", POOL_FIXED_INODE_CACHE, channels, open);
    fixed_row("CHFREEZE MEMORY", POOL_FIXED_CHFREEZE, freeze * inode_bytes, counter(c.freeze_snapshots) * inode_bytes);
    fixed_row("WINDOWS", POOL_FIXED_WINDOWS, uTabAll_fixed(POOL_FIXED_WINDOWS).capacity, counter(c.windows_used));

    out += " ";
    for (int i = 0; i < width / 2; i++) out += "- ";
    out += "\n";

    auto level_row = [&](const char* name, PoolTableId id, Usage u, int64_t addr) {
        const int64_t size = u.size, used = u.used;
        if (reorgs)
            appendf(out, " %-21s %9d %9d %9d %9X %2d,%2d\n", name, int(size), int(used), int(size - used),
                    unsigned(addr), uTabAll_table(id).reorgs, uTabAll_growth_count(id));
        else
            appendf(out, " %-21s %9d %9d %9d\n", name, int(size), int(used), int(size - used));
    };
    auto off = [](PoolTableId id) { return uTabAll_table(id).offset; };
    level_row("CODE", POOL_CODE, code_usage(), off(POOL_CODE));
    level_row("LINES", POOL_LINES, lines_usage(), off(POOL_LINES));
    level_row("LABELS", POOL_LABELS, {lbl_capacity(), lbl_count()}, off(POOL_LABELS));
    level_row("NPOOL", POOL_NPOOL, {uTabAll_table_bytes(POOL_NPOOL), uSST_npool_used()}, off(POOL_NPOOL));
    level_row("NUMERIC COUNT", POOL_NUMERIC, numeric_usage(), off(POOL_NUMERIC));
    level_row("INITIALISED", POOL_INITIALISED, numeric_usage(), off(POOL_INITIALISED));
    level_row("STRING COUNT", POOL_STRINGS, strings_usage(), off(POOL_STRINGS));
    level_row("STRING EXTRA", POOL_STRING_EXTRA, {uSST_extra_capacity(), uSST_extra_count() - 1},
              off(POOL_STRING_EXTRA));
    level_row("SCALAR NUMBERS", POOL_CELLS, numeric_usage(), off(POOL_CELLS));
    level_row("VECTOR NUMBERS", POOL_CELLS, vector_usage(),
              off(POOL_CELLS) + int64_t{uVMAN_scalar_count()} * VMAN_CELL_BYTES);
    level_row("STRING DATA", POOL_STRING_DATA, string_data_usage(), off(POOL_STRING_DATA));
    out += " " + std::string(width, '-') + "\n";
    return out;
}

void uTabInter_report(FILE* file) {
    std::string text = uTabInter_report_text();
    if (file) {
        std::fputs(text.c_str(), file);
        return;
    }
    sink_clear_screen();
    // The whole text: the printf forms stop at 512 bytes.
    sink_write_crlf(text.c_str());
    sink_flush();
}
