// The service-mode operations for the terminal layers: owns the installed table
// and its "off" defaults. Calls nothing.
#include "service_hooks.h"

namespace {

void no_char(int) {}
void no_place(int, int) {}
void no_note() {}
void no_width(int) {}
int no_request(int) { return 1; }
void no_mode(bool) {}
void no_name(const char*) {}
int no_record(int, int, int, int, int32_t, const char*, const char*) { return 1; }
int no_reply(int, char* reply, int capacity) {
    if (reply && capacity > 0) reply[0] = '\0';
    return 1;
}

struct ServiceState {
    ServiceHooks hooks{no_char,    no_place, no_place, no_note, no_note,   no_width, no_note,
                       no_place,   no_request, KZWeb_hook_none, no_note, no_note,   no_note,  no_mode,
                       no_note,    no_note,  no_name,  no_record, no_reply};
};
constinit ServiceState g;

}  // namespace

int KZWeb_hook_none() { return 0; }

const ServiceHooks& service_hooks() { return g.hooks; }
void service_hooks_install(const ServiceHooks& hooks) { g.hooks = hooks; }
