// The engine handlers of DELETE, DELETE1, RENAME, RENAME1, DIR and DIR1: the
// names from the string operands, the path layer's steps, the error raised or
// (second forms) returned as the numeric result. Calls the path layer, PRINT
// and the system statements' string operands.
#include "ufilestmt.h"

#include <cstdint>
#include <string>

#include "channel.h"
#include "dialect_hooks.h"
#include "engine.h"
#include "kelm_control.h"
#include "uconfig.h"
#include "uio.h"
#include "upath.h"
#include "uprint.h"
#include "uengine_operand.h"
#include "ustma.h"

namespace {

EngineRegisters& R = uENGINE_regs;
constexpr int kSorvexFileInUse = 24;   // the dialect's own number for -151

void raise_unless_zero(int e) {
    if (e != 0) uEXCEP_raise_error(e);
}

// In Sorvex mode a file that is not there is -150.
int delete_operand() {
    const int e = uPATH_delete_file(uSTMA_operand_text(R.s1));
    return e == ERR_NEG10_CANNOT_OPEN && uCONFIG_dialect_sorvex() ? ERR_NEG150_INCLUDE_NOT_FOUND : e;
}
int rename_operands() { return uPATH_rename_file(uSTMA_operand_text(R.s1), uSTMA_operand_text(R.sarg[2])); }

int uOP_DELETE() {
    const int e = delete_operand();
    // The Sorvex program sees the error through #ERR first.
    if (e == ERR_NEG150_INCLUDE_NOT_FOUND) dialect_hooks().svx_raise_error(e);
    if (e == ERR_NEG151_FILE_IN_USE) dialect_hooks().svx_raise_error(kSorvexFileInUse);
    raise_unless_zero(e);
    return 0;
}
int uOP_DELETE1() {
    R.a = delete_operand();
    return 0;
}
int uOP_RENAME() {
    raise_unless_zero(rename_operands());
    return 0;
}
int uOP_RENAME1() {
    R.a = rename_operands();
    return 0;
}
int uOP_DIR() {
    const std::string dir = uIO_current_dir();
    uPRINT_select(CHANNEL_TERMINAL, true);
    uPRINT_string(reinterpret_cast<const uint8_t*>(dir.data()), static_cast<int32_t>(dir.size()));
    uPRINT_end(false);
    return 0;
}
int uOP_DIR1() {
    const int32_t held = uENGINE_operand_content(R.s1);
    if (held > 0) {
        const std::string name(reinterpret_cast<const char*>(R.s1.data), static_cast<size_t>(held));
        raise_unless_zero(uPATH_change_dir(name));
        return 0;
    }
    uSTMA_put_output_text(1, uIO_current_dir());
    return 0;
}

}  // namespace

void uFILESTMT_register_handlers() {
    uENGINE_add_handlers({ENGINE_HANDLER(DELETE), ENGINE_HANDLER(DELETE1), ENGINE_HANDLER(RENAME),
                          ENGINE_HANDLER(RENAME1), ENGINE_HANDLER(DIR), ENGINE_HANDLER(DIR1)});
}
