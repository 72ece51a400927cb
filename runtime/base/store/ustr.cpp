// The string area: owns the next-free offset of the STRING DATA table, the verify
// guards and the compaction. Offers ustr.h; calls the pool (growth), the string
// table (for compaction), the message texts, the output sink, the program name
// (the session services) and the error raise.
#include "ustr.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "kelm_control.h"
#include "output_sink.h"
#include "platfile.h"
#include "session_services.h"
#include "uconfig.h"
#include "uexcep2_text.h"
#include "ulsimple.h"
#include "usst.h"
#include "utaball.h"

namespace {

constexpr int kGuard = 8;
constexpr char kGuardText[4] = {'T', 'E', 'S', 'T'};

struct AreaState {
    int32_t next_free = STR_FIRST_OFFSET;
    int32_t largest = STR_FIRST_OFFSET;
    int32_t first_guard = 0;
    int verify = -1;   // -1: as BBVERIFY says (its bit 0x2)
    int redim = -1;    // -1: as BBREDIM says ("Y")
    bool no_compact = false;
    int32_t (*line_number)() = nullptr;
    const char* (*program_name)() = nullptr;
};
AreaState g_str;

int32_t round4(int32_t n) { return (n + 3) & ~3; }
int64_t area_size() { return uTabAll_table_bytes(POOL_STRING_DATA); }
uint8_t* area() { return uTabAll_table_ptr(POOL_STRING_DATA); }

void write_guard(uint8_t* at, int32_t link) {
    std::memcpy(at, kGuardText, 4);
    std::memcpy(at + 4, &link, 4);   // processor byte order
}

void write_verify_report() {
    char text[512];
    uexcep2_lookup_message(ERR_9859_STRING_AREA_DAMAGED, text, sizeof text);
    int pid = static_cast<int>(getpid());
    char name[64];
    std::snprintf(name, sizeof name, "KELMVERIFYERROR.%d", pid);
    // A name of the current directory that others can foresee: never through a
    // link, nor into a file of another account put there.
    int fd = plat::open_own_append(name);
    if (fd < 0) {
        sink_printf_crlf("\n%s\n\n", text);
        return;
    }
    time_t now = time(nullptr);
    char when[64] = "";
    if (ctime_r(&now, when)) when[strcspn(when, "\n")] = 0;
    int line = g_str.line_number ? g_str.line_number() : uLSIMPLE_line_number(uLSIMPLE_current_line());
    std::string prog = g_str.program_name ? g_str.program_name() : session_services().program_name();
    char buf[1024];
    int n = std::snprintf(buf, sizeof buf, "DRASK VERIFY Error : %s - From Pid %d - %d %s\nAt Line %d In %s\n", when, pid,
                          ERR_9859_STRING_AREA_DAMAGED, text, line, prog.c_str());
    if (n > 0) {
        ssize_t w = write(fd, buf, static_cast<size_t>(std::min<int>(n, sizeof buf - 1)));
        (void)w;
    }
    close(fd);
}

// The packed size: every entry's allocated size taken up to a multiple of 4.
int64_t packed_size() {
    int64_t sum = 0;
    for (int i = 0; i < uSST_var_count(); i++)
        if (uSST_var_offset(i) != 0) sum += round4(uSST_var_capacity(i));
    return sum;
}

bool compact_area();

}  // namespace

void uSTR_reset() {
    g_str.next_free = STR_FIRST_OFFSET;
    g_str.first_guard = 0;
}

int32_t uSTR_alloc(int32_t length) {
    if (length < 0 || !area()) return -1;
    int32_t len = round4(length);
    int64_t room = int64_t{len} + (uSTR_verify() ? 2 * kGuard : 0);
    if (g_str.next_free + room >= area_size()) {
        if (!g_str.no_compact) compact_area();
        if (g_str.next_free + room >= area_size()) uTabAll_grow_string_data(g_str.next_free + room - area_size() + 1);
        if (g_str.next_free + room >= area_size()) return -1;
    }
    uint8_t* a = area();
    if (uSTR_verify()) {
        write_guard(a + g_str.next_free, g_str.next_free + kGuard + len);
        if (g_str.first_guard == 0) g_str.first_guard = g_str.next_free;
        g_str.next_free += kGuard;
        write_guard(a + g_str.next_free + len, -1);
    }
    int32_t off = g_str.next_free;
    std::memset(a + off, 0, static_cast<size_t>(len));
    g_str.next_free += len;
    if (g_str.next_free > g_str.largest) g_str.largest = g_str.next_free;
    return off;
}

uint8_t* uSTR_address(int32_t offset) {
    uint8_t* a = area();
    if (!a || offset < 0 || offset >= area_size()) return nullptr;
    return a + offset;
}

int32_t uSTR_used() { return g_str.next_free - STR_FIRST_OFFSET; }
int32_t uSTR_next_free() { return g_str.next_free; }
void uSTR_set_next_free(int32_t offset) {
    g_str.next_free = offset;
    if (offset > g_str.largest) g_str.largest = offset;
}
int32_t uSTR_largest_next_free() { return g_str.largest; }
int32_t uSTR_first_guard() { return g_str.first_guard; }
void uSTR_set_first_guard(int32_t offset) { g_str.first_guard = offset; }

void uSTR_verify_chain() {
    if (g_str.first_guard == 0) return;
    const uint8_t* a = area();
    int64_t size = area_size();
    int64_t off = g_str.first_guard;
    for (;;) {
        if (!a || off < STR_FIRST_OFFSET || off + kGuard > size || std::memcmp(a + off, kGuardText, 4) != 0) break;
        int32_t link;
        std::memcpy(&link, a + off + 4, 4);
        if (link == -1) return;
        if (link <= off) break;   // a link must move forward
        off = link;
    }
    write_verify_report();
    uEXCEP_raise_error(ERR_9859_STRING_AREA_DAMAGED);
}

void uSTR_compact() { compact_area(); }

namespace {

// Packs the blocks of all entries, in table order, to the start of the area;
// false when the area is not compacted. Done in memory: the same layout as a pass
// through the work file, without writing the program's strings to a file.
bool compact_area() {
    if (!area()) return false;
    int64_t used = uSTR_used();
    if (!uSTR_verify() && !(uSTR_redim() && packed_size() < used)) return false;
    std::vector<uint8_t> stream;
    stream.reserve(static_cast<size_t>(used) + kGuard);
    const uint8_t* a = area();
    int n = uSST_var_count();
    std::vector<int32_t> new_offsets(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; i++) {
        int32_t off = uSST_var_offset(i);
        int32_t size = uSST_var_capacity(i);
        if (off == 0 || size == 0) continue;
        int32_t len = round4(size);
        int64_t pos = STR_FIRST_OFFSET + static_cast<int64_t>(stream.size());
        if (uSTR_verify()) {
            uint8_t g[kGuard];
            write_guard(g, static_cast<int32_t>(pos + kGuard + len));
            stream.insert(stream.end(), g, g + kGuard);
            pos += kGuard;
        }
        new_offsets[static_cast<size_t>(i)] = static_cast<int32_t>(pos);
        int64_t avail = std::max<int64_t>(0, std::min<int64_t>(len, area_size() - off));
        stream.insert(stream.end(), a + off, a + off + avail);
        stream.resize(stream.size() + static_cast<size_t>(len - avail), 0);
    }
    if (uSTR_verify()) {
        uint8_t g[kGuard];
        write_guard(g, -1);
        stream.insert(stream.end(), g, g + kGuard);
    }
    std::memcpy(area() + STR_FIRST_OFFSET, stream.data(), stream.size());
    // In verify mode the next free offset rests on the last guard.
    g_str.next_free = STR_FIRST_OFFSET + static_cast<int32_t>(stream.size()) - (uSTR_verify() ? kGuard : 0);
    for (int i = 0; i < n; i++)
        if (new_offsets[static_cast<size_t>(i)] != 0) uSST_set_var_offset(i, new_offsets[static_cast<size_t>(i)]);
    if (uSTR_verify()) g_str.first_guard = stream.size() > kGuard ? STR_FIRST_OFFSET : 0;
    return true;
}

}  // namespace

void uSTR_set_verify(bool on) { g_str.verify = on ? 1 : 0; }
bool uSTR_verify() { return g_str.verify < 0 ? (uCONFIG_settings().verify & CONFIG_VERIFY_STRINGS) != 0 : g_str.verify != 0; }
void uSTR_set_redim(bool on) { g_str.redim = on ? 1 : 0; }
bool uSTR_redim() { return g_str.redim < 0 ? uCONFIG_is_Y("BBREDIM") : g_str.redim != 0; }
void uSTR_set_no_compact(bool on) { g_str.no_compact = on; }

void uSTR_set_report_context(int32_t (*line_number)(), const char* (*program_name)()) {
    g_str.line_number = line_number;
    g_str.program_name = program_name;
}
