// uCALLnew's call frames (module-internal): one frame per CALL, holding its
// argument table and status. C_INIT opens a frame that collects arguments; the
// return point makes it the running frame and pops it when the handler ends,
// so that a CALL made while a handler runs BASIC has a frame of its own.
#pragma once
#include <array>

#include "ucallnew.h"

struct CallFrame {
    std::array<CallArgument, CALL_ARGUMENT_SLOTS> slots;
    int count = 0;
    int status = 0;
};

// The frame that collects arguments now (opened when none is open).
CallFrame& uCALLnew_collecting_frame();
// The innermost running frame; BASIC error 37 when no call runs.
CallFrame& uCALLnew_running_frame();
// Drops the collecting frame (a CALL whose package was not found).
void uCALLnew_drop_collecting_frame();
