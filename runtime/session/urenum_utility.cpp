// RENUM package, the utility hand-off: RNAM's dialogue and checks, RENUMBB,
// the work file "REN<pid>", the COMMON bytes kept aside with the request record
// written in their place, the run of the utility program as a called level,
// and the finish and abort functions it calls back. Calls the COMMON block,
// the program search and levels, the name tables, the reserved words and the
// program clear and source loader.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "basic_errors.h"
#include "kelm_control.h"
#include "platfile.h"
#include "ublk.h"
#include "uchsw_run.h"
#include "uexcep.h"
#include "ulsimple.h"
#include "ulsimple_reload.h"
#include "unitran.h"
#include "unst.h"
#include "untinput.h"
#include "urenum.h"
#include "urenum_parts.h"
#include "ursvdwd.h"
#include "usst.h"
#include "uswap.h"

using namespace urenum;

namespace {

constexpr size_t kOldNameField = 43;
constexpr size_t kNewNameField = 32;

struct UtilityState {
    std::vector<uint8_t> save_area;   // the COMMON bytes while a utility runs
    bool held = false;                // the save area exists
    bool common_saved = false;        // COMMON's bytes are in it, the request in COMMON
    bool allocation_failed = false;
    std::string old_name, new_name;   // RNAM's names, upper-cased
    bool work_file_made = false;      // this process made the work file
};
UtilityState g;

std::string work_file_path() { return uRENUM_work_file_name().substr(1); }

void restore_common();
void remove_work_file();

void take_save_area() {
    // A utility that ended without finishing or aborting leaves its request in
    // COMMON: the bytes it replaced go back first.
    if (g.common_saved) {
        restore_common();
        remove_work_file();
    }
    try {
        g.save_area.assign(RENUM_SAVE_AREA_BYTES, 0);
    } catch (const std::bad_alloc&) {
        g.allocation_failed = true;
        uEXCEP_raise_error(ERR_14_OUT_OF_MEMORY);
    }
    g.allocation_failed = false;
    g.held = true;
}

void remove_work_file() {
    if (!g.work_file_made) return;
    ::unlink(work_file_path().c_str());
    g.work_file_made = false;
}

void release_save_area() {
    g.save_area.clear();
    g.held = false;
    g.common_saved = false;
}

// The COMMON bytes back in place, and the save area given up.
void restore_common() {
    uint8_t* common = uBLK_common();
    if (common && g.common_saved)
        std::memcpy(common, g.save_area.data(),
                    std::min<size_t>(g.save_area.size(), static_cast<size_t>(uBLK_common_size())));
    release_save_area();
}

// The program listed into the work file, which is made anew, exclusively and
// owner-only (a file already there, or a link, is refused); BASIC error 9190
// when it cannot be made or written.
void list_into_work_file() {
    std::string text;
    if (!uLSIMPLE_program_text(text)) uEXCEP_raise_error(ERR_9190_LIST_WORK_FILE);
    remove_work_file();
    const std::string path = work_file_path();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) uEXCEP_raise_error(ERR_9190_LIST_WORK_FILE);
    g.work_file_made = true;
    bool ok = plat::write_all(fd, text.data(), text.size()) == 0;
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        remove_work_file();
        uEXCEP_raise_error(ERR_9190_LIST_WORK_FILE);
    }
}

// COMMON's first bytes kept aside, the request in their place (the rest zero).
void write_request(const std::string& request) {
    uint8_t* common = uBLK_common();
    if (!common) uEXCEP_raise_error(ERR_14_OUT_OF_MEMORY);
    std::memcpy(g.save_area.data(), common, RENUM_SAVE_AREA_BYTES);
    std::memset(common, 0, RENUM_SAVE_AREA_BYTES);
    std::memcpy(common, request.data(), std::min<size_t>(request.size(), RENUM_SAVE_AREA_BYTES));
    g.common_saved = true;
}

// The utility found through the program search runs as a called level; when
// it is not there, the message, COMMON back and the work file gone.
void run_utility(const char* name) {
    const int fd = uCHSW_find_program(name);
    if (fd < 0) {
        std::string msg = std::string("Cannot access ") + name + " utility - check BBLIB\n\r";
        uNT_printf("%s", msg.c_str());
        uNT_flush_terminal();
        restore_common();
        remove_work_file();
        return;
    }
    uCHSW_call_program(fd, name);
}

void item(std::string& record, const std::string& text) {
    record += text;
    record.append(5, '\0');
}

// The first word of an answer, upper-cased, cut to the field.
std::string first_word(const std::string& answer, size_t field) {
    const size_t b = answer.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    std::string w = answer.substr(b, answer.find(' ', b) - b);
    for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (w.size() > field) w.resize(field);
    return w;
}

bool is_kind_mark(char c) { return c == '#' || c == '$' || c == '%' || c == '|'; }

// A variable name as the language writes one: a letter, then letters, digits,
// "_" or "?", and at most one kind mark at the end.
bool legal_name(const std::string& n) {
    if (n.empty() || !std::isupper(static_cast<unsigned char>(n[0]))) return false;
    const size_t body = is_kind_mark(n.back()) ? n.size() - 1 : n.size();
    for (size_t i = 1; i < body; ++i) {
        const unsigned char c = static_cast<unsigned char>(n[i]);
        if (!std::isupper(c) && !std::isdigit(c) && c != '_' && c != '?') return false;
    }
    return body > 0;
}

// The question of a change of kind; false when it is answered N.
bool kind_change_confirmed(const std::string& from, const std::string& to) {
    if (from.back() == to.back()) return true;
    const char* question = nullptr;
    switch (to.back()) {
    case '#': question = "Convert to a 6 byte numeric"; break;
    case '$': question = "Convert to a string"; break;
    case '%': question = "Convert to a 2 byte numeric"; break;
    case '|': question = "Convert to a 8 byte numeric"; break;
    default:
        if (is_kind_mark(from.back())) question = "Convert to a 4 byte numeric";
    }
    if (!question) return true;
    for (;;) {
        const std::string a = ask(std::string(question) + " [Y/N] ? : ");
        const size_t b = a.find_first_not_of(' ');
        const char c = b == std::string::npos ? 0 : static_cast<char>(std::toupper(static_cast<unsigned char>(a[b])));
        if (c == 'Y') return true;
        if (c == 'N') return false;
    }
}

bool is_variable(const std::string& n) { return uNST_find(n.c_str()) >= 0 || uSST_find_var(n.c_str()) >= 0; }
bool is_string_name(const std::string& n) { return !n.empty() && n.back() == '$'; }

// RNAM's dialogue and checks; true when the utility is to run.
bool rnam_dialogue() {
    g.old_name = first_word(ask("Old name : "), kOldNameField);
    if (g.old_name.empty()) return false;
    g.new_name = first_word(ask("New name : "), kNewNameField);
    if (g.new_name.empty()) return false;
    if (!kind_change_confirmed(g.old_name, g.new_name)) return false;
    if (!legal_name(g.old_name) || !legal_name(g.new_name)) {
        say("Illegal character(s) in name\n\n");
        return false;
    }
    if (!is_variable(g.old_name)) {
        say("Old name not found\n\n");
        return false;
    }
    if (is_variable(g.new_name)) {
        say("New name already exists\n\n");
        return false;
    }
    if (uRSVDWD_lookup(g.new_name.c_str(), static_cast<int>(g.new_name.size())) >= 0) {
        say("Reserved word cannot be used\n\n");
        return false;
    }
    return true;
}

}  // namespace

std::string uRENUM_work_file_name() { return "!REN" + std::to_string(::getpid()); }

bool uRENUM_save_area_held() { return g.held; }

std::string uRENUM_renum_request(const std::string& work_file, int32_t first, int32_t last, int32_t start,
                                 int32_t increment) {
    std::string r;
    item(r, "_RENUM");
    item(r, work_file);
    item(r, "-");
    for (int32_t n : {first, last, start, increment}) item(r, std::to_string(n));
    return r;
}

std::string uRENUM_rnam_request(const std::string& work_file, const std::string& old_name,
                                const std::string& new_name) {
    std::string r;
    item(r, "_RNAM");
    item(r, work_file);
    item(r, "-");
    item(r, old_name);
    item(r, new_name);
    return r;
}

void urenum::rnam() {
    if (!listing_allowed()) return;
    take_save_area();
    try {
        if (!rnam_dialogue()) {
            release_save_area();
            return;
        }
        list_into_work_file();
    } catch (...) {
        release_save_area();
        throw;
    }
    write_request(uRENUM_rnam_request(uRENUM_work_file_name(), g.old_name, g.new_name));
    run_utility("RNAM");
}

void urenum::renumbb(const Range& r) {
    take_save_area();
    try {
        list_into_work_file();
    } catch (...) {
        release_save_area();
        throw;
    }
    write_request(uRENUM_renum_request(uRENUM_work_file_name(), uLSIMPLE_line_number(r.first),
                                       uLSIMPLE_line_number(r.last), r.start, r.increment));
    run_utility("RENUM");
}

void urenum::finish(bool rnam) {
    if (!g.common_saved) return;
    restore_common();
    uSWAP_reset_level_state(0);
    if (uSWAP_level() > 0) uSWAP_pop_level();
    // The variable keeps its value under the new name (a change between the
    // numeric and the string table leaves both entries as they are).
    if (rnam && is_string_name(g.old_name) == is_string_name(g.new_name)) {
        if (uNST_rename(g.old_name.c_str(), g.new_name.c_str()) != 0)
            uSST_rename(g.old_name.c_str(), g.new_name.c_str());
    }
    struct Remove {
        ~Remove() { remove_work_file(); }
    } remove;
    uLSIMPLE_load_text_file(work_file_path());
    UNITRAN_resume_execution(RESUME_COMMAND_MODE);
}

void urenum::abort_utility() {
    if (!g.common_saved) return;
    restore_common();
    remove_work_file();
}
