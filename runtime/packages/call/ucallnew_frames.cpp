// uCALLnew, call frames and the return point: owns the stack of call frames
// (argument table and status of each CALL, running or collecting) and runs
// handlers behind the return point, the runtime's own in C++ and a user
// library's across the C boundary. Calls the user-library boundary, the
// terminal writer and the BASIC error raise.
#include <exception>
#include <memory>
#include <vector>

#include "ucallnew_frames.h"
#include "uexcep.h"
#include "userdll.h"

namespace {

// Deeper nesting than a program can reach through handlers that run BASIC.
constexpr int kMaxFrames = 64;

struct FrameState {
    std::vector<std::unique_ptr<CallFrame>> frames;   // storage, reused
    int used = 0;      // frames in use: the running ones and at most one collecting
    int running = 0;   // frames [0, running) have handlers running
};
FrameState g;

CallFrame& open_frame() {
    // A frame above the running ones is what a statement left that ended in an
    // error while its arguments were collected.
    g.used = g.running;
    if (g.used >= kMaxFrames) uEXCEP_raise_error(CALL_ERROR_BAD_ARGUMENTS);
    if (static_cast<int>(g.frames.size()) <= g.used) g.frames.push_back(std::make_unique<CallFrame>());
    CallFrame& f = *g.frames[static_cast<size_t>(g.used++)];
    f.count = 0;
    f.status = 0;
    return f;
}

void report_fault(const std::string& name) {
    uCALLnew_put_string(("Exception during call of package " + name + "\n").c_str());
}

// Pops the running frame at `index` whichever way its handler ends.
struct FramePop {
    int index;
    ~FramePop() {
        g.running = index;
        g.used = index;
    }
};

}  // namespace

void uCALLnew_begin_arguments() { open_frame(); }

CallFrame& uCALLnew_collecting_frame() {
    if (g.used > g.running) return *g.frames[static_cast<size_t>(g.used - 1)];
    return open_frame();
}

CallFrame& uCALLnew_running_frame() {
    if (g.running <= 0) uEXCEP_raise_error(CALL_ERROR_BAD_ARGUMENTS);
    return *g.frames[static_cast<size_t>(g.running - 1)];
}

void uCALLnew_drop_collecting_frame() { g.used = g.running; }

CallOutcome uCALLnew_run_handler(CallDispatcher handler, const std::string& name, bool outside) {
    CallFrame& f = uCALLnew_collecting_frame();
    const int index = g.used - 1;
    f.status = 0;
    g.running = index + 1;
    FramePop pop{index};
    int resumption = CALL_RETURNED;
    bool faulted = false;
    if (outside) {
        const int r = UserDll_call(handler);
        if (r < 0) report_fault(name);
        else resumption = r;
        faulted = r < 0;
    } else {
        try {
            handler();
        } catch (const CallResume& c) {
            resumption = c.resumption;
        } catch (const std::exception&) {
            // Control transfers of the runtime are no std::exception: only a
            // failure of the package's own code (memory, a library) lands here.
            report_fault(name);
            faulted = true;
        }
    }
    return CallOutcome{resumption, f.status, faulted};
}

int uCALLnew_status() { return g.running > 0 ? g.frames[static_cast<size_t>(g.running - 1)]->status : 0; }

void uCALLnew_set_status(int status) {
    if (g.running > 0) g.frames[static_cast<size_t>(g.running - 1)]->status = status;
}

int uCALLnew_depth() { return g.running; }
