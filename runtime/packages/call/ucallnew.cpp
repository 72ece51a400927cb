// uCALLnew, registry and run time: owns the package registry (32 rows, the
// rows kept for the packages after the user libraries) and the name lookup the
// tokeniser uses through the registry hooks; runs the start-up package table;
// the run-time CALL operation of opcode 434 (collecting arguments, calling a
// package by name, the status as a value or a BASIC error). Calls the argument
// interface, the frames' return point, the built-in package, the Sorvex mode,
// the shared-library lookup, the engine's registers and the terminal writer.
#include "ucallnew.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine.h"
#include "opcodes.h"
#include "ubuiltin.h"
#include "ucallnew_frames.h"
#include "uengine.h"
#include "uexcep.h"
#include "ugenv_ov.h"
#include "uprint.h"
#include "ushlib.h"
#include "usersubs.h"
#include "dialect_hooks.h"
#include "untio.h"

namespace {

struct RegistryState {
    std::vector<CallPackageEntry> rows;
    bool outside_open = false;   // a user library's UserDllInit is running
};
RegistryState g;

bool same_text_any_case(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The Sorvex names that count outside the Sorvex dialect.
bool svx_name_always_visible(const std::string& name) {
    return name == "INCLUDE" || name == "REPLY" || name == "GETCMD" || name == "RINGBUF";
}

int append_row(const char* name, int opcode, CallDispatcher dispatcher, int count, const char* const* names,
               bool outside) {
    if (static_cast<int>(g.rows.size()) >= CALL_REGISTRY_ROWS) return -1;
    if (count < 0 || (count > 0 && !names)) return -1;
    for (int i = 0; i < count; ++i) {
        if (!names[i]) return -1;
        // An opcode package may keep slots no CALL can write: the empty name
        // and "_-" (reached only from the function keywords).
        if (opcode != 0 && (!names[i][0] || std::strcmp(names[i], "_-") == 0)) continue;
        if (!names[i][0]) return -1;
        int id = 0;
        if (uCALLnew_find_function(names[i], &id, 0, nullptr)) return -1;
    }
    CallPackageEntry e;
    if (name) e.name.assign(name, strnlen(name, CALL_PACKAGE_NAME_MAX));
    e.opcode = opcode;
    e.dispatcher = dispatcher;
    e.outside = outside;
    for (int i = 0; i < count; ++i) e.functions.emplace_back(names[i]);
    g.rows.push_back(std::move(e));
    return 0;
}

bool name_registered(const char* name) {
    for (const CallPackageEntry& r : g.rows)
        if (!r.name.empty() && same_text_any_case(r.name, name)) return true;
    return false;
}

const CallPackageEntry* row_by_name(const char* name) {
    for (const CallPackageEntry& r : g.rows)
        if (r.opcode == 0 && !r.name.empty() && same_text_any_case(r.name, name)) return &r;
    return nullptr;
}

const char* function_name(const char* package, int opcode, int function) {
    if (function < 0 || function >= CALL_FUNCTIONS_PER_PACKAGE) return nullptr;
    for (const CallPackageEntry& r : g.rows) {
        bool match = opcode != 0 ? r.opcode == opcode : (r.opcode == 0 && package && same_text_any_case(r.name, package));
        if (!match) continue;
        if (static_cast<size_t>(function) >= r.functions.size()) return nullptr;
        return r.functions[static_cast<size_t>(function)].c_str();
    }
    return nullptr;
}

// C_DO and C_PROC: the package named by string operand 1.
void call_by_name(bool status_as_value) {
    EngineRegisters& R = uENGINE_registers();
    // The name as written, cut to 99 characters.
    std::string name;
    if (R.s1.data && R.s1.length > 0)
        name.assign(reinterpret_cast<const char*>(R.s1.data), static_cast<size_t>(R.s1.length < 99 ? R.s1.length : 99));
    name.assign(name.c_str());   // a NUL ends it, as in the 100-byte buffer
    int status = CALL_ERROR_NOT_REGISTERED;
    bool faulted = false;
    if (const CallPackageEntry* row = row_by_name(name.c_str())) {
        const CallPackageEntry copy = *row;   // the registry may grow while it runs
        const CallOutcome out = uCALLnew_run_handler(copy.dispatcher, name, copy.outside);
        status = out.status;
        faulted = out.faulted;
    } else {
        uCALLnew_drop_collecting_frame();
    }
    if (status_as_value) {
        // A package that faulted is no success the program could mistake: the
        // statement form goes on after its message, $CALL gives a status.
        R.a = faulted && status == 0 ? CALL_ERROR_FAULTED : status;
        return;
    }
    if (status != 0) uEXCEP_raise_error(status);
}

}  // namespace

// ---- Registration -------------------------------------------------------------------

int uCALLnew_register_package(const char* name, CallDispatcher dispatcher, int count, const char* const* names) {
    if (!name || !name[0] || name_registered(std::string(name, strnlen(name, CALL_PACKAGE_NAME_MAX)).c_str())) return -1;
    return append_row(name, 0, dispatcher, count, names, false);
}

int uCALLnew_register_opcode_package(int opcode, CallDispatcher dispatcher, int count, const char* const* names) {
    if (opcode < PCODE_EXTENDED_FIRST || opcode > PCODE_ENCODABLE_LAST) return -1;
    return append_row(nullptr, opcode, dispatcher, count, names, false);
}

int uCALLnew_register_outside_package(const char* name, CallDispatcher dispatcher, int count,
                                      const char* const* names) {
    if (!g.outside_open || !dispatcher) return -1;
    if (static_cast<int>(g.rows.size()) >= CALL_REGISTRY_ROWS - CALL_ROWS_AFTER_USER_LIBRARIES) return -1;
    if (!name || !name[0] || name_registered(std::string(name, strnlen(name, CALL_PACKAGE_NAME_MAX)).c_str())) return -1;
    return append_row(name, 0, dispatcher, count, names, true);
}

void uCALLnew_set_outside_registration(bool open) { g.outside_open = open; }

void uCALLnew_run_package_inits() {
    uBUILTIN_register();
    const CallPackageInitTable& t = usersubs_package_table();
    for (int i = 0; i < t.count; ++i)
        if (t.entries[i]) t.entries[i]();
    // The B32 module takes no registry row; it starts here once it exists.
}

void uCALLnew_install_hooks() {
    call_registry_install(CallRegistryHooks{uCALLnew_find_function, uCALLnew_function_package,
                                            uCALLnew_is_svx_package, function_name, uSHLIB_check_entry});
}

const std::vector<CallPackageEntry>& uCALLnew_packages() { return g.rows; }
void uCALLnew_clear_packages() { g.rows.clear(); }

// ---- Lookup -------------------------------------------------------------------------------

int uCALLnew_find_function(const char* name, int* id, int skip_underscore, char* first) {
    if (!name || !name[0]) return 0;
    const int entry = uSHLIB_entry_id(name);
    if (entry >= 0) {
        if (id) *id = entry;
        return 1;
    }
    for (size_t p = 0; p < g.rows.size(); ++p) {
        const CallPackageEntry& r = g.rows[p];
        const size_t n = r.functions.size() < CALL_FUNCTIONS_PER_PACKAGE ? r.functions.size()
                                                                          : CALL_FUNCTIONS_PER_PACKAGE;
        for (size_t i = 0; i < n; ++i) {
            const std::string& f = r.functions[i];
            if (f != name) continue;
            if (skip_underscore && f[0] == '_') continue;
            if (r.opcode == CALL_OPCODE_SORVEX && !dialect_sorvex() && !svx_name_always_visible(f)) continue;
            if (id) *id = static_cast<int>(p * CALL_FUNCTIONS_PER_PACKAGE + i);
            if (first) *first = f[0];
            return 1;
        }
    }
    return 0;
}

int uCALLnew_function_package(int id, char* package, int* opcode) {
    if (package) package[0] = '\0';
    if (opcode) *opcode = 0;
    if (id >= CALL_SHARED_ENTRY_FIRST) {
        if (package) std::snprintf(package, CALL_PACKAGE_NAME_BYTES, "%s", "SHLIB");
        return 2;   // the SHLIB function CALL
    }
    const int row = id / CALL_FUNCTIONS_PER_PACKAGE;
    if (id < 0 || row >= static_cast<int>(g.rows.size())) return -1;
    const CallPackageEntry& r = g.rows[static_cast<size_t>(row)];
    if (package) std::snprintf(package, CALL_PACKAGE_NAME_BYTES, "%s", r.name.c_str());
    if (opcode) *opcode = r.opcode;
    return id % CALL_FUNCTIONS_PER_PACKAGE;
}

int uCALLnew_find_package(const char* name) { return name && name_registered(name) ? 1 : 0; }

bool uCALLnew_is_svx_package(int row) {
    return row >= 0 && static_cast<size_t>(row) < g.rows.size() &&
           g.rows[static_cast<size_t>(row)].opcode == CALL_OPCODE_SORVEX;
}

int uCALLnew_extension_enabled(const char* text, const char* word) {
    if (!text) text = uGENV_ov_getenv("BBEXTENSION");
    if (!text || !word || !word[0]) return 0;
    const size_t n = std::strlen(word), len = std::strlen(text);
    for (size_t at = 0; at + n <= len; ++at) {
        size_t k = 0;
        while (k < n && std::toupper(static_cast<unsigned char>(text[at + k])) ==
                            std::toupper(static_cast<unsigned char>(word[k])))
            ++k;
        if (k == n) return -1;
    }
    return 0;
}

// ---- Run time ---------------------------------------------------------------------------

int uCALLnew_run_call() {
    switch (uENGINE_next_byte()) {
    case C_INIT: uCALLnew_begin_arguments(); break;
    case C_NV: uCALLnew_add_numeric_variable(uENGINE_next_word()); break;
    case C_A1: uCALLnew_add_element1(uENGINE_next_word()); break;
    case C_A2: uCALLnew_add_element2(uENGINE_next_word()); break;
    case C_NE: uCALLnew_add_number(); break;
    case C_SLIT: uCALLnew_add_string_literal(); break;
    case C_SV: uCALLnew_add_string_part(); break;
    case C_SVAR: uCALLnew_add_string_variable(uENGINE_next_word()); break;
    case C_LABEL: uCALLnew_add_label(); break;
    case C_DO: call_by_name(true); break;
    case C_PROC: call_by_name(false); break;
    default: break;
    }
    return 0;
}

int uOP_CALL_GROUP() { return uCALLnew_run_call(); }

void uCALLnew_register_handlers() {
    uENGINE_add_handlers({ENGINE_HANDLER(CALL_GROUP), ENGINE_HANDLER(BUILTIN_CALL_GROUP)});
}

void uCALLnew_put_string(const char* text) {
    if (!text) return;
    std::string out;
    int column = uPRINT_terminal_column();
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') {
            out += "\r\n";
            column = 1;
            continue;
        }
        out += *p;
        ++column;
    }
    uNT_write(out.data(), static_cast<int>(out.size()));
    uPRINT_set_terminal_column(column);
}

void uCALLnew_init_failure(const char* message) {
    std::fputs(message, stderr);
    std::fflush(stderr);
    std::exit(1);
}
