// The session's services for the layers below it: owns the installed table and
// its "not available" defaults. Calls kelm_control for the refusals.
#include "session_services.h"

#include "basic_errors.h"
#include "kelm_control.h"

namespace {

const std::string& no_name() {
    static const std::string empty;
    return empty;
}
void ignore_name(const std::string&) {}
void nothing() {}
bool never(const std::string&) { return false; }
bool not_active() { return false; }
int no_save_file(const std::string&) { return -1; }
void cannot_read(int, int, int, std::string*) { uEXCEP_raise_error(ERR_9054_NOT_SUPPORTED); }
void cannot_save(bool, const std::string&) { uEXCEP_raise_error(ERR_9054_NOT_SUPPORTED); }
int cannot_translate(const char*) { return ERR_25_CANNOT_TRANSLATE; }
void cannot_convert(const char*, uint8_t*) { UNITRAN_translation_error(ERR_25_CANNOT_TRANSLATE); }
void no_warning(int) {}

struct ServicesState {
    SessionServices s{no_name,      ignore_name,      nothing,         no_name,        never,      not_active,
                      no_save_file, cannot_read,      cannot_translate, cannot_convert, no_warning, nothing,
                      cannot_translate, cannot_save};
};
constinit ServicesState g;

}  // namespace

const SessionServices& session_services() { return g.s; }
void session_services_install(const SessionServices& services) { g.s = services; }
