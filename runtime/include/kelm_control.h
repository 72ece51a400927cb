// Non-local control transfers of the runtime and the never-returning entries
// that raise them. uEXCEP_raise_error, uEXCEP_fatal, UNITRAN_translation_error
// and uMAIN_exit are reached from every layer: their owners (the engine, the
// translator, the life line) install the real steps at start-up, and each entry
// ends by throwing one of these types; each restart or recovery point is a
// try/catch at its place. Calls nothing above this folder.
#pragma once
#include <cstdint>

#include "basic_errors.h"

// Codes of the jump back to the command loop.
enum ResumeReason : int {
    RESUME_COMMAND_MODE = 0,
    RESUME_AFTER_ERROR = 1,
    RESUME_AFTER_INTERRUPT = 2,
    RESUME_AT_BRANCH = 3,       // continue at an ON ERR or ON IKEY branch
    RESUME_NEXT_LINE = 4,
    RESUME_AFTER_NEW = 5,
    RESUME_CURRENT_POSITION = 10,
    RESUME_STORED_AS_10 = 20,
};

// Thrown by UNITRAN_resume_execution; caught by the command loop's restart point.
struct ResumeExecution {
    int reason;
};

// Thrown by UNITRAN_translation_error; caught by the translator's recovery points,
// which report it and resume.
struct TranslationError {
    int number;
};

// Thrown by uMAIN_exit after the shut-down steps; caught by NTmain's process
// restart point, which returns (exit code 0 arrives as 999).
struct ProcessExit {
    int32_t code;
};

// Thrown by uexcep2_fatal_termination after the abort report is written and the
// terminal is restored; caught by NTmain's process restart point. The process
// then ends with status 1 without the orderly shut-down.
struct FatalTermination {
    int32_t number;
};

// Thrown by uEXCEP_raise_error while no error handling is installed (a part of
// the runtime used on its own): there is no level to give the error to.
struct BasicErrorRaised {
    BasicErrorNumber number;
};

// Stores the reason and jumps back to the command loop's restart point.
[[noreturn]] inline void UNITRAN_resume_execution(int reason) { throw ResumeExecution{reason}; }

// Raises BASIC error n; never returns (resume of the command loop, ON ERR branch,
// or, before the command loop exists, fatal termination).
[[noreturn]] void uEXCEP_raise_error(BasicErrorNumber n);
// Fatal termination with error n: flushes the terminal, writes the report and
// ABORT.<pid>, restores the terminal and ends the process with status 1.
[[noreturn]] void uEXCEP_fatal(BasicErrorNumber n);
// Raises a translation error; it returns to the recovery point that fits the mode.
[[noreturn]] void UNITRAN_translation_error(int number);
// Ends the process orderly: the shut-down steps, then the jump to the restart
// point with the code (0 is carried as 999).
[[noreturn]] void uMAIN_exit(int32_t code);

// Installation by the owners at start-up. A raise or fatal step must not return;
// one that does is followed by the plain throw of its entry. Until a step is
// installed, the entries only throw: BasicErrorRaised, FatalTermination,
// TranslationError, ProcessExit (without shut-down steps).
using ErrorStep = void (*)(BasicErrorNumber n);
void kelm_install_error_steps(ErrorStep raise, ErrorStep fatal);
void kelm_install_translation_error(void (*step)(int number));
void kelm_install_shutdown(void (*steps)());
