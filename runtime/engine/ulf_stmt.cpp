// The logical-file statements: operands from the engine's registers (LOPEN:
// name in string operand 1, logical file and mode in numeric registers 2 and 3,
// the logical name in string register 2; LOPRE: position, count, record length
// in A, 2, 3 and the type in string register 2; LOPEN1: logical file, channel,
// mode in A, 2, 3, the name in string register 2), the E forms leaving the error
// number in A. GETREC, DELREC, LREAD and LWRITE take the logical file in A and
// the record in numeric register 2; the bridge is asked first. Calls uLF, the
// records of uIO, the bridge and the string table.
#include "ulf_stmt.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "channel.h"
#include "data_bridges.h"
#include "engine.h"
#include "kelm_control.h"
#include "uconfig.h"
#include "uengine.h"
#include "uengine_operand.h"
#include "uio.h"
#include "ulf.h"
#include "usst.h"

namespace {

EngineRegisters& R = uENGINE_regs;

std::string text_of(const StringOperand& s, int32_t length) {
    if (!s.data || length <= 0) return std::string();
    return std::string(reinterpret_cast<const char*>(s.data), static_cast<size_t>(length));
}

int lfile_of(int64_t f) { return static_cast<int>(std::clamp<int64_t>(f, INT_MIN, INT_MAX)); }

void lopen(bool return_error) {
    const int r = uLF_lopen(text_of(R.s1, R.s1.length), R.arg[2], R.arg[3],
                            text_of(R.sarg[2], uENGINE_operand_content(R.sarg[2])));
    if (return_error) R.a = r;
    else if (r != 0) uEXCEP_raise_error(r);
}

void lopen1(bool return_error) {
    const int r = uLF_lopen1(R.a, R.arg[2], R.arg[3], text_of(R.sarg[2], R.sarg[2].length));
    if (return_error) R.a = r;
    else if (r != 0) uEXCEP_raise_error(r);
}

int uOP_LOPEN() { lopen(false); return 0; }
int uOP_LOPE() { lopen(true); return 0; }
int uOP_LOPEN1() { lopen1(false); return 0; }
int uOP_LOP1E() { lopen1(true); return 0; }
int uOP_LOPRE() {
    uLF_lopen_preset(R.a, R.arg[2], R.arg[3], text_of(R.sarg[2], R.sarg[2].length));
    return 0;
}

// The checks of LREAD and LWRITE: a logical file of type L (record 0 is its
// header record) or D, and a record number within its count.
LfFields checked_record(int64_t f, int64_t record) {
    if (uLF_type(f) != 'L' && uLF_type(f) != 'D') uEXCEP_raise_error(ERR_89_WRONG_FILE_KIND);
    LfFields fields = uLF_record_fields(f);
    // Record 0 is the header record of type L; in the Sorvex dialect it is never a record.
    if ((fields.type == 'L' || uCONFIG_dialect_sorvex()) && record == 0) uEXCEP_raise_error(ERR_77_BEYOND_END);
    if (record < 0 || record > fields.count) uEXCEP_raise_error(ERR_77_BEYOND_END);
    return fields;
}

int uOP_GETREC() {
    const int64_t f = R.a;
    int64_t record = -1;
    const int b = record_bridge().getrec(lfile_of(f), &record);
    if (b == 0) {
        R.a = record;
        return 0;
    }
    if (b != BRIDGE_NOT_HANDLED) uEXCEP_raise_error(b);
    if (uLF_type(f) != 'L') uEXCEP_raise_error(ERR_89_WRONG_FILE_KIND);
    const LfFields fields = uLF_record_fields(f);
    R.a = uIO_keyed_read(fields.channel, fields.name, fields.position, fields.record_length, fields.count);
    if (R.a > 0) data_sync_hooks().remember(lfile_of(f), R.a);
    return 0;
}

int uOP_DELREC() {
    const int64_t f = R.a;
    const int64_t record = R.arg[2];
    const int b = record_bridge().delrec(lfile_of(f), record);
    if (b == 0) return 0;
    if (b != BRIDGE_NOT_HANDLED) uEXCEP_raise_error(b);
    if (uLF_type(f) != 'L') uEXCEP_raise_error(ERR_89_WRONG_FILE_KIND);
    const LfFields fields = uLF_record_fields(f);
    if (record > fields.count) uEXCEP_raise_error(ERR_77_BEYOND_END);
    if (record <= 0) uEXCEP_raise_error(ERR_9064_BAD_RECORD_NUMBER);
    data_sync_hooks().read_before_delete(record, fields.channel, fields.position, fields.record_length);
    uIO_keyed_write(fields.channel, fields.name, fields.position, fields.record_length, record);
    data_sync_hooks().forward_delete(lfile_of(f), record, fields.record_length);
    return 0;
}

int uOP_LREAD() {
    const int64_t f = R.a;
    const int64_t record = R.arg[2];
    const StringOperand v = R.sarg[2];
    int read = 0;
    const int b = record_bridge().lread(lfile_of(f), record, v.data, v.data ? std::max(v.length, 0) : 0, &read);
    if (b == 0) {
        uENGINE_set_string_target2_length(std::clamp(read, 0, std::max(v.length, 0)));
        return 0;
    }
    if (b != BRIDGE_NOT_HANDLED) uEXCEP_raise_error(b);
    const LfFields fields = checked_record(f, record);
    if (v.length < fields.record_length || !v.data) uEXCEP_raise_error(ERR_36_STRING_TOO_SHORT);
    std::memset(v.data, 0, static_cast<size_t>(fields.record_length));
    const int32_t got =
        uIO_record_read(fields.channel, fields.position, fields.record_length, record, v.data, fields.record_length);
    if (got == 0) uEXCEP_raise_error(ERR_NEG6_END_OF_FILE);
    uENGINE_set_string_target2_length(fields.record_length);
    return 0;
}

int uOP_LWRITE() {
    const int64_t f = R.a;
    const int64_t record = R.arg[2];
    const StringOperand s = R.sarg[2];
    int32_t length = uENGINE_operand_content(s);
    const int b = record_bridge().lwrite(lfile_of(f), record, s.data, length);
    if (b == 0) return 0;
    if (b != BRIDGE_NOT_HANDLED) uEXCEP_raise_error(b);
    const LfFields fields = checked_record(f, record);
    if (length > fields.record_length) {
        if (!uCONFIG_settings().lwrite_trun) uEXCEP_raise_error(ERR_36_STRING_TOO_SHORT);
        length = fields.record_length;
    }
    uIO_record_write(fields.channel, fields.position, fields.record_length, record, s.data, s.data ? length : 0);
    data_sync_hooks().forward_write(lfile_of(f), record, s.data, s.data ? length : 0);
    return 0;
}

}  // namespace

void uLF_register_handlers() {
    uENGINE_add_handlers({ENGINE_HANDLER(LOPEN), ENGINE_HANDLER(LOPE), ENGINE_HANDLER(LOPEN1), ENGINE_HANDLER(LOP1E),
                          ENGINE_HANDLER(LOPRE), ENGINE_HANDLER(GETREC), ENGINE_HANDLER(DELREC), ENGINE_HANDLER(LREAD),
                          ENGINE_HANDLER(LWRITE)});
}
