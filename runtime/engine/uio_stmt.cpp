// uIO's record statements. Numbers travel as two's-complement big-endian fields;
// strings as their bytes, padded with zero bytes to the field. A read that comes
// up short sets the channel's end-of-file flag and skips the rest of the line.
// Channel 16 takes the next DATA item (READ) or prints (WRITE). Calls the
// channel table's fields, the DATA pointer, PRINT's character output, the
// record-function items and the line manager.
#include "uio_stmt.h"

#include <cstring>

#include "engine.h"
#include "kelm_control.h"
#include "numeric.h"
#include "u64inc.h"
#include "uconfig.h"
#include "uengine.h"
#include "ufor.h"
#include "uio.h"
#include "ulman.h"
#include "uprint.h"
#include "ustrfn.h"

namespace {

EngineRegisters& R = uENGINE_regs;

constexpr int32_t kItemBuffer = 4096;

// The rest of the line is not run: a typed line ends, a program goes on at its
// next line.
void skip_rest_of_line() {
    if (uENGINE_immediate()) uENGINE_end_typed_statement();
    else uLMAN_run_next_line();
}

NumericValue signed_be(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    if (n < 8 && (p[0] & 0x80)) v |= ~uint64_t{0} << (8 * n);
    return static_cast<NumericValue>(v);
}

void read_number(int n) {
    if (uIO_input_channel() == CHANNEL_TERMINAL) {
        uFOR_read();
        return;
    }
    uint8_t buf[8] = {};
    const int32_t got = uIO_read_field(buf, n);
    R.a = signed_be(buf, n);
    if (got < n) skip_rest_of_line();
}

// Bytes to the output channel: printed on the terminal, else a field.
void write_bytes(const uint8_t* data, int32_t length, int32_t field_length) {
    if (uIO_output_channel() == CHANNEL_TERMINAL) {
        for (int32_t i = 0; i < length; ++i) uPRINT_channel_char(data[i]);
        return;
    }
    uIO_write_field(data, length, field_length);
}

void write_number(int n) {
    const NumericValue v = R.a;
    if (n < 8 && uCONFIG_settings().write_chk) {
        const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        if (magnitude >> (8 * n)) uEXCEP_raise_error(ERR_16_NUMERIC_OVERFLOW);
    }
    uint8_t img[8];
    numeric_store_be8(img, v);
    write_bytes(img + 8 - n, n, n);
}

int uOP_RVAR2() { read_number(2); return 0; }
int uOP_RVAR4() { read_number(4); return 0; }
int uOP_RVAR6() { read_number(6); return 0; }
int uOP_RVAR8() { read_number(8); return 0; }
int uOP_WVAR2() { write_number(2); return 0; }
int uOP_WVAR4() { write_number(4); return 0; }
int uOP_WVAR6() { write_number(6); return 0; }
int uOP_WVAR8() { write_number(8); return 0; }
int uOP_WVARX() {
    write_number(u64inC_precision().precision == 6 ? 6 : 4);
    return 0;
}

// READ FILE of a string: as many bytes as the variable holds.
int uOP_RSTR() {
    if (uIO_input_channel() == CHANNEL_TERMINAL) {
        uFOR_reads();
        return 0;
    }
    const int32_t room = R.s1.length;
    if (!R.s1.data || room <= 0) return 0;
    std::memset(R.s1.data, 0, static_cast<size_t>(room));
    const int32_t got = uIO_read_field(R.s1.data, room);
    uENGINE_set_string_result_length(got);
    if (got < room) skip_rest_of_line();
    return 0;
}

// WRITE of a string: its content, then zero bytes up to the operand's length.
int uOP_WSTR() {
    const int32_t content = uENGINE_string_room();
    if (uIO_output_channel() == CHANNEL_TERMINAL) {
        uPRINT_string(R.s1.data, content);
        return 0;
    }
    uIO_write_field(R.s1.data, content, R.s1.length);
    return 0;
}

// WRITE of a formatted item (the code byte follows the opcode).
int uOP_WSFN() {
    const int code = uENGINE_next_byte();
    static uint8_t item[kItemBuffer];
    const int32_t n = uSTRFN_item_bytes(code, item, kItemBuffer);
    write_bytes(item, n, n);
    return 0;
}

}  // namespace

void uIO_register_record_handlers() {
    uENGINE_add_handlers({ENGINE_HANDLER(RVAR2), ENGINE_HANDLER(RVAR4), ENGINE_HANDLER(RVAR6), ENGINE_HANDLER(RVAR8),
                          ENGINE_HANDLER(WVAR2), ENGINE_HANDLER(WVAR4), ENGINE_HANDLER(WVAR6), ENGINE_HANDLER(WVAR8),
                          ENGINE_HANDLER(WVARX), ENGINE_HANDLER(RSTR), ENGINE_HANDLER(WSTR), ENGINE_HANDLER(WSFN)});
}
