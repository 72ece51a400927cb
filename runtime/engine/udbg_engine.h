// The source debugger's engine side (part of uDBG): the watch check after a
// numeric store, the trace actions at CHAIN, SWAP and the return of a level,
// the switches of ON ERR and ON IKEY suppression, and the flags that tell the
// engine whether its line hook and watch check are needed.
#pragma once
#include <cstdint>
#include <string>

// Recomputes the engine's hook-needed flag (trace level, stop line, steps or a
// marked line) and the watching flag (a watch entry in use).
void uDBG_update_hooks();
bool uDBG_watching();

// After a store into numeric variable `variable` while watching: stops at a
// watch point ("Watch Point on variable %s at line %s. Value of %s is %ld").
void uDBG_watch_check(int32_t variable);

// Trace actions (trace level 1 and above): the text goes to the studio's
// message box or the terminal, then the program stops.
[[noreturn]] void uDBG_trace_action(const std::string& text);
void uDBG_trace_chain(const std::string& program);
void uDBG_trace_swap(const std::string& program);
void uDBG_trace_return(const std::string& program);

// The function-key debugger owns the prompt ($DEBUG; F10, the studio's stop
// and a new program end it).
bool uDBG_debug_active();
void uDBG_set_debug_active(bool on);

// ON ERR and ON IKEY suppression (toggled by $E and $I).
bool uDBG_on_err_suppressed();
bool uDBG_on_ikey_suppressed();
bool uDBG_toggle_on_err();
bool uDBG_toggle_on_ikey();

// The trace level as the studio and the query generator set it; the debugger
// off (trace level 0, watch entries freed).
int uDBG_get_trace_level();
void uDBG_set_trace_level(int level);
void uDBG_off();
// A new program: the steps, the stop line and the line last stopped at go.
void uDBG_clear_break_state();
// After LOAD put back break marks: the line hook is switched on when needed.
void uDBG_start_trace();
