// uBUILTIN's EVAL: "<variable>=<text>" translated as an immediate line (its
// statements, as on a typed line: a CALL among them, EVAL too) and run with
// the error trap armed; the status is the translation error (5 counts as 0),
// else the BASIC error the line raised, else 0. Running the program's text is
// the statement's job: the text comes from the program. Calls the argument
// interface, the name tables, the engine's registers and the session's line
// runner.
#include <string>

#include "engine.h"
#include "ubuiltin.h"
#include "ucallnew.h"
#include "uengine.h"
#include "unst.h"
#include "usst.h"
#include "uexcep.h"

namespace {

constexpr int kEvalTextMax = 512;
constexpr int kStatusTooLong = -2;
constexpr int kStatusNoVariable = -1;

struct EvalState {
    EvalRunner runner = nullptr;
};
EvalState g;

}  // namespace

void uBUILTIN_set_eval_runner(EvalRunner runner) { g.runner = runner; }

void uBUILTIN_eval() {
    if (uCALLnew_arg_count() < 3) uCALLnew_too_few_arguments();
    uCALLnew_check_args("EX");
    const std::string text = uCALLnew_arg_text(1);
    const CallArgument& target = uCALLnew_argument_row(3);
    std::string name;
    if (target.type == CALL_ARG_NUMERIC_VARIABLE) name = uNST_name(target.reference);
    else if (target.type == CALL_ARG_STRING_VARIABLE && target.kind == STR_WHOLE) name = uSST_name(target.reference);
    if (name.empty()) {
        uCALLnew_set_number(3, kStatusNoVariable);
        uCALLnew_return();
    }
    const std::string line = name + "=" + text.c_str();
    if (static_cast<int>(line.size()) > kEvalTextMax) {
        uCALLnew_set_number(3, kStatusTooLong);
        uCALLnew_return();
    }
    if (!g.runner) uEXCEP_raise_error(CALL_ERROR_NOT_AVAILABLE);
    const EngineRegisters saved = uENGINE_registers();
    const bool immediate = uENGINE_immediate();
    int basic_error = 0;
    // The runner answers -2 too, for a line longer than the translator's.
    int status = g.runner(line.c_str(), &basic_error);
    uENGINE_registers() = saved;
    uENGINE_set_immediate(immediate);
    if (status == ERR_5_LINE_NUMBER_RANGE) status = 0;
    if (status == 0) status = basic_error;
    uCALLnew_set_number(3, status);
    uCALLnew_return();
}
