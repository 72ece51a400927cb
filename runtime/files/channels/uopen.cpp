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
    int bridge_fd = -1;
    const int bridged = channel_bridge().open(channel, name.c_str(), &bridge_fd);
    if (bridged == 0) {
        c->kind = mode;
        uIO_set_channel_name(channel, name.c_str());
        c->fd = bridge_fd;
        uCC_register_fd(channel, bridge_fd);
        return 0;
    }
    if (bridged != BRIDGE_NOT_HANDLED) return bridged;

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
