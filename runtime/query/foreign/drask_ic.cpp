// The "ICOBOL" CALL package: the dispatcher over the 31 function numbers
// (reader n / 6, operation n mod 6; 30 ICSTOP), the argument rules of each
// operation, the -10 length checks and the optional status arguments.
#include "drask_ic.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "foreign_reader.h"
#include "ucallnew.h"

namespace {

const char* const kNames[] = {
    "ICINIT",  "ICOPEN",  "ICCLOSE",  "ICGET",  "ICSTART",  "ICNEXT",  "CIINIT",  "CIOPEN",  "CICLOSE",  "CIGET",
    "CISTART", "CINEXT",  "TBINIT",   "TBOPEN", "TBCLOSE",  "TBGET",   "TBSTART", "TBNEXT",  "BBXINIT",  "BBXOPEN",
    "BBXCLOSE", "BBXGET", "BBXSTART", "BBXNEXT", "ACUINIT", "ACUOPEN", "ACUCLOSE", "ACUGET", "ACUSTART", "ACUNEXT",
    "ICSTOP",
};
constexpr int kFunctionCount = sizeof kNames / sizeof kNames[0];
static_assert(kFunctionCount == 31);

constexpr int ICOBOL = 0, CISAM = 1, ACUCOBOL = 4;
constexpr int ICSTOP = 30;
constexpr int TOO_SHORT = -10;
constexpr int PATH_MAX_CHARS = 79, TEMPLATE_MAX_CHARS = 255;

struct PackageState {
    DraskIcPathFinder finder = nullptr;
    bool ci_trace = false;
};
PackageState pk;

foreign::ForeignFileReader& reader_of(int r) {
    switch (r) {
        case 0: return foreign::icobol_reader();
        case 1: return foreign::cisam_reader();
        case 2: return foreign::thoroughbred_reader();
        case 3: return foreign::bbx_reader();
        default: return foreign::acucobol_reader();
    }
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Stores a status into argument i; a missing argument is the interface's error.
void store_status(int i, int status) {
    if (uCALLnew_arg_count() < i) uCALLnew_too_few_arguments();
    uCALLnew_set_number(i, status);
}
bool has(int i) { return uCALLnew_arg_count() >= i; }

// The key argument's bytes.
std::string key_text(int i) { return std::string(uCALLnew_arg_string(i), static_cast<size_t>(uCALLnew_arg_length(i))); }

void write_record(int i, const std::string& record) {
    uCALLnew_write_string(i, record.data(), static_cast<int32_t>(record.size()));
}

}  // namespace

std::string drask_ic_existence_name(int reader, const std::string& path) {
    if (reader != ICOBOL && reader != CISAM) return path;
    if (reader == ICOBOL) return path + (foreign::icobol_upper_extensions(path) ? ".XD" : ".xd");
    size_t slash = path.rfind('/');
    size_t first = slash == std::string::npos ? 0 : slash + 1;
    bool capital = first < path.size() && path[first] >= 'A' && path[first] <= 'Z';
    return path + (capital ? ".IDX" : ".idx");
}

void drask_ic_register_package(DraskIcPathFinder finder) {
    pk.finder = finder;
    if (uCALLnew_register_package("ICOBOL", drask_ic_dispatch, kFunctionCount, kNames) != 0)
        uCALLnew_init_failure("\nError in initialisation of ICOBOL package. Inform Tech. Support\n");
}

void drask_ic_dispatch() {
    const int f = uCALLnew_function_code();
    if (f == ICSTOP) return;
    if (f < 0 || f > ICSTOP) uCALLnew_argument_error(CALL_ERR_BAD_FUNCTION);
    const int reader = f / 6;
    switch (f % 6) {
        case 0: drask_ic_init(reader); break;
        case 1: drask_ic_open(reader); break;
        case 2: drask_ic_close(reader); break;
        case 3: drask_ic_get(reader); break;
        case 4: drask_ic_start(reader); break;
        default: drask_ic_next(reader); break;
    }
}

void drask_ic_init(int reader) {
    // The ICOBOL reader reads ICDEBUG itself; C-ISAM's trace flag is kept here.
    reader_of(reader).init();
    if (reader == CISAM) pk.ci_trace = std::getenv("CIDEBUG") != nullptr;
}

void drask_ic_open(int reader) {
    std::string path = uCALLnew_arg_text(1);
    // A path longer than its 79 characters is refused, never cut to another name.
    if (path.size() > static_cast<size_t>(PATH_MAX_CHARS)) {
        uCALLnew_set_number(reader == ICOBOL || reader == CISAM ? 3 : 4, -1);
        return;
    }
    const bool write = uCALLnew_arg_number64(2) != 0;
    std::string name = drask_ic_existence_name(reader, path);
    if (!exists(name) && pk.finder) {
        std::string found = name;
        if (pk.finder(found)) name = found;
    }
    if (reader == ICOBOL || reader == CISAM) {
        name.resize(name.size() - (reader == ICOBOL ? 3 : 4));
        uCALLnew_set_number(3, reader_of(reader).open(name, write, ""));
        return;
    }
    std::string field_template = uCALLnew_arg_text(3);
    if (field_template.size() > static_cast<size_t>(TEMPLATE_MAX_CHARS)) field_template.resize(TEMPLATE_MAX_CHARS);
    uCALLnew_set_number(4, reader_of(reader).open(name, write, field_template));
}

void drask_ic_close(int reader) {
    const int result = reader_of(reader).close(uCALLnew_arg_int32(1, -1));
    if (result == 0 && !has(2)) return;
    store_status(2, result);
}

void drask_ic_get(int reader) {
    foreign::ForeignFileReader& r = reader_of(reader);
    const int handle = uCALLnew_arg_int32(1, -1);
    const int key = uCALLnew_arg_int32(2, -1);
    const std::string value = key_text(3);
    const int capacity = uCALLnew_arg_string_var(4);
    const int key_length = r.key_length(handle, reader == ICOBOL || reader == ACUCOBOL ? key : 0);
    if (key_length < 0) return store_status(5, key_length);
    if (static_cast<int>(value.size()) < key_length) return store_status(5, TOO_SHORT);
    const int record_length = r.record_length(handle);
    if (record_length < 0) return store_status(5, record_length);
    if (capacity < record_length) return store_status(5, TOO_SHORT);
    std::string record;
    const int result = r.get(handle, reader == ICOBOL || reader == ACUCOBOL ? key : 0, value, record);
    if (result == 0 || result == foreign::ST_DELETED) write_record(4, record);
    if (result == 0 && !has(5)) return;
    store_status(5, result);
}

void drask_ic_start(int reader) {
    foreign::ForeignFileReader& r = reader_of(reader);
    const int handle = uCALLnew_arg_int32(1, -1);
    const int key = uCALLnew_arg_int32(2, -1);
    const std::string value = key_text(3);
    const int key_length = r.key_length(handle, key);
    if (key_length < 0) return store_status(4, key_length);
    const int n = static_cast<int>(value.size());
    const bool odd_short = reader == ICOBOL && n == key_length - 1 && n % 2 == 1;
    if (n < key_length && !odd_short) return store_status(4, TOO_SHORT);
    const int result = r.start(handle, key, value);
    if (result != 0 || has(4)) store_status(4, result);
}

void drask_ic_next(int reader) {
    foreign::ForeignFileReader& r = reader_of(reader);
    const int handle = uCALLnew_arg_int32(1, -1);
    const int key = uCALLnew_arg_int32(2, -1);
    const int capacity = uCALLnew_arg_string_var(3);
    const int record_length = r.record_length(handle);
    if (record_length < 0) return store_status(4, record_length);
    if (capacity < record_length) return store_status(4, TOO_SHORT);
    std::string record;
    const int result = r.next(handle, key, record);
    if (result == 0 || result == foreign::ST_DELETED) write_record(3, record);
    if (result == 0 && !has(4)) return;
    store_status(4, result);
}
