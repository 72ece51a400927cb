// The block statements: BREADS/BWRITS (string operand 1 and the COMMON block),
// BREADSF/BWRITESF (string register 2, channel in A, block in numeric register
// 2), BREADA/BWRITEA and BREADAF/BWRITEAF with their X forms (the array named by
// the operand byte or word; w-byte big-endian numbers, w the configured number
// width, the second index running fastest). Calls the COMMON block and the
// channel side of ublk, the array walk, the string table and the precision.
#include "ublk_stmt.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "dialect_hooks.h"
#include "engine.h"
#include "kelm_control.h"
#include "numeric.h"
#include "u64inc.h"
#include "uarray.h"
#include "ublk.h"
#include "uengine.h"
#include "uengine_operand.h"
#include "uio.h"
#include "usst.h"

namespace {

EngineRegisters& R = uENGINE_regs;

constexpr int32_t kBlock = 512;

int32_t whole_blocks(int32_t n) { return n / kBlock * kBlock; }

int32_t common_bytes(uint8_t** area) {
    *area = uBLK_common();
    return *area ? uBLK_common_size() : 0;
}

int channel_of(NumericValue v) { return v < 0 || v > INT_MAX ? -1 : static_cast<int>(v); }

// ---- strings ---------------------------------------------------------------------

int uOP_BREADS() {
    uint8_t* common = nullptr;
    const int32_t size = common_bytes(&common);
    const int32_t n = whole_blocks(std::min(uENGINE_operand_room(R.s1), size));
    if (n < kBlock || !R.s1.data) uEXCEP_raise_error(ERR_55_BLOCK_TOO_SHORT);
    std::memcpy(R.s1.data, common, static_cast<size_t>(n));
    if (R.s1.variable >= 0 && uSST_var_length(R.s1.variable) < size) uENGINE_set_string_result_length(n);
    return 0;
}

int uOP_BWRITS() {
    uint8_t* common = nullptr;
    const int32_t size = common_bytes(&common);
    const int32_t n = whole_blocks(std::min(uENGINE_operand_room(R.s1), size));
    if (n < kBlock || !R.s1.data) uEXCEP_raise_error(ERR_55_BLOCK_TOO_SHORT);
    std::memcpy(common, R.s1.data, static_cast<size_t>(n));
    return 0;
}

// BREADSF and BWRITESF: the string in register 2, channel in A, block in 2.
void channel_string(bool write) {
    const StringOperand s = R.sarg[2];
    const int channel = channel_of(R.a);
    const int64_t block = R.arg[2];
    if (block < 0) uEXCEP_raise_error(ERR_NEG52_NEGATIVE_POSITION);
    uIO_check_channel(channel);
    const int32_t length = uENGINE_operand_room(s);
    const int32_t n = whole_blocks(length);
    if (n == 0 || !s.data) uEXCEP_raise_error(ERR_55_BLOCK_TOO_SHORT);
    // A Sorvex index keeps its 512-byte header out of block numbering; a write
    // to a Sorvex direct file stops at the end of its records.
    const int kind = dialect_hooks().svx_channel_kind(channel);
    const int64_t skip = (kind == 'I' || kind == 'J') ? 1 : 0;
    const int fd = uBLK_position(channel, block + skip);
    if (write) {
        int32_t size = 0;
        int64_t capacity = 0;
        int32_t count = n;
        if (kind == 'D' && dialect_hooks().svx_channel_sizes(channel, &size, &capacity)) {
            const int64_t end = dialect_hooks().svx_data_start(channel) + capacity * size;
            const int64_t room = std::max<int64_t>(0, end - block * kBlock);
            if (room < count) {
                count = static_cast<int32_t>(room);
                if (ChannelRecord* c = uIO_channel(channel)) c->eof = 1;
            }
        }
        if (count > 0) uBLK_write(channel, fd, s.data, count);
        return;
    }
    std::memset(s.data, 0, static_cast<size_t>(n));
    const int32_t got = uBLK_read(channel, fd, s.data, n);
    int32_t rounded = (got + kBlock - 1) / kBlock * kBlock;
    if (rounded > length) rounded -= kBlock;
    if (length % kBlock != 0 && rounded < length) return;
    uENGINE_set_string_target2_length(rounded);
}

int uOP_BREADSF() { channel_string(false); return 0; }
int uOP_BWRITESF() { channel_string(true); return 0; }

// ---- numeric arrays -----------------------------------------------------------------

int width() { return u64inC_precision().precision; }

void put_number(uint8_t* p, NumericValue v, int w) {
    uint8_t img[8];
    numeric_store_be8(img, v);
    std::memcpy(p, img + 8 - w, static_cast<size_t>(w));
}

NumericValue get_number(const uint8_t* p, int w) {
    uint64_t v = 0;
    for (int i = 0; i < w; ++i) v = (v << 8) | p[i];
    if (w < 8 && (p[0] & 0x80)) v |= ~uint64_t{0} << (8 * w);
    return static_cast<NumericValue>(v);
}

// The bytes of the array's elements from the start of the walk, packed.
void pack_elements(uint8_t* out, int32_t bytes, int w) {
    uint8_t piece[8];
    for (int32_t at = 0; at < bytes; at += w) {
        put_number(piece, uARRAY_walk_load(), w);
        std::memcpy(out + at, piece, static_cast<size_t>(std::min(w, bytes - at)));
    }
}

// The elements from packed bytes; a last element cut short gets zero bytes.
void unpack_elements(const uint8_t* in, int32_t bytes, int w) {
    uint8_t piece[8];
    for (int32_t at = 0; at < bytes; at += w) {
        std::memset(piece, 0, sizeof piece);
        std::memcpy(piece, in + at, static_cast<size_t>(std::min(w, bytes - at)));
        uARRAY_walk_store(get_number(piece, w));
    }
}

// BREADA, BWRITEA: one block of the COMMON block.
void common_array(int32_t array, bool write) {
    const int w = width();
    uARRAY_walk_start(array);
    const int32_t needed = (kBlock + w - 1) / w;
    if (uARRAY_walk_elements() < needed) uEXCEP_raise_error(ERR_55_BLOCK_TOO_SHORT);
    uint8_t* common = nullptr;
    if (common_bytes(&common) < kBlock) uEXCEP_raise_error(ERR_55_BLOCK_TOO_SHORT);
    if (write) pack_elements(common, kBlock, w);
    else unpack_elements(common, kBlock, w);
}

// BREADAF, BWRITEAF: element count x w / 512 whole blocks at block N2 of channel A.
void channel_array(int32_t array, bool write) {
    const int w = width();
    uARRAY_walk_start(array);
    const int64_t blocks = int64_t{uARRAY_walk_elements()} * w / kBlock;
    if (blocks <= 0) uEXCEP_raise_error(ERR_55_BLOCK_TOO_SHORT);
    const int64_t block = R.arg[2];
    if (block < 0) uEXCEP_raise_error(ERR_NEG52_NEGATIVE_POSITION);
    const int channel = channel_of(R.a);
    uIO_check_channel(channel);
    const int32_t bytes = static_cast<int32_t>(blocks * kBlock);
    std::vector<uint8_t> buf(static_cast<size_t>(bytes), 0);
    const int fd = uBLK_position(channel, block);
    if (write) {
        pack_elements(buf.data(), bytes, w);
        uBLK_write(channel, fd, buf.data(), bytes);
        return;
    }
    uBLK_read(channel, fd, buf.data(), bytes);
    unpack_elements(buf.data(), bytes, w);
}

int uOP_BREADA() { common_array(uENGINE_next_byte(), false); return 0; }
int uOP_BWRITEA() { common_array(uENGINE_next_byte(), true); return 0; }
int uOP_BREADAX() { common_array(uENGINE_next_word(), false); return 0; }
int uOP_BWRITEAX() { common_array(uENGINE_next_word(), true); return 0; }
int uOP_BREADAF() { channel_array(uENGINE_next_byte(), false); return 0; }
int uOP_BWRITEAF() { channel_array(uENGINE_next_byte(), true); return 0; }
int uOP_BREADAXF() { channel_array(uENGINE_next_word(), false); return 0; }
int uOP_BWRITEAXF() { channel_array(uENGINE_next_word(), true); return 0; }

}  // namespace

void uBLK_register_handlers() {
    uENGINE_add_handlers({ENGINE_HANDLER(BREADS), ENGINE_HANDLER(BWRITS), ENGINE_HANDLER(BREADSF),
                          ENGINE_HANDLER(BWRITESF), ENGINE_HANDLER(BREADA), ENGINE_HANDLER(BWRITEA),
                          ENGINE_HANDLER(BREADAX), ENGINE_HANDLER(BWRITEAX), ENGINE_HANDLER(BREADAF),
                          ENGINE_HANDLER(BWRITEAF), ENGINE_HANDLER(BREADAXF), ENGINE_HANDLER(BWRITEAXF)});
}
