// The monitor's report lines (see ghreports.h).
#include "ghreports.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "bytes.h"
#include "ghstrings.h"
#include "rttables.h"
#include "ushm_layout.h"

namespace gh {

namespace {

char alphabet[40] = {' ', '_', '$', '#', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
                     'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N',
                     'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z'};

// A fixed-width text field of a record: up to its first NUL.
std::string field(const uint8_t* p, size_t n) {
    size_t len = 0;
    while (len < n && p[len]) ++len;
    return std::string(reinterpret_cast<const char*>(p), len);
}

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
    const uint16_t kind = load_le16(r + JOB_KIND);
    std::string k;
    if (kind & 0x1) k = " FG ";
    if (kind & 0x4) k = " BG ";
    if (kind & 0x8) k = " FOC";
    if (kind & 0x10) k = "WBX";
    if (kind & 0x2) k = "RPQ";
    if (kind & 0x40) k = " PLX";
    if (k.empty()) k = "FREE";
    if (kind & 0x20) k += "*";
    if (kind & 0x100) k += "i";
    const uint32_t status = load_le32(r + JOB_STATUS);
    const char* st = "    ";
    if (status & 0x1) st = " KBD";
    if (status & 0x2) st = " LOCK";
    if (status & 0x4) st = " EDIT";
    char lt[16];
    if ((kind & 0x80) && load_le16(r + JOB_LINE_IS_POSITION) != 0)
        std::snprintf(lt, sizeof lt, "%5d%c", load_le16(r + JOB_LINE_OR_POSITION), '%');
    else
        std::snprintf(lt, sizeof lt, "%5d", load_le16(r + JOB_LINE));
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
    if (RuntimeLargeFiles()) {
        start = static_cast<int64_t>((uint64_t{load_le32(high)} << 32) | load_le32(r + LOCK_START));
        end = static_cast<int64_t>((uint64_t{load_le32(high + 4)} << 32) | load_le32(r + LOCK_END));
    } else {
        start = load_le32s(r + LOCK_START);
        end = load_le32s(r + LOCK_END);
    }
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
        std::snprintf(buf, sizeof buf, "IN USE\t%4d\t%4d\t%4d\t%4d\t%4d\t%8d", fg, bg, rpq, locks, files, 0);
    else
        std::snprintf(buf, sizeof buf, "IN USE\t%4d\t%4d\t%4d\t%4d", fg, bg, rpq, locks);
    return buf;
}

}  // namespace gh
