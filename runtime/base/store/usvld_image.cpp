// uSVLD, the save-file image: the writer of the image (three header blocks,
// line table and labels, code, long names, names or the whole variable state),
// the checked reader of every version from 7777 to 7793 and its installation
// into the program store. Bytes in, bytes out: no file is opened here. Calls
// the line store, the workspace, the name and value tables, the string area,
// the pool, the option readers and the p-code table's stored-line form.
#include "usvld_image.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

#include "basic_errors.h"
#include "bytes.h"
#include "opcodes.h"
#include "uchsw.h"
#include "uconfig.h"
#include "ugenv_ov.h"
#include "ulsimple.h"
#include "unst.h"
#include "usst.h"
#include "ustr.h"
#include "utaball.h"
#include "uvman.h"

namespace {

std::string env(const char* name) {
    const char* v = uGENV_ov_getenv(name);
    return v ? v : "";
}

bool secure_form() {
    const char* v = uGENV_ov_getenv("BBSECUREKEY");
    return !(v && (std::strcmp(v, "N") == 0 || std::strcmp(v, "n") == 0));
}

// The digits that tie the key blocks to the counts.
std::string key_digits(int lines, int nums, int strs) {
    char d[32];
    std::snprintf(d, sizeof d, "%05d%05d%05d%05d", lines % 100000, nums % 100000, strs % 100000,
                  (lines + nums + strs) % 100000);
    return d;
}

// A text field of the header: at most width characters, the rest left zero.
void put_text(ByteWriter& w, size_t at, const std::string& s, size_t width) {
    w.put_bytes(at, s.data(), std::min(width, s.size()));
}

// Adds (sign 1) or subtracts (-1) the digits with the carry folded back.
void tie_key(uint8_t* bytes, const std::string& digits, int sign) {
    for (size_t i = 0; i < SAVE_KEY_BYTES; ++i) {
        int v = bytes[i] + sign * static_cast<uint8_t>(digits[i]);
        if (v > 255) v = (v & 0xff) + 1;
        if (v < 0) v = (v + 256) - 1;
        bytes[i] = static_cast<uint8_t>(v & 0xff);
    }
}

// ---- Reading ------------------------------------------------------------------------

// The running order of the entries with code, from the loaded 9-byte records.
bool plan_table(ByteReader& c, SaveImagePlan& plan) {
    const uint32_t count = plan.h.lines;
    plan.table_at = c.pos();
    if (plan.old_table) {
        if (!c.bytes(size_t{count} * 2)) return false;
        for (uint32_t k = 1; k <= count; ++k) plan.coded.push_back(static_cast<int>(k));
        plan.table_bytes = c.pos() - plan.table_at;
        return true;
    }
    const uint8_t* t = c.bytes((size_t{count} + 1) * 9);
    if (!t) return false;
    std::vector<bool> seen(count + 1, false);
    for (uint32_t i = load_be32(t + 5); i != 0; i = load_be32(t + size_t{i} * 9 + 5)) {
        if (i > count || seen[i]) return false;
        seen[i] = true;
        if (t[size_t{i} * 9 + 4]) plan.coded.push_back(static_cast<int>(i));
    }
    const uint32_t sorted = c.u32();
    if (!c.ok() || sorted < 1 || sorted > count + 1) return false;
    // Labels: id, length, record; ended by -1.
    for (int n = 0;; ++n) {
        const uint32_t id = c.u32();
        if (!c.ok()) return false;
        if (id == 0xffffffffu) break;
        const uint32_t len = c.u32();
        if (!c.ok() || len > 4096 || n > 65535 || !c.bytes(len)) return false;
    }
    plan.table_bytes = c.pos() - plan.table_at;
    return true;
}

NumericNameEntry numeric_from(const uint8_t* p) {
    NumericNameEntry e{};
    std::memcpy(e.name, p, 12);
    e.dim3 = load_be32s(p + 12);
    e.elements = load_be32s(p + 16);
    e.dim1 = load_be32s(p + 20);
    e.dim2 = load_be32s(p + 24);
    e.first_cell = load_be32s(p + 28);
    return e;
}

StringVarEntry string_from(const uint8_t* p) {
    StringVarEntry e{};
    std::memcpy(e.name, p, 12);
    e.flags = load_be32s(p + 12);
    e.length = load_be32s(p + 16);
    e.dim = load_be32s(p + 20);
    e.size = load_be32s(p + 24);
    e.offset = load_be32s(p + 28);
    return e;
}

// A stored line: LBEG, whole operations, LEND within its bytes.
bool whole_line(const uint8_t* code, int n) {
    if (n < 2 || code[0] != OPC_LBEG) return false;
    PcodeWalker walker(code, code + n);
    PcodeOp op;
    while (walker.next(op))
        if (op.code == OPC_LEND) return true;
    return false;
}

// The variable entries of a file with variables point inside what the file holds.
bool entries_sound(const std::vector<uint8_t>& img, const SaveImagePlan& plan) {
    for (uint32_t i = 0; i < plan.nums; ++i) {
        const NumericNameEntry e = numeric_from(img.data() + plan.nums_at + size_t{i} * 32);
        if (e.elements <= 0) continue;
        const int64_t first = e.first_cell, last = first + e.elements;
        if (first < 0) return false;
        if (plan.cell_form == 0 && last > plan.cell_n) return false;
        if (plan.cell_form == 2 && (first < plan.cell_s0 || last > int64_t{plan.cell_s0} + plan.cell_a)) return false;
    }
    for (uint32_t i = 0; i < plan.strs; ++i) {
        const StringVarEntry e = string_from(img.data() + plan.strs_at + size_t{i} * 32);
        if (e.size < 0) {
            if (-int64_t{e.size} >= plan.desc_count) return false;
        } else if (e.offset != 0) {
            if (e.offset < 0 || int64_t{e.offset} + e.size > plan.strings_next_free) return false;
            if (e.length < 0 || e.length > e.size) return false;
        }
    }
    return true;
}

// The line store's reader of its section, from pos on.
std::function<bool(uint8_t*, size_t)> reader_at(const std::vector<uint8_t>& img, size_t pos) {
    return [r = ByteReader(img.data(), img.size(), pos)](uint8_t* p, size_t n) mutable {
        r.copy(p, n);
        return r.ok();
    };
}

}  // namespace

int uSVLD_image_plan(const std::vector<uint8_t>& img, SaveImagePlan& plan) {
    plan = SaveImagePlan{};
    if (img.size() < SAVE_NAMES_ONLY_HEADER_BYTES) return ERR_89_WRONG_FILE_KIND;
    SaveFileHeader& h = plan.h;
    int err = 0;
    if (!uSVLD_parse_header(img.data(), img.size(), h, &err)) return err;
    const uint16_t m = h.magic;
    plan.version = m;
    plan.old_table = m <= SAVE_MAGIC_OLD_TABLE_LAST;
    plan.with_vars = m >= SAVE_MAGIC_FIRST_WITH_VARS && (m & 1);
    plan.secure = m >= SAVE_MAGIC_SECURE;
    size_t start = m == SAVE_MAGIC_NAMES_ONLY ? SAVE_NAMES_ONLY_HEADER_BYTES
                   : (m <= SAVE_MAGIC_ONE_BLOCK_LAST ? size_t{SAVE_BLOCK} : size_t{h.blocks} * SAVE_BLOCK);
    if (start > img.size()) return ERR_89_WRONG_FILE_KIND;
    ByteReader c(img.data(), img.size(), start);
    if (!plan_table(c, plan)) return ERR_89_WRONG_FILE_KIND;
    if (plan.secure) {
        const uint8_t* k = c.bytes(SAVE_KEY_HALF);
        if (!k) return ERR_89_WRONG_FILE_KIND;
        std::memcpy(plan.key_a, k, SAVE_KEY_HALF);
    }
    const size_t code_start = c.pos();
    for (size_t i = 0; i < plan.coded.size(); ++i) {
        plan.line_at.push_back(c.pos());
        const uint8_t* lb = c.bytes(1);
        if (!lb) return ERR_89_WRONG_FILE_KIND;
        const int n = pcode_stored_code_length(*lb);
        const uint8_t* code = c.bytes(static_cast<size_t>(n));
        if (!code || !whole_line(code, n)) return ERR_89_WRONG_FILE_KIND;
    }
    if (c.pos() - code_start != h.code_bytes) return ERR_89_WRONG_FILE_KIND;
    if (plan.secure) {
        const uint8_t* k = c.bytes(SAVE_KEY_HALF);
        if (!k) return ERR_89_WRONG_FILE_KIND;
        std::memcpy(plan.key_b, k, SAVE_KEY_HALF);
    }
    if (h.long_names == 1) {
        plan.npool_used = c.u16();
        plan.npool_at = c.pos();
        if (!c.bytes(plan.npool_used)) return ERR_89_WRONG_FILE_KIND;
    }
    plan.nums = h.numeric_names;
    plan.strs = h.string_vars;
    if (!plan.with_vars) {
        plan.nums_at = c.pos();
        if (!c.bytes(size_t{plan.nums} * 12)) return ERR_89_WRONG_FILE_KIND;
        plan.strs_at = c.pos();
        if (!c.bytes(size_t{plan.strs} * 12)) return ERR_89_WRONG_FILE_KIND;
        return 0;
    }
    if (h.long_names == 1) {
        plan.desc_count = c.u16();
        plan.desc_at = c.pos();
        if (!c.ok() || (plan.desc_count > 0 && !c.bytes(size_t{plan.desc_count - 1} * 12))) return ERR_89_WRONG_FILE_KIND;
    }
    if (c.u16() != plan.nums || !c.ok()) return ERR_89_WRONG_FILE_KIND;
    plan.nums_at = c.pos();
    if (!c.bytes(size_t{plan.nums} * 32)) return ERR_89_WRONG_FILE_KIND;
    if (c.u16() != plan.strs || !c.ok()) return ERR_89_WRONG_FILE_KIND;
    plan.strs_at = c.pos();
    if (!c.bytes(size_t{plan.strs} * 32)) return ERR_89_WRONG_FILE_KIND;
    const uint32_t first = c.u16();
    if (!c.ok()) return ERR_89_WRONG_FILE_KIND;
    if (first != 0xFFFF) {
        plan.cell_form = 0;
        plan.cell_n = first;
        plan.cells_at = c.pos();
        if (!c.bytes(size_t{first} * 8)) return ERR_89_WRONG_FILE_KIND;
    } else {
        const uint32_t second = c.u16();
        if (!c.ok()) return ERR_89_WRONG_FILE_KIND;
        if (second != 0xFFFF) {
            plan.cell_form = 1;
            plan.cell_n = second;   // total cells counted with a scalar area of BBNVAR
            plan.cells_at = c.pos();
            if (!c.bytes(size_t{second} * 8)) return ERR_89_WRONG_FILE_KIND;
        } else {
            plan.cell_form = 2;
            plan.cell_n = c.u16();
            plan.cell_a = c.u16();
            plan.cell_s0 = c.u16();
            if (h.counts_valid == 1) plan.cell_a = h.array_cells;
            plan.cells_at = c.pos();
            if (!c.ok() || !c.bytes((size_t{plan.cell_n} + plan.cell_a) * 8)) return ERR_89_WRONG_FILE_KIND;
        }
    }
    if (m >= SAVE_MAGIC_FIRST_FULL_HEADER) {
        plan.has_init = true;
        plan.init_count = c.u16();
        plan.init_at = c.pos();
        if (!c.bytes(plan.init_count)) return ERR_89_WRONG_FILE_KIND;
        if (plan.init_count != plan.nums && uGENV_ov_yes("BBINIT")) return ERR_9155_CANNOT_LOAD;
    }
    const uint32_t nf16 = c.u16();
    plan.strings_next_free = h.counts_valid == 1 ? h.string_next_free : nf16;
    plan.strings_at = c.pos();
    if (!c.ok() || !c.bytes(plan.strings_next_free)) return ERR_89_WRONG_FILE_KIND;
    const uint32_t env_len = c.u16();
    if (!c.ok() || !c.bytes(env_len)) return ERR_89_WRONG_FILE_KIND;
    if (!entries_sound(img, plan)) return ERR_89_WRONG_FILE_KIND;
    if (uGENV_ov_yes("BBINIT") && h.init_flag == 0) return ERR_9156_SAVED_WITHOUT_BBINIT;
    return 0;
}

int uSVLD_image_install(const std::vector<uint8_t>& img, const SaveImagePlan& plan, int mode,
                        SaveImageInstalled* out) {
    *out = SaveImageInstalled{};
    const SaveFileHeader& h = plan.h;
    if (uTabAll_size_for_load(h.code_bytes, h.lines, plan.nums, plan.strs) != 0) return ERR_9136_TABLES_CANNOT_BE_SIZED;
    if (uCHSW_grow_workspace(static_cast<int32_t>(h.code_bytes) + 1) != 0) return ERR_9136_TABLES_CANNOT_BE_SIZED;
    const int rc = plan.old_table ? uLSIMPLE_read_old_table(h.lines, reader_at(img, plan.table_at))
                                  : uLSIMPLE_read_table(h.lines, reader_at(img, plan.table_at));
    if (rc != 0) return rc == ERR_14_OUT_OF_MEMORY ? ERR_14_OUT_OF_MEMORY : ERR_89_WRONG_FILE_KIND;
    for (size_t i = 0; i < plan.coded.size(); ++i) {
        const size_t at = plan.line_at[i];
        const int n = pcode_stored_code_length(img[at]);
        const int32_t off = uCHSW_pack_line(img.data() + at + 1, n);
        uLSIMPLE_relocate_code(plan.coded[i], off);
    }
    if (h.long_names == 1) {
        if (uTabAll_table_bytes(POOL_NPOOL) < plan.npool_used && uTabAll_grow_npool(plan.npool_used) != 0) return ERR_14_OUT_OF_MEMORY;
        std::memcpy(uTabAll_table_ptr(POOL_NPOOL), img.data() + plan.npool_at, plan.npool_used);
        uSST_set_npool_used(static_cast<int>(plan.npool_used));
    }
    while (uNST_capacity() < static_cast<int>(plan.nums))
        if (uTabAll_grow_numeric(plan.nums - uNST_capacity()) != 0) return ERR_14_OUT_OF_MEMORY;
    while (uSST_capacity() < static_cast<int>(plan.strs))
        if (uTabAll_grow_strings(plan.strs - uSST_capacity()) != 0) return ERR_14_OUT_OF_MEMORY;
    uNST_set_count(static_cast<int>(plan.nums));
    uSST_set_var_count(static_cast<int>(plan.strs));
    const bool full = plan.with_vars && mode == 1;
    for (uint32_t i = 0; i < plan.nums; ++i) {
        NumericNameEntry e{};
        if (plan.with_vars) {
            e = numeric_from(img.data() + plan.nums_at + size_t{i} * 32);
            if (!full) {
                NumericNameEntry n{};
                std::memcpy(n.name, e.name, 12);
                e = n;
            }
        } else {
            std::memcpy(e.name, img.data() + plan.nums_at + size_t{i} * 12, 12);
        }
        if (!full) e.first_cell = static_cast<int32_t>(i);
        uNST_set_entry(static_cast<int>(i), e);
    }
    for (uint32_t i = 0; i < plan.strs; ++i) {
        StringVarEntry e{};
        if (plan.with_vars) {
            e = string_from(img.data() + plan.strs_at + size_t{i} * 32);
            if (full && e.offset % 4 != 0) out->old_string_offsets = true;   // written before they were aligned
            if (!full) {
                StringVarEntry n{};
                std::memcpy(n.name, e.name, 12);
                e = n;
            }
        } else {
            std::memcpy(e.name, img.data() + plan.strs_at + size_t{i} * 12, 12);
        }
        uSST_set_entry(static_cast<int>(i), e);
    }
    uVMAN_reset();
    uSTR_reset();
    uNST_clear_initialised();
    if (!full) return 0;
    // String array descriptors.
    if (plan.desc_count > 1) {
        while (uSST_extra_capacity() < static_cast<int>(plan.desc_count))
            if (uTabAll_grow_string_extra(plan.desc_count - uSST_extra_capacity()) != 0) return ERR_14_OUT_OF_MEMORY;
        uint8_t* extra = uTabAll_table_ptr(POOL_STRING_EXTRA);
        for (uint32_t d = 1; d < plan.desc_count; ++d) {
            const uint8_t* p = img.data() + plan.desc_at + size_t{d - 1} * 12;
            StringArrayDescriptor s{load_be32s(p), load_be32s(p + 4), load_be32s(p + 8)};
            std::memcpy(extra + size_t{d} * sizeof s, &s, sizeof s);
        }
        uSST_set_extra_count(static_cast<int>(plan.desc_count));
    }
    // Value cells.
    const int32_t scalars = uVMAN_scalar_count();
    int32_t n_scalar = 0, n_array = 0, array_at = scalars;
    if (plan.cell_form == 0) {
        n_scalar = static_cast<int32_t>(plan.cell_n);
        array_at = n_scalar;
    } else if (plan.cell_form == 1) {
        n_scalar = std::min<int32_t>(static_cast<int32_t>(plan.nums) + 1, static_cast<int32_t>(plan.cell_n));
        n_array = static_cast<int32_t>(plan.cell_n) - n_scalar;
    } else {
        n_scalar = static_cast<int32_t>(plan.cell_n);
        n_array = static_cast<int32_t>(plan.cell_a);
    }
    const int32_t needed = std::max(array_at + n_array, n_scalar);
    while (uVMAN_capacity() < needed)
        if (uTabAll_grow_cells(needed - uVMAN_capacity()) != 0) return ERR_14_OUT_OF_MEMORY;
    const uint8_t* cells = img.data() + plan.cells_at;
    for (int32_t i = 0; i < n_scalar; ++i) uVMAN_put(i, load_be64s(cells + size_t(i) * 8));
    for (int32_t i = 0; i < n_array; ++i) uVMAN_put(array_at + i, load_be64s(cells + size_t(n_scalar + i) * 8));
    uVMAN_set_used_count(plan.cell_form == 0 ? n_scalar : array_at + n_array);
    if (plan.cell_form == 2 && static_cast<int32_t>(plan.cell_s0) != scalars) {
        const int32_t shift = scalars - static_cast<int32_t>(plan.cell_s0);
        for (uint32_t i = 0; i < plan.nums; ++i) {
            NumericNameEntry e = uNST_entry(static_cast<int>(i));
            if (e.elements > 0 && e.first_cell >= static_cast<int32_t>(plan.cell_s0)) {
                e.first_cell += shift;
                uNST_set_entry(static_cast<int>(i), e);
            }
        }
    }
    if (plan.has_init && uGENV_ov_yes("BBINIT"))
        for (uint32_t i = 0; i < plan.init_count && i < plan.nums; ++i)
            uNST_set_initialised(static_cast<int>(i), img[plan.init_at + i] != 0);
    // The string area.
    const int32_t next_free = std::max<int32_t>(4, static_cast<int32_t>(plan.strings_next_free));
    if (uTabAll_table_bytes(POOL_STRING_DATA) < next_free + 4 && uTabAll_grow_string_data(next_free + 4) != 0) return ERR_14_OUT_OF_MEMORY;
    std::memcpy(uSTR_address(0), img.data() + plan.strings_at, plan.strings_next_free);
    uSTR_set_next_free(next_free);
    // The execution environment follows the string area.
    out->environment_at = plan.strings_at + plan.strings_next_free;
    return 0;
}

bool uSVLD_image_key(const SaveImagePlan& plan, char text[SAVE_KEY_BYTES + 1]) {
    std::memset(text, 0, SAVE_KEY_BYTES + 1);
    if (plan.secure) {
        uint8_t tied[SAVE_KEY_BYTES];
        std::memcpy(tied, plan.key_a, SAVE_KEY_HALF);
        std::memcpy(tied + SAVE_KEY_HALF, plan.key_b, SAVE_KEY_HALF);
        tie_key(tied, key_digits(plan.h.lines, plan.h.numeric_names, plan.h.string_vars), -1);
        std::memcpy(text, tied, SAVE_KEY_BYTES);
        return true;
    }
    if (plan.version < SAVE_MAGIC_FIRST_WITH_KEY) return false;
    std::memcpy(text, plan.h.key, SAVE_KEY_BYTES);
    return true;
}


// ---- Header -------------------------------------------------------------------------------

bool uSVLD_parse_header(const uint8_t* p, size_t n, SaveFileHeader& h, int* error) {
    *error = ERR_89_WRONG_FILE_KIND;
    if (n < SAVE_NAMES_ONLY_HEADER_BYTES) return false;
    h = SaveFileHeader{};
    h.magic = load_be16(p + SAVE_AT_MAGIC);
    if (h.magic < SAVE_MAGIC_FIRST || h.magic > SAVE_MAGIC_LAST ||
        (h.magic >= SAVE_MAGIC_REFUSED_FIRST && h.magic <= SAVE_MAGIC_REFUSED_LAST))
        return false;
    h.lines = load_be16(p + SAVE_AT_LINES);
    h.numeric_names = load_be16(p + SAVE_AT_NUMERIC_NAMES);
    h.string_vars = load_be16(p + SAVE_AT_STRING_VARS);
    if (h.magic == SAVE_MAGIC_NAMES_ONLY) {
        h.code_bytes = load_be16(p + SAVE_AT_KEY);
        h.blocks = 0;
        return true;
    }
    if (n < SAVE_BLOCK) return false;
    if (h.magic < SAVE_MAGIC_SECURE) std::memcpy(h.key, p + SAVE_AT_KEY, SAVE_KEY_BYTES);
    h.code_bytes = h.magic <= SAVE_MAGIC_SHORT_CODE_LAST ? load_be16(p + SAVE_AT_CODE_BYTES)
                                                         : load_be32(p + SAVE_AT_CODE_BYTES);
    h.long_names = load_be16(p + SAVE_AT_LONG_NAMES);
    if (h.magic <= SAVE_MAGIC_ONE_BLOCK_LAST) {
        h.blocks = 1;
        return true;
    }
    h.counts_valid = load_be16(p + SAVE_AT_COUNTS_VALID);
    h.blocks = load_be16(p + SAVE_AT_BLOCKS);
    h.init_flag = load_be16(p + SAVE_AT_INIT_FLAG);
    if (h.counts_valid == 1) {
        h.array_cells = load_be32(p + SAVE_AT_ARRAY_CELLS);
        h.string_next_free = load_be32(p + SAVE_AT_STRING_NEXT_FREE);
    }
    if (h.blocks < 2 || size_t{h.blocks} * SAVE_BLOCK > n) return false;
    std::memcpy(h.name, p + SAVE_AT_NAME, SAVE_NAME_BYTES);
    h.err_words[0] = load_be32(p + SAVE_AT_ERROR_WORD_1);
    h.err_words[1] = load_be32(p + SAVE_AT_ERROR_WORD_2);
    h.timed_input = load_be32(p + SAVE_AT_TIMED_INPUT);
    std::memcpy(h.user, p + SAVE_AT_USER, SAVE_USER_BYTES);
    std::memcpy(h.login, p + SAVE_AT_LOGIN, SAVE_USER_BYTES);
    h.err_words[2] = load_be32(p + SAVE_AT_ERROR_WORD_3);
    h.err_words[3] = load_be32(p + SAVE_AT_ERROR_WORD_4);
    if (h.blocks > 2) {
        std::memcpy(h.revision, p + SAVE_AT_REVISION, sizeof h.revision);
        h.repair = p[SAVE_AT_REPAIR];
    } else {
        h.repair = 0;
    }
    return true;
}

// ---- Writing --------------------------------------------------------------------------------

std::vector<uint8_t> uSVLD_image_build(const SaveImageInput& in) {
    const bool with_variables = in.with_variables;
    const bool secure = in.secured || secure_form();
    const int lines = uLSIMPLE_entry_count();
    const int nums = uNST_count();
    const int strs = uSST_var_count();
    const bool long_names = uSST_npool_used() > 0 || uSST_extra_count() > 1;
    ByteWriter img(SAVE_HEADER_BLOCKS * SAVE_BLOCK);
    img.put16(SAVE_AT_MAGIC, secure ? (with_variables ? SAVE_MAGIC_SECURE_VARS : SAVE_MAGIC_SECURE)
                         : (with_variables ? SAVE_MAGIC_VARS : SAVE_MAGIC_PROGRAM));
    img.put16(SAVE_AT_LINES, static_cast<uint16_t>(lines));
    img.put16(SAVE_AT_NUMERIC_NAMES, static_cast<uint16_t>(nums));
    img.put16(SAVE_AT_STRING_VARS, static_cast<uint16_t>(strs));
    if (!secure) img.put_bytes(SAVE_AT_KEY, in.key, SAVE_KEY_BYTES);
    img.put16(SAVE_AT_LONG_NAMES, long_names ? 1 : 0);
    img.put16(SAVE_AT_COUNTS_VALID, 1);
    img.put16(SAVE_AT_BLOCKS, SAVE_HEADER_BLOCKS);
    img.put16(SAVE_AT_MARK, SAVE_HEADER_MARK);
    img.put16(SAVE_AT_INIT_FLAG, uGENV_ov_yes("BBINIT") ? 1 : 0);
    img.put32(SAVE_AT_ARRAY_CELLS, static_cast<uint32_t>(std::max(0, uVMAN_used_count() - uVMAN_scalar_count())));
    img.put32(SAVE_AT_STRING_NEXT_FREE, static_cast<uint32_t>(uSTR_next_free()));
    std::string shown = in.name;
    const size_t cut = shown.find_last_of(":\\/");
    if (cut != std::string::npos) shown = shown.substr(cut + 1);
    put_text(img, SAVE_AT_NAME, shown, SAVE_NAME_BYTES);
    img.put32(SAVE_AT_TIMED_INPUT, SAVE_NO_TIMED_INPUT);
    const std::string user = env("BBUSER");
    put_text(img, SAVE_AT_USER, user.empty() ? "AAAAAA" : user, SAVE_USER_BYTES);
    const char* login = std::getenv("LOGNAME");
    put_text(img, SAVE_AT_LOGIN, login ? login : "", SAVE_USER_BYTES);
    std::memcpy(img.out().data() + SAVE_AT_REVISION, in.revision, sizeof in.revision);
    img.out()[SAVE_AT_REPAIR] = 1;

    auto writer = [&img](const uint8_t* p, size_t n) {
        img.bytes(p, n);
        return true;
    };
    uint8_t buf[4096];
    uLSIMPLE_write_table(buf, sizeof buf, writer);
    const std::string digits = key_digits(lines, nums, strs);
    uint8_t tied[SAVE_KEY_BYTES];
    std::memcpy(tied, in.key, SAVE_KEY_BYTES);
    tie_key(tied, digits, 1);
    if (secure) img.bytes(tied, SAVE_KEY_HALF);
    const size_t code_at = img.size();
    uCHSW_write_workspace(buf, sizeof buf, writer);
    const uint32_t code_bytes = static_cast<uint32_t>(img.size() - code_at);
    img.put32(SAVE_AT_CODE_BYTES, code_bytes);
    img.put32(SAVE_AT_RESERVED, 0);
    img.put16(SAVE_AT_CODE_BYTES_LOW, static_cast<uint16_t>(code_bytes));
    if (secure) img.bytes(tied + SAVE_KEY_HALF, SAVE_KEY_HALF);
    if (long_names) {
        img.u16(static_cast<uint16_t>(uSST_npool_used()));
        img.bytes(uTabAll_table_ptr(POOL_NPOOL), static_cast<size_t>(uSST_npool_used()));
    }
    if (!with_variables) {
        for (int i = 0; i < nums; ++i) img.bytes(uNST_entry(i).name, 12);
        for (int i = 0; i < strs; ++i) img.bytes(uSST_entry(i).name, 12);
        return std::move(img.out());
    }
    if (long_names) {
        const int count = uSST_extra_count();
        img.u16(static_cast<uint16_t>(count));
        for (int d = 1; d < count; ++d) {
            const StringArrayDescriptor s = uSST_descriptor(d);
            img.u32(static_cast<uint32_t>(s.size));
            img.u32(static_cast<uint32_t>(s.count));
            img.u32(static_cast<uint32_t>(s.first));
        }
    }
    img.u16(static_cast<uint16_t>(nums));
    for (int i = 0; i < nums; ++i) {
        const NumericNameEntry e = uNST_entry(i);
        img.bytes(e.name, 12);
        for (int32_t v : {e.dim3, e.elements, e.dim1, e.dim2, e.first_cell}) img.u32(static_cast<uint32_t>(v));
    }
    img.u16(static_cast<uint16_t>(strs));
    for (int i = 0; i < strs; ++i) {
        const StringVarEntry e = uSST_entry(i);
        img.bytes(e.name, 12);
        for (int32_t v : {e.flags, e.length, e.dim, e.size, e.offset}) img.u32(static_cast<uint32_t>(v));
    }
    const int32_t scalars = uVMAN_scalar_count();
    const int32_t arrays = std::max(0, uVMAN_used_count() - scalars);
    img.u16(0xFFFF);
    img.u16(0xFFFF);
    img.u16(static_cast<uint16_t>(nums));
    img.u16(static_cast<uint16_t>(arrays));
    img.u16(static_cast<uint16_t>(scalars));
    for (int i = 0; i < nums; ++i) img.u64(static_cast<uint64_t>(uVMAN_get(i)));
    for (int32_t i = 0; i < arrays; ++i) img.u64(static_cast<uint64_t>(uVMAN_get(scalars + i)));
    img.u16(static_cast<uint16_t>(nums));
    const bool init = uGENV_ov_yes("BBINIT");
    for (int i = 0; i < nums; ++i) img.u8(init && uNST_initialised(i) ? 1 : 0);
    const int32_t next_free = uSTR_next_free();
    img.u16(static_cast<uint16_t>(next_free));
    if (next_free > 0) img.bytes(uSTR_address(0), static_cast<size_t>(next_free));
    img.bytes(in.environment.data(), in.environment.size());
    return std::move(img.out());
}

