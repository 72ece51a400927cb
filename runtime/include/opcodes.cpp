// The opcode table's lookups: names, encoded lengths, the line-reference form
// test, the line walker and the line references of an operation. Built at
// compile time from the lists in opcodes.h; calls only the byte-order helpers.
#include "opcodes.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "bytes.h"

namespace {

constexpr int kGroupCount = 10;
constexpr int kGroupCodes[kGroupCount] = {
    OPC_DEBUG_GROUP, OPC_FP_GROUP, OPC_RECORD_GROUP, OPC_SRC_GROUP, OPC_CALL_GROUP,
    OPC_B32_GROUP, OPC_SVX_CALL_GROUP, OPC_BUILTIN_CALL_GROUP, OPC_PUSING_GROUP, OPC_SVX_MAP_GROUP,
};

constexpr int group_index(int code) {
    for (int i = 0; i < kGroupCount; ++i)
        if (kGroupCodes[i] == code) return i;
    return -1;
}

struct Tables {
    PcodeOpInfo ops[PCODE_CODE_COUNT];
    PcodeSubInfo subs[kGroupCount][256];
};

constexpr Tables build_tables() {
    Tables t{};
    for (auto& op : t.ops) op = PcodeOpInfo{nullptr, {PO_NONE, PO_NONE, PO_NONE}, PN_NONE};
    for (int c = OPC_LD0; c <= OPC_LD99; ++c)
        t.ops[c] = PcodeOpInfo{"LD", {PO_NONE, PO_NONE, PO_NONE}, PN_NUMERIC};
    for (int c = OPC_L0; c <= OPC_L10; ++c)
        t.ops[c] = PcodeOpInfo{"L", {PO_NONE, PO_NONE, PO_NONE}, PN_NONE};
#define KELM_OPCODE_ROW(id, code, name, a, b, c, names) t.ops[code] = PcodeOpInfo{name, {a, b, c}, names};
    KELM_INLINE_OPCODES(KELM_OPCODE_ROW)
    KELM_EXTENDED_OPCODES(KELM_OPCODE_ROW)
#undef KELM_OPCODE_ROW
    for (auto& g : t.subs)
        for (auto& s : g) s = PcodeSubInfo{nullptr, {PO_NONE, PO_NONE}, PN_NONE};
#define KELM_SUB_ROW(group, sub, name, a, b, names) \
    t.subs[group_index(OPC_##group)][sub] = PcodeSubInfo{name, {a, b}, names};
    KELM_GROUP_SUBOPS(KELM_SUB_ROW)
#undef KELM_SUB_ROW
    return t;
}

constexpr Tables kTables = build_tables();

// Every listed code is where its identifier says, and codes are unique.
constexpr bool codes_consistent() {
    bool seen[PCODE_CODE_COUNT] = {};
#define KELM_OPCODE_CHECK(id, code, name, a, b, c, names) \
    if (code < 0 || code >= PCODE_CODE_COUNT || seen[code] || OPC_##id != code) return false; \
    seen[code] = true;
    KELM_INLINE_OPCODES(KELM_OPCODE_CHECK)
    KELM_EXTENDED_OPCODES(KELM_OPCODE_CHECK)
#undef KELM_OPCODE_CHECK
    // Every one-byte code 111..254 is listed: the engine dispatches on all of them.
    for (int c = 111; c <= 254; ++c)
        if (!seen[c]) return false;
    return true;
}
static_assert(codes_consistent(), "opcode list out of order");
static_assert(!kTables.ops[OPC_TILDE].name.empty() && kTables.ops[377].name.empty() &&
                  kTables.ops[399].name.empty(),
              "unnamed codes");
static_assert(PCODE_EXTENDED_SLOTS == 277, "engine table size");

constexpr PcodeSubInfo kNoSub{nullptr, {PO_NONE, PO_NONE}, PN_NONE};

// Bytes of one operand at q (the operand's first byte); -1 when cut off.
int operand_length(PcodeOperand kind, bool line_number_form, const uint8_t* q, const uint8_t* end) {
    switch (kind) {
    case PO_NONE: return 0;
    case PO_B:
    case PO_LOADB:
    case PO_U8:
    case PO_SKIP:
    case PO_SUB: return 1;
    case PO_HL:
    case PO_U16:
    case PO_L2:
    case PO_IDX2: return 2;
    case PO_U24: return 3;
    case PO_L4: return 4;
    case PO_L: return line_number_form ? 2 : 4;
    case PO_TEXT: return q < end ? 1 + q[0] : -1;
    case PO_L2LIST: return q < end ? 1 + 2 * q[0] : -1;
    case PO_L4LIST: return q < end ? 1 + 4 * q[0] : -1;
    }
    return -1;
}

// Sums a run of operands behind `q`; -1 when any is cut off before `end`.
int operands_length(const PcodeOperand* kinds, int count, int code, const uint8_t* q,
                    const uint8_t* op_start_after_code, const uint8_t* end) {
    bool form = false;
    for (int i = 0; i < count; ++i)
        if (kinds[i] == PO_L) form = pcode_ref_is_line_number(code, op_start_after_code, end);
    int total = 0;
    for (int i = 0; i < count; ++i) {
        if (q + total > end) return -1;
        int n = operand_length(kinds[i], form, q + total, end);
        if (n < 0) return -1;
        total += n;
    }
    return q + total <= end ? total : -1;
}

}  // namespace

const PcodeOpInfo& pcode_op_info(int code) {
    static constexpr PcodeOpInfo kNone{nullptr, {PO_NONE, PO_NONE, PO_NONE}, PN_NONE};
    if (code < 0 || code >= PCODE_CODE_COUNT) return kNone;
    return kTables.ops[code];
}

bool pcode_is_group(int code) { return group_index(code) >= 0; }

const PcodeSubInfo& pcode_sub_info(int code, int sub) {
    int g = group_index(code);
    if (g < 0 || sub < 0 || sub > 255) return kNoSub;
    return kTables.subs[g][sub];
}

std::string pcode_name(int code, int sub) {
    if (code >= OPC_LD0 && code <= OPC_LD99) return "LD" + std::to_string(code);
    if (code >= OPC_L0 && code <= OPC_L10) return "L" + std::to_string(code - OPC_L0);
    const PcodeOpInfo& info = pcode_op_info(code);
    if (info.name == nullptr) return "RUBBISH";
    if (pcode_is_group(code)) {
        const PcodeSubInfo& s = pcode_sub_info(code, sub);
        const char* own = s.name;
        return own != nullptr ? own : static_cast<const char*>(info.name);  // the group's name is its fallback
    }
    return static_cast<const char*>(info.name);
}

int pcode_store_line(const uint8_t* code, int code_length, uint8_t* out) {
    if (code_length < 0) code_length = 0;
    if (code_length > PCODE_CODE_MAX) code_length = PCODE_CODE_MAX;
    out[0] = pcode_stored_length_byte(code_length);
    std::memcpy(out + 1, code, static_cast<size_t>(code_length));
    int kept = pcode_stored_code_length(out[0]);
    if (kept > code_length) std::memset(out + 1 + code_length, 0, static_cast<size_t>(kept - code_length));
    return 1 + kept;
}

// The form of an L operand. RESTORE1: a line number unless both of its first
// two bytes are zero (an index below 65536 in four bytes begins 00 00).
// CHAIN1, SWAP1, RUNL, LIST, LIST1: by the room left in the line (r counts
// the bytes from cp to the line's end, LEND included, plus one): the room of
// the index form at the line's end means the index form, that of the
// line-number form the line-number form; otherwise the byte that would follow
// a line-number operand decides (LEND, ELSE or a source marker follows a
// statement in this position).
bool pcode_ref_is_line_number(int code, const uint8_t* cp, const uint8_t* line_end) {
    if (cp == nullptr || line_end == nullptr || cp >= line_end) return false;
    const long room = line_end - cp;
    if (code == OPC_RESTORE1) return room >= 2 && (cp[0] != 0 || cp[1] != 0);
    long a, b, probe;
    if (code == OPC_CHAIN1 || code == OPC_SWAP1 || code == OPC_RUNL) {
        a = 4, b = 6, probe = 2;
    } else if (code == OPC_LIST || code == OPC_LIST1) {
        // flag byte and two references: 1 + 2 + 2 + LEND, or 1 + 4 + 4 + LEND
        a = 7, b = 11, probe = 5;
    } else {
        return false;
    }
    const long r = room + 1;
    if (r == b) return false;
    if (r == a) return true;
    if (probe >= room) return false;
    const uint8_t* t = cp + probe;
    if (*t == OPC_LEND || *t == OPC_ELSE) return true;
    return *t == PCODE_ESCAPE && probe + 2 < room && t[1] == OPC_SRC_GROUP - PCODE_EXTENDED_FIRST &&
           t[2] != OPC_LEND;
}

int ulist_statement_has_operand(int code, const uint8_t* cp, const uint8_t* line_end) {
    return pcode_ref_is_line_number(code, cp, line_end) ? 1 : 0;
}

bool pcode_decode(const uint8_t* p, const uint8_t* end, PcodeOp& op) {
    if (p == nullptr || p >= end) return false;
    op.offset = 0;
    op.at = p;
    op.sub = -1;
    int code = p[0];
    int head = 1;
    if (code == PCODE_ESCAPE) {
        if (p + 1 >= end) return false;
        code = PCODE_EXTENDED_FIRST + p[1];
        head = 2;
    }
    op.code = code;
    const PcodeOpInfo& info = pcode_op_info(code);
    if (pcode_is_group(code)) {
        if (p + head >= end) return false;
        op.sub = p[head];
        head += 1;
        const PcodeSubInfo& s = pcode_sub_info(code, op.sub);
        int n = operands_length(s.operands, 2, code, p + head, p + head, end);
        if (n < 0) return false;
        op.operands = p + head;
        op.length = head + n;
        return true;
    }
    int n = operands_length(info.operands, 3, code, p + head, p + head, end);
    if (n < 0) return false;
    op.operands = p + head;
    op.length = head + n;
    return true;
}

int pcode_op_length(const uint8_t* p, const uint8_t* end) {
    PcodeOp op{};
    return pcode_decode(p, end, op) ? op.length : -1;
}

bool PcodeWalker::next(PcodeOp& op) {
    if (truncated_ || pos_ >= end_) return false;
    if (!pcode_decode(pos_, end_, op)) {
        truncated_ = true;
        return false;
    }
    op.offset = static_cast<int>(pos_ - begin_);
    pos_ += op.length;
    return true;
}

bool pcode_line_is_well_formed(const uint8_t* begin, const uint8_t* end, int* used) {
    if (begin == nullptr || begin >= end || begin[0] != OPC_LBEG) return false;
    PcodeWalker w(begin, end);
    PcodeOp op{};
    while (w.next(op)) {
        if (op.code == OPC_LEND) {
            if (used != nullptr) *used = op.offset + op.length;
            return true;
        }
    }
    return false;
}

std::string pcg_opcode_name(const uint8_t* pos, const uint8_t* line_end, int* length) {
    PcodeOp op{};
    if (!pcode_decode(pos, line_end, op)) {
        if (length != nullptr) *length = pos < line_end ? static_cast<int>(line_end - pos) : 0;
        return "RUBBISH";
    }
    if (length != nullptr) *length = op.length;
    return pcode_name(op.code, op.sub);
}

bool pcode_operand_variable(const PcodeOp& op, PcodeNames& names, int& index) {
    if (op.code >= OPC_LD0 && op.code <= OPC_LD99) {
        names = PN_NUMERIC;
        index = op.code;
        return true;
    }
    PcodeOperand first;
    if (op.sub >= 0) {
        const PcodeSubInfo& s = pcode_sub_info(op.code, op.sub);
        names = s.names;
        first = s.operands[0];
    } else {
        const PcodeOpInfo& info = pcode_op_info(op.code);
        names = info.names;
        first = info.operands[0];
    }
    if (names == PN_NONE) return false;
    switch (first) {
    case PO_B: index = op.operands[0]; return true;
    case PO_LOADB: index = op.operands[0] + 100; return true;
    case PO_HL: index = pcode_read_u16(op.operands); return true;
    default: names = PN_NONE; return false;
    }
}

int pcode_line_refs(const PcodeOp& op, const uint8_t* line_end, PcodeLineRef* out, int max) {
    const PcodeOperand* kinds;
    int count;
    if (op.sub >= 0) {
        kinds = pcode_sub_info(op.code, op.sub).operands;
        count = 2;
    } else {
        kinds = pcode_op_info(op.code).operands;
        count = 3;
    }
    bool form = false;
    for (int i = 0; i < count; ++i)
        if (kinds[i] == PO_L) form = pcode_ref_is_line_number(op.code, op.operands, line_end);
    const uint8_t* end = op.at + op.length;
    const uint8_t* q = op.operands;
    int found = 0;
    auto add = [&](PcodeRefForm f, const uint8_t* at) {
        if (found < max) out[found] = PcodeLineRef{f, static_cast<int>(at - op.at)};
        ++found;
    };
    for (int i = 0; i < count && q < end; ++i) {
        const int n = operand_length(kinds[i], form, q, end);
        if (n < 0 || q + n > end) break;
        switch (kinds[i]) {
        case PO_L2: add(REF_NUMBER2, q); break;
        case PO_IDX2: add(REF_INDEX2, q); break;
        case PO_L4: add(REF_INDEX4, q); break;
        case PO_L: add(form ? REF_NUMBER2 : REF_INDEX4, q); break;
        case PO_L2LIST:
            for (int k = 0; k < q[0]; ++k) add(REF_NUMBER2, q + 1 + 2 * k);
            break;
        case PO_L4LIST:
            for (int k = 0; k < q[0]; ++k) add(REF_INDEX4, q + 1 + 4 * k);
            break;
        default: break;
        }
        q += n;
    }
    return found < max ? found : max;
}

int32_t pcode_ref_value(const uint8_t* op_start, const PcodeLineRef& ref) {
    const uint8_t* p = op_start + ref.offset;
    return ref.form == REF_INDEX4 ? pcode_read_s32(p) : pcode_read_u16(p);
}

void pcode_ref_store(uint8_t* op_start, const PcodeLineRef& ref, int32_t value) {
    uint8_t* p = op_start + ref.offset;
    if (ref.form == REF_INDEX4) store_be32(p, static_cast<uint32_t>(value));
    else store_be16(p, static_cast<uint16_t>(value & 0xFFFF));
}
