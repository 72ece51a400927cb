// The BASIC error numbers the runtime raises, compares and reports, by name.
// Each name keeps its number in sight: ERR_13_NO_SUCH_LINE is 13, ERR_NEG10_..
// is -10. The texts are the message file's (share/kelmerm); nothing here
// changes a number. Calls nothing.
#pragma once
#include <cstdint>

// A signed error number: up to 9000 language and file errors, negative numbers
// file-system failures, above 9000 internal and system conditions.
using BasicErrorNumber = int32_t;

// Failures of file and system operations.
inline constexpr BasicErrorNumber ERR_NEG1006_LOCK_ID = -1006;            // lock id out of range or lock busy
inline constexpr BasicErrorNumber ERR_NEG1002_LOCK_TYPE = -1002;          // lock type not supported
inline constexpr BasicErrorNumber ERR_NEG1000_LOCK_REFUSED = -1000;
inline constexpr BasicErrorNumber ERR_NEG152_SHORT_WRITE = -152;          // file too large or disk full
inline constexpr BasicErrorNumber ERR_NEG150_INCLUDE_NOT_FOUND = -150;
inline constexpr BasicErrorNumber ERR_NEG135_CHAIN_NOT_FREE = -135;      // a chained record is not marked free
inline constexpr BasicErrorNumber ERR_NEG60_SYSTEM_ERROR = -60;           // unmapped operating-system error
inline constexpr BasicErrorNumber ERR_NEG48_HELD_ELSEWHERE = -48;        // access refused or held by another
inline constexpr BasicErrorNumber ERR_NEG46_IS_DIRECTORY = -46;
inline constexpr BasicErrorNumber ERR_NEG43_BAD_PATH = -43;               // a directory of the path is missing or refused
inline constexpr BasicErrorNumber ERR_NEG30_NO_DEVICE = -30;
inline constexpr BasicErrorNumber ERR_NEG23_FILE_TABLE_FULL = -23;
inline constexpr BasicErrorNumber ERR_NEG18_INPUT_ITEM_TOO_LONG = -18;     // an INPUT item past the line length
inline constexpr BasicErrorNumber ERR_NEG10_CANNOT_OPEN = -10;            // cannot be opened or does not exist
inline constexpr BasicErrorNumber ERR_NEG9_FILE_EXISTS = -9;              // exists already or access refused
inline constexpr BasicErrorNumber ERR_NEG8_REPLACE_REFUSED = -8;
inline constexpr BasicErrorNumber ERR_NEG6_END_OF_FILE = -6;             // on the selected input channel
inline constexpr BasicErrorNumber ERR_NEG1_FILE_FAILURE = -1;             // a file cannot be created or named

// Language, program and file errors.
inline constexpr BasicErrorNumber ERR_1_CONNECTION_ENDED = 1;
inline constexpr BasicErrorNumber ERR_2_SYNTAX = 2;
inline constexpr BasicErrorNumber ERR_3_WRONG_TYPE = 3;
inline constexpr BasicErrorNumber ERR_4_BAD_STATEMENT_FORM = 4;
inline constexpr BasicErrorNumber ERR_5_LINE_NUMBER_RANGE = 5;
inline constexpr BasicErrorNumber ERR_6_TOO_MANY_VARIABLES = 6;
inline constexpr BasicErrorNumber ERR_8_BAD_FILE_OPERATION = 8;
inline constexpr BasicErrorNumber ERR_11_PARENTHESIS_EXPECTED = 11;
inline constexpr BasicErrorNumber ERR_12_MISPLACED_STATEMENT = 12;
inline constexpr BasicErrorNumber ERR_13_NO_SUCH_LINE = 13;
inline constexpr BasicErrorNumber ERR_14_OUT_OF_MEMORY = 14;
inline constexpr BasicErrorNumber ERR_15_NO_MORE_DATA = 15;
inline constexpr BasicErrorNumber ERR_16_NUMERIC_OVERFLOW = 16;           // overflow or division by zero
inline constexpr BasicErrorNumber ERR_17_NOT_INITIALISED = 17;
inline constexpr BasicErrorNumber ERR_18_GOSUB_TOO_DEEP = 18;
inline constexpr BasicErrorNumber ERR_19_RETURN_WITHOUT_GOSUB = 19;
inline constexpr BasicErrorNumber ERR_20_FOR_TOO_DEEP = 20;
inline constexpr BasicErrorNumber ERR_22_VARIABLE_NOT_FOUND = 22;
inline constexpr BasicErrorNumber ERR_25_CANNOT_TRANSLATE = 25;
inline constexpr BasicErrorNumber ERR_27_BAD_CHANNEL = 27;
inline constexpr BasicErrorNumber ERR_28_BAD_DIMENSION = 28;
inline constexpr BasicErrorNumber ERR_29_BAD_EXPRESSION = 29;
inline constexpr BasicErrorNumber ERR_31_OUT_OF_RANGE = 31;              // subscript, position or length
inline constexpr BasicErrorNumber ERR_32_FN_NOT_DEFINED = 32;
inline constexpr BasicErrorNumber ERR_33_FN_TOO_DEEP = 33;
inline constexpr BasicErrorNumber ERR_34_ARGUMENT_RANGE = 34;
inline constexpr BasicErrorNumber ERR_35_BAD_FORMAT = 35;                  // bad mask or format, missing quote, position before the start
inline constexpr BasicErrorNumber ERR_36_STRING_TOO_SHORT = 36;
inline constexpr BasicErrorNumber ERR_37_BAD_CALL = 37;                   // bad CALL function or too many arguments
inline constexpr BasicErrorNumber ERR_38_NOT_DIMENSIONED = 38;
inline constexpr BasicErrorNumber ERR_42_CHANNEL_OPEN = 42;
inline constexpr BasicErrorNumber ERR_44_CHANNEL_NOT_OPEN = 44;
inline constexpr BasicErrorNumber ERR_46_BAD_INPUT = 46;                  // a bad number or text after a quoted item
inline constexpr BasicErrorNumber ERR_47_CHANNEL_NOT_WRITABLE = 47;
inline constexpr BasicErrorNumber ERR_56_RECORD_LOCKED = 56;
inline constexpr BasicErrorNumber ERR_57_LOCK_TIMED_OUT = 57;
inline constexpr BasicErrorNumber ERR_58_NO_PROGRAM = 58;
inline constexpr BasicErrorNumber ERR_59_STEP_ZERO = 59;
inline constexpr BasicErrorNumber ERR_60_TEXT_TOO_LONG = 60;               // a mask or a formatted line too long
inline constexpr BasicErrorNumber ERR_63_BAD_PARAMETER = 63;
inline constexpr BasicErrorNumber ERR_65_TOO_MANY_LEVELS = 65;
inline constexpr BasicErrorNumber ERR_66_CURSOR_TOO_SHORT = 66;
inline constexpr BasicErrorNumber ERR_67_KEYED_STRUCTURE = 67;          // keyed file damaged
inline constexpr BasicErrorNumber ERR_68_NO_FREE_BLOCK = 68;            // keyed file full
inline constexpr BasicErrorNumber ERR_73_NO_LINE_TO_RECALL = 73;
inline constexpr BasicErrorNumber ERR_77_BEYOND_END = 77;
inline constexpr BasicErrorNumber ERR_80_ERROR_IN_ON_ERR = 80;
inline constexpr BasicErrorNumber ERR_81_RECORD_FREE = 81;              // direct record free, or its chain damaged
inline constexpr BasicErrorNumber ERR_83_USER_DEFINED = 83;
// A save file where a text file was expected, or a save file of no known form.
inline constexpr BasicErrorNumber ERR_86_FIELD_NUMBER_RANGE = 86;             // field or logical file number
inline constexpr BasicErrorNumber ERR_89_WRONG_FILE_KIND = 89;
inline constexpr BasicErrorNumber ERR_143_UNKNOWN_RECALL_COMMAND = 143;
inline constexpr BasicErrorNumber ERR_213_NO_DIRECTORY = 213;
inline constexpr BasicErrorNumber ERR_248_CANNOT_CREATE = 248;

// Compiler limits.
inline constexpr BasicErrorNumber ERR_1537_SYNTAX_TREE_FULL = 1537;
inline constexpr BasicErrorNumber ERR_1538_TOO_MANY_STATEMENTS = 1538;
inline constexpr BasicErrorNumber ERR_1541_TOKEN_INDEX = 1541;
inline constexpr BasicErrorNumber ERR_1546_BAD_PLACES = 1546;
inline constexpr BasicErrorNumber ERR_1547_LINE_TOO_LONG = 1547;
inline constexpr BasicErrorNumber ERR_1548_CODE_POSITION = 1548;
inline constexpr BasicErrorNumber ERR_1549_TOO_MANY_TOKENS = 1549;
inline constexpr BasicErrorNumber ERR_1550_TOKEN_TEXT = 1550;
inline constexpr BasicErrorNumber ERR_1551_TOKEN_CURSOR = 1551;
inline constexpr BasicErrorNumber ERR_1552_LINE_REFERENCE = 1552;

// Internal and system conditions.
inline constexpr BasicErrorNumber ERR_9000_INTERNAL = 9000;
inline constexpr BasicErrorNumber ERR_9054_NOT_SUPPORTED = 9054;
inline constexpr BasicErrorNumber ERR_9068_BAD_LOGICAL_FILE = 9068;
inline constexpr BasicErrorNumber ERR_9085_KEY_MAP_FULL = 9085;
inline constexpr BasicErrorNumber ERR_9087_PRINTER_DEFINITION = 9087;
inline constexpr BasicErrorNumber ERR_9125_ATTACH_FAILURE = 9125;
inline constexpr BasicErrorNumber ERR_9129_NO_JOB_SLOT = 9129;
inline constexpr BasicErrorNumber ERR_9131_TERMINAL_DEFINITION = 9131;
inline constexpr BasicErrorNumber ERR_9132_SHARED_FILE_LOCK = 9132;
inline constexpr BasicErrorNumber ERR_9133_WORK_FILE = 9133;              // fatal
inline constexpr BasicErrorNumber ERR_9134_CANNOT_REOPEN = 9134;          // a parked channel file
inline constexpr BasicErrorNumber ERR_9136_TABLES_CANNOT_BE_SIZED = 9136;
inline constexpr BasicErrorNumber ERR_9137_NO_CHANNEL_TO_CLOSE = 9137;
inline constexpr BasicErrorNumber ERR_9138_CHANNEL_WRITE = 9138;
inline constexpr BasicErrorNumber ERR_9139_DEFERRED_WRITE = 9139;
inline constexpr BasicErrorNumber ERR_9148_SHORT_WRITE = 9148;            // a sorted record not wholly written
inline constexpr BasicErrorNumber ERR_9140_LABEL_WRITE = 9140;
inline constexpr BasicErrorNumber ERR_9141_PROGRAM_DAMAGED = 9141;
inline constexpr BasicErrorNumber ERR_9142_LOCK_TABLE_WRITE = 9142;
inline constexpr BasicErrorNumber ERR_9143_JOB_SLOT_WRITE = 9143;
inline constexpr BasicErrorNumber ERR_9144_FILE_TABLE_WRITE = 9144;
inline constexpr BasicErrorNumber ERR_9150_IN_LIBRARY_CALL = 9150;
inline constexpr BasicErrorNumber ERR_9151_CANNOT_EXAMINE = 9151;
inline constexpr BasicErrorNumber ERR_9155_CANNOT_LOAD = 9155;
inline constexpr BasicErrorNumber ERR_9156_SAVED_WITHOUT_BBINIT = 9156;
inline constexpr BasicErrorNumber ERR_9160_BBROOT = 9160;
inline constexpr BasicErrorNumber ERR_9166_TOO_FEW_FILES = 9166;
inline constexpr BasicErrorNumber ERR_9168_SETENV_TOO_LONG = 9168;
inline constexpr BasicErrorNumber ERR_9169_SETENV_FAILED = 9169;
inline constexpr BasicErrorNumber ERR_9170_SHARED_BLOCK_WRITE = 9170;
inline constexpr BasicErrorNumber ERR_9173_NOTHING_TO_SAVE = 9173;
inline constexpr BasicErrorNumber ERR_9174_NO_CURRENT_DIRECTORY = 9174;
inline constexpr BasicErrorNumber ERR_9178_TERMINAL_IN_USE = 9178;
inline constexpr BasicErrorNumber ERR_9179_TOO_MANY_LEAD_CHARACTERS = 9179;
inline constexpr BasicErrorNumber ERR_9180_JOB_SLOT_IN_USE = 9180;
inline constexpr BasicErrorNumber ERR_9181_JOB_SLOT_TOO_LARGE = 9181;
inline constexpr BasicErrorNumber ERR_9182_SEMAPHORE = 9182;                // on the runtime tables
inline constexpr BasicErrorNumber ERR_9185_INPUT_TIMEOUT = 9185;
inline constexpr BasicErrorNumber ERR_9187_SHARED_READ_SHORT = 9187;        // of the shared file
inline constexpr BasicErrorNumber ERR_9190_LIST_WORK_FILE = 9190;
// The recovery of a terminal channel after an I/O error.
inline constexpr BasicErrorNumber ERR_9191_NO_FAILING_CHANNEL = 9191;
inline constexpr BasicErrorNumber ERR_9192_NOT_IN_CACHE = 9192;
inline constexpr BasicErrorNumber ERR_9193_CANNOT_CLOSE = 9193;
inline constexpr BasicErrorNumber ERR_9194_REWRITE_FAILED = 9194;
// Warnings of a long variable name where long names are not allowed.
inline constexpr BasicErrorNumber ERR_9195_LONG_NAME = 9195;
inline constexpr BasicErrorNumber ERR_9196_LONGER_NAME = 9196;
inline constexpr BasicErrorNumber ERR_9197_NAME_CUT = 9197;             // cut to 12 characters
inline constexpr BasicErrorNumber ERR_9198_TOO_MANY_FILE_TABLE_LEVELS = 9198;
inline constexpr BasicErrorNumber ERR_9402_BBHOME = 9402;
inline constexpr BasicErrorNumber ERR_9404_NOT_A_TERMINAL = 9404;
inline constexpr BasicErrorNumber ERR_9405_BBPTYPE_TOO_LONG = 9405;
inline constexpr BasicErrorNumber ERR_9406_BBPER_TOO_LONG = 9406;
inline constexpr BasicErrorNumber ERR_9453_GLOBLOCK_UNREADABLE = 9453;
inline constexpr BasicErrorNumber ERR_9469_STILL_LOCKED = 9469;           // a shared read refused past BBSLOCKRETRY
// Warnings of the structure check of a loaded program (block IF, loops, FOR).
inline constexpr BasicErrorNumber ERR_9780_END_IF_WITHOUT_IF = 9780;
inline constexpr BasicErrorNumber ERR_9781_IF_WITHOUT_END_IF = 9781;
inline constexpr BasicErrorNumber ERR_9782_LOOP_END_WITHOUT_START = 9782;
inline constexpr BasicErrorNumber ERR_9783_LOOP_WITHOUT_END = 9783;
inline constexpr BasicErrorNumber ERR_9784_NEXT_WITHOUT_FOR = 9784;
inline constexpr BasicErrorNumber ERR_9785_FOR_WITHOUT_NEXT = 9785;
inline constexpr BasicErrorNumber ERR_9786_FOR_CLOSED_BY_OTHER_NEXT = 9786;
inline constexpr BasicErrorNumber ERR_9787_NEXT_OF_OTHER_VARIABLE = 9787;
// Texts of the keyboard trace: a byte from standard input, a byte from the
// ring, no key.
inline constexpr BasicErrorNumber ERR_9817_TRACE_INPUT_BYTE = 9817;
inline constexpr BasicErrorNumber ERR_9818_TRACE_RING_BYTE = 9818;
inline constexpr BasicErrorNumber ERR_9819_TRACE_NO_KEY = 9819;
inline constexpr BasicErrorNumber ERR_9824_SHARED_READ_SHORT = 9824;
inline constexpr BasicErrorNumber ERR_9826_SHARED_FILE_REOPEN = 9826;
// Argument errors of the CALL packages.
inline constexpr BasicErrorNumber ERR_9832_CALL_TOO_MANY_ARGUMENTS = 9832;  // more than 20
inline constexpr BasicErrorNumber ERR_9835_NO_BUILTIN_FUNCTION = 9835;
inline constexpr BasicErrorNumber ERR_9838_UCALL_SELECTOR = 9838;
inline constexpr BasicErrorNumber ERR_9840_CALL_ARGUMENT_TYPE = 9840;
inline constexpr BasicErrorNumber ERR_9842_NO_FLOAT_FUNCTION = 9842;
inline constexpr BasicErrorNumber ERR_9843_CALL_ARGUMENT_COUNT = 9843;
inline constexpr BasicErrorNumber ERR_9849_CALL_ARGUMENT_TOO_SHORT = 9849;
inline constexpr BasicErrorNumber ERR_9853_CALL_BAD_CODE = 9853;
inline constexpr BasicErrorNumber ERR_9854_CALL_ARGUMENT_MISSING = 9854;
inline constexpr BasicErrorNumber ERR_9855_CALL_ARGUMENT_REFUSED = 9855;
inline constexpr BasicErrorNumber ERR_9859_STRING_AREA_DAMAGED = 9859;
inline constexpr BasicErrorNumber ERR_9863_DIMENSION_NOT_AVAILABLE = 9863;
inline constexpr BasicErrorNumber ERR_9864_LARGE_FILES = 9864;
inline constexpr BasicErrorNumber ERR_9865_LARGE_FILES_PRECISION = 9865;
inline constexpr BasicErrorNumber ERR_9871_SCREEN_WIDTH = 9871;
inline constexpr BasicErrorNumber ERR_9872_CONNECTION_LOST = 9872;
inline constexpr BasicErrorNumber ERR_9873_OSCALLS_REFUSED = 9873;
inline constexpr BasicErrorNumber ERR_9874_BAD_DATE = 9874;

// Logical files, keyed statements and block I/O.
inline constexpr BasicErrorNumber ERR_NEG52_NEGATIVE_POSITION = -52;
inline constexpr BasicErrorNumber ERR_24_NO_FREE_CHANNEL = 24;
inline constexpr BasicErrorNumber ERR_55_BLOCK_TOO_SHORT = 55;
inline constexpr BasicErrorNumber ERR_84_NOT_A_VOLUME_FILE = 84;
inline constexpr BasicErrorNumber ERR_90_VOLUME_FILE_UNREADABLE = 90;
inline constexpr BasicErrorNumber ERR_9064_BAD_RECORD_NUMBER = 9064;
inline constexpr BasicErrorNumber ERR_9081_NOT_IN_VOLUME_FILE = 9081;
inline constexpr BasicErrorNumber ERR_9082_DATA_CHANNEL = 9082;

// File statements, links, program libraries, DOS-style locks and $SORT.
inline constexpr BasicErrorNumber ERR_NEG151_FILE_IN_USE = -151;            // DELETE of a file another job has open
inline constexpr BasicErrorNumber ERR_9_LINK_NOT_CREATED = 9;
inline constexpr BasicErrorNumber ERR_51_LINK_NOT_REMOVED = 51;
inline constexpr BasicErrorNumber ERR_9146_SORT_WRITE = 9146;
inline constexpr BasicErrorNumber ERR_9147_LINK_TABLE_WRITE = 9147;
inline constexpr BasicErrorNumber ERR_9201_BAD_LIBRARY = 9201;
inline constexpr BasicErrorNumber ERR_9455_DOS_LOCK_RELEASE = 9455;
inline constexpr BasicErrorNumber ERR_9456_DOS_LOCK_TABLE_FULL = 9456;
inline constexpr BasicErrorNumber ERR_9457_DOS_CHANNEL_RELEASE = 9457;
inline constexpr BasicErrorNumber ERR_9458_DOS_PENDING_RELEASE = 9458;
inline constexpr BasicErrorNumber ERR_9459_DOS_LOCK_TEST = 9459;
inline constexpr BasicErrorNumber ERR_9460_DOS_LOCK_MEMORY = 9460;
inline constexpr BasicErrorNumber ERR_9466_DOS_LOCK_POSITION = 9466;
inline constexpr BasicErrorNumber ERR_9468_DOS_LOCK_RELEASE_ALL = 9468;

// Operating-system services of the terminal layer.
inline constexpr BasicErrorNumber ERR_9172_ROOT_UNREACHABLE = 9172;

// On-line help.
inline constexpr BasicErrorNumber ERR_9159_HELP_INDEX_MEMORY = 9159;
inline constexpr BasicErrorNumber ERR_9188_HELP_TOPIC_TABLES = 9188;

// Index maintenance of keyed files (statuses of INDEXEXTEND, INDEXCREATE, INDEXINIT).
inline constexpr BasicErrorNumber ERR_9857_INDEX_ALREADY_EXTENDED = 9857;
inline constexpr BasicErrorNumber ERR_9858_FILE_NOT_EXTENDED = 9858;
inline constexpr BasicErrorNumber ERR_9870_INDEX_BEYOND_CAPACITY = 9870;
// A job slot outside the job table (the user name of a job slot).
inline constexpr BasicErrorNumber ERR_54_BAD_JOB_SLOT = 54;
