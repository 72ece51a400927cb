// uOPEN: the OPEN core. Owns nothing; calls the channel table, the channel
// cache, the file opening (paths, access, retries), the bridge and the device
// open, the file control table, the large-file seek and the settings.
#include "uopen.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstring>

#include "dialect_hooks.h"
#include "engine.h"
#include "kelm_control.h"
#include "lfs.h"
#include "pdf.h"
#include "platfile.h"
#include "pxfiles.h"
#include "uconfig.h"
#include "ucc.h"
#include "ufctl.h"
#include "ugenv_ov.h"
#include "pmap.h"
#include "uio.h"
#include "uiofile.h"
#include "untsetup.h"
#include "upath.h"

namespace {

EngineRegisters& R = uENGINE_regs;

// The name as the program gave it (string operand 1).
std::string operand_name() {
    if (!R.s1.data || R.s1.length <= 0) return std::string();
    return std::string(reinterpret_cast<const char*>(R.s1.data), static_cast<size_t>(R.s1.length));
}

// BBTHROW=Y (with BBTHROW unset: THROW=Y) asks for a form feed at a printer's open.
bool throw_form_feed() {
    if (uCONFIG_is_set("BBTHROW")) return uCONFIG_is_Y("BBTHROW");
    return uCONFIG_is_Y("THROW");
}

// Undoes an OPEN that got as far as a descriptor.
void undo_open(int channel, bool registered) {
    if (registered && !uNT_os_exclusion()) uFCTL_unregister(channel);
    uCC_close_channel(channel);
    ChannelRecord* c = uIO_channel(channel);
    *c = ChannelRecord{};
    uIO_note_open(channel, OpenedFile{});
}

// The device of mode 7: the name without a trailing ":digits" (the number).
int open_device(int channel, std::string name) {
    int number = 0;
    const size_t colon = name.find_last_of(':');
    if (colon != std::string::npos && colon + 1 < name.size()) {
        bool digits = true;
        for (size_t i = colon + 1; i < name.size(); ++i)
            digits = digits && std::isdigit(static_cast<unsigned char>(name[i]));
        if (digits) {
            number = std::atoi(name.c_str() + colon + 1);
            name.erase(colon);
        }
    }
    const int r = uPATH_resolve_for_open(name);
    if (r != 0) return r;
    return channel_bridge().open_device(channel, name.substr(1).c_str(), number);
}

// The ISAM bridge asked to open the file at the path the path layer made of
// the name: done leaves the channel marked as the bridge's, with no descriptor,
// and registered in the file control table as a native open is.
int open_on_bridge(int channel, int mode, const std::string& native) {
    int handle = -1;
    const int r = channel_bridge().open(channel, native.c_str(), &handle);
    if (r != 0) return r;
    ChannelRecord* c = uIO_channel(channel);
    c->kind = mode;
    c->fd = CHANNEL_BRIDGE_FD;
    c->bridge = 1;
    c->eof = 0;
    c->column = 0;
    c->flags = 0;
    uIO_set_channel_name(channel, uOPEN_record_name(native).c_str());
    OpenedFile file;
    file.native = native;
    uIO_note_open(channel, file);
    if (!uCONFIG_settings().excl || uNT_os_exclusion()) return 0;
    // The registration knows files by their identity, taken from a descriptor
    // of this process's own, closed again at once.
    const bool exclusive = (uIO_mode_access(mode) & OACC_EXCL) != 0;
    bool refused = true;
    const int fd = px::NTopen(native.c_str(), plat::OPEN_RDONLY | plat::OPEN_BINARY, 0);
    px::PosixStat st{};
    if (fd >= 0 && px::NTfstatLFS(fd, &st) == 0) {
        refused = (exclusive ? uFCTL_register_exclusive_open(channel, fd, st)
                             : uFCTL_register_shared_open(channel, fd, st)) != 0;
        if (refused && exclusive) uOPEN_log_exclusive_failure(channel, fd, uIO_channel_name(channel), st);
    }
    if (fd >= 0) px::NTclose(fd);
    if (!refused) return 0;
    channel_bridge().close(channel);
    *c = ChannelRecord{};
    uIO_note_open(channel, OpenedFile{});
    return ERR_NEG48_HELD_ELSEWHERE;
}

void raise_or_pass(int r) {
    if (r != 0 && r != BRIDGE_NOT_HANDLED) uEXCEP_raise_error(r);
}

// The OPEN steps; 0 or the error number.
int open_channel() {
    const NumericValue cv = R.arg[2];
    const NumericValue mv = R.arg[3];
    const std::string name = operand_name();
    const int channel = cv < 0 || cv > INT_MAX ? -1 : static_cast<int>(cv);
    ChannelRecord* c = uIO_channel(channel);
    if (!c) return ERR_27_BAD_CHANNEL;
    if (c->fd >= 0 || channel == CHANNEL_TERMINAL) return ERR_42_CHANNEL_OPEN;
    int mode = mv < 0 ? -1 : static_cast<int>(mv % 10);
    bool at_end = false;
    if (mode == 9) {
        mode = 6;
        at_end = true;
    }
    if (mode == 8 && uCONFIG_dialect_b32()) mode = 0;
    if (mode < 0 || mode == 8) return ERR_27_BAD_CHANNEL;
    if (mode == 7) return open_device(channel, name);

    int error = 0;
    if (uCC_take_slot_checked(&error) < 0) return error;
    std::string native;
    if (uDGfile_path(name, &native)) {
        const int bridged = open_on_bridge(channel, mode, native);
        if (bridged != BRIDGE_NOT_HANDLED) {
            if (bridged == 0 && (mode == 2 || at_end)) raise_or_pass(channel_bridge().seek(channel, -1));
            return bridged;
        }
    }

    OpenedFile file;
    const int r = uDGopen(name, mode, &file);
    if (r != 0) return r == ERR_9151_CANNOT_EXAMINE ? ERR_NEG10_CANNOT_OPEN : r;
    const int klass = file.klass & DEV_CLASS_MASK;
    const bool stme10_literal = uCONFIG_settings().stme10 && !name.empty() && name[0] == '!';
    uIO_set_channel_name(channel, stme10_literal ? name.c_str() : uOPEN_record_name(file.native).c_str());
    c->fd = file.fd;
    c->eof = 0;
    c->column = 0;
    uCC_register_fd(channel, file.fd);
    uIO_note_open(channel, file);

    // Sharing between runtime processes through the file control table.
    bool registered = false;
    if (uCONFIG_settings().excl && !uNT_os_exclusion()) {
        const bool exclusive = (file.access & OACC_EXCL) != 0;
        const int refused = exclusive ? uFCTL_register_exclusive_open(channel, file.fd, file.st)
                                      : uFCTL_register_shared_open(channel, file.fd, file.st);
        if (refused != 0) {
            if (exclusive) uOPEN_log_exclusive_failure(channel, file.fd, uIO_channel_name(channel), file.st);
            undo_open(channel, false);
            return ERR_NEG48_HELD_ELSEWHERE;
        }
        registered = true;
    }

    if (mode == 1 && !(file.access & OACC_TRUNC) && !file.char_device && !file.fifo &&
        plat::truncate_fd(file.fd) != 0) {
        undo_open(channel, registered);
        return ERR_NEG10_CANNOT_OPEN;
    }
    if ((mode == 2 || at_end) && !file.fifo && !file.char_device) LFS_lseek(file.fd, 0, SEEK_END);

    int kind = mode;
    if (klass == DEV_PRINTER || klass == DEV_SPOOLED) {
        if (throw_form_feed()) uIO_channel_write(channel, "\f", 1);
        if (klass == DEV_PRINTER) {
            const std::string& text = uIO_printer_open_string();
            if (!text.empty()) uIO_channel_write(channel, text.data(), text.size());
            kind += 20;
        } else {
            const std::string shown = uOPEN_record_name(file.native) + " '" + file.printer + "'";
            uIO_set_channel_name(channel, shown.c_str());
            kind += 10;
        }
    }
    c->kind = kind;
    c->flags = 0;
    if (file.fd <= 1 || ::isatty(file.fd)) c->flags = CHANNEL_FLAG_TERMINAL;
    else if (file.fifo) c->flags = CHANNEL_FLAG_PIPE;
    if (klass == DEV_PRINTER || klass == DEV_SPOOLED) {
        uIO_set_printer_type(channel, file.klass & 0xff);
        uIO_send_printer_sequence(channel, PDF_INIT);
        pmap_load_channel_map(channel, name.c_str());
    }
    dialect_hooks().svx_channel_setup(channel, 0);
    return 0;
}

}  // namespace

std::string uOPEN_record_name(const std::string& native) { return uPATH_to_basic_form(native); }

void uOPEN_open_channel(bool return_error) {
    int r = open_channel();
    if (r == ERR_NEG48_HELD_ELSEWHERE && uCONFIG_dialect_sorvex()) r = ERR_42_CHANNEL_OPEN;
    if (return_error) {
        R.a = r;
        return;
    }
    if (r != 0) uEXCEP_raise_error(r);
}
