// The names the converter writes and reads: numeric and string functions by
// subcode, statements by subcode (1000 on) and system statements (1300 on).
#pragma once

extern const char* const SVX_NUMERIC_FUNCTIONS[];
extern const int SVX_NUMERIC_FUNCTION_COUNT;
extern const char* const SVX_STRING_FUNCTIONS[];
extern const int SVX_STRING_FUNCTION_COUNT;
extern const char* const SVX_SUBCODE_NAMES[];
extern const int SVX_SUBCODE_COUNT;
extern const char* const SVX_SYSTEM_NAMES[];
extern const int SVX_SYSTEM_COUNT;
