// The monitor's report lines (see ghreports.h).
#include "ghreports.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "bytes.h"
#include "ghstrings.h"
#include "rttables.h"
#include "usem.h"
#include "ushm_layout.h"

namespace gh {

namespace {

char alphabet[40] = {' ', '_', '$', '#', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
                     'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N',
                     'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z'};

std::string field(const uint8_t* p, size_t n) { return RecordText(p, n); }

bool job_in_use(int i) {
    uint8_t rec[kJobSlotSize];
    return ReadJobSlot(i, rec) && load_le16(rec + JOB_IN_USE) != 0;
}

bool lock_in_use(int i) {
    uint8_t rec[kLockSlotSize];
    return ReadLockSlot(i, rec, nullptr) && load_le16(rec + LOCK_IN_USE) != 0;
}

bool file_in_use(int i) {
    uint8_t rec[kFileSlotSize];
    return ReadFileSlot(i, rec) && load_le16(rec + FCS_JOBS) != 0;
}

}  // namespace

std::string RecordText(const uint8_t* p, size_t n) {
    size_t len = 0;
    while (len < n && p[len]) ++len;
    return std::string(reinterpret_cast<const char*>(p), len);
}

std::string JobKindText(uint16_t kind, bool log_form) {
    std::string k;
    if (kind & 0x1) k = " FG ";
    if (kind & 0x4) k = " BG ";
    if (kind & 0x8) k = " FOC";
    if (kind & 0x10) k = "WBX";
    if (kind & 0x2) k = "RPQ";
    if (kind & 0x40) k = " PLX";
    if (k.empty()) k = log_form ? "Free" : "FREE";
    if (log_form) return k;
    if (kind & 0x20) k += "*";
    if (kind & 0x100) k += "i";
    return k;
}

std::string JobLineText(const uint8_t* r) {
    char lt[16];
    if ((load_le16(r + JOB_KIND) & 0x80) && load_le16(r + JOB_LINE_IS_POSITION) != 0)
        std::snprintf(lt, sizeof lt, "%5d%c", load_le16(r + JOB_LINE_OR_POSITION), '%');
    else
        std::snprintf(lt, sizeof lt, "%5d", load_le16(r + JOB_LINE));
    return lt;
}

void LockRange(const uint8_t* r, const uint8_t* high, int64_t* start, int64_t* end) {
    if (RuntimeLargeFiles()) {
        *start = static_cast<int64_t>((uint64_t{load_le32(high)} << 32) | load_le32(r + LOCK_START));
        *end = static_cast<int64_t>((uint64_t{load_le32(high + 4)} << 32) | load_le32(r + LOCK_END));
    } else {
        *start = load_le32s(r + LOCK_START);
        *end = load_le32s(r + LOCK_END);
    }
}

int RuntimeStatus() {
    if (!RuntimeRunning()) return 0;
    if (RuntimeFileMode()) return 2;
    return ReadSettingDword("OSExclusion", 0) != 0 ? 3 : 1;
}

void SetBase40Prefix(const char* characters, size_t count) {
    for (size_t i = 0; i < count && i < 4; ++i) alphabet[i] = characters[i];
}

size_t Base40Decode(char* out, size_t outlen, const uint8_t* in, size_t inlen) {
    size_t n = 3 * (inlen / 2) + (inlen % 2 ? 1 : 0);
    if (n > outlen) n = outlen;
    size_t k = 0;
    for (size_t i = 0; i < inlen && k < n; i += 2) {
        const unsigned v = (static_cast<unsigned>(in[i]) << 8) | (i + 1 < inlen ? in[i + 1] : 0xC0u);
        const char c[3] = {alphabet[(v / 1600) % 40], alphabet[(v / 40) % 40], alphabet[v % 40]};
        for (int j = 0; j < 3 && k < n; ++j) out[k++] = c[j];
    }
    return n;
}

bool JobLine(int index, std::string* line, int* next) {
    const int jobs = static_cast<int>(RuntimeJobs());
    line->clear();
    *next = jobs;
    if (!RuntimeRunning() || index < 0 || index >= jobs) return false;
    for (int i = index + 1; i < jobs; ++i)
        if (job_in_use(i)) {
            *next = i;
            break;
        }
    uint8_t r[kJobSlotSize];
    if (!ReadJobSlot(index, r) || load_le16(r + JOB_IN_USE) == 0) return false;
    const std::string k = JobKindText(load_le16(r + JOB_KIND), false);
    const uint32_t status = load_le32(r + JOB_STATUS);
    const char* st = "    ";
    if (status & 0x1) st = " KBD";
    if (status & 0x2) st = " LOCK";
    if (status & 0x4) st = " EDIT";
    const std::string line_text = JobLineText(r);
    const char* lt = line_text.c_str();
    std::string device = field(r + JOB_DEVICE, 10);
    if (device.compare(0, 2, "IP") == 0) {
        char ip[20];
        std::snprintf(ip, sizeof ip, "%d.%d.%d.%d", r[50], r[51], r[52], r[53]);
        device = ip;
    }
    char buf[512];
    const std::string user = field(r + JOB_USER, 16), prog = field(r + JOB_PROGRAM, 14);
    const std::string machine = field(r + JOB_MACHINE, 10), bbuser = field(r + JOB_BBUSER, 10);
    if (RuntimeOptions() & 0x4) {
        std::string lib;
        bool any = false;
        for (int i = 0; i < 14; ++i) any = any || r[JOB_SHLIB_NAME + static_cast<size_t>(i)] != 0;
        if (any) {
            SetBase40Prefix(" _$#", 4);
            char text[21];
            text[Base40Decode(text, 20, r + JOB_SHLIB_NAME, 14)] = 0;
            lib = text;
            while (!lib.empty() && lib.back() == ' ') lib.pop_back();
        }
        std::snprintf(buf, sizeof buf, "%3d\t%4s\t%5lu\t%3d\t%5s\t%-5s\t%-10s\t%-18s\t%-10s\t%-7s\t%-8s\t%-6s",
                      index + 1, k.c_str(), static_cast<unsigned long>(load_le32(r + JOB_PID)),
                      load_le16s(r + JOB_TERMINAL), lt, st, user.c_str(), prog.c_str(), lib.c_str(),
                      machine.c_str(), device.c_str(), bbuser.c_str());
    } else {
        std::snprintf(buf, sizeof buf, "%3d\t%4s\t%5lu\t%3d\t%5s\t%-5s\t%-10s\t%-10s\t%-7s\t%-8s\t%-6s", index + 1,
                      k.c_str(), static_cast<unsigned long>(load_le32(r + JOB_PID)), load_le16s(r + JOB_TERMINAL), lt,
                      st, user.c_str(), prog.c_str(), machine.c_str(), device.c_str(), bbuser.c_str());
    }
    *line = std::string(buf).substr(0, 255);
    return true;
}

bool LockLine(int index, std::string* line, int* next) {
    const int locks = static_cast<int>(RuntimeLocks());
    line->clear();
    *next = locks;
    if (!RuntimeRunning() || index < 0 || index >= locks) return false;
    uint8_t r[kLockSlotSize], high[kLockHighSize];
    if (!ReadLockSlot(index, r, high) || load_le16(r + LOCK_IN_USE) == 0) {
        for (int i = index + 1; i < locks; ++i)
            if (lock_in_use(i)) {
                *next = i;
                break;
            }
        return false;
    }
    *next = index + 1;
    int64_t start, end;
    LockRange(r, high, &start, &end);
    char buf[256];
    std::snprintf(buf, sizeof buf, "%-9s\t%9lld\t%9lld\t%6ld\t%6d\t%5lu\t%3d", field(r + LOCK_NAME, kLockNameSize).c_str(),
                  static_cast<long long>(start), static_cast<long long>(end), static_cast<long>(load_le32s(r + LOCK_ID)),
                  load_le16(r + LOCK_JOB), static_cast<unsigned long>(load_le32(r + LOCK_PID)), index + 1);
    *line = buf;
    return true;
}

bool FileControlLine(int index, std::string* line, int* next) {
    const int files = static_cast<int>(RuntimeFiles());
    line->clear();
    *next = files;
    if (!RuntimeRunning() || index < 0) return false;
    int at = -1;
    for (int i = index; i < files; ++i)
        if (file_in_use(i)) {
            at = i;
            break;
        }
    if (at < 0) return false;
    *next = at + 1;
    uint8_t r[kFileSlotSize];
    ReadFileSlot(at, r);
    std::vector<uint8_t> bits(RuntimeLayout().bitmap_size());
    ReadFileJobBits(at, bits.data());
    std::string jobs;
    for (uint32_t j = 1; j <= RuntimeJobs(); ++j) {
        if (j / 8 >= bits.size() || !(bits[j / 8] & (1u << (j % 8)))) continue;
        const std::string item = std::to_string(j) + " ";
        if (jobs.size() + item.size() >= 256) break;
        jobs += item;
    }
    char buf[512];
    std::snprintf(buf, sizeof buf, "%-13s\t%5d\t%s\t%s", field(r + FCS_NAME, kFileNameSize).c_str(),
                  load_le16(r + FCS_JOBS), load_le16(r + FCS_EXCLUSIVE) ? "Ex" : "Sh", jobs.c_str());
    *line = std::string(buf).substr(0, 255);
    return true;
}

bool SemaphoreLine(int index, std::string* line, int* next) {
    line->clear();
    *next = -1;
    if (!RuntimeRunning() || RuntimeFileMode() || index < 0 || index > 5) return false;
    static const char* const labels[] = {"LOCK", "JOB ", "KEY ", "FILE", "SIGN", "MSG "};
    const bool tas = RuntimeTestAndSet();
    const int set = RuntimeSemaphoreSet();
    uint8_t* area = RuntimeSemaphoreArea();
    const int value = uSEM_ctl(tas, set, index, 5, area);
    const int pid = uSEM_ctl(tas, set, index, 4, area);
    const int waiting = uSEM_ctl(tas, set, index, 3, area);
    (void)uSEM_ctl(tas, set, index, 7, area);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s\t%s\t%5u\t%5d", labels[index], value != 0 ? "FREE " : "INUSE",
                  static_cast<unsigned>(pid), waiting);
    *line = buf;
    return true;
}

namespace {

// The shared-library area's chain, bounded by the area: calls visit(entry
// number, text) for each program entry of a library in use; false stops.
template <typename Visit>
void walk_libraries(Visit visit) {
    const SharedLayout& l = RuntimeLayout();
    const uint32_t start = l.shlib_area, end = l.data_block;
    int number = 0;
    for (uint32_t at = start; at + 8 <= end;) {
        uint8_t head[8];
        if (!ReadTableBytes(at, head, 8)) return;
        const uint32_t tag = load_le32(head), length = load_le32(head + 4);
        if (tag == 0xFFFFFFFFu || uint64_t{at} + 8 + length > end) return;
        if (tag != 0 && length >= 28) {
            uint8_t body[28];
            ReadTableBytes(at + 8, body, 28);
            const std::string lib = field(body, 20);
            const uint32_t count = load_le32(body + 20), entries = load_le32(body + 24);
            for (uint32_t e = 0; e < count && e < 65536; ++e) {
                const uint64_t place = uint64_t{start} + entries + uint64_t{e} * 32;
                if (place + 32 > end) break;
                uint8_t p[32];
                ReadTableBytes(static_cast<uint32_t>(place), p, 32);
                char text[300];
                std::snprintf(text, sizeof text, "%-20s\t%-15s\t%5u\t", e == 0 ? lib.c_str() : "", field(p, 20).c_str(),
                              load_be32(p + 20));
                std::string t = text;
                const uint32_t users = load_le32(p + 24), uoff = load_le32(p + 28);
                for (uint32_t u = 0; u < users && t.size() < 250; ++u) {
                    const uint64_t up = uint64_t{start} + uoff + uint64_t{u} * 8;
                    if (up + 8 > end) break;
                    uint8_t rec[8];
                    ReadTableBytes(static_cast<uint32_t>(up), rec, 8);
                    t += load_le32(rec) == 1 ? "N " : "S ";
                }
                if (!visit(number++, t)) return;
            }
        }
        at += 8 + length;
    }
}

bool shared_libraries_set() {
    return RuntimeRunning() && !RuntimeFileMode() && ReadControlByte(CTL_SHLIB_SET) != 0;
}

}  // namespace

bool SharedLibraryLine(int index, std::string* line, int* next) {
    line->clear();
    *next = 0;
    if (!shared_libraries_set()) return true;
    walk_libraries([&](int n, const std::string& text) {
        if (n != index) return true;
        *line = text;
        *next = index + 1;
        return false;
    });
    return true;
}

int SharedLibraryUsage() {
    if (!shared_libraries_set()) return 0;
    const SharedLayout& l = RuntimeLayout();
    uint64_t sum = 0;
    for (uint32_t at = l.shlib_area; at + 8 <= l.data_block;) {
        uint8_t head[8];
        if (!ReadTableBytes(at, head, 8)) break;
        const uint32_t tag = load_le32(head), length = load_le32(head + 4);
        if (tag == 0xFFFFFFFFu || uint64_t{at} + 8 + length > l.data_block) break;
        if (tag != 0) sum += length;
        at += 8 + length;
    }
    return static_cast<int>(sum > 0 ? sum + 12 : 0);
}

std::string SwapStackEntry(int job, int level) {
    const SharedLayout& l = RuntimeLayout();
    if (!RuntimeRunning() || !(RuntimeOptions() & 0x8) || job < 1 || job > static_cast<int>(RuntimeJobs()) ||
        level < 0 || level > 19)
        return "";
    uint8_t e[18] = {};
    if (!ReadTableBytes(l.name_table + static_cast<uint32_t>(((job - 1) * 20 + level) * 17), e, 17)) return "";
    if (e[0] == 0) return "0";
    return std::string(reinterpret_cast<char*>(e), ::strnlen(reinterpret_cast<char*>(e), 17));
}

std::string UsageLine() {
    const int status = RuntimeStatus();
    if (status == 0) return "Runtime not active";
    int fg = 0, bg = 0, rpq = 0, locks = 0, files = 0;
    for (int i = 0; i < static_cast<int>(RuntimeJobs()); ++i) {
        uint8_t r[kJobSlotSize];
        if (!ReadJobSlot(i, r) || load_le16(r + JOB_IN_USE) == 0) continue;
        const uint16_t kind = load_le16(r + JOB_KIND);
        if (kind & 0x2) ++rpq;
        else if (kind & 0xC) ++bg;
        else if (!(kind & 0x10)) ++fg;
    }
    for (int i = 0; i < static_cast<int>(RuntimeLocks()); ++i) locks += lock_in_use(i);
    for (int i = 0; i < static_cast<int>(RuntimeFiles()); ++i) files += file_in_use(i);
    char buf[128];
    if (status == 1)
        std::snprintf(buf, sizeof buf, "IN USE\t%4d\t%4d\t%4d\t%4d\t%4d\t%8d", fg, bg, rpq, locks, files,
                      SharedLibraryUsage());
    else
        std::snprintf(buf, sizeof buf, "IN USE\t%4d\t%4d\t%4d\t%4d", fg, bg, rpq, locks);
    return buf;
}

}  // namespace gh
