// The program workspace: owns the used length of the CODE table and the packing
// of stored lines. Offers uchsw.h; calls the pool (CODE growth), the line table
// (offsets of the lines) and the p-code table's stored-line form.
#include "uchsw.h"

#include <cstring>
#include <utility>
#include <vector>

#include "kelm_control.h"
#include "opcodes.h"
#include "ulsimple.h"
#include "utaball.h"

namespace {

struct WorkspaceState {
    int32_t top = 0;
    int32_t largest = 0;
};
WorkspaceState g_ws;

uint8_t* code_table() { return uTabAll_table_ptr(POOL_CODE); }
int64_t code_size() { return uTabAll_table_bytes(POOL_CODE); }

// Bytes a stored line takes from its length byte.
int stored_size(uint8_t length_byte) { return 1 + pcode_stored_code_length(length_byte); }

}  // namespace

int32_t uCHSW_alloc_workspace(int32_t bytes) {
    if (bytes < 0 || !code_table()) uEXCEP_raise_error(ERR_14_OUT_OF_MEMORY);
    if (g_ws.top + int64_t{bytes} >= code_size()) uCHSW_compact_workspace();
    if (g_ws.top + int64_t{bytes} >= code_size()) uTabAll_grow_code(bytes);
    if (g_ws.top + int64_t{bytes} >= code_size()) uEXCEP_raise_error(ERR_14_OUT_OF_MEMORY);
    int32_t off = g_ws.top;
    g_ws.top += bytes;
    if (g_ws.top > g_ws.largest) g_ws.largest = g_ws.top;
    return off;
}

int32_t uCHSW_pack_line(const uint8_t* code, int code_length) {
    if (code_length < 1) code_length = 1;
    if (code_length > PCODE_CODE_MAX) code_length = PCODE_CODE_MAX;
    uint8_t stored[1 + PCODE_CODE_MAX];
    int n = pcode_store_line(code, code_length, stored);
    int32_t off = uCHSW_alloc_workspace(n);
    std::memcpy(code_table() + off, stored, static_cast<size_t>(n));
    return off;
}

int uCHSW_line_bytes(int32_t offset, uint8_t* buf, int size) {
    if (!code_table() || offset < 0 || offset >= g_ws.top) return -1;
    const uint8_t* p = code_table() + offset;
    int len = pcode_stored_code_length(p[0]);
    if (offset + 1 + len > g_ws.top) return -1;
    int n = len < size ? len : size;
    std::memcpy(buf, p + 1, static_cast<size_t>(n));
    return len;
}

int64_t uCHSW_write_workspace(uint8_t* buf, size_t bufsize, const std::function<bool(const uint8_t*, size_t)>& write) {
    if (!code_table() || bufsize == 0) return -1;
    int64_t total = 0;
    size_t used = 0;
    for (int32_t i = uLSIMPLE_first_line(); i >= 0; i = uLSIMPLE_next_line(i)) {
        int32_t off = uLSIMPLE_line_code(i);
        if (off < 0 || off >= g_ws.top) continue;
        const uint8_t* p = code_table() + off;
        size_t n = static_cast<size_t>(stored_size(p[0]));
        for (size_t k = 0; k < n;) {
            size_t take = std::min(n - k, bufsize - used);
            std::memcpy(buf + used, p + k, take);
            used += take;
            k += take;
            if (used == bufsize) {
                if (!write(buf, used)) return -1;
                used = 0;
            }
        }
        total += static_cast<int64_t>(n);
    }
    if (used && !write(buf, used)) return -1;
    return total;
}

int uCHSW_grow_workspace(int32_t bytes) {
    if (bytes <= code_size()) return 0;
    if (uTabAll_grow_code(bytes - code_size()) != 0) return 1;
    return bytes <= code_size() ? 0 : 1;
}

// In memory, in line order: the same result as a pass through the work file.
void uCHSW_compact_workspace() {
    if (!code_table()) return;
    std::vector<uint8_t> image;
    image.reserve(static_cast<size_t>(g_ws.top));
    std::vector<std::pair<int32_t, int32_t>> moved;   // line index, new offset
    for (int32_t i = uLSIMPLE_first_line(); i >= 0; i = uLSIMPLE_next_line(i)) {
        int32_t off = uLSIMPLE_line_code(i);
        if (off < 0 || off >= g_ws.top) continue;
        const uint8_t* p = code_table() + off;
        int n = stored_size(p[0]);
        if (off + n > g_ws.top) continue;
        moved.emplace_back(i, static_cast<int32_t>(image.size()));
        image.insert(image.end(), p, p + n);
    }
    std::memcpy(code_table(), image.data(), image.size());
    g_ws.top = static_cast<int32_t>(image.size());
    for (auto [line, off] : moved) uLSIMPLE_relocate_code(line, off);
}

int32_t uCHSW_workspace_top() { return g_ws.top; }
void uCHSW_set_workspace_top(int32_t top) {
    g_ws.top = top;
    if (top > g_ws.largest) g_ws.largest = top;
}
void uCHSW_clear_workspace_top() { g_ws.top = 0; }
int32_t uCHSW_largest_top() { return g_ws.largest; }

uint8_t* uCHSW_workspace_address(int32_t offset) {
    if (!code_table() || offset < 0 || offset >= code_size()) return nullptr;
    return code_table() + offset;
}

int uCHSW_byte_at(int32_t offset) {
    uint8_t* p = uCHSW_workspace_address(offset);
    return p ? *p : -1;
}

int uCHSW_line_length_byte(int32_t line_index) {
    int32_t off = uLSIMPLE_line_code(line_index);
    return off < 0 ? -1 : uCHSW_byte_at(off);
}

bool uCHSW_in_workspace(const uint8_t* address) {
    const uint8_t* t = code_table();
    return t && address >= t && address < t + code_size();
}
