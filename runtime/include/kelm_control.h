// Non-local control transfers of the runtime. The routines that never return
// (uEXCEP_raise_error, UNITRAN_translation_error, UNITRAN_resume_execution,
// uMAIN_exit, uEXCEP_fatal) end by throwing one of these; each restart or
// recovery point is a try/catch at its place.
#pragma once
#include <cstdint>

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
