// rpqfile: the file-access phase of the generator; here the subroutines that
// deal with a record's layout: its declaration subroutine, its field-reset
// subroutine and its unpack subroutine (RFORM/UNPACK chunks over QJL$ and the
// sub-field splits). Each walks the record's fields in dictionary order and
// starts at the current counter; the caller notes its first line in the record
// slot table. Errors in category 5. Calls rpqfunc, rpqfunc_emit, rpqfunc_conv.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "rpqfunc.h"

namespace rpq {

// One field of a record's list, in dictionary order.
struct RecordField {
    FieldInfo info;
    int32_t position = 0;   // dictionary position of its FIEL record
    int32_t row = 0;        // its field reference row, 0 when the query does not refer to it
};
std::vector<RecordField> record_fields(int32_t file);

// The subroutines of record n; each returns its first line.
uint16_t emit_declaration_subroutine(int32_t file);
uint16_t emit_field_reset_subroutine(int32_t file);
uint16_t emit_unpack_subroutine(int32_t file);

}  // namespace rpq

namespace rpq {

// The key subroutines of record n: the key built from its field variables into
// QJL1$ (PACK) before a keyed read, and split back (UNPACK) after it. Their
// first lines, 0 when the record has none.
struct KeySubroutines {
    uint16_t build = 0, unpack = 0;
};
KeySubroutines emit_key_subroutines(int32_t file);

}  // namespace rpq

namespace rpq {

// The lines of a record's other subroutines that its read subroutine calls.
struct ReadTargets {
    uint16_t key_build = 0, key_unpack = 0, unpack = 0, block_read = 0, field_reset = 0;
    uint16_t previous_connect_test = 0;   // slot 4 of the record before (equivalent files)
};
// The read subroutine of record n: its first line and its connect test's line.
struct ReadLines {
    uint16_t first = 0, connect_test = 0;
};
ReadLines emit_read_subroutine(int32_t file, const ReadTargets& t);

}  // namespace rpq

namespace rpq {

// The file-access phase from line 55000: for each record its declaration,
// field-reset, open, block-read, unpack, key and read subroutines, the close
// lines from 59020 (with the LFTABL$ save and restore of logical opens), the
// record slot table and the file-kind flags.
struct FileAccess {
    std::vector<std::array<uint16_t, kRecordSlots>> slots;   // per record, from record 1
    bool dbvista = false, icobol = false, cisam = false, relational = false, tbred = false, bbx = false,
         cheetah = false, acucobol = false;
    bool file_list = false;        // a file-name list is in use (58400)
    uint16_t reopen_loop = 0;      // the logical files' reopen loop, 0 none
};
const FileAccess& RPQfile_emit_file_access();
// The open subroutine of record n: its first line.
uint16_t emit_open_subroutine(int32_t file);

}  // namespace rpq
