// uSTME: the STME system statement (ustme.h). Owns the directory scan state of
// STME 0, kept for a channel and the file name it had. The console message
// writes only to a character device named in BBTTYS (no file is created or
// truncated) and leaves out control characters, so that no terminal sequence
// reaches another user's screen. Calls the path layer, the channel table,
// uSTMC, uSTMEipc, uSTMA's operand helpers, the job table and the input layer.
#include "ustme.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bytes.h"
#include "engine.h"
#include "platfile.h"
#include "platmisc.h"
#include "procstate.h"
#include "pxbase.h"
#include "pxfiles.h"
#include "uconfig.h"
#include "udollar.h"
#include "uengine.h"
#include "uengine_operand.h"
#include "ugenv_ov.h"
#include "uinpnew.h"
#include "uio.h"
#include "ujobs.h"
#include "untinput.h"
#include "untinput_settings.h"
#include "upath.h"
#include "ustma.h"
#include "ustmc.h"
#include "ustmeipc.h"

namespace {

constexpr int kCommandPartMax = 3582;

struct ScanState {
    px::PosixDirList* dir = nullptr;
    int channel = -1;
    std::string file;     // the channel's file name when the scan began
    int64_t position = 0;
};

struct StmeState {
    ScanState scan;
};
StmeState g;

EngineRegisters& R() { return uENGINE_registers(); }
std::string text_of(int reg) { return uSTMA_operand_text(uSTMA_string_register(reg)); }

void close_scan() {
    if (g.scan.dir) px::closedir(g.scan.dir);
    g.scan = ScanState{};
}

bool hidden(const char* name) { return uCONFIG_settings().stme_hidden && name[0] == '.'; }

int64_t directory_entry(int64_t index, int64_t channel) {
    EngineRegisters& r = R();
    if (channel < 0 || channel >= uIO_channel_count() || !uIO_channel_open(static_cast<int>(channel))) return 13;
    const std::string file = uIO_channel_name(static_cast<int>(channel));
    if (!g.scan.dir || g.scan.channel != channel || g.scan.file != file || index < g.scan.position) {
        close_scan();
        std::string native = uIO_channel_path(static_cast<int>(channel));
        if (native.empty() && !uSTMC_native_path(file, &native)) return 58;
        const size_t cut = native.find_last_of('/');
        const std::string dir = cut == std::string::npos ? "." : (cut == 0 ? "/" : native.substr(0, cut));
        g.scan.dir = px::opendir(dir.c_str());
        if (!g.scan.dir) return 58;
        g.scan.channel = static_cast<int>(channel);
        g.scan.file = file;
    }
    const std::string pattern = text_of(3);
    for (;;) {
        px::PosixDirEntry* e = px::readdir(g.scan.dir);
        if (!e) {
            close_scan();
            return 24;
        }
        ++g.scan.position;
        if (g.scan.position <= index) continue;
        const char* name = e->d_name();
        if (hidden(name)) continue;
        if (!uSTMA_match(reinterpret_cast<const uint8_t*>(pattern.data()), static_cast<int32_t>(pattern.size()),
                         reinterpret_cast<const uint8_t*>(name), static_cast<int32_t>(std::strlen(name))))
            continue;
        uSTMA_put_output_text(2, name);
        r.res[2] = g.scan.position;
        return -1;
    }
}

std::string command_line() {
    char buf[8192];
    const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0) return "";
    std::string out;
    size_t i = std::strlen(buf) + 1;   // the program's own name is no argument
    while (i < static_cast<size_t>(n)) {
        const char* a = buf + i;
        const size_t len = strnlen(a, static_cast<size_t>(n) - i);
        if (!out.empty()) out += ' ';
        out.append(a, len);
        i += len + 1;
    }
    return out;
}

std::string record50(const struct stat& st, const std::string& native) {
    std::string r = uSTMC_info46(st, native);
    r.append(4, '\0');
    return r;
}

int64_t info_by_channel(int64_t channel) {
    struct stat st;
    const int ch = uSTMC_channel_stat(channel, &st);
    if (ch < 0) return 10;
    uSTMA_put_output_text(2, record50(st, uIO_channel_path(ch)));
    return -1;
}

int64_t info_of_link(const std::string& name) {
    std::string native;
    if (!uSTMC_native_path(name, &native)) return 10;
    struct stat lst;
    if (uSTMC_symbolic_links() && ::lstat(native.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        struct stat st;
        if (::stat(native.c_str(), &st) != 0) return 10;
        uSTMA_put_output_text(2, record50(st, native));
        return -1;
    }
    std::string r(50, '\0');
    for (int i = 2; i <= 5; ++i) r[static_cast<size_t>(i)] = static_cast<char>(0xff);
    uSTMA_put_output_text(2, r);
    return -1;
}

int64_t info_of_name(const std::string& name) {
    std::string native;
    struct stat st;
    if (!uSTMC_native_path(name, &native) || ::stat(native.c_str(), &st) != 0) return 10;
    uSTMA_put_output_text(2, record50(st, native));
    return -1;
}

int64_t full_path(const std::string& name) {
    std::string native;
    struct stat st;
    if (!uSTMC_native_path(name, &native) || ::stat(native.c_str(), &st) != 0) return 21;
    uSTMA_put_output_text(2, uPATH_to_basic_form(native));
    return -1;
}

int64_t resolved_name(std::string name) {
    if (!name.empty() && name[0] == ':') name[0] = ' ';
    const size_t first = name.find_first_not_of(' ');
    name = first == std::string::npos ? std::string() : name.substr(first);
    std::string native;
    if (!uSTMC_native_path(name, &native)) return 0;
    uSTMA_put_output_text(2, native);
    return -1;
}

int64_t channel_name(int64_t channel) {
    if (channel < 0 || channel >= uIO_channel_count()) return 0;
    const int ch = static_cast<int>(channel);
    if (!uIO_channel_open(ch)) return 13;
    std::string name = uIO_channel_name(ch);
    if (name.size() > 256) name.resize(256);
    uSTMA_put_output_text(2, name);
    return -1;
}

int64_t run_command(const std::string& command, const std::string& args) {
    if (command.size() > kCommandPartMax || args.size() > kCommandPartMax) return 0;
    const std::string line = args.empty() ? command : command + " " + args;
    if (line.empty()) return 0;
    uNT_flush_terminal();
    std::fflush(nullptr);
    const int status = uDOLLAR_run_os_command(line.c_str());
    return status == -1 || status == 9873 ? 0 : -1;
}

// The control block written back: tag, type and half the text length.
void write_back(const PortReceived& got, size_t half_at) {
    StringOperand& c = R().s1;
    if (!c.data || c.kind == STR_TEMPORARY || c.variable < 0) return;
    const size_t have = c.length > 0 ? static_cast<size_t>(c.length) : 0;
    uint8_t* p = c.data;
    if (have >= 4) {
        p[2] = got.tag[0];
        p[3] = got.tag[1];
    }
    if (have >= 8) store_be32(p + 4, static_cast<uint32_t>(got.type));
    if (have >= half_at + 2) store_be16(p + half_at, static_cast<uint16_t>(got.half_length));
}

int64_t port_receive(bool and_send) {
    EngineRegisters& r = R();
    const PortControl c = uSTMEipc_read_control(r.s1.data, r.s1.length);
    const int out_reg = and_send ? 3 : 2;
    StringOperand& buf = uSTMA_string_register(out_reg);
    const int32_t room = uSTMA_room(buf);
    std::string got_bytes(static_cast<size_t>(room > 0 ? room : 0), '\0');
    auto* dst = reinterpret_cast<uint8_t*>(got_bytes.data());
    PortReceived got;
    if (and_send) {
        const StringOperand& t = r.sarg[2];
        got = uSTMEipc_send_and_wait(c, t.data, t.length, dst, room);
    } else {
        got = uSTMEipc_receive(c, dst, room);
    }
    if (got.result == -1 || got.result == 7) {
        uSTMA_put_output(out_reg, dst, got.copied);
        write_back(got, and_send ? 18 : 10);
    }
    return got.result;
}

}  // namespace

// BBUSER, else the login name; in the B32 dialect always the login name (in
// service mode USERNAME), in upper case.
std::string uSTME_user_name() {
    const bool b32 = uCONFIG_dialect_b32();
    const char* user = uGENV_ov_getenv("BBUSER");
    std::string name;
    if (user && *user && !b32) {
        name = user;
    } else if (const char* service = uMAIN_service_mode() ? std::getenv("USERNAME") : nullptr; service && *service) {
        name = service;
    } else {
        const char* login = px::cuserid(nullptr);
        name = login && *login ? login : "AAAAAA";
    }
    if (b32)
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name.size() > 32) name.resize(32);
    return name;
}

int64_t uSTME_console_message(const std::string& device, const std::string& text) {
    if (device.size() < 4 || device.size() > 20) return 21;
    if (device.compare(0, 4, "@CON") != 0 && device.compare(0, 4, "@con") != 0) return 21;
    if (device.size() < 5 || !std::isdigit(static_cast<unsigned char>(device[4]))) return 21;
    long line = 0;
    for (size_t i = 4; i < device.size() && std::isdigit(static_cast<unsigned char>(device[i])); ++i)
        if (line < 100000) line = line * 10 + (device[i] - '0');
    std::string path;
    if (!uJOBS_bbttys_device(static_cast<int32_t>(line), &path)) return 21;
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return 21;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        ::close(fd);
        return 21;
    }
    char head[32];
    std::snprintf(head, sizeof head, "From Pid %5d : ", plat::process_id());
    std::string out = head;
    for (char ch : text) {
        const auto u = static_cast<unsigned char>(ch);
        if (u >= 32 && u != 127) out += ch;
    }
    const bool written = plat::write_all(fd, out.data(), out.size()) == 0;
    ::close(fd);
    return written ? -1 : 21;
}

void uSTME_reset_scan() { close_scan(); }

int uOP_STME() {
    EngineRegisters& r = R();
    const int sub = uENGINE_next_byte();
    switch (sub) {
    case 0: r.a = directory_entry(r.a, r.arg[3]); return 0;
    case 1: uSTMA_put_output_text(1, uSTME_user_name()); r.a = -1; return 0;
    case 2: r.res[2] = plat::process_id(); r.a = -1; return 0;
    case 3: uSTMA_put_output_text(1, command_line()); r.a = -1; return 0;
    case 4: r.a = full_path(text_of(1)); return 0;
    case 5: r.a = info_by_channel(r.a); return 0;
    case 6: r.a = info_of_link(text_of(1)); return 0;
    case 7: r.a = info_of_name(text_of(1)); return 0;
    case 8: r.a = uSTMC_create_file(text_of(2), r.a, true); return 0;
    case 9: r.a = uSTMC_create_empty(text_of(1)); return 0;
    case 10: r.a = channel_name(r.a); return 0;
    case 11: r.a = resolved_name(text_of(1)); return 0;
    case 16: {
        const StringOperand& t = r.sarg[2];
        r.a = uSTME_console_message(text_of(1), uSTMA_operand_text(StringOperand{t.data, uENGINE_operand_content(t),
                                                                                 t.kind, t.variable, t.start}));
        return 0;
    }
    case 17: {
        unsigned char keys[LINE_EDITOR_KEYS];
        uNT_line_editor_keys(keys);
        uSTMA_put_output(1, keys, LINE_EDITOR_KEYS);
        r.a = -1;
        return 0;
    }
    case 18: {
        const StringOperand& s = r.s1;
        uNT_set_line_editor_keys(s.data, uENGINE_operand_content(s));
        r.a = -1;
        return 0;
    }
    case 19: r.a = run_command(text_of(1), text_of(2)); return 0;
    case 20: {
        const PortControl c = uSTMEipc_read_control(r.s1.data, r.s1.length);
        r.a = uSTMEipc_send(c, r.sarg[2].data, r.sarg[2].length);
        return 0;
    }
    case 21: r.a = port_receive(false); return 0;
    case 22: r.a = port_receive(true); return 0;
    case 23: {
        const int64_t port = r.a;
        r.a = port < 0 || port >= kPortCount ? 46 : uSTMEipc_publish(static_cast<int32_t>(port), text_of(1));
        return 0;
    }
    case 24: {
        const int64_t key = r.a;
        r.res[2] = key % 65536;
        r.res[3] = key / 65536;
        r.a = -1;
        return 0;
    }
    case 25: {
        int32_t key = 0;
        r.a = uSTMEipc_open_published(text_of(1), &key);
        r.res[2] = key;
        return 0;
    }
    case 26: {
        const int64_t port = r.arg[2];
        if (port < 0 || port >= kPortCount) {
            r.res[2] = 0;
            r.a = 46;
        } else {
            r.res[2] = uSTMEipc_key(plat::process_id(), static_cast<int32_t>(port));
            r.a = -1;
        }
        return 0;
    }
    case 27: {
        std::string text = text_of(2);
        for (size_t i = 0; i < text.size(); ++i)
            if (static_cast<unsigned char>(text[i]) < 32) {
                text.resize(i);
                break;
            }
        uINPNEW_set_default_text(text.c_str());
        r.a = -1;
        return 0;
    }
    default: return 0;
    }
}

void uSTME_register_handlers() { uENGINE_add_handlers({ENGINE_HANDLER(STME)}); }
