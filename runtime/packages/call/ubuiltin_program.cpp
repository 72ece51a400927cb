// uBUILTIN's functions on the current program: _SIZE (the free room of the
// tables the program fills, with the figures of the memory table report) and
// SECURE (the program saved in the secure-key form, through the saver the
// session puts in). Calls the argument interface and the pool's table report.
#include <string>

#include "ubuiltin.h"
#include "ucallnew.h"
#include "uexcep.h"
#include "utabinter.h"

namespace {

// The string area keeps this much more back than the report shows free.
constexpr int64_t kStringAreaReserve = 4;

struct ProgramState {
    ProgramSaver secure_saver = nullptr;
};
ProgramState g;

}  // namespace

void uBUILTIN_size() {
    uCALLnew_check_args("ENNNNNNN");
    const PoolFreeRoom r = uTabInter_free_room();
    const int64_t figures[7] = {
        r.lines, r.string_variables, r.numeric_names, r.workspace, r.string_data - kStringAreaReserve,
        r.cells, r.channels};
    for (int i = 0; i < 7; ++i) uCALLnew_set_number64(i + 1, figures[i]);
    uCALLnew_return();
}

void uBUILTIN_set_secure_saver(ProgramSaver saver) { g.secure_saver = saver; }

void uBUILTIN_secure() {
    uCALLnew_check_args("EX");
    if (!g.secure_saver) uEXCEP_raise_error(CALL_ERROR_NOT_AVAILABLE);
    const std::string name = uCALLnew_arg_text(1).c_str();
    uCALLnew_put_string(("Secuting program " + name + "\n\r").c_str());
    g.secure_saver(name);
    uCALLnew_return();
}
