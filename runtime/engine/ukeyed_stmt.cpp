// The keyed statements: the key, cursor and control string (or logical file)
// from the engine's registers, the bridge asked first, the index's header
// position, the node buffer (in the cursor with BB2048=RESIZE), the lock
// decision, the engine call, and the key of the entry reached copied back into
// the key variable. The engine's value is the numeric result. Calls uK, uLF,
// the channel table, the bridge, the string table and the string area.
#include "ukeyed_stmt.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "bytes.h"
#include "channel.h"
#include "engine.h"
#include "kelm_control.h"
#include "kfe.h"
#include "uconfig.h"
#include "uengine.h"
#include "uengine_operand.h"
#include "uio.h"
#include "uk.h"
#include "ulf.h"
#include "usst.h"
#include "ustr.h"

namespace {

EngineRegisters& R = uENGINE_regs;

constexpr size_t kKeyBuffer = 256;
// The ISAM bridge's records reach 8192 bytes.
constexpr size_t kBridgeBuffer = 8192;
constexpr size_t kControlBytes = 18;
constexpr int32_t kOwnBufferFlag = 1 << 30;

// The cursor variable grown to hold a 2048-byte node (its content kept); its
// entry carries the keyed statements' own-buffer flag.
bool grow_cursor(const StringOperand& s) {
    if (s.kind != STR_WHOLE || s.variable < 0) return false;
    const int v = s.variable;
    const int32_t old_dim = uSST_var_dim(v);
    const int32_t old_offset = uSST_var_offset(v);
    const int32_t offset = uSTR_alloc(static_cast<int32_t>(KFE_CURSOR_WITH_NODE));
    if (offset < 0) return false;
    // The allocation may have packed the area: the old block is found again by
    // the variable's entry.
    const int32_t moved = uSST_var_offset(v);
    if (old_offset > 0 && old_dim > 0)
        std::memmove(uSTR_address(offset), uSTR_address(moved), static_cast<size_t>(std::min<int32_t>(old_dim, KFE_CURSOR_WITH_NODE)));
    uSST_set_var_offset(v, offset);
    uSST_set_var_dim(v, static_cast<int32_t>(KFE_CURSOR_WITH_NODE));
    uSST_set_var_capacity(v, static_cast<int32_t>(KFE_CURSOR_WITH_NODE));
    const int32_t flags = uSST_var_flags(v);
    if (flags >= 0) uSST_set_var_flags(v, flags | kOwnBufferFlag);
    return true;
}

struct KeyedStatement {
    int op = 0;
    int channel = -1;
    int lfile = 0;                 // the logical file (0: a channel form)
    int64_t header = 0;
    bool lock_wanted = false;
    uint8_t lock_name[LF_NAME_SIZE] = {};
    StringOperand key_var;         // where the key comes from and goes back to
    StringOperand cursor_var;
};

// The key reached goes back into the key variable: n bytes, cut to its room.
void give_key_back(const KeyedStatement& k, const uint8_t* key, int32_t n) {
    if (k.key_var.kind == STR_TEMPORARY || k.key_var.variable < 0) return;
    n = std::max<int32_t>(n, 0);
    n = std::min(n, uENGINE_operand_room(k.key_var));
    uint8_t* target = uENGINE_operand_data(k.key_var);
    if (!target) return;
    std::memcpy(target, key, static_cast<size_t>(n));
    const int v = k.key_var.variable;
    const int32_t end = n + k.key_var.start - 1;
    if (k.key_var.kind != STR_SUBSTRING || end > uSST_var_length(v)) uSST_set_var_length(v, end);
}

bool gives_key_back(int op) { return op == KFE_FIND || op == KFE_NEXT || op == KFE_PREVIOUS; }

// The ISAM bridge asked first, with room for a whole record (the bytes after
// the key are not cleared): 13004 when it leaves the statement to the keyed
// file engine.
int run_on_bridge(const KeyedStatement& k) {
    static uint8_t buffer[kBridgeBuffer];
    const int32_t content = uENGINE_operand_content(k.key_var);
    const int32_t given = std::clamp<int32_t>(content, 0, static_cast<int32_t>(kBridgeBuffer));
    if (given > 0 && k.key_var.data) std::memcpy(buffer, k.key_var.data, static_cast<size_t>(given));
    int length = given;
    int64_t value = R.a;
    const int b = record_bridge().position(k.op, k.channel, k.lfile, buffer, &length, static_cast<int>(sizeof buffer),
                                           &value);
    if (b != 0) return b;
    R.a = value;
    if (gives_key_back(k.op)) give_key_back(k, buffer, std::min<int32_t>(length, static_cast<int32_t>(sizeof buffer)));
    return 0;
}

// True when the bridge did the statement (its error raised).
bool done_on_bridge(const KeyedStatement& k) {
    const int b = run_on_bridge(k);
    if (b != 0 && b != BRIDGE_NOT_HANDLED) uEXCEP_raise_error(b);
    return b == 0;
}

void run(KeyedStatement& k, bool ask_bridge = true) {
    if (ask_bridge && done_on_bridge(k)) return;
    // The key, zero-padded to 256 bytes.
    uint8_t key[kKeyBuffer] = {};
    const size_t given = std::min<size_t>(static_cast<size_t>(uENGINE_operand_content(k.key_var)), kKeyBuffer);
    if (given > 0 && k.key_var.data) std::memcpy(key, k.key_var.data, given);
    // The index number of a multi-index file becomes its header's position.
    if (k.lfile == 0) k.header = uK_index_position(k.channel, k.header);

    // The node buffer: the cursor's own room after its first 544 bytes when
    // BB2048=RESIZE asks for it (a shorter cursor grows for add, delete, find).
    bool node_in_cursor = false;
    if (uCONFIG_settings().resize2048 != 0) {
        if (static_cast<size_t>(uENGINE_operand_room(k.cursor_var)) < KFE_CURSOR_WITH_NODE &&
            (k.op == KFE_ADD || k.op == KFE_DELETE || k.op == KFE_FIND))
            grow_cursor(k.cursor_var);
        node_in_cursor = static_cast<size_t>(uENGINE_operand_room(k.cursor_var)) >= KFE_CURSOR_WITH_NODE;
    }
    uint8_t* cursor = uENGINE_operand_data(k.cursor_var);
    const size_t cursor_size = static_cast<size_t>(uENGINE_operand_room(k.cursor_var));

    KeyedCall call;
    call.op = k.op;
    call.channel = k.channel;
    call.header = k.header;
    call.key = key;
    call.key_given = given;
    call.key_size = kKeyBuffer;
    call.cursor = cursor;
    call.cursor_size = cursor_size;
    call.node = node_in_cursor ? cursor + KFE_CURSOR_NODE : nullptr;
    call.node_in_cursor = node_in_cursor;
    call.value = static_cast<uint64_t>(R.a);
    if (k.lock_wanted) uK_lock_key(k.channel, k.lock_name, k.header, 512, k.op, cursor, cursor_size, node_in_cursor);
    const int64_t result = uK_keyed_access_retry(call);
    uK_unlock_key();
    R.a = result;

    if (!gives_key_back(k.op)) return;
    // The key reached goes back: the cursor's key length.
    give_key_back(k, key, std::clamp<int32_t>(load_le16s(cursor + 2), 0, static_cast<int32_t>(kKeyBuffer)));
}

// Channel forms: key in string register 3, cursor in 2, control string in 1.
int channel_form(int op) {
    KeyedStatement k;
    k.op = op;
    k.key_var = R.sarg[3];
    k.cursor_var = R.sarg[2];
    if (static_cast<size_t>(uENGINE_operand_room(k.cursor_var)) < KFE_CURSOR_MIN)
        uEXCEP_raise_error(ERR_66_CURSOR_TOO_SHORT);
    uint8_t control[kControlBytes] = {};
    const int32_t c = uENGINE_operand_content(R.s1);
    if (R.s1.data && c > 0) std::memcpy(control, R.s1.data, std::min<size_t>(static_cast<size_t>(c), kControlBytes));
    k.channel = load_be16(control);
    uIO_check_channel(k.channel);
    k.header = load_be32(control + 2);
    k.lock_wanted = load_be16(control + 6) == 0;
    std::memcpy(k.lock_name, control + 8, LF_NAME_SIZE);
    run(k);
    return 0;
}

// Logical forms: the logical file in numeric register 2, key in string
// register 2, cursor in string operand 1; the file must be of type I.
int logical_form(int op) {
    KeyedStatement k;
    k.op = op;
    k.key_var = R.sarg[2];
    k.cursor_var = R.s1;
    if (static_cast<size_t>(uENGINE_operand_room(k.cursor_var)) < KFE_CURSOR_MIN)
        uEXCEP_raise_error(ERR_66_CURSOR_TOO_SHORT);
    const int64_t f = R.arg[2];
    // A logical file of the ISAM layer is not in LFTABL$: the bridge first.
    k.lfile = static_cast<int>(std::clamp<int64_t>(f, INT_MIN, INT_MAX));
    if (done_on_bridge(k)) return 0;
    const StartupSettings& s = uCONFIG_settings();
    if (!uK_options().sorvex && !s.kchan && uLF_type(f) != 'I') uEXCEP_raise_error(ERR_89_WRONG_FILE_KIND);
    const LfPlace place = uLF_channel_position_name(f);
    k.lfile = static_cast<int>(f);
    k.channel = place.channel;
    k.header = place.position;
    std::memcpy(k.lock_name, place.name, LF_NAME_SIZE);
    k.lock_wanted = s.kchan || (uLF_mode(f) & 1) == 0;
    run(k, false);
    return 0;
}

int uOP_KADD() { return channel_form(KFE_ADD); }
int uOP_KDEL() { return channel_form(KFE_DELETE); }
int uOP_KFIND() { return channel_form(KFE_FIND); }
int uOP_KNEXT() { return channel_form(KFE_NEXT); }
int uOP_KPREV() { return channel_form(KFE_PREVIOUS); }
int uOP_KADDL() { return logical_form(KFE_ADD); }
int uOP_KDELL() { return logical_form(KFE_DELETE); }
int uOP_KFINDL() { return logical_form(KFE_FIND); }
int uOP_KNEXTL() { return logical_form(KFE_NEXT); }
int uOP_KPREVL() { return logical_form(KFE_PREVIOUS); }

}  // namespace

void uKEYED_register_handlers() {
    uENGINE_add_handlers({ENGINE_HANDLER(KADD), ENGINE_HANDLER(KDEL), ENGINE_HANDLER(KFIND), ENGINE_HANDLER(KNEXT),
                          ENGINE_HANDLER(KPREV), ENGINE_HANDLER(KADDL), ENGINE_HANDLER(KDELL), ENGINE_HANDLER(KFINDL),
                          ENGINE_HANDLER(KNEXTL), ENGINE_HANDLER(KPREVL)});
}
