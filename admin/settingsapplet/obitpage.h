// The "Obituary and Logging" page: the obituary's period, start and log, and the
// server's and the sessions' logs.
#pragma once

#include <cstdint>
#include <string>

#include "settingsapplet.h"

namespace applet {

enum PeriodUnit { kSeconds = 0, kMinutes = 1, kHours = 2 };
inline constexpr const char* kUnitTexts[3] = {"seconds", "minute(s)", "hour(s)"};

// The shown number and unit of a period of p milliseconds.
void PeriodOfMilliseconds(uint32_t p, uint32_t& number, PeriodUnit& unit);
// The milliseconds of number x unit; false when they pass 4294967295.
bool MillisecondsOfPeriod(uint32_t number, PeriodUnit unit, uint32_t& ms);

class ObitPage {
public:
    explicit ObitPage(AppletContext& ctx) : ctx_(ctx) {}
    void Load();
    // False when nothing was written (the reason shown).
    bool Apply();
    // Any edit of the page raises the restart notice.
    void Changed() { ctx_.restartNotice = true; }
    // Which file fields are enabled.
    bool kelm_log_enabled() const { return log_system_calls; }
    bool kelm_log_file_enabled() const { return log_system_calls && kelm_log; }
    bool mon_log_file_enabled() const { return mon_log; }
    bool obit_log_file_enabled() const { return obit_log; }

    uint32_t period = 60;
    PeriodUnit unit = kMinutes;
    bool auto_start = false, obit_log = false, mon_log = false, kelm_log = false, log_system_calls = false,
         verbose = false;
    std::string mon_log_file, kelm_log_file, obit_log_file;

private:
    AppletContext& ctx_;
};

}  // namespace applet
