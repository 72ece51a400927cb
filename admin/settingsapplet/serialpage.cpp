// The Serial page's logic over the store's range keys.
#include "serialpage.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platreg.h"
#include "platsettings.h"

namespace applet {

namespace {

uint32_t range_dword(const std::string& key, const char* name) {
    return plat::reg_read_dword(key, name).value_or(0);
}

bool number_name(const std::string& name, int& n) {
    if (name.empty() || name.size() > 9) return false;
    for (char c : name)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    n = std::atoi(name.c_str());
    return true;
}

int index_of(const std::vector<Choice>& list, const std::string& value) {
    for (size_t i = 0; i < list.size(); ++i)
        if (value == list[i].value) return static_cast<int>(i);
    return -1;
}

}  // namespace

std::string SerialParams::RangeKey(int number) {
    return std::string(kSerialKey) + "\\" + std::to_string(number);
}

bool SerialParams::Open() {
    if (plat::reg_create_key(kSerialKey) == 0) return true;
    ctx_.Message(std::string("Cannot open the settings key ") + kSerialKey, admin::Icon::stop);
    return false;
}

std::vector<RangeEntry> SerialParams::FillRangeList() {
    std::vector<RangeEntry> out;
    highest_ = 0;
    for (const std::string& name : plat::reg_subkeys(kSerialKey)) {
        int n = 0;
        if (!number_name(name, n)) continue;
        const std::string key = std::string(kSerialKey) + "\\" + name;
        if (n > highest_) highest_ = n;
        const uint32_t lo = range_dword(key, "SerialLow"), hi = range_dword(key, "SerialHigh");
        if (lo == 0 || hi == 0) {
            char text[160];
            std::snprintf(text, sizeof text, "FillListBoxWithComPorts::Key %s is damaged %d,%d", name.c_str(),
                          static_cast<int>(lo), static_cast<int>(hi));
            ctx_.Message(text, admin::Icon::stop);
            continue;
        }
        std::optional<std::string> d = plat::reg_read_sz(key, "Description");
        std::string text;
        if (d && d->size() <= 255) {
            text = *d;
        } else {
            char buf[40];
            std::snprintf(buf, sizeof buf, "COM%-d-%-d", static_cast<int>(lo), static_cast<int>(hi));
            text = buf;
        }
        out.push_back({n, text});
    }
    return out;
}

int SerialParams::NewRangeKey(const std::string& description) {
    const int number = highest_ + 1;
    const std::string key = RangeKey(number);
    const bool existed = plat::reg_key_exists(key);
    if (plat::reg_create_key(key) != 0) return -1;
    highest_ = number;
    if (!existed && plat::reg_create_key(key + "\\Environment") != 0) {
        plat::reg_delete_tree(key);
        return -1;
    }
    if (!description.empty() && plat::reg_write_sz(key, "Description", description) != 0) return -1;
    return number;
}

bool SerialParams::DeleteRangeKey(int number) {
    const std::string key = RangeKey(number);
    if (plat::reg_delete_key(key + "\\Environment") != 0) return false;
    return plat::reg_delete_key(key) == 0;
}

bool SerialParams::RangesOverlap(uint32_t high, uint32_t low, int own) {
    for (const std::string& name : plat::reg_subkeys(kSerialKey)) {
        int n = 0;
        if (!number_name(name, n) || n == own) continue;
        const std::string key = std::string(kSerialKey) + "\\" + name;
        const uint32_t lo = range_dword(key, "SerialLow"), hi = range_dword(key, "SerialHigh");
        if (lo == 0 || hi == 0) {
            char text[160];
            std::snprintf(text, sizeof text, "Key %s is damaged %d,%d", name.c_str(), static_cast<int>(lo),
                          static_cast<int>(hi));
            ctx_.Message(text, admin::Icon::stop);
            continue;
        }
        if (low <= hi && lo <= high) return true;
    }
    return false;
}

bool ReadRangeEnvironment(const std::string& range_key, std::map<std::string, std::string>& env) {
    env.clear();
    const std::string key = range_key + "\\Environment";
    if (!plat::reg_key_exists(key)) return false;
    for (const auto& [name, v] : plat::reg_values(key))
        if (v.type == plat::RegType::sz && name.size() <= 255 && v.text.size() <= 255) env[name] = v.text;
    return true;
}

bool WriteRangeEnvironment(const std::string& range_key, const std::map<std::string, std::string>& env) {
    const std::string key = range_key + "\\Environment";
    if (plat::reg_create_key(key) != 0) return false;
    bool ok = true;
    for (const auto& [name, v] : plat::reg_values(key))
        if (!env.count(name) && plat::reg_delete_value(key, name) != 0) ok = false;
    for (const auto& [name, value] : env)
        if (plat::reg_write_sz(key, name, value) != 0) ok = false;
    return ok;
}

bool ParsePortSettings(const std::string& text, PortSettings& out) {
    PortSettings s;
    char tail = 0;
    const int n = std::sscanf(text.c_str(), "%d,%d,%c,%d,%c%c", &s.baud, &s.data_bits, &s.parity, &s.stop_bits,
                              &s.handshake, &tail);
    if (n != 5) return false;
    out = s;
    return true;
}

std::string FormatPortSettings(const PortSettings& s) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d,%d,%c,%d,%c", s.baud, s.data_bits, s.parity, s.stop_bits, s.handshake);
    return buf;
}

const std::vector<Choice>& BaudChoices() {
    static const std::vector<Choice> c = {{"300", "300"},     {"600", "600"},       {"1200", "1200"},
                                          {"2400", "2400"},   {"4800", "4800"},     {"7200", "7200"},
                                          {"9600", "9600"},   {"14400", "14400"},   {"19200", "19200"},
                                          {"38400", "38400"}, {"56000", "56000"},   {"57600", "57600"},
                                          {"64000", "64000"}, {"115200", "115200"}, {"128000", "128000"}};
    return c;
}
const std::vector<Choice>& DataBitChoices() {
    static const std::vector<Choice> c = {{"7", "7"}, {"8", "8"}};
    return c;
}
const std::vector<Choice>& ParityChoices() {
    static const std::vector<Choice> c = {{"None", "N"}, {"Odd", "O"}, {"Even", "E"}, {"Mark", "M"}, {"Space", "S"}};
    return c;
}
const std::vector<Choice>& StopBitChoices() {
    static const std::vector<Choice> c = {{"1", "1"}, {"1.5", "15"}, {"2", "2"}};
    return c;
}
const std::vector<Choice>& HandshakeChoices() {
    static const std::vector<Choice> c = {{"None", "N"}, {"XON/XOFF (Software)", "X"}, {"RTS/CTS (Hardware)", "R"}};
    return c;
}

void SerialSettingsDialog::Load() {
    for (int& c : choice) c = -1;
    std::optional<std::string> text = plat::reg_read_sz(key_, "PortSettings");
    PortSettings s;
    if (!text || text->size() >= 512 || !ParsePortSettings(*text, s)) return;
    choice[0] = index_of(BaudChoices(), std::to_string(s.baud));
    choice[1] = index_of(DataBitChoices(), std::to_string(s.data_bits));
    choice[2] = index_of(ParityChoices(), std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(s.parity)))));
    choice[3] = index_of(StopBitChoices(), std::to_string(s.stop_bits));
    choice[4] = index_of(HandshakeChoices(),
                         std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(s.handshake)))));
}

bool SerialSettingsDialog::CanOk() const {
    for (int c : choice)
        if (c < 0) return false;
    return true;
}

bool SerialSettingsDialog::Ok() {
    if (!CanOk()) return false;
    PortSettings s;
    s.baud = std::atoi(BaudChoices()[choice[0]].value);
    s.data_bits = std::atoi(DataBitChoices()[choice[1]].value);
    s.parity = ParityChoices()[choice[2]].value[0];
    s.stop_bits = std::atoi(StopBitChoices()[choice[3]].value);
    s.handshake = HandshakeChoices()[choice[4]].value[0];
    return plat::reg_write_sz(key_, "PortSettings", FormatPortSettings(s)) == 0;
}

PortsDialog::PortsDialog(AppletContext& ctx, SerialParams& params, int number)
    : ctx_(ctx), params_(params), number_(number), key_(SerialParams::RangeKey(number)) {}

bool PortsDialog::Open() {
    return plat::reg_create_key(key_) == 0;
}

void PortsDialog::Load() {
    ReadRangeEnvironment(key_, env);
    low = range_dword(key_, "SerialLow");
    high = range_dword(key_, "SerialHigh");
    std::optional<std::string> d = plat::reg_read_sz(key_, "Description");
    description = d && d->size() <= 255 ? *d : "";
    terminator = range_dword(key_, "Terminator");
}

std::vector<std::string> PortsDialog::EnvEntries() const {
    std::vector<std::string> out;
    for (const auto& [n, v] : env) out.push_back(n + "=" + v);
    return out;
}

bool PortsDialog::ChooseEntry(const std::string& entry, std::string& variable, std::string& value) {
    return SplitEntry(ctx_, entry, variable, value);
}

void PortsDialog::LeaveField(const std::string& variable, const std::string& value) {
    if (variable.empty()) return;
    if (variable.find('=') != std::string::npos) {
        ctx_.Message(901, admin::Icon::stop);
        return;
    }
    env[variable] = value;
}

void PortsDialog::DeleteEntry(const std::string& entry) {
    if (entry.empty()) {
        ctx_.Message(110, admin::Icon::stop);
        return;
    }
    env.erase(entry.substr(0, entry.find('=')));
}

bool PortsDialog::Ok() {
    if (low < 1 || low > 255 || high < 1 || high > 255) {
        ctx_.Message("Please enter an integer between 1 and 255.", admin::Icon::warning);
        return false;
    }
    if (description.size() > 255) {
        ctx_.Message("Please enter no more than 255 characters.", admin::Icon::warning);
        return false;
    }
    if (high < low) {
        ctx_.Message(118, admin::Icon::stop);
        return false;
    }
    if (params_.RangesOverlap(high, low, number_)) {
        ctx_.Message(116, admin::Icon::stop);
        return false;
    }
    bool ok = plat::reg_write_dword(key_, "SerialHigh", high) == 0 && plat::reg_write_dword(key_, "SerialLow", low) == 0 &&
              plat::reg_write_sz(key_, "Description", description) == 0 &&
              plat::reg_write_dword(key_, "Terminator", terminator ? 1 : 0) == 0;
    if (!ok) ctx_.Message(900, admin::Icon::stop);
    if (!WriteRangeEnvironment(key_, env)) ctx_.Message(117, admin::Icon::stop);
    return true;
}

void SerialPage::Load() {
    allow = plat::ReadSettingYesNo("AllowSerial", 0) != 0;
    login_prompt = plat::ReadSettingString("SerialLogin", 256).value_or("login:");
    password_prompt = plat::ReadSettingString("SerialPassword", 256).value_or("Password:");
}

bool SerialPage::Apply() {
    const bool ok = plat::WriteSettingYesNo("AllowSerial", allow) == 0 &&
                    plat::WriteSettingString("SerialLogin", login_prompt) == 0 &&
                    plat::WriteSettingString("SerialPassword", password_prompt) == 0;
    if (!ok) ctx_.Message(900, admin::Icon::stop);
    return ok;
}

bool SerialPage::AddRange(const std::function<bool(PortsDialog&)>& edit) {
    const int n = params_.NewRangeKey("New serial range");
    if (n < 0) return false;
    PortsDialog d(ctx_, params_, n);
    bool ok = d.Open();
    if (ok) {
        d.Load();
        ok = edit(d);
    }
    if (!ok) params_.DeleteRangeKey(n);
    return ok;
}

bool SerialPage::DeleteRange(int number) {
    if (params_.DeleteRangeKey(number)) return true;
    ctx_.Message(115, admin::Icon::stop);
    return false;
}

}  // namespace applet
