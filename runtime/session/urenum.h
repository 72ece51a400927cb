// The CALL package "RENUM": renumbering a range of lines in place, the report
// of references to lines that do not exist, duplication of a range, stripping
// the numbers nothing refers to, and renaming a variable or renumbering through
// the utility programs "RNAM" and "RENUM", which call back to finish or abort.
#pragma once
#include <cstdint>
#include <string>

enum RenumFunction : int {
    RENUM_RENUM = 0,
    RENUM_UNDEF = 1,
    RENUM_RNAM = 2,
    RENUM_DUP = 3,
    RENUM_FINISH_RENUM = 4,
    RENUM_ABORT_RENUM = 5,
    RENUM_FINISH_RNAM = 6,
    RENUM_ABORT_RNAM = 7,
    RENUM_RENUMBB = 8,
    RENUM_LSTRIP = 9,
};
constexpr int RENUM_FUNCTION_COUNT = 10;

// Bytes of the COMMON block kept aside while a utility program runs.
constexpr int RENUM_SAVE_AREA_BYTES = 435;

// The start-up initialiser: registers the package with its ten functions.
void uRENUM_init();
// The package's dispatcher: the function whose number is the CALL's first argument.
void uRENUM_dispatch();
// Runs one function by number (the dispatcher's work).
void uRENUM_run(int function);

// Parts of the functions, offered to the tests.
// The request record written into the COMMON block for a utility program.
std::string uRENUM_renum_request(const std::string& work_file, int32_t first, int32_t last, int32_t start,
                                 int32_t increment);
std::string uRENUM_rnam_request(const std::string& work_file, const std::string& old_name,
                                const std::string& new_name);
// The work file's name as the request names it: "!REN" and the process id.
std::string uRENUM_work_file_name();
// Whether a save area is held (from RNAM or RENUMBB until finish or abort).
bool uRENUM_save_area_held();
