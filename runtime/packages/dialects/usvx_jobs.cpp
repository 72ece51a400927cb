// uSVX, common area and jobs: owns the common area that #COMM$ is carried in
// across program changes (COMMON, the save and restore around CHAIN, SWAP and
// LOAD, its length for SYS 46), the user name of a job slot from the job
// table, and the ring read of a serial port, which answers "not available"
// while the package's port table is not part of this build. Calls the string
// table, the CALL arguments, the job table and the error raiser.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "basic_errors.h"
#include "kelm_control.h"
#include "platfile.h"
#include "platproc.h"
#include "platserial.h"
#include "pxfiles.h"
#include "pxsignal.h"
#include "ucallnew.h"
#include "ugenv_ov.h"
#include "uio.h"
#include "ujobs.h"
#include "untinput.h"
#include "untserial.h"
#include "untsetup.h"
#include "ustmb.h"
#include "usst.h"
#include "ustring.h"
#include "usvx.h"

namespace {

constexpr int32_t kJobRecordMode = 2;

struct CommonArea {
    bool exists = false;
    std::vector<uint8_t> data;     // the size of the first COMMON
    int32_t length = 0;            // current length
    int32_t saved_length = 0;      // #COMM$'s length when it was saved
};
CommonArea common;

// #COMM$'s entry, -1 when the program has none.
int comm_variable() { return uSST_find_var("#COMM$"); }

bool has_storage(int v) { return uSST_var_dim(v) > 0 || uSST_var_capacity(v) > 0; }

}  // namespace

void uSVX_common() {
    uCALLnew_check_args("EE");
    const NumericValue size = uCALLnew_arg_number64(1);
    if (size <= 0) uSVX_fail(36);
    if (common.exists) {
        if (size > static_cast<NumericValue>(common.data.size())) uSVX_fail(28);
        common.length = static_cast<int32_t>(size);
    } else {
        if (size > INT32_MAX) uSVX_fail(23);
        common.data.assign(static_cast<size_t>(size), 0);
        common.exists = true;
        common.length = static_cast<int32_t>(size);
    }
    const int v = comm_variable();
    if (v >= 0 && !has_storage(v)) uSTRING_dim(v, static_cast<int32_t>(common.data.size()));
}

void uSVX_save_common() {
    if (!uSVX_mode() || !common.exists) return;
    const int v = comm_variable();
    if (v < 0 || !has_storage(v)) return;
    const int32_t n = std::clamp<int32_t>(uSST_var_length(v), 0, static_cast<int32_t>(common.data.size()));
    std::memcpy(common.data.data(), uSTRING_data(v), static_cast<size_t>(n));
    common.saved_length = n;
}

void uSVX_restore_common() {
    if (!uSVX_mode()) return;
    // #FIELD$ holds 80 characters after every load and run.
    const int field_text = uSST_find_var("#FIELD$");
    if (field_text >= 0 && !has_storage(field_text)) uSTRING_dim(field_text, 80);
    if (!common.exists) return;
    const int v = comm_variable();
    if (v < 0) return;
    if (!has_storage(v)) uSTRING_dim(v, static_cast<int32_t>(common.data.size()));
    const int32_t n = std::min({common.saved_length, uSST_var_dim(v), static_cast<int32_t>(common.data.size())});
    std::memcpy(uSTRING_data(v), common.data.data(), static_cast<size_t>(std::max(n, 0)));
    uSST_set_var_length(v, std::max(n, 0));
}

int64_t uSVX_common_size() { return common.exists ? common.length : 0; }

std::string uSVX_job_user(int32_t slot, int32_t mode) {
    if (mode != kJobRecordMode) uEXCEP_raise_error(ERR_9054_NOT_SUPPORTED);
    if (slot < 1 || slot > uJOBS_slot_count()) uEXCEP_raise_error(ERR_54_BAD_JOB_SLOT);
    std::string user = uJOBS_slot_user(slot);
    for (char& c : user) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return user;
}

// ---- Signals to other jobs, SECURITY, XCALL ---------------------------------------------

namespace {

// A job may signal or reply to jobs of its own Unix user only (root to any).
bool same_user(int32_t pid) {
    if (::getuid() == 0) return true;
    struct stat st {};
    const std::string proc = "/proc/" + std::to_string(pid);
    return ::stat(proc.c_str(), &st) == 0 && st.st_uid == ::getuid();
}

}  // namespace

// JOBBYE, JOBIKEY, JOBINT (job slot): signal 50, 15 or 2 to the slot's job.
void uSVX_signal_job(int sig) {
    uCALLnew_check_args("EE");
    const int32_t slot = uCALLnew_arg_int32(1, -1);
    if (slot < 1 || slot > uJOBS_slot_count()) return;
    const int32_t pid = uJOBS_slot_pid(slot);
    if (pid <= 1) return;   // a free slot
    if (!same_user(pid) || px::kill(pid, sig) != 0) uSVX_fail(81);
}

// FORCE (job slot, command$): a background kelm on that slot runs the command,
// started with an argument vector (never through a shell).
void uSVX_force() {
    uCALLnew_check_args("EEX");
    const int32_t slot = uCALLnew_arg_int32(1, -1);
    std::string command = uCALLnew_arg_text(2);
    if (command.size() > 79) command.resize(79);
    std::string encoded;
    for (const char c : command) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 32 && u < 127) {
            encoded += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02x", u);
            encoded += hex;
        }
    }
    if (slot < 1 || slot > uJOBS_slot_count() || slot == uJOBS_own_slot()) uSVX_fail(54);
    if (uJOBS_slot_pid(slot) != 0) uSVX_fail(55);
    std::string program;
    const char* exe = uGENV_ov_getenv("KELMNTEXE");
    if (exe && *exe) {
        program = exe;
    } else {
        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) uSVX_fail(-21);
        program.assign(self, static_cast<size_t>(n));
    }
    const std::string switch_text = "-t" + std::to_string(slot);
    if (program.size() + switch_text.size() + encoded.size() + 2 > 255) uSVX_fail(-21);
    std::vector<std::string> argv = {program, switch_text};
    size_t at = 0;
    while ((at = encoded.find_first_not_of(' ', at)) != std::string::npos) {
        const size_t end = encoded.find(' ', at);
        argv.push_back(encoded.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    plat::ChildSetup setup;
    setup.fds = {{-1, 0}, {-1, 1}, {-1, 2}};
    // A serial port published under KELMNTSHAREDEVS goes with the new job.
    if (const int shared = uNT_published_port(); shared >= 0) setup.fds.push_back({shared, shared});
    setup.new_session = true;
    setup.close_others = true;
    if (plat::spawn_child(argv, setup) < 0) uSVX_fail(-21);
}

// REPLY (job slot, text): into the own type-ahead, or as an input message to another job.
void uSVX_reply() {
    uCALLnew_check_args("EEX");
    const int32_t slot = uCALLnew_arg_int32(1, -1);
    const std::string text = uCALLnew_arg_text(2);
    if (slot == uJOBS_own_slot()) {
        uNT_push_input(text.data(), static_cast<int>(text.size()));
        return;
    }
    if (slot < 1 || slot > uJOBS_slot_count()) uSVX_fail(54);
    const int32_t pid = uJOBS_slot_pid(slot);
    if (pid <= 1) uSVX_fail(54);
    if (!same_user(pid) || uSTMB_send(slot, 0, text, false) != 0) uSVX_fail(90);
}

// SETPORT (channel, baud, data bits, stop bits, parity$, flow): the serial
// settings of the channel's port; a channel that is no serial line is left alone.
void uSVX_setport() {
    uCALLnew_check_args("EEEEEXE");
    const int32_t channel = uCALLnew_arg_int32(1, -1);
    uIO_check_channel(channel);
    const int fd = uIO_channel_descriptor(channel);
    plat::SerialParams p;
    if (fd < 0 || plat::serial_get(fd, p) != 0) return;
    p.baud = uCALLnew_arg_int32(2, 0);
    p.data_bits = uCALLnew_arg_int32(3, 8);
    p.stop_bits = uCALLnew_arg_int32(4, 1);
    // Parity E, O or N; M and S are refused (63); anything else keeps it. Flow 0
    // is software flow control, any other value none.
    const std::string parity = uCALLnew_arg_text(5);
    const char c = parity.empty() ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(parity[0])));
    if (c == 'M' || c == 'S') uEXCEP_raise_error(CALL_ERROR_BAD_PARAMETER);
    if (c == 'E') p.parity = 1;
    else if (c == 'O') p.parity = 2;
    else if (c == 'N') p.parity = 0;
    p.xon_xoff = uCALLnew_arg_int32(6, 1) == 0;
    p.rts_cts = false;
    if (plat::serial_set(fd, p) != 0) uSVX_fail(89);
}

// SECURITY (any, numeric variable): the variable becomes 1.
void uSVX_security() {
    uCALLnew_check_args("EEN");
    uCALLnew_set_number64(2, 1);
}

// XCALL (code, text variable, mode): code 16 changes the text's case in place.
void uSVX_xcall() {
    uCALLnew_check_args("EESE");
    if (uCALLnew_arg_number64(1) != 16) return;
    const bool lower = uCALLnew_arg_number64(3) == 1;
    uCALLnew_arg_string_var(2);
    std::string t = uCALLnew_arg_text(2);
    for (char& c : t) {
        const unsigned char u = static_cast<unsigned char>(c);
        c = static_cast<char>(lower ? std::tolower(u) : std::toupper(u));
    }
    std::memcpy(uCALLnew_arg_string(2), t.data(), t.size());
}

// ---- Serial rings -----------------------------------------------------------------------

namespace {

constexpr int kPortSlots = 10;
constexpr uint8_t kRingMark = 219;
constexpr int32_t kRingHeader = 8;

struct PortSlot {
    int fd = -1;          // -1 free
    int32_t port = 0;
    int variable = -1;    // the string variable holding the ring
};
PortSlot ports[kPortSlots];

PortSlot* slot_of(int32_t port) {
    for (PortSlot& p : ports)
        if (p.fd >= 0 && p.port == port) return &p;
    return nullptr;
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void put_le16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The ring's size from the variable's room, stored in its header.
int32_t ring_size(int variable) {
    const int32_t n = std::clamp<int32_t>(uSST_var_dim(variable) - kRingHeader, 0, 0xFFFF);
    put_le16(uSTRING_data(variable) + 6, static_cast<uint32_t>(n));
    return n;
}

void init_ring(int variable) {
    uint8_t* r = uSTRING_data(variable);
    r[0] = kRingMark;
    std::memset(r + 1, 0, 5);
    ring_size(variable);
    uSST_set_var_length(variable, uSST_var_dim(variable));
}

// Reads what the port has into the ring; never waits. The size is taken from the
// variable's room at every call and both indices are held inside it, whatever
// the program stored there.
void read_into(const PortSlot& p) {
    uint8_t* r = uSTRING_data(p.variable);
    const int32_t n = ring_size(p.variable);
    if (n <= 0) return;
    uint8_t* data = r + kRingHeader;
    int32_t w = le16(r + 2) % n, rd = le16(r + 4) % n;
    auto read_some = [&](int32_t at, int32_t count) -> int32_t {
        if (count <= 0) return 0;
        const ssize_t got = ::read(p.fd, data + at, static_cast<size_t>(count));
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            std::perror("read_ring");
            uSVX_fail(9999);
        }
        return got > 0 ? static_cast<int32_t>(got) : 0;
    };
    // One position always stays free: the writer stops one short of the reader.
    // The ring is full when no room is left while the port has more.
    int32_t room = (rd - w - 1 + n) % n;
    while (room > 0) {
        const int32_t piece = std::min(room, n - w);
        const int32_t got = read_some(w, piece);
        w = (w + got) % n;
        room -= got;
        if (got < piece) break;
    }
    if (room == 0 && plat::serial_input_count(p.fd) > 0) r[1] = 1;
    put_le16(r + 2, static_cast<uint32_t>(w));
}

// Opens COM<port> for RINGBUF, reads without waiting. With shared devices on
// (KELMNTSHAREDEVS) a descriptor already open under that device name is
// duplicated instead, and the port is published for a child runtime with the
// read time-outs of the one found.
int open_port(int32_t port) {
    if (port < 1) return -1;
    const std::string name = "COM" + std::to_string(port);
    const bool shared = uNT_setup_options().share_devs;
    const int found = shared ? px::posix_find_fildes_by_name(name.c_str()) : -1;
    int fd = -1;
    if (found >= 0) {
        fd = ::fcntl(found, F_DUPFD_CLOEXEC, 3);
    } else {
        std::string path;
        if (plat::device_path(name, path)) fd = plat::serial_open(path.c_str());
    }
    if (fd < 0) return -1;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (shared) uNT_publish_shared_port(name.c_str(), fd, found);
    return fd;
}

}  // namespace

// RINGBUF (port, ring variable).
void uSVX_ringbuf() {
    uCALLnew_check_args("EES");
    const int32_t port = uCALLnew_arg_int32(1, -1);
    if (uCALLnew_arg_string_var(2) < kRingHeader + 1) uSVX_fail(82);
    const int variable = uCALLnew_arg_reference(2);
    if (uSST_var_dim(variable) < kRingHeader + 1) uSVX_fail(82);
    PortSlot* p = slot_of(port);
    if (!p) {
        init_ring(variable);
        for (PortSlot& s : ports)
            if (s.fd < 0) {
                p = &s;
                break;
            }
        if (!p) {
            uCALLnew_put_string("NO slot\n\r");
            uSVX_fail(89);
        }
        const int fd = open_port(port);
        if (fd < 0) {
            std::perror("open");
            uCALLnew_put_string("Cant open port\n\r");
            uSVX_fail(89);
        }
        *p = PortSlot{fd, port, variable};
    } else if (p->variable != variable) {
        if (p->variable >= 0 && p->variable < uSST_var_count()) read_into(*p);
        p->variable = variable;
        uint8_t* r = uSTRING_data(variable);
        r[0] = kRingMark;
        ring_size(variable);
        uSST_set_var_length(variable, uSST_var_dim(variable));
        return;
    }
    read_into(*p);
}

void uSVX_read_ring(int32_t port) {
    const PortSlot* p = slot_of(port);
    if (!p || p->variable < 0 || p->variable >= uSST_var_count()) return;
    read_into(*p);
}

void uSVX_close_ports() {
    for (PortSlot& p : ports)
        if (p.fd >= 0) {
            // A published port is no longer offered to a child once closed.
            if (p.fd == uNT_published_port())
                for (const char* name : {"KELMNTSDPORTNAME", "KELMNTSDPORTOSFH", "KELMNTSDPROC"}) uNT_set_env(name, nullptr);
            plat::serial_close(p.fd);
            p = PortSlot{};
        }
}
