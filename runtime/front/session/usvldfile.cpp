// Save files of the program store: the image writer (three header blocks, line
// table and labels, code, long names, names or the whole variable state), the
// reader of every version from 7777 to 7793, SAVE, REPLACE and LOAD with the
// names programs are saved and loaded under, the search path, redirection files
// and compressed programs. A file is read and checked whole before anything of
// the program store changes. Calls the line store, name and value tables, the
// workspace, the pool, the path layer and the engine's operand readers.
#include "usvldfile.h"
#include "textutil.h"
#include "ubrep.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "bytes.h"
#include "engine.h"
#include "kelm_control.h"
#include "lbl.h"
#include "opcodes.h"
#include "output_sink.h"
#include "ovfixes.h"
#include "pxbase.h"
#include "uchsw.h"
#include "uconfig.h"
#include "uengine.h"
#include "uexcep.h"
#include "uexcep2.h"
#include "ulsimple.h"
#include "untinput.h"
#include "usman.h"
#include "usmfp.h"
#include "unst.h"
#include "upath.h"
#include "usst.h"
#include "usvx.h"
#include "ustr.h"
#include "usvld.h"
#include "uenv.h"
#include "uswap.h"
#include "utaball.h"
#include "uvman.h"

extern char** environ;

// The shared program library package; absent until it is linked in.
[[gnu::weak]] int uSHLIB_in_call();

namespace {

constexpr size_t MAX_SAVE_FILE = size_t{256} << 20;   // no program store comes near
constexpr size_t kKeyHalf = SAVE_KEY_BYTES / 2;         // the secure form keeps the key in two halves

struct SvldFileState {
    std::string name = "scratch";
    std::string previous = "scratch";
    std::vector<std::string> search;
    bool search_built = false;
};
SvldFileState g;

std::string env(const char* name) {
    const char* v = uGENV_ov_getenv(name);
    return v ? v : "";
}

bool case_upper() {
    const std::string c = env("BBCASE");
    return !c.empty() && (c[0] == 'U' || c[0] == 'u');
}

std::string with_case(std::string s) {
    const bool up = case_upper();
    for (char& c : s) c = static_cast<char>(up ? std::toupper(static_cast<unsigned char>(c)) : std::tolower(static_cast<unsigned char>(c)));
    return s;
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

// The key area: the program key (or BBKEY), scrambled, SAVE_KEY_BYTES bytes.
void scrambled_key(uint8_t out[SAVE_KEY_BYTES]) {
    char text[SAVE_KEY_BYTES + 1] = {};
    const char* k = ovfixes_program_key();
    std::snprintf(text, sizeof text, "%.20s", k && *k ? k : env("BBKEY").c_str());
    ovfixes_scramble_key_text(text, 1);
    std::memcpy(out, text, SAVE_KEY_BYTES);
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

struct LoadPlan {
    SaveFileHeader h;
    bool old_table = false;
    bool with_vars = false;
    bool secure = false;
    int version = 0;
    size_t table_at = 0, table_bytes = 0;   // line table + sorted count + labels
    std::vector<int> coded;                 // entries with code, in running order
    std::vector<size_t> line_at;            // stored line (length byte) per coded entry
    uint8_t key_a[kKeyHalf] = {}, key_b[kKeyHalf] = {};   // the secure form's key halves
    size_t npool_at = 0;
    uint32_t npool_used = 0;
    size_t desc_at = 0;
    uint32_t desc_count = 0;
    size_t nums_at = 0, strs_at = 0;
    uint32_t nums = 0, strs = 0;
    int cell_form = 0;                      // 0 none, 1 one marker, 2 two markers
    uint32_t cell_n = 0, cell_a = 0, cell_s0 = 0;
    size_t cells_at = 0;
    size_t init_at = 0;
    uint32_t init_count = 0;
    bool has_init = false;
    size_t strings_at = 0;
    uint32_t strings_next_free = 0;
};

// The running order of the entries with code, from the loaded 9-byte records.
bool plan_table(ByteReader& c, LoadPlan& plan) {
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
bool entries_sound(const std::vector<uint8_t>& img, const LoadPlan& plan) {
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

int plan_image(const std::vector<uint8_t>& img, LoadPlan& plan) {
    if (img.size() < 16) return ERR_89_WRONG_FILE_KIND;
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
        const uint8_t* k = c.bytes(kKeyHalf);
        if (!k) return ERR_89_WRONG_FILE_KIND;
        std::memcpy(plan.key_a, k, kKeyHalf);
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
        const uint8_t* k = c.bytes(kKeyHalf);
        if (!k) return ERR_89_WRONG_FILE_KIND;
        std::memcpy(plan.key_b, k, kKeyHalf);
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
        if (plan.init_count != plan.nums && uCONFIG_first_y("BBINIT")) return ERR_9155_CANNOT_LOAD;
    }
    const uint32_t nf16 = c.u16();
    plan.strings_next_free = h.counts_valid == 1 ? h.string_next_free : nf16;
    plan.strings_at = c.pos();
    if (!c.ok() || !c.bytes(plan.strings_next_free)) return ERR_89_WRONG_FILE_KIND;
    const uint32_t env_len = c.u16();
    if (!c.ok() || !c.bytes(env_len)) return ERR_89_WRONG_FILE_KIND;
    if (!entries_sound(img, plan)) return ERR_89_WRONG_FILE_KIND;
    if (uCONFIG_first_y("BBINIT") && h.init_flag == 0) return ERR_9156_SAVED_WITHOUT_BBINIT;
    return 0;
}

// The line store's reader of its section, from pos on.
std::function<bool(uint8_t*, size_t)> reader_at(const std::vector<uint8_t>& img, size_t pos) {
    return [r = ByteReader(img.data(), img.size(), pos)](uint8_t* p, size_t n) mutable {
        r.copy(p, n);
        return r.ok();
    };
}

// Installs a checked plan; 0 or the error (the program store is then cleared).
int install(const std::vector<uint8_t>& img, const LoadPlan& plan, int mode) {
    const SaveFileHeader& h = plan.h;
    uSVLD_clear_program();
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
    bool warned = false;
    for (uint32_t i = 0; i < plan.strs; ++i) {
        StringVarEntry e{};
        if (plan.with_vars) {
            e = string_from(img.data() + plan.strs_at + size_t{i} * 32);
            if (full && e.offset % 4 != 0 && !warned) {
                // Written before string offsets were aligned.
                sink_write_crlf("WARNING: old save file. Please re-save.\n");
                uNT_flush_terminal();
                px::sleep(2);
                warned = true;
            }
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
    if (plan.has_init && uCONFIG_first_y("BBINIT"))
        for (uint32_t i = 0; i < plan.init_count && i < plan.nums; ++i)
            uNST_set_initialised(static_cast<int>(i), img[plan.init_at + i] != 0);
    // The string area.
    const int32_t next_free = std::max<int32_t>(4, static_cast<int32_t>(plan.strings_next_free));
    if (uTabAll_table_bytes(POOL_STRING_DATA) < next_free + 4 && uTabAll_grow_string_data(next_free + 4) != 0) return ERR_14_OUT_OF_MEMORY;
    std::memcpy(uSTR_address(0), img.data() + plan.strings_at, plan.strings_next_free);
    uSTR_set_next_free(next_free);
    // The execution environment follows the string area; its counts and lines
    // are checked against the tables just loaded.
    const size_t env_at = plan.strings_at + plan.strings_next_free;
    if (uENV_load_image(img.data() + env_at, img.size() - env_at, plan.version, nullptr) != 0) return ERR_89_WRONG_FILE_KIND;
    return 0;
}

// ---- Opening -------------------------------------------------------------------------

int open_read(const std::string& path) {
    if (path.empty()) return -1;
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

// Opens a name, retrying once with every "." turned into "_".
int open_with_retry(const std::string& path, std::string* opened) {
    int fd = open_read(path);
    if (fd >= 0) {
        if (opened) *opened = path;
        return fd;
    }
    std::string alt = path;
    const size_t slash = alt.find_last_of('/');
    for (size_t i = slash == std::string::npos ? 0 : slash + 1; i < alt.size(); ++i)
        if (alt[i] == '.') alt[i] = '_';
    fd = open_read(alt);
    if (fd >= 0 && opened) *opened = alt;
    return fd;
}

std::vector<std::string> split_dirs(const std::string& list) {
    std::vector<std::string> dirs;
    size_t at = 0;
    while (at <= list.size()) {
        size_t semi = list.find(';', at);
        if (semi == std::string::npos) semi = list.size();
        std::string d = trim_blanks(list.substr(at, semi - at));
        if (!d.empty()) dirs.push_back(d);
        at = semi + 1;
    }
    return dirs;
}

std::string dir_native(const std::string& dir) {
    std::string d = uPATH_to_native(dir);
    return d.empty() ? dir : d;
}

// Runs the decompressor on a file: an argument vector, no shell.
bool uncompress(const std::string& path) {
    std::string prog = "uncompress";
    std::string arg = path;
    char* argv[] = {prog.data(), arg.data(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "uncompress", nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string extension() {
    std::string e = uCONFIG_settings().extn;
    if (e.empty()) e = env("BBEXTN");
    if (!e.empty() && e[0] != '.') e = "." + e;
    return e;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<uint8_t> read_all(int fd, int* error) {
    std::vector<uint8_t> img;
    uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            *error = ERR_89_WRONG_FILE_KIND;
            return {};
        }
        if (n == 0) break;
        img.insert(img.end(), buf, buf + n);
        if (img.size() > MAX_SAVE_FILE) {
            *error = ERR_89_WRONG_FILE_KIND;
            return {};
        }
    }
    return img;
}

// Writes a whole image; false on a short write.
bool write_all(int fd, const std::vector<uint8_t>& img) {
    size_t done = 0;
    while (done < img.size()) {
        const ssize_t n = ::write(fd, img.data() + done, img.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool program_store_empty() { return uLSIMPLE_live_line_at_or_after(0) < 0; }

std::string operand_text() { return trim_blanks(uENGINE_string1_text()); }


bool with_variables_by_default() { return uCONFIG_first_y("BBSAVE"); }

}  // namespace

bool uSVLD_library_call_active() {
    int (*fn)() = uSHLIB_in_call;
    return fn != nullptr && fn() != 0;
}

// ---- Structure check (BBVERBOSE) -------------------------------------------------------

namespace {

constexpr size_t STRUCTURE_DEPTH = 40;

struct OpenConstruct {
    int32_t line;   // line-table index
    int var;        // FOR variable
};

// An open-construct stack that remembers at most 40 entries and counts the rest.
struct ConstructStack {
    std::vector<OpenConstruct> kept;
    int uncounted = 0;
    void push(OpenConstruct c) {
        if (kept.size() < STRUCTURE_DEPTH) kept.push_back(c);
        else ++uncounted;
    }
    bool empty() const { return kept.empty() && uncounted == 0; }
    // The innermost remembered construct; false when it was only counted.
    bool pop(OpenConstruct* out) {
        if (uncounted > 0) {
            --uncounted;
            return false;
        }
        if (kept.empty()) return false;
        *out = kept.back();
        kept.pop_back();
        return true;
    }
};

void structure_warning(int number, int32_t index) {
    char text[256] = {};
    uexcep2_lookup_message(number, text, sizeof text);
    std::string message = text;
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    std::string line;
    int32_t at = index;
    uSMAN_reset_indentation();
    uSMfp_line_text(0, &at, line, false);
    sink_write_crlf((message + " " + line + "\n\n").c_str());
}

}  // namespace

void uSVLD_structure_check() {
    ConstructStack ifs, loops, fors;
    for (int32_t i = uLSIMPLE_first_line(); i >= 0; i = uLSIMPLE_next_line(i)) {
        uint8_t code[PCODE_BUFFER_SIZE];
        const int32_t offset = uLSIMPLE_line_code(i);
        const int n = offset < 0 ? -1 : uCHSW_line_bytes(offset, code, sizeof code);
        if (n <= 0) continue;
        // The first operation after LBEG and the last before LEND (or before a
        // source-debug marker).
        PcodeWalker walker(code, code + n);
        PcodeOp op, first{}, last{};
        bool have_first = false;
        while (walker.next(op)) {
            if (op.code == OPC_LBEG) continue;
            if (op.code == OPC_LEND) break;
            if (op.code == OPC_SRC_GROUP && op.sub == SRC_FLAG4) break;
            if (!have_first) first = op;
            have_first = true;
            last = op;
        }
        if (!have_first) continue;
        if (first.code == OPC_BISTART) ifs.push({i, -1});
        if (first.code == OPC_B_ENDIF) {
            OpenConstruct c;
            if (ifs.empty()) structure_warning(ERR_9780_END_IF_WITHOUT_IF, i);
            else ifs.pop(&c);
        }
        if (last.code == OPC_B32_GROUP && (last.sub == 12 || last.sub == 48)) loops.push({i, -1});
        if (last.code == OPC_B32_GROUP && last.sub == 13) {
            OpenConstruct c;
            if (loops.empty()) structure_warning(ERR_9782_LOOP_END_WITHOUT_START, i);
            else loops.pop(&c);
        }
        if (first.code == OPC_NEXT || first.code == OPC_NEXTX) {
            const int var = first.code == OPC_NEXT ? first.operands[0] : pcode_read_u16(first.operands);
            OpenConstruct c;
            if (fors.empty()) {
                structure_warning(ERR_9784_NEXT_WITHOUT_FOR, i);
            } else if (fors.pop(&c) && c.var != var) {
                structure_warning(ERR_9786_FOR_CLOSED_BY_OTHER_NEXT, c.line);
                structure_warning(ERR_9787_NEXT_OF_OTHER_VARIABLE, i);
            }
        }
        if (last.code == OPC_FOR || last.code == OPC_FORX) {
            std::string text;
            uSMAN_list_line(code, text, code + n);
            const size_t letter = text.find_first_not_of(' ');
            if (letter != std::string::npos && text.compare(letter, 4, "FOR ") == 0)
                fors.push({i, last.code == OPC_FOR ? last.operands[0] : pcode_read_u16(last.operands)});
        }
    }
    for (const OpenConstruct& c : ifs.kept) structure_warning(ERR_9781_IF_WITHOUT_END_IF, c.line);
    for (const OpenConstruct& c : loops.kept) structure_warning(ERR_9783_LOOP_WITHOUT_END, c.line);
    for (const OpenConstruct& c : fors.kept) structure_warning(ERR_9785_FOR_WITHOUT_NEXT, c.line);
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

std::vector<uint8_t> uSVLD_build_image(bool with_variables) {
    const bool secure = secure_form();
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
    uint8_t key[SAVE_KEY_BYTES];
    scrambled_key(key);
    if (!secure) img.put_bytes(SAVE_AT_KEY, key, SAVE_KEY_BYTES);
    img.put16(SAVE_AT_LONG_NAMES, long_names ? 1 : 0);
    img.put16(SAVE_AT_COUNTS_VALID, 1);
    img.put16(SAVE_AT_BLOCKS, SAVE_HEADER_BLOCKS);
    img.put16(SAVE_AT_MARK, SAVE_HEADER_MARK);
    img.put16(SAVE_AT_INIT_FLAG, uCONFIG_first_y("BBINIT") ? 1 : 0);
    img.put32(SAVE_AT_ARRAY_CELLS, static_cast<uint32_t>(std::max(0, uVMAN_used_count() - uVMAN_scalar_count())));
    img.put32(SAVE_AT_STRING_NEXT_FREE, static_cast<uint32_t>(uSTR_next_free()));
    std::string shown = g.name;
    const size_t cut = shown.find_last_of(":\\/");
    if (cut != std::string::npos) shown = shown.substr(cut + 1);
    put_text(img, SAVE_AT_NAME, shown, SAVE_NAME_BYTES);
    img.put32(SAVE_AT_TIMED_INPUT, SAVE_NO_TIMED_INPUT);
    const std::string user = env("BBUSER");
    put_text(img, SAVE_AT_USER, user.empty() ? "AAAAAA" : user, SAVE_USER_BYTES);
    const char* login = std::getenv("LOGNAME");
    put_text(img, SAVE_AT_LOGIN, login ? login : "", SAVE_USER_BYTES);
    img.out()[SAVE_AT_REPAIR] = 1;

    auto writer = [&img](const uint8_t* p, size_t n) {
        img.bytes(p, n);
        return true;
    };
    uint8_t buf[4096];
    uLSIMPLE_write_table(buf, sizeof buf, writer);
    const std::string digits = key_digits(lines, nums, strs);
    uint8_t tied[SAVE_KEY_BYTES];
    std::memcpy(tied, key, SAVE_KEY_BYTES);
    tie_key(tied, digits, 1);
    if (secure) img.bytes(tied, kKeyHalf);
    const size_t code_at = img.size();
    uCHSW_write_workspace(buf, sizeof buf, writer);
    const uint32_t code_bytes = static_cast<uint32_t>(img.size() - code_at);
    img.put32(SAVE_AT_CODE_BYTES, code_bytes);
    img.put32(SAVE_AT_RESERVED, 0);
    img.put16(SAVE_AT_CODE_BYTES_LOW, static_cast<uint16_t>(code_bytes));
    if (secure) img.bytes(tied + kKeyHalf, kKeyHalf);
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
    uENV_save_image(img.out());   // the execution environment: loops, subroutines, handlers, position
    return std::move(img.out());
}

// ---- Loading ---------------------------------------------------------------------------------

int uSVLD_load_image(const std::vector<uint8_t>& image, int mode, std::string* name) {
    LoadPlan plan;
    const int err = plan_image(image, plan);
    if (err == ERR_9155_CANNOT_LOAD || err == ERR_9156_SAVED_WITHOUT_BBINIT) uSVLD_clear_program();   // as NEW, before the error
    if (err != 0) return err;   // a damaged file changes nothing
    const int rc = install(image, plan, mode);
    if (rc != 0) {
        uSVLD_clear_program();
        return rc;
    }
    if (plan.secure) {
        uint8_t tied[SAVE_KEY_BYTES];
        std::memcpy(tied, plan.key_a, kKeyHalf);
        std::memcpy(tied + kKeyHalf, plan.key_b, kKeyHalf);
        tie_key(tied, key_digits(plan.h.lines, plan.h.numeric_names, plan.h.string_vars), -1);
        char text[SAVE_KEY_BYTES + 1] = {};
        std::memcpy(text, tied, SAVE_KEY_BYTES);
        ovfixes_scramble_key_text(text, 0);
        ovfixes_set_program_key(text);
    } else if (plan.version >= SAVE_MAGIC_FIRST_WITH_KEY) {
        char text[SAVE_KEY_BYTES + 1] = {};
        std::memcpy(text, plan.h.key, SAVE_KEY_BYTES);
        ovfixes_scramble_key_text(text, 0);
        ovfixes_set_program_key(text);
    }
    if (name && plan.h.name[0]) *name = std::string(plan.h.name, strnlen(plan.h.name, SAVE_NAME_BYTES));
    uENGINE_tables_moved();
    return 0;
}

void uSVLD_read_save_file(int fd, int mode, int new_level, std::string* name) {
    uNT_flush_terminal();
    int err = 0;
    std::vector<uint8_t> img = read_all(fd, &err);
    ::close(fd);
    if (err == 0) err = uSVLD_load_image(img, mode, name);
    if (err != 0) {
        if (new_level) uSWAP_drop_level();   // the level pushed for this load goes again
        uEXCEP_raise_error(err);
    }
    if (name) uSVLD_set_program_name(*name);
}

// ---- Redirection files ------------------------------------------------------------------------

namespace {

bool read_at(int fd, uint8_t* buf, size_t n, off_t at) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, buf + got, n - got, at + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

}  // namespace

int uSVLD_open_save_file(const std::string& given) {
    std::string name = given;
    // Files passed, by device and inode: a loop is caught whatever names it goes by.
    std::vector<std::pair<dev_t, ino_t>> passed;
    for (int hop = 0; hop <= SAVE_MAX_REDIRECTIONS; ++hop) {
        const int fd = uSVLD_open_program(name);
        if (fd < 0) return -1;
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return -2;
        }
        for (const auto& p : passed)
            if (p.first == st.st_dev && p.second == st.st_ino) {
                ::close(fd);
                return -2;   // a redirection loop
            }
        passed.emplace_back(st.st_dev, st.st_ino);
        uint8_t head[2 + SAVE_REDIRECT_NAME_BYTES];
        if (!read_at(fd, head, 2, 0)) {
            ::close(fd);
            return -2;
        }
        const uint16_t magic = load_be16(head);
        if (magic >= SAVE_MAGIC_FIRST && magic <= SAVE_MAGIC_LAST) {
            ::lseek(fd, 0, SEEK_SET);
            return fd;
        }
        if (magic != SAVE_REDIRECT_MAGIC || !read_at(fd, head + 2, SAVE_REDIRECT_NAME_BYTES, 2)) {
            ::close(fd);
            return -2;
        }
        ::close(fd);
        // The name field need not be terminated.
        const char* text = reinterpret_cast<const char*>(head + 2);
        name = trim_blanks(std::string(text, strnlen(text, SAVE_REDIRECT_NAME_BYTES)));
        if (name.empty()) return -1;
    }
    return -2;   // too many redirections
}

// ---- Names ------------------------------------------------------------------------------------

void uSVLD_set_program_name(const std::string& path) {
    std::string n = path;
    const size_t cut = n.find_last_of("!/\\:");
    if (cut != std::string::npos) n = n.substr(cut + 1);
    g.previous = g.name;
    g.name = with_case(n);
}
const std::string& uSVLD_program_name() { return g.name; }
const std::string& uSVLD_shown_name() { return g.name; }
void uSVLD_set_scratch_name() {
    g.previous = g.name;
    g.name = with_case("SCRATCH");
}

bool uSVLD_is_literal_path(const std::string& name) {
    return !name.empty() && (name[0] == '!' || name[0] == '=' || name[0] == '\\' || name[0] == '/');
}

std::string uSVLD_first_progs_dir() {
    const std::vector<std::string> dirs = split_dirs(env("BBPROGS"));
    return dirs.empty() ? std::string() : dirs.front();
}

void uSVLD_build_search_path() {
    g.search.clear();
    std::vector<std::string> sources = {env("BBPATH"), env("BBSEARCH")};
    for (int i = 1; i <= 20; ++i) {
        char v[16];
        std::snprintf(v, sizeof v, "BBSEARCH%02d", i);
        sources.push_back(env(v));
    }
    for (const std::string& s : sources)
        for (const std::string& d : split_dirs(s))
            if (g.search.size() < 100) g.search.push_back(d);
    g.search_built = true;
}

const std::vector<std::string>& uSVLD_search_path() {
    if (!g.search_built) uSVLD_build_search_path();
    return g.search;
}

int uSVLD_find_program(std::string& name, int open_mode) {
    for (const std::string& dir : uSVLD_search_path()) {
        const std::string path = dir_native(dir) + "/" + name;
        if (open_mode < 0) {
            if (::access(path.c_str(), F_OK) == 0) {
                name = path;
                return 0;
            }
            continue;
        }
        const int fd = open_read(path);
        if (fd >= 0) {
            name = path;
            return fd;
        }
    }
    return -1;
}

bool uSVLD_find_on_path(std::string& name) { return uSVLD_find_program(name, -1) == 0; }

std::string uSVLD_save_name(const std::string& operand, int* error) {
    std::string name = trim_blanks(operand);
    const int rc = uPATH_prepare_program_path(name);
    if (error) *error = rc != 0 ? rc : -1;
    if (rc != 0) return std::string();
    uSVLD_set_program_name(name);
    if (!name.empty() && (name[0] == '!' || name[0] == '=')) {
        name = trim_blanks(name.substr(1));
        std::string native = name[0] == '/' ? name : uPATH_current_native() + "/" + name;
        return uPATH_clean(native);
    }
    if (!name.empty() && (name[0] == '\\' || name[0] == '/')) return uPATH_to_native(name);
    const std::string ext = extension();
    if (!ext.empty() && !ends_with(name, ext)) {
        name += ext;
        uSVLD_set_program_name(name);
    }
    name = with_case(name);
    const std::string dir = uSVLD_first_progs_dir();
    std::string native = uPATH_to_native(name);
    if (native.empty()) return std::string();
    if (!dir.empty()) {
        const size_t slash = native.find_last_of('/');
        native = dir_native(dir) + "/" + native.substr(slash + 1);
    }
    return native;
}

int uSVLD_open_program(const std::string& given, std::string* opened) {
    std::string name = trim_blanks(given);
    if (name.empty() || uPATH_has_control_characters(name)) return -1;
    if (uSVLD_is_literal_path(name) || name[0] == '^' || name[0] == ':') {
        std::string n = name[0] == '!' || name[0] == '=' ? trim_blanks(name.substr(1)) : name;
        std::string native = (name[0] == '^' || name[0] == ':') ? uPATH_to_native(name)
                             : (n[0] == '/' ? n : uPATH_current_native() + "/" + n);
        return open_with_retry(native, opened);
    }
    const std::string ext = extension();
    if (!ext.empty() && !ends_with(name, ext)) name += ext;
    const char* ign = uGENV_ov_getenv("BBIGNPROGSCASE");
    if (!(ign && std::strcmp(ign, "Y") == 0)) name = with_case(name);
    std::string native = uPATH_to_native(name);
    if (native.empty()) return -1;
    const std::string leaf = native.substr(native.find_last_of('/') + 1);
    const std::vector<std::string> progs = split_dirs(env("BBPROGS"));
    int fd = -1;
    if (!progs.empty()) {
        for (const std::string& d : progs)
            if ((fd = open_with_retry(dir_native(d) + "/" + leaf, opened)) >= 0) return fd;
        if (!env("BBZPROGS").empty()) {
            const std::string plain = dir_native(progs.front()) + "/" + leaf;
            struct stat st;
            if (::stat((plain + ".Z").c_str(), &st) == 0 && uncompress(plain + ".Z"))
                if ((fd = open_read(plain)) >= 0) {
                    if (opened) *opened = plain;
                    return fd;
                }
        }
    } else if ((fd = open_with_retry(native, opened)) >= 0) {
        return fd;
    }
    std::string search = leaf;
    if ((fd = uSVLD_find_program(search, 0)) >= 0) {
        if (opened) *opened = search;
        return fd;
    }
    if (ends_with(leaf, ".sv") || ends_with(leaf, ".SV")) {
        search = leaf.substr(0, leaf.size() - 3);
        if ((fd = uSVLD_find_program(search, 0)) >= 0) {
            if (opened) *opened = search;
            return fd;
        }
    }
    return -1;
}

namespace {

// The process's file-creation mask, read without changing it where the system
// reports it (another thread may create a file meanwhile).
mode_t creation_mask() {
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[128];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found) return static_cast<mode_t>(mask);
    }
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

// A save file is written under a work name beside its final name and only then
// put in place, so that a failure or a kill never leaves a partial file under
// the final name. The work file is created exclusively, never through a link.
struct WorkFile {
    std::string path;
    int fd = -1;

    explicit WorkFile(const std::string& final_path) {
        const size_t slash = final_path.find_last_of('/');
        path = (slash == std::string::npos ? std::string(".") : final_path.substr(0, slash)) + "/.kelmsaveXXXXXX";
        fd = ::mkostemp(path.data(), O_CLOEXEC | O_NOFOLLOW);   // O_EXCL, mode 0600
    }
    ~WorkFile() {
        if (fd >= 0) ::close(fd);
        if (!path.empty()) ::unlink(path.c_str());
    }
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;

    // Writes the image with the final mode; false when any of it could not be
    // written (a full disk, the file-size limit).
    bool write(const std::vector<uint8_t>& img, mode_t mode) {
        bool ok = write_all(fd, img) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
        fd = -1;
        return ok;
    }
    // The work file is in place: nothing is left to remove.
    void placed() { path.clear(); }
};

// Puts a new file at path; EEXIST when a file of that name came first.
int place_new(WorkFile& w, const std::string& path) {
    if (::link(w.path.c_str(), path.c_str()) == 0) return 0;
    // A file system without hard links: a rename that refuses to replace.
    if (errno != EPERM && errno != ENOTSUP && errno != EMLINK) return -1;
    if (::renameat2(AT_FDCWD, w.path.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) return -1;
    w.placed();
    return 0;
}

}  // namespace

void uSVLD_save_file(bool with_variables, const std::string& operand) {
    if (program_store_empty()) uEXCEP_raise_error(ERR_9173_NOTHING_TO_SAVE);
    if (uSVLD_library_call_active()) uEXCEP_raise_error(ERR_9150_IN_LIBRARY_CALL);
    int bad = 0;
    const std::string path = uSVLD_save_name(operand, &bad);
    if (path.empty()) uEXCEP_raise_error(bad);
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) uEXCEP_raise_error(ERR_NEG9_FILE_EXISTS);
    int error = 0;
    {
        WorkFile w(path);
        if (w.fd < 0) {
            error = (errno == ENOENT || errno == ENOTDIR) ? ERR_213_NO_DIRECTORY : ERR_248_CANNOT_CREATE;
        } else {
            if (uCONFIG_first_y("BBVERBOSE")) {
                sink_write_crlf((path + "\n").c_str());
                uSVLD_structure_check();
            }
            if (!w.write(uSVLD_build_image(with_variables), 0666 & ~creation_mask())) error = ERR_9140_LABEL_WRITE;
            else if (place_new(w, path) != 0) error = errno == EEXIST ? ERR_NEG9_FILE_EXISTS : ERR_248_CANNOT_CREATE;
        }
    }
    if (error != 0) uEXCEP_raise_error(error);
    uBREP_end_program();   // the batch report's summary line of this program
}

int uSVLD_replace_status(const std::string& operand, bool with_variables) {
    if (program_store_empty()) return ERR_9173_NOTHING_TO_SAVE;
    if (uSVLD_library_call_active()) return ERR_9150_IN_LIBRARY_CALL;
    int bad = 0;
    const std::string path = uSVLD_save_name(operand, &bad);
    if (path.empty()) return bad;
    struct stat st;
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    // A symbolic link is not replaced: the new file would take the link's place
    // (and its mode 0777) while the file it names stays as it was.
    if (exists && S_ISLNK(st.st_mode)) return ERR_NEG8_REPLACE_REFUSED;
    if (exists && ::access(path.c_str(), W_OK) != 0) return ERR_NEG8_REPLACE_REFUSED;
    // A new file is written beside the old one and renamed over it, so that a
    // failure leaves the old file as it was.
    WorkFile w(path);
    if (w.fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? ERR_NEG43_BAD_PATH : ERR_NEG8_REPLACE_REFUSED;
    if (uCONFIG_first_y("BBVERBOSE")) uSVLD_structure_check();
    if (!w.write(uSVLD_build_image(with_variables), exists ? (st.st_mode & 07777) : (0666 & ~creation_mask())))
        return ERR_9140_LABEL_WRITE;
    const size_t slash = path.find_last_of('/');
    std::string backup = uCONFIG_settings().backup;
    if (backup.empty()) backup = env("BBBACKUP");
    if (!backup.empty() && backup[0] == '.') backup = backup.substr(1);
    if (exists && !backup.empty()) {
        std::string base = path;
        const size_t dot = base.find_last_of('.');
        if (dot != std::string::npos && dot > slash + 1) base = base.substr(0, dot);
        const std::string aside = base + "." + with_case(backup);
        if (::rename(path.c_str(), aside.c_str()) != 0) return ERR_NEG8_REPLACE_REFUSED;
    }
    if (::rename(w.path.c_str(), path.c_str()) != 0) return ERR_NEG8_REPLACE_REFUSED;
    w.placed();
    return 0;
}

void uSVLD_replace_program(const std::string& name, bool with_variables) {
    const int rc = uSVLD_replace_status(name, with_variables);
    if (rc != 0) uEXCEP_raise_error(rc);
}

// ---- Statements ----------------------------------------------------------------------------

void uSVLD_load_program(const std::string& operand, int mode, int new_level) {
    const int not_found = uSVX_mode() ? ERR_NEG150_INCLUDE_NOT_FOUND : ERR_NEG10_CANNOT_OPEN;
    std::string name = trim_blanks(operand);
    if (name.empty()) uEXCEP_raise_error(not_found);
    if (uPATH_has_control_characters(name)) uEXCEP_raise_error(ERR_NEG1_FILE_FAILURE);
    const int fd = uSVLD_open_save_file(name);
    if (fd == -2) uEXCEP_raise_error(ERR_89_WRONG_FILE_KIND);
    if (fd < 0) uEXCEP_raise_error(not_found);
    std::string shown = name;
    uSVLD_read_save_file(fd, mode, new_level, &shown);
    uSVLD_set_program_name(shown);
}

int uOP_SAVE() {
    uSVLD_save_file(with_variables_by_default() || uCONFIG_dialect_b32(), operand_text());
    return 0;
}
int uOP_SAVEV() {
    uSVLD_save_file(true, operand_text());
    return 0;
}
int uOP_SAVE1() {
    uSVLD_save_file(with_variables_by_default(), g.name);
    return 0;
}
int uOP_SAVEV1() {
    uSVLD_save_file(true, g.name);
    return 0;
}
int uOP_REPLACE() {
    uSVLD_replace_program(g.name, with_variables_by_default());
    return 0;
}
int uOP_REPLACE1() {
    uSVLD_replace_program(operand_text(), with_variables_by_default());
    return 0;
}
int uOP_REPLACEV() {
    uSVLD_replace_program(g.name, true);
    return 0;
}
int uOP_REPLACEV1() {
    uSVLD_replace_program(operand_text(), true);
    return 0;
}
int uOP_LDPRG() {
    uSVLD_load_program(operand_text(), 1, 0);
    return 0;
}

void uSVLD_register_file_handlers() {
    uENGINE_add_handlers({ENGINE_HANDLER(SAVE), ENGINE_HANDLER(SAVEV), ENGINE_HANDLER(SAVE1), ENGINE_HANDLER(SAVEV1),
                          ENGINE_HANDLER(REPLACE), ENGINE_HANDLER(REPLACE1), ENGINE_HANDLER(REPLACEV),
                          ENGINE_HANDLER(REPLACEV1), ENGINE_HANDLER(LDPRG)});
}
