// uOPEN's BBLOGEXFAIL report: for an exclusive open that the file control table
// refused, the channel and file, the table entry of the same identity and the
// jobs that use it, appended to "<BBLOGEXFAIL>.<pid>". Calls the file control
// table, the job table, the settings and the output sink.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "output_sink.h"
#include "platfile.h"
#include "platmisc.h"
#include "uconfig.h"
#include "ufctl.h"
#include "ujobs.h"
#include "uopen.h"
#include "ushm.h"
#include "ushm_layout.h"

namespace {

std::string format(const char* fmt, auto... args) {
    const int n = std::snprintf(nullptr, 0, fmt, args...);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), fmt, args...);
    out.resize(static_cast<size_t>(n));
    return out;
}

const char* kind_label(uint16_t kind) {
    if (kind & JOBKIND_PLX) return " PLX";
    if (kind & JOBKIND_RPQ) return "RPQ";
    if (kind & JOBKIND_WBX) return "WBX";
    if (kind & JOBKIND_FOC) return " FOC";
    if (kind & JOBKIND_BG) return " BG ";
    if (kind & JOBKIND_FG) return " FG ";
    return "FREE";
}

std::string job_line(int32_t n) {
    JobSlot s;
    uSHM_load_job_slot(uSHM_slot_record(n), &s);
    std::string kind = kind_label(s.kind);
    if (s.kind & JOBKIND_GUI) kind += "*";
    std::string stmt;
    if (s.kind & JOBKIND_LIVE_LINE)
        stmt = s.line_is_position == 1 ? format("%5d%c", int{s.line_or_position}, '%')
                                       : format("%5d", int{s.line_or_position});
    else stmt = format("%5d", int{s.line});
    const char* stat = (s.status & JOBSTAT_KEYBOARD) ? "KBD" : (s.status & JOBSTAT_LOCK) ? "LOCK" : "";
    return format("%3d %4s %5ld %3d %5s %-5s %-10s %-10s %-7s %-8s %-6s\n", static_cast<int>(n), kind.c_str(),
                  static_cast<long>(s.pid), int{s.terminal}, stmt.c_str(), stat,
                  uSHM_field_text(s.user, sizeof s.user).c_str(), uSHM_field_text(s.program, sizeof s.program).c_str(),
                  uSHM_field_text(s.machine, sizeof s.machine).c_str(), uJOBS_device_text(s.device).c_str(),
                  uSHM_field_text(s.bbuser, sizeof s.bbuser).c_str());
}

}  // namespace

void uOPEN_log_exclusive_failure(int channel, int fd, const std::string& name, const px::PosixStat& st) {
    const std::string& path = uCONFIG_settings().log_ex_fail;
    if (path.empty()) return;
    std::string text = format(
        "\nBBLOGEXFAIL Error : %s\n - From Pid %d - At Line %d In %s\n\nchan = %d, fd = %d, fname = %s, inode = %u, "
        "inodeHigh = %u, dev = %u\n",
        plat::asctime_now().c_str(), static_cast<int>(::getpid()), static_cast<int>(uJOBS_current_line()),
        uJOBS_program_name().c_str(), channel, fd, name.c_str(), unsigned{st.inode_low}, unsigned{st.inode_high},
        unsigned{st.device});
    text += "\nFile Table contents for this file:\n\n";
    std::vector<int32_t> jobs;
    const int32_t slots = static_cast<int32_t>(uSHM_layout().files);
    for (int32_t i = 0; i < slots; ++i) {
        uint8_t raw[kFileSlotSize];
        if (!uFCTL_copy_slot(i, raw)) break;
        FileControlSlot s;
        uSHM_load_file_slot(raw, &s);
        if (s.inode_low != st.inode_low || s.inode_high != st.inode_high || s.device != st.device) continue;
        if (s.jobs == 0 && s.exclusive == 0) continue;
        text += format("%d, fc_inode = %u, fc_inodeHigh = %u, fc_dev = %u, fc_fname = %s, fc_excl = %d\n",
                       static_cast<int>(i), unsigned{s.inode_low}, unsigned{s.inode_high}, unsigned{s.device},
                       uSHM_field_text(s.name, sizeof s.name).c_str(), int{s.exclusive});
        for (int32_t j : uFCTL_slot_jobs(i)) jobs.push_back(j);
    }
    text += "\nDetails of jobs using this file:\n\n";
    text += "Job Type  PID  Sys_4 Stmt Stat User       Program    Machine Device   BBUSER\n";
    text += "--- ----  ---  ----- ---- ---- ----       -------    ------- ------   ------\n";
    for (int32_t j : jobs) text += job_line(j);

    const int out = plat::open_own_append(path.c_str());
    if (out < 0) {
        sink_write_crlf(format("\n Could not open %s to log exclusive file opening errors for BBLOGEXFAIL\n\n",
                               path.c_str())
                            .c_str());
        return;
    }
    plat::write_all(out, text.data(), text.size());
    ::close(out);
}
