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
    for (size_t i = 0; i < 20; ++i) {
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
    if (img.size() < 16) return 89;
    SaveFileHeader& h = plan.h;
    int err = 0;
    if (!uSVLD_parse_header(img.data(), img.size(), h, &err)) return err;
    const uint16_t m = h.magic;
    plan.version = m;
    plan.old_table = m <= 7785;
    plan.with_vars = m >= 7779 && (m & 1);
    plan.secure = m >= 7792;
    size_t start = m == 7777 ? 16 : (m <= 7781 ? 64 : size_t{h.blocks} * SAVE_BLOCK);
    if (start > img.size()) return 89;
    ByteReader c(img.data(), img.size(), start);
    if (!plan_table(c, plan)) return 89;
    if (plan.secure) {
        const uint8_t* k = c.bytes(10);
        if (!k) return 89;
        std::memcpy(plan.key_a, k, 10);
    }
    const size_t code_start = c.pos();
    for (size_t i = 0; i < plan.coded.size(); ++i) {
        plan.line_at.push_back(c.pos());
        const uint8_t* lb = c.bytes(1);
        if (!lb) return 89;
        const int n = pcode_stored_code_length(*lb);
        const uint8_t* code = c.bytes(static_cast<size_t>(n));
        if (!code || !whole_line(code, n)) return 89;
    }
    if (c.pos() - code_start != h.code_bytes) return 89;
    if (plan.secure) {
        const uint8_t* k = c.bytes(10);
        if (!k) return 89;
        std::memcpy(plan.key_b, k, 10);
    }
    if (h.long_names == 1) {
        plan.npool_used = c.u16();
        plan.npool_at = c.pos();
        if (!c.bytes(plan.npool_used)) return 89;
    }
    plan.nums = h.numeric_names;
    plan.strs = h.string_vars;
    if (!plan.with_vars) {
        plan.nums_at = c.pos();
        if (!c.bytes(size_t{plan.nums} * 12)) return 89;
        plan.strs_at = c.pos();
        if (!c.bytes(size_t{plan.strs} * 12)) return 89;
        return 0;
    }
    if (h.long_names == 1) {
        plan.desc_count = c.u16();
        plan.desc_at = c.pos();
        if (!c.ok() || (plan.desc_count > 0 && !c.bytes(size_t{plan.desc_count - 1} * 12))) return 89;
    }
    if (c.u16() != plan.nums || !c.ok()) return 89;
    plan.nums_at = c.pos();
    if (!c.bytes(size_t{plan.nums} * 32)) return 89;
    if (c.u16() != plan.strs || !c.ok()) return 89;
    plan.strs_at = c.pos();
    if (!c.bytes(size_t{plan.strs} * 32)) return 89;
    const uint32_t first = c.u16();
    if (!c.ok()) return 89;
    if (first != 0xFFFF) {
        plan.cell_form = 0;
        plan.cell_n = first;
        plan.cells_at = c.pos();
        if (!c.bytes(size_t{first} * 8)) return 89;
    } else {
        const uint32_t second = c.u16();
        if (!c.ok()) return 89;
        if (second != 0xFFFF) {
            plan.cell_form = 1;
            plan.cell_n = second;   // total cells counted with a scalar area of BBNVAR
            plan.cells_at = c.pos();
            if (!c.bytes(size_t{second} * 8)) return 89;
        } else {
            plan.cell_form = 2;
            plan.cell_n = c.u16();
            plan.cell_a = c.u16();
            plan.cell_s0 = c.u16();
            if (h.counts_valid == 1) plan.cell_a = h.array_cells;
            plan.cells_at = c.pos();
            if (!c.ok() || !c.bytes((size_t{plan.cell_n} + plan.cell_a) * 8)) return 89;
        }
    }
    if (m >= 7782) {
        plan.has_init = true;
        plan.init_count = c.u16();
        plan.init_at = c.pos();
        if (!c.bytes(plan.init_count)) return 89;
        if (plan.init_count != plan.nums && uCONFIG_first_y("BBINIT")) return 9155;
    }
    const uint32_t nf16 = c.u16();
    plan.strings_next_free = h.counts_valid == 1 ? h.string_next_free : nf16;
    plan.strings_at = c.pos();
    if (!c.ok() || !c.bytes(plan.strings_next_free)) return 89;
    const uint32_t env_len = c.u16();
    if (!c.ok() || !c.bytes(env_len)) return 89;
    if (!entries_sound(img, plan)) return 89;
    if (uCONFIG_first_y("BBINIT") && h.init_flag == 0) return 9156;
    return 0;
}

int uSVLD_image_install(const std::vector<uint8_t>& img, const SaveImagePlan& plan, int mode,
                        SaveImageInstalled* out) {
    *out = SaveImageInstalled{};
    const SaveFileHeader& h = plan.h;
    if (uTabAll_size_for_load(h.code_bytes, h.lines, plan.nums, plan.strs) != 0) return 9136;
    if (uCHSW_grow_workspace(static_cast<int32_t>(h.code_bytes) + 1) != 0) return 9136;
    const int rc = plan.old_table ? uLSIMPLE_read_old_table(h.lines, reader_at(img, plan.table_at))
                                  : uLSIMPLE_read_table(h.lines, reader_at(img, plan.table_at));
    if (rc != 0) return rc == 14 ? 14 : 89;
    for (size_t i = 0; i < plan.coded.size(); ++i) {
        const size_t at = plan.line_at[i];
        const int n = pcode_stored_code_length(img[at]);
        const int32_t off = uCHSW_pack_line(img.data() + at + 1, n);
        uLSIMPLE_relocate_code(plan.coded[i], off);
    }
    if (h.long_names == 1) {
        if (uTabAll_table_bytes(POOL_NPOOL) < plan.npool_used && uTabAll_grow_npool(plan.npool_used) != 0) return 14;
        std::memcpy(uTabAll_table_ptr(POOL_NPOOL), img.data() + plan.npool_at, plan.npool_used);
        uSST_set_npool_used(static_cast<int>(plan.npool_used));
    }
    while (uNST_capacity() < static_cast<int>(plan.nums))
        if (uTabAll_grow_numeric(plan.nums - uNST_capacity()) != 0) return 14;
    while (uSST_capacity() < static_cast<int>(plan.strs))
        if (uTabAll_grow_strings(plan.strs - uSST_capacity()) != 0) return 14;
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
            if (uTabAll_grow_string_extra(plan.desc_count - uSST_extra_capacity()) != 0) return 14;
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
        if (uTabAll_grow_cells(needed - uVMAN_capacity()) != 0) return 14;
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
    if (plan.has_init && uCONFIG_first_y("BBINIT"))
        for (uint32_t i = 0; i < plan.init_count && i < plan.nums; ++i)
            uNST_set_initialised(static_cast<int>(i), img[plan.init_at + i] != 0);
    // The string area.
    const int32_t next_free = std::max<int32_t>(4, static_cast<int32_t>(plan.strings_next_free));
    if (uTabAll_table_bytes(POOL_STRING_DATA) < next_free + 4 && uTabAll_grow_string_data(next_free + 4) != 0) return 14;
    std::memcpy(uSTR_address(0), img.data() + plan.strings_at, plan.strings_next_free);
    uSTR_set_next_free(next_free);
    // The execution environment follows the string area.
    out->environment_at = plan.strings_at + plan.strings_next_free;
    return 0;
}

bool uSVLD_image_key(const SaveImagePlan& plan, char text[21]) {
    std::memset(text, 0, 21);
    if (plan.secure) {
        uint8_t tied[20];
        std::memcpy(tied, plan.key_a, 10);
        std::memcpy(tied + 10, plan.key_b, 10);
        tie_key(tied, key_digits(plan.h.lines, plan.h.numeric_names, plan.h.string_vars), -1);
        std::memcpy(text, tied, 20);
        return true;
    }
    if (plan.version < 7778) return false;
    std::memcpy(text, plan.h.key, 20);
    return true;
}


// ---- Header -------------------------------------------------------------------------------

bool uSVLD_parse_header(const uint8_t* p, size_t n, SaveFileHeader& h, int* error) {
    *error = 89;
    if (n < 16) return false;
    h = SaveFileHeader{};
    h.magic = load_be16(p);
    if (h.magic < SAVE_MAGIC_FIRST || h.magic > SAVE_MAGIC_LAST || (h.magic >= 7786 && h.magic <= 7789)) return false;
    h.lines = load_be16(p + 2);
    h.numeric_names = load_be16(p + 4);
    h.string_vars = load_be16(p + 6);
    if (h.magic == 7777) {
        h.code_bytes = load_be16(p + 8);
        h.blocks = 0;
        return true;
    }
    if (n < 64) return false;
    if (h.magic < 7792) std::memcpy(h.key, p + 8, 20);
    h.code_bytes = h.magic <= 7779 ? load_be16(p + 28) : load_be32(p + 28);
    h.long_names = load_be16(p + 40);
    if (h.magic <= 7781) {
        h.blocks = 1;
        return true;
    }
    h.counts_valid = load_be16(p + 44);
    h.blocks = load_be16(p + 46);
    h.init_flag = load_be16(p + 50);
    if (h.counts_valid == 1) {
        h.array_cells = load_be32(p + 54);
        h.string_next_free = load_be32(p + 58);
    }
    if (h.blocks < 2 || size_t{h.blocks} * SAVE_BLOCK > n) return false;
    std::memcpy(h.name, p + 64, 20);
    h.err_words[0] = load_be32(p + 85);
    h.err_words[1] = load_be32(p + 89);
    h.timed_input = load_be32(p + 93);
    std::memcpy(h.user, p + 97, 10);
    std::memcpy(h.login, p + 108, 10);
    h.err_words[2] = load_be32(p + 119);
    h.err_words[3] = load_be32(p + 123);
    if (h.blocks > 2) {
        std::memcpy(h.revision, p + 128, 4);
        h.repair = p[132];
    } else {
        h.repair = 0;
    }
    return true;
}

// ---- Writing --------------------------------------------------------------------------------

std::vector<uint8_t> uSVLD_image_build(const SaveImageInput& in) {
    const bool with_variables = in.with_variables;
    const bool secure = secure_form();
    const int lines = uLSIMPLE_entry_count();
    const int nums = uNST_count();
    const int strs = uSST_var_count();
    const bool long_names = uSST_npool_used() > 0 || uSST_extra_count() > 1;
    ByteWriter img(SAVE_HEADER_BLOCKS * SAVE_BLOCK);
    img.put16(0, secure ? (with_variables ? SAVE_MAGIC_SECURE_VARS : SAVE_MAGIC_SECURE)
                         : (with_variables ? SAVE_MAGIC_VARS : SAVE_MAGIC_PROGRAM));
    img.put16(2, static_cast<uint16_t>(lines));
    img.put16(4, static_cast<uint16_t>(nums));
    img.put16(6, static_cast<uint16_t>(strs));
    if (!secure) img.put_bytes(8, in.key, 20);
    img.put16(40, long_names ? 1 : 0);
    img.put16(44, 1);
    img.put16(46, SAVE_HEADER_BLOCKS);
    img.put16(48, 530);
    img.put16(50, uCONFIG_first_y("BBINIT") ? 1 : 0);
    img.put32(54, static_cast<uint32_t>(std::max(0, uVMAN_used_count() - uVMAN_scalar_count())));
    img.put32(58, static_cast<uint32_t>(uSTR_next_free()));
    std::string shown = in.name;
    const size_t cut = shown.find_last_of(":\\/");
    if (cut != std::string::npos) shown = shown.substr(cut + 1);
    put_text(img, 64, shown, 20);
    img.put32(93, 0xFFFF);
    const std::string user = env("BBUSER");
    put_text(img, 97, user.empty() ? "AAAAAA" : user, 10);
    const char* login = std::getenv("LOGNAME");
    put_text(img, 108, login ? login : "", 10);
    img.out()[132] = 1;

    auto writer = [&img](const uint8_t* p, size_t n) {
        img.bytes(p, n);
        return true;
    };
    uint8_t buf[4096];
    uLSIMPLE_write_table(buf, sizeof buf, writer);
    const std::string digits = key_digits(lines, nums, strs);
    uint8_t tied[20];
    std::memcpy(tied, in.key, 20);
    tie_key(tied, digits, 1);
    if (secure) img.bytes(tied, 10);
    const size_t code_at = img.size();
    uCHSW_write_workspace(buf, sizeof buf, writer);
    const uint32_t code_bytes = static_cast<uint32_t>(img.size() - code_at);
    img.put32(28, code_bytes);
    img.put32(32, 0);
    img.put16(36, static_cast<uint16_t>(code_bytes));
    if (secure) img.bytes(tied + 10, 10);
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
    const bool init = uCONFIG_first_y("BBINIT");
    for (int i = 0; i < nums; ++i) img.u8(init && uNST_initialised(i) ? 1 : 0);
    const int32_t next_free = uSTR_next_free();
    img.u16(static_cast<uint16_t>(next_free));
    if (next_free > 0) img.bytes(uSTR_address(0), static_cast<size_t>(next_free));
    img.bytes(in.environment.data(), in.environment.size());
    return std::move(img.out());
}

