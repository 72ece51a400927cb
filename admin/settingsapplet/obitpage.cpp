// The Obituary and Logging page's logic.
#include "obitpage.h"

#include "platsettings.h"

namespace applet {

void PeriodOfMilliseconds(uint32_t p, uint32_t& number, PeriodUnit& unit) {
    const uint32_t s = p / 1000;
    if (s >= 3600 && s % 3600 == 0) {
        unit = kHours;
        number = p / 3600000;
    } else if (s < 60 || s % 60 != 0) {
        unit = kSeconds;
        number = s;
    } else {
        unit = kMinutes;
        number = p / 60000;
    }
}

bool MillisecondsOfPeriod(uint32_t number, PeriodUnit unit, uint32_t& ms) {
    const uint64_t factor = unit == kHours ? 3600 : unit == kMinutes ? 60 : 1;
    const uint64_t v = static_cast<uint64_t>(number) * factor * 1000;
    if (v > 0xFFFFFFFFull) return false;
    ms = static_cast<uint32_t>(v);
    return true;
}

void ObitPage::Load() {
    PeriodOfMilliseconds(plat::ReadSettingDword("ObitPeriod", 60000), period, unit);
    auto_start = plat::ReadSettingYesNo("ObitAutoStart", 0) != 0;
    log_system_calls = plat::ReadSettingYesNo("LogSystemCalls", 0) != 0;
    verbose = plat::ReadSettingYesNo("ObitVerbose", 0) != 0;
    mon_log_file = plat::ReadSettingString("MonLogFile", 256).value_or("");
    kelm_log_file = plat::ReadSettingString("KelmLogFile", 256).value_or("");
    obit_log_file = plat::ReadSettingString("ObitLogFile", 256).value_or("");
    kelm_log = plat::ReadSettingDword("KelmLog", 0) != 0;
    mon_log = plat::ReadSettingDword("MonLog", 0) != 0;
    obit_log = plat::ReadSettingDword("ObitLog", 0) != 0;
}

bool ObitPage::Apply() {
    uint32_t ms = 0;
    if (!MillisecondsOfPeriod(period, unit, ms)) {
        ctx_.Message(902, admin::Icon::stop);
        return false;
    }
    const bool ok = plat::WriteSettingString("MonLogFile", mon_log_file) == 0 &&
                    plat::WriteSettingString("KelmLogFile", kelm_log_file) == 0 &&
                    plat::WriteSettingDword("KelmLog", kelm_log ? 1 : 0) == 0 &&
                    plat::WriteSettingDword("MonLog", mon_log ? 1 : 0) == 0 &&
                    plat::WriteSettingYesNo("LogSystemCalls", log_system_calls) == 0 &&
                    plat::WriteSettingString("ObitLogFile", obit_log_file) == 0 &&
                    plat::WriteSettingDword("ObitLog", obit_log ? 1 : 0) == 0 &&
                    plat::WriteSettingYesNo("ObitVerbose", verbose) == 0 &&
                    plat::WriteSettingDword("ObitPeriod", ms) == 0 &&
                    plat::WriteSettingYesNo("ObitAutoStart", auto_start) == 0;
    if (!ok) ctx_.Message(900, admin::Icon::stop);
    return ok;
}

}  // namespace applet
