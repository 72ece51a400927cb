// What the engine asks of the shared program libraries' call stack: the stop
// report inside an entry call, whether a program level belongs to an entry
// call and its text in level listings, and the return below the first call when
// a program is run, cleared or replaced. Installed by the library package at
// start-up; until then no call is ever active.
#pragma once
#include <cstdint>
#include <string>

// Kinds of stop a report names.
enum LibraryStopKind : int { LIBRARY_STOP_BREAK = 0, LIBRARY_STOP_IKEY = 1, LIBRARY_STOP_STOP = 2 };

struct LibraryCallHooks {
    // True and the text to write in place of the ordinary stop message while
    // an entry call is active (kind, line index of the stop).
    bool (*stop_report)(int kind, int32_t line, std::string* text);   // uSHLIB_stop_report
    int (*is_call_level)(int level);                                  // uSHLIB_is_call_level
    // prefix + the entry name + suffix for a level that belongs to a call.
    std::string (*call_level_text)(int level, const char* prefix, const char* suffix);   // uSHLIB_call_level_text
    // Mode 1: back to the level below the first entry call, call stack empty
    // (nothing while a call is being set up or none is active).
    void (*reset_call_stack)(int mode);                               // uSHLIB_reset_call_stack
};

const LibraryCallHooks& library_hooks();
// Every field set.
void library_hooks_install(const LibraryCallHooks& hooks);
