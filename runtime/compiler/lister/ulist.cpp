// LIST, LISTH and ERASE: reads the range operands behind the opcode, decides the
// destination (terminal, plain file, printer), writes the listing header and the
// form feeds, and erases ranges of lines. Calls the lister driver, the line
// store, the path layer, the engine's operand readers, the save-file names
// (the session services), the translator's mode flags and the error raise.
#include "ulist.h"
#include "textutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "engine.h"
#include "opcodes.h"
#include "ovfixes.h"
#include "platproc.h"
#include "procstate.h"
#include "session_services.h"
#include "uchsw.h"
#include "uconfig.h"
#include "uengine.h"
#include "uexcep.h"
#include "uiofile.h"
#include "ulsimple.h"
#include "upath.h"
#include "usmfp.h"

namespace {

struct ListState {
    bool line_form = false;
    bool to_file = false;
    bool new_list = false;
    int listed = 0;
};
ListState g;

bool has_live_line() { return uLSIMPLE_live_line_at_or_after(0) >= 0; }

// String operand 1 as text of at most 335 characters, blanks removed.
std::string operand_name() { return trim_blanks(uENGINE_string1_text(PATH_MAX_NAME)); }

// The entry of a 4-byte reference: an index, or minus a line number.
int32_t entry_of_reference(int32_t ref) { return ref < 0 ? uLSIMPLE_find_line_or_before(-ref) : ref; }

// The last line whose number is at most n (continuation entries behind it included).
int32_t last_line_at_or_before(int32_t n) {
    int32_t found = -1;
    for (int32_t i = uLSIMPLE_first_line(); i >= 0; i = uLSIMPLE_next_line(i)) {
        if (uLSIMPLE_is_unnumbered(i)) {
            if (found >= 0 && uLSIMPLE_line_code(i) >= 0) found = i;
            continue;
        }
        const int32_t number = uLSIMPLE_line_number(i);
        if (number > 0 && number > n) break;
        if (uLSIMPLE_line_code(i) >= 0) found = i;
    }
    return found;
}

int32_t with_continuations(int32_t last) {
    if (last < 0) return last;
    for (int32_t next = uLSIMPLE_next_line(last); next >= 0 && uLSIMPLE_is_unnumbered(next);
         next = uLSIMPLE_next_line(next))
        last = next;
    return last;
}

bool write_form_feed(FILE* f) { return std::fputc(12, f) != EOF && std::fflush(f) == 0; }

// The spool request runs the BBSPOOL command with the file and the title as
// arguments of their own (no shell sees the printer name).
void spool(const std::string& command, const std::string& file, const std::string& title) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < command.size()) {
        const size_t b = command.find_first_not_of(' ', at);
        if (b == std::string::npos) break;
        const size_t e = command.find(' ', b);
        words.push_back(command.substr(b, e == std::string::npos ? std::string::npos : e - b));
        at = e == std::string::npos ? command.size() : e;
    }
    if (words.empty()) return;
    words.push_back(file);
    words.push_back(title);
    plat::spawn(words);
}

// Opens a new listing file exclusively; the BASIC error, 0 on success.
int create_listing_file(const std::string& native, FILE** out) {
    const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return ERR_NEG9_FILE_EXISTS;
        if (errno == EACCES || errno == EPERM) return ERR_NEG8_REPLACE_REFUSED;
        if (errno == ENOENT || errno == ENOTDIR) return ERR_NEG10_CANNOT_OPEN;
        return ERR_NEG9_FILE_EXISTS;
    }
    *out = ::fdopen(fd, "w");
    if (!*out) {
        ::close(fd);
        return ERR_NEG9_FILE_EXISTS;
    }
    return 0;
}

std::string list_case(const std::string& name) {
    const char* bbcase = uGENV_ov_getenv("BBCASE");
    std::string c = bbcase ? bbcase : "";
    for (char& ch : c) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::string r = name;
    if (c.rfind("U", 0) == 0 || c.rfind("DU", 0) == 0) {
        for (char& ch : r) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    } else if (c.rfind("O", 0) != 0) {
        for (char& ch : r) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    return r;
}

void note_form() {
    const uint8_t* cp = uENGINE_regs.cp;
    g.line_form = ulist_statement_has_operand(OPC_LIST, cp, cp + 64) != 0;
}

}  // namespace

bool ulist_to_file() { return g.to_file; }

void ulist_read_newlist() {
    const char* v = uGENV_ov_getenv("BBNEWLIST");
    g.new_list = v && std::strcmp(v, "Y") == 0;
}

bool ulist_new_list() { return g.new_list; }

void ulist_clear_program() {
    uEXCEP_clear_error_position();
    uCHSW_clear_workspace_top();
    uLSIMPLE_clear();
}

void ulist_header(FILE* destination) {
    const char* user = uGENV_ov_getenv("BBUSER");
    static const char* months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char line[400];
    std::snprintf(line, sizeof line, ": %.6s              %2d-%s-%2d            %2d:%02d:%02d            %s",
                  user && *user ? user : "AAAAA6", tm.tm_mday, months[tm.tm_mon], tm.tm_year % 100, tm.tm_hour,
                  tm.tm_min, tm.tm_sec, session_services().shown_name().c_str());
    line[132] = 0;
    std::string text = std::string(": ACCOUNT                DATE                TIME              PROGRAM\n") + line + "\n\n";
    if (!destination) {
        uSMfp_terminal_text(text);
    } else {
        std::fputs(text.c_str(), destination);
    }
}

void ulist_list_range(FILE* destination, bool debugger) {
    int header = 0;
    if (!debugger) header = uENGINE_next_byte();
    int32_t first, last;
    if (g.line_form && !debugger) {
        const int32_t a = uENGINE_next_word();
        const int32_t b = uENGINE_next_word();
        first = uLSIMPLE_find_line_at_or_after(a);
        last = last_line_at_or_before(b);
    } else {
        const int32_t a = uENGINE_next_line_ref();
        const int32_t b = uENGINE_next_line_ref();
        first = a == LINE_REF_FIRST ? uLSIMPLE_live_line_at_or_after(0) : entry_of_reference(a);
        last = b == LINE_REF_LAST ? -1 : with_continuations(entry_of_reference(b));
    }
    g.listed = 0;
    int rows_used = 0;
    if (header) {
        ulist_header(destination);
        rows_used = 3;
    }
    if (first >= 0) uSMfp_list(0, destination, first, last, rows_used);
    g.listed = 0;
}

int ulist_list_terminal() {
    note_form();
    if (!g.line_form && !has_live_line()) uEXCEP_raise_error(ERR_13_NO_SUCH_LINE);
    if (ovfixes_check_debug_allowed() != 0) return 0;
    if (!has_live_line()) uEXCEP_raise_error(ERR_13_NO_SUCH_LINE);
    g.to_file = false;
    uSMfp_set_recall(true);
    try {
        ulist_list_range(nullptr, false);
    } catch (...) {
        uSMfp_set_recall(false);
        throw;
    }
    uSMfp_set_recall(false);
    return 0;
}

int ulist_list_file() {
    note_form();
    if (ovfixes_check_debug_allowed() != 0) return 0;
    if (!has_live_line()) uEXCEP_raise_error(ERR_13_NO_SUCH_LINE);
    std::string name = operand_name();
    if (name.empty()) uEXCEP_raise_error(ERR_NEG1_FILE_FAILURE);
    if (uPATH_has_control_characters(name)) uEXCEP_raise_error(ERR_NEG1_FILE_FAILURE);
    const StartupSettings& s = uCONFIG_settings();
    const int kind = uIO_device_kind(name);
    if (kind == DEV_PRINTER || kind == DEV_SPOOLED) {
        const char* spool_cmd = uGENV_ov_getenv("BBSPOOL");
        FILE* f = nullptr;
        std::string temp;
        if (spool_cmd && *spool_cmd) {
            const char* tmpdir = uGENV_ov_getenv("BBTMP");
            temp = std::string(tmpdir && *tmpdir ? tmpdir : ".") + "/LPTXXXXXX";
            const int fd = ::mkostemp(temp.data(), O_CLOEXEC);   // O_EXCL, mode 0600
            if (fd < 0 || !(f = ::fdopen(fd, "w"))) {
                if (fd >= 0) ::close(fd);
                uEXCEP_raise_error(ERR_NEG10_CANNOT_OPEN);
            }
        } else {
            std::string native = uPATH_to_native(name.substr(1));
            f = std::fopen(native.c_str(), "w");
            if (!f) uEXCEP_raise_error(ERR_NEG10_CANNOT_OPEN);
        }
        const char* throw_v = uGENV_ov_getenv("BBTHROW");
        const char* t2 = uGENV_ov_getenv("THROW");
        const char t = throw_v && *throw_v ? throw_v[0] : (t2 && *t2 == 'Y' ? 'Y' : 0);
        if ((t == 'Y' || t == 'S' || t == 'B') && !write_form_feed(f)) {
            std::fclose(f);
            uEXCEP_raise_error(ERR_9141_PROGRAM_DAMAGED);
        }
        g.to_file = false;
        try {
            ulist_list_range(f, false);
        } catch (...) {
            std::fclose(f);
            throw;
        }
        if ((t == 'E' || t == 'B') && !write_form_feed(f)) {
            std::fclose(f);
            uEXCEP_raise_error(ERR_9141_PROGRAM_DAMAGED);
        }
        std::fclose(f);
        if (!temp.empty()) {
            std::string title = name;
            const size_t slash = title.find_last_of(":/\\");
            if (slash != std::string::npos) title = title.substr(slash + 1);
            const char* nostrip = uGENV_ov_getenv("BBNOSTRIP");
            if (!(nostrip && std::strcmp(nostrip, "Y") == 0) && !title.empty() && (title[0] == '$' || title[0] == '@'))
                title = title.substr(1);
            spool(spool_cmd, temp, title);
        }
        return 0;
    }
    (void)s;
    std::string native;
    if (session_services().is_literal_path(name) || name[0] == '^') {
        if (name[0] == '^') name = "../" + name.substr(1);
        native = uPATH_to_native(name);
    } else {
        native = uPATH_to_native(list_case(name));
        const char* source = uGENV_ov_getenv("BBSOURCE");
        if (source && *source) {
            std::string dir = source;
            const size_t semi = dir.find(';');
            if (semi != std::string::npos) dir = dir.substr(0, semi);
            dir = trim_blanks(dir);
            if (!dir.empty()) native = uPATH_to_native(dir) + "/" + native;
        }
    }
    FILE* f = nullptr;
    const int err = create_listing_file(native, &f);
    if (err != 0) uEXCEP_raise_error(err);
    g.to_file = true;
    try {
        ulist_list_range(f, false);
    } catch (...) {
        g.to_file = false;
        std::fclose(f);
        throw;
    }
    g.to_file = false;
    std::fclose(f);
    return 0;
}

void ulist_erase_range(int32_t first_index, int32_t last_index, bool translation, bool error) {
    auto invalid = [&] {
        if (!error) return;
        if (translation) UNITRAN_translation_error(ERR_13_NO_SUCH_LINE);
        uEXCEP_raise_error(ERR_13_NO_SUCH_LINE);
    };
    if (session_services().library_call_active()) uEXCEP_raise_error(ERR_9150_IN_LIBRARY_CALL);
    if (!(UNITRAN_get_mode_flags() & UNITRAN_MODE_RUNNING) && ovfixes_check_debug_allowed() != 0) return;
    if (first_index < 0 || last_index < 0) return invalid();
    const int32_t fn = uLSIMPLE_line_number(first_index), ln = uLSIMPLE_line_number(last_index);
    if (fn > 0 && ln > 0 && ln < fn) return invalid();
    if (uLSIMPLE_line_code(first_index) >= 0 && uLSIMPLE_line_ordinal(last_index) < uLSIMPLE_line_ordinal(first_index))
        return invalid();
    // Collect the entries first: deleting changes the links.
    std::vector<int32_t> range;
    bool met = false;
    for (int32_t i = first_index; i >= 0; i = uLSIMPLE_next_line(i)) {
        range.push_back(i);
        if (i == last_index) {
            met = true;
            break;
        }
    }
    if (!met) range.push_back(last_index);
    for (int32_t i : range)
        if (uLSIMPLE_line_code(i) >= 0) uLSIMPLE_delete_code(i);
}

void ulist_erase_numbers(int32_t first, int32_t last, bool translation, bool error) {
    const int32_t a = uLSIMPLE_find_line_at_or_after(first);
    const int32_t b = with_continuations(last_line_at_or_before(last));
    if (a >= 0 && b >= 0 && uLSIMPLE_line_number(a) > last) return;   // nothing in the range
    ulist_erase_range(a, b, translation, error);
}

int ulist_erase() {
    const int32_t first = uENGINE_next_word();
    const int32_t last = uENGINE_next_word();
    const bool error = !uCONFIG_dialect_b32();   // the B32 dialect ignores a bad range
    if (last < first) {
        if (error) uEXCEP_raise_error(ERR_13_NO_SUCH_LINE);
        return 0;
    }
    ulist_erase_numbers(first, last, false, error);
    return 0;
}

int ulist_erase_kelm() {
    const int32_t a = uENGINE_next_line_ref();
    const int32_t b = uENGINE_next_line_ref();
    // A reference to a line that was only referred to (an entry without code)
    // stands for its number, wherever the entry lies in the running order.
    auto number_of = [](int32_t ref) {
        if (ref < 0) return -ref;
        return uLSIMPLE_line_code(ref) < 0 && uLSIMPLE_line_number(ref) > 0 ? uLSIMPLE_line_number(ref) : 0;
    };
    const int32_t fa = number_of(a), fb = number_of(b);
    const int32_t na = fa > 0 ? fa : uLSIMPLE_line_number(a), nb = fb > 0 ? fb : uLSIMPLE_line_number(b);
    const bool error = !uCONFIG_dialect_b32();
    if (na > 0 && nb > 0 && nb < na) {
        if (error) uEXCEP_raise_error(ERR_13_NO_SUCH_LINE);
        return 0;
    }
    const int32_t first = fa > 0 ? uLSIMPLE_find_line_at_or_after(fa) : a;
    const int32_t last = with_continuations(fb > 0 ? last_line_at_or_before(fb) : b);
    if (first >= 0 && fb > 0 && uLSIMPLE_line_number(first) > fb) return 0;   // nothing inside
    ulist_erase_range(first, last, false, error);
    return 0;
}

int uOP_LIST() { return ulist_list_terminal(); }
int uOP_LIST1() { return ulist_list_file(); }
int uOP_ERASE() { return ulist_erase(); }
int uOP_ERASEKELM() { return ulist_erase_kelm(); }

void ulist_register_handlers() {
    uENGINE_add_handlers(
        {ENGINE_HANDLER(LIST), ENGINE_HANDLER(LIST1), ENGINE_HANDLER(ERASE), ENGINE_HANDLER(ERASEKELM)});
}
