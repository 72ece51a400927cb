// The serial line service (see ghserial.h). A port's thread waits for input with
// its abort descriptor (the listener's stop event), runs the session, and writes
// the SerialMessage again for the next caller.
#include "ghserial.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "ghhandler.h"
#include "ghlisten.h"
#include "ghserver.h"
#include "ghsession.h"
#include "ghstrings.h"
#include "platipc.h"
#include "platreg.h"

namespace gh {

namespace {

const std::string kSerialKey = std::string(kSettingsKey) + "\\Serial";

struct Range {
    std::string key;
    uint32_t low = 0, high = 0;
};

// The range subkeys in numeric order.
std::vector<Range> ranges(bool* valid) {
    std::vector<std::string> names = plat::reg_subkeys(kSerialKey);
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::strtoul(a.c_str(), nullptr, 10) < std::strtoul(b.c_str(), nullptr, 10);
    });
    std::vector<Range> out;
    *valid = true;
    for (const std::string& n : names) {
        Range r;
        r.key = kSerialKey + "\\" + n;
        r.low = plat::reg_read_dword(r.key, "SerialLow").value_or(0);
        r.high = plat::reg_read_dword(r.key, "SerialHigh").value_or(0);
        if (r.low == 0 || r.high == 0) *valid = false;
        out.push_back(r);
    }
    return out;
}

std::string find_range(int port) {
    bool valid = true;
    for (const Range& r : ranges(&valid))
        if (r.low > 0 && r.high > 0 && r.low <= static_cast<uint32_t>(port) && static_cast<uint32_t>(port) <= r.high)
            return r.key;
    return "";
}

void apply_settings(QXSerialHandler& h, const std::string& key) {
    if (key.empty()) return;
    std::optional<plat::RegValue> v = plat::reg_read(key, "PortSettings");
    if (v && v->type == plat::RegType::sz && v->text.size() <= 512) h.ApplyPortSettings(v->text.c_str());
}

unsigned char terminator_of(const std::string& key) {
    std::optional<plat::RegValue> v = key.empty() ? std::nullopt : plat::reg_read(key, "Terminator");
    if (!v) return 13;
    uint32_t t = v->dword;
    if (v->type == plat::RegType::binary && v->bytes.size() == 4)
        t = static_cast<uint32_t>(v->bytes[0]) | (static_cast<uint32_t>(v->bytes[1]) << 8);
    else if (v->type != plat::RegType::dword)
        return 13;
    return t == 0 ? 13 : 10;
}

struct PortRecord {
    std::unique_ptr<QXSerialHandler> handler;
};

void port_thread(QXSerialHandler& h) {
    const std::string key = find_range(h.Port());
    std::vector<std::string> range_env;
    if (!key.empty())
        for (const auto& [name, value] : plat::reg_values(key + "\\Environment"))
            if (value.type == plat::RegType::sz) range_env.push_back(name + "=" + value.text);
    // Several runtimes per line, when the range or the global environment asks.
    int n = 1;
    {
        StringList env = GlobalEnvironmentCopy();
        for (const std::string& e : range_env) env.Set(e, '=');
        if (std::optional<std::string> v = env.Get("KELMNTMAXSESSIONS", '=')) n = std::max(1, std::atoi(v->c_str()));
    }
    if (n > 1) {
        SerialMultiSession(h, range_env, n);
        h.Close();
        return;
    }
    const uint32_t reopen = ReadSettingDword("ReopenPortOnClose", 0);
    const std::string message = DecodeEscapes(ReadSettingString("SerialMessage", 1025).value_or(""));
    const unsigned char terminator = terminator_of(key);
    if (!message.empty()) h.WriteString(message.c_str());
    for (;;) {
        if (!h.WaitReadable(kWaitForever)) break;
        SerialSession(h, range_env, terminator);
        if (h.state == kAborted) break;
        h.state = kOk;
        if (reopen) {
            h.ReopenPort();
            apply_settings(h, key);
            h.WriteString("Serial line reopened\n");
        }
        if (!message.empty()) h.WriteString(message.c_str());
    }
    h.Close();
}

}  // namespace

bool ListSerialPorts(std::vector<int>* ports) {
    ports->clear();
    bool valid = true;
    const std::vector<Range> rs = ranges(&valid);
    if (!valid) return false;
    for (const Range& r : rs)
        for (uint32_t p = r.low; p <= r.high && ports->size() < kMaxSerialPorts; ++p) ports->push_back(static_cast<int>(p));
    return true;
}

std::string DecodeEscapes(const std::string& text) {
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            if (text[i] != '\\') out += text[i];
            continue;
        }
        const char c = text[++i];
        switch (c) {
        case '\\': out += '\\'; break;
        case 'b': out += '\b'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 'x':
            if (i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
                out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
                i += 2;
            }
            break;   // a bad \x: the backslash and the x are dropped
        default: break;
        }
    }
    return out;
}

bool StartSerialPort(int port, uint32_t* error, HostOutputFunction out) {
    auto h = std::make_unique<QXSerialHandler>(port);
    if (h->Handle() < 0) {
        *error = h->lastError;
        if (out) out("Count not create serial handler", 1, 0);
        return false;
    }
    apply_settings(*h, find_range(port));
    QXSerialHandler* raw = h.get();
    if (!StartPortListener([raw] { port_thread(*raw); }, std::move(h), out)) {
        *error = 0;
        if (out) out("Count not create serial login thread", 1, 0);
        return false;
    }
    return true;
}

}  // namespace gh
