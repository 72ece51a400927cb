// The "Serial" page: serial logins, their prompts and the serial port ranges (one
// store key per range under Settings\Serial, with its own environment and line
// settings), and its two dialogs: "Serial ports setup" and "Serial settings".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "settingsapplet.h"

namespace applet {

// A range of the list: its number and the text shown.
struct RangeEntry {
    int number;
    std::string text;
};

class SerialParams {
public:
    explicit SerialParams(AppletContext& ctx) : ctx_(ctx) {}
    // The Serial key, made when missing; false (reported) when it cannot be had.
    bool Open();
    std::vector<RangeEntry> FillRangeList();
    // The new range's number, or -1.
    int NewRangeKey(const std::string& description);
    bool DeleteRangeKey(int number);
    bool RangesOverlap(uint32_t high, uint32_t low, int own);
    static std::string RangeKey(int number);
    int highest() const { return highest_; }

private:
    AppletContext& ctx_;
    int highest_ = 0;
};

bool ReadRangeEnvironment(const std::string& range_key, std::map<std::string, std::string>& env);
bool WriteRangeEnvironment(const std::string& range_key, const std::map<std::string, std::string>& env);

// The five line settings; -1 (or 0 for letters) where a list has no choice.
struct PortSettings {
    int baud = -1;
    int data_bits = -1;
    char parity = 0;
    int stop_bits = -1;
    char handshake = 0;
};
// True when the text has the five fields of "%d,%d,%c,%d,%c".
bool ParsePortSettings(const std::string& text, PortSettings& out);
std::string FormatPortSettings(const PortSettings& s);

// The lists of the serial settings dialog: the texts shown and the values written.
struct Choice {
    const char* text;
    const char* value;
};
const std::vector<Choice>& BaudChoices();
const std::vector<Choice>& DataBitChoices();
const std::vector<Choice>& ParityChoices();
const std::vector<Choice>& StopBitChoices();
const std::vector<Choice>& HandshakeChoices();

// The "Serial settings" dialog: each list's chosen index (-1: none).
class SerialSettingsDialog {
public:
    explicit SerialSettingsDialog(std::string range_key) : key_(std::move(range_key)) {}
    void Load();
    int choice[5] = {-1, -1, -1, -1, -1};
    // OK is offered only when every list has a choice (a missing one would reach the
    // server as -1 or byte 255).
    bool CanOk() const;
    bool Ok();

private:
    std::string key_;
};

// The "Serial ports setup" dialog for one range.
class PortsDialog {
public:
    PortsDialog(AppletContext& ctx, SerialParams& params, int number);
    // The range's key made or opened; false ends the action without a dialog.
    bool Open();
    void Load();
    uint32_t low = 0, high = 0, terminator = 0;
    std::string description;
    std::map<std::string, std::string> env;
    std::vector<std::string> EnvEntries() const;
    bool ChooseEntry(const std::string& entry, std::string& variable, std::string& value);
    void LeaveField(const std::string& variable, const std::string& value);
    void DeleteEntry(const std::string& entry);
    // OK: false when the dialog stays open (the reason shown).
    bool Ok();
    const std::string& key() const { return key_; }

private:
    AppletContext& ctx_;
    SerialParams& params_;
    int number_;
    std::string key_;
};

class SerialPage {
public:
    explicit SerialPage(AppletContext& ctx) : ctx_(ctx), params_(ctx) {}
    void Load();
    bool Init() { return params_.Open(); }
    bool Apply();
    bool allow = false;
    std::string login_prompt = "login:", password_prompt = "Password:";
    SerialParams& params() { return params_; }
    // "&ADD": a new range edited in the dialog run by edit (false: not OK, the range
    // goes again); "&DEL" of a chosen range.
    bool AddRange(const std::function<bool(PortsDialog&)>& edit);
    bool DeleteRange(int number);

private:
    AppletContext& ctx_;
    SerialParams params_;
};

}  // namespace applet
