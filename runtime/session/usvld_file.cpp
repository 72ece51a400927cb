// uSVLD, the save files: SAVE, REPLACE and LOAD with the names programs are
// saved and loaded under, the search path, redirection files and compressed
// programs; owns the program name and the search path. A file is read and
// checked whole before anything of the program store changes. Calls the image
// (usvld_image), the execution environment, the structure check, the path
// layer, the program key, the batch report and the engine's operand readers.
#include "usvld_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "basic_errors.h"
#include "bytes.h"
#include "engine.h"
#include "kzweb.h"
#include "output_sink.h"
#include "ovfixes.h"
#include "platfile.h"
#include "remstuesc.h"
#include "udbg_engine.h"
#include "platproc.h"
#include "pxbase.h"
#include "ubrep.h"
#include "uconfig.h"
#include "uengine.h"
#include "uenv.h"
#include "uexcep.h"
#include "ugenv_ov.h"
#include "ujobs.h"
#include "ulib.h"
#include "ulsimple.h"
#include "untinput.h"
#include "upath.h"
#include "usvld.h"
#include "usvld_structure.h"
#include "ushlib.h"
#include "dialect_hooks.h"
#include "usvx.h"
#include "uswap.h"
#include "textutil.h"

namespace {

constexpr size_t MAX_SAVE_FILE = size_t{256} << 20;   // no program store comes near

struct SvldFileState {
    std::string name = "scratch";
    std::string previous = "scratch";
    std::vector<std::string> search;
    bool search_built = false;
};
SvldFileState g;

std::string env(const char* name) {
    const char* v = uGENV_ov_getenv(name);
    return v ? v : "";
}

bool case_upper() {
    const std::string c = env("BBCASE");
    return !c.empty() && (c[0] == 'U' || c[0] == 'u');
}

std::string with_case(std::string s) {
    const bool up = case_upper();
    for (char& c : s) c = static_cast<char>(up ? std::toupper(static_cast<unsigned char>(c)) : std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The key area: the program key (or BBKEY), scrambled, SAVE_KEY_BYTES bytes.
void scrambled_key(uint8_t out[SAVE_KEY_BYTES]) {
    char text[SAVE_KEY_BYTES + 1] = {};
    const char* k = ovfixes_program_key();
    std::snprintf(text, sizeof text, "%.20s", k && *k ? k : env("BBKEY").c_str());
    ovfixes_scramble_key_text(text, 1);
    std::memcpy(out, text, SAVE_KEY_BYTES);
}

// ---- Opening -------------------------------------------------------------------------

int open_read(const std::string& path) {
    if (path.empty()) return -1;
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

// Opens a name, retrying once with every "." turned into "_".
int open_with_retry(const std::string& path, std::string* opened) {
    int fd = open_read(path);
    if (fd >= 0) {
        if (opened) *opened = path;
        return fd;
    }
    std::string alt = path;
    const size_t slash = alt.find_last_of('/');
    for (size_t i = slash == std::string::npos ? 0 : slash + 1; i < alt.size(); ++i)
        if (alt[i] == '.') alt[i] = '_';
    fd = open_read(alt);
    if (fd >= 0 && opened) *opened = alt;
    return fd;
}

std::vector<std::string> split_dirs(const std::string& list) {
    std::vector<std::string> dirs;
    size_t at = 0;
    while (at <= list.size()) {
        size_t semi = list.find(';', at);
        if (semi == std::string::npos) semi = list.size();
        std::string d = trim_blanks(list.substr(at, semi - at));
        if (!d.empty()) dirs.push_back(d);
        at = semi + 1;
    }
    return dirs;
}

std::string dir_native(const std::string& dir) {
    std::string d = uPATH_to_native(dir);
    return d.empty() ? dir : d;
}

// Runs the decompressor on a file: an argument vector, no shell.
bool uncompress(const std::string& path) { return plat::spawn({"uncompress", path}) == 0; }

std::string extension() {
    std::string e = uCONFIG_settings().extn;
    if (e.empty()) e = env("BBEXTN");
    if (!e.empty() && e[0] != '.') e = "." + e;
    return e;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<uint8_t> read_all(int fd, int* error) {
    std::vector<uint8_t> img;
    uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            *error = ERR_89_WRONG_FILE_KIND;
            return {};
        }
        if (n == 0) break;
        img.insert(img.end(), buf, buf + n);
        if (img.size() > MAX_SAVE_FILE) {
            *error = ERR_89_WRONG_FILE_KIND;
            return {};
        }
    }
    return img;
}

bool program_store_empty() { return uLSIMPLE_live_line_at_or_after(0) < 0; }

std::string operand_text() { return trim_blanks(uENGINE_string1_text()); }

// SAVE, SAVE1 and the REPLACE forms without V: with variables when BBSAVE
// says so, and always in the B32 dialect.
bool with_variables_by_default() { return uGENV_ov_yes("BBSAVE") || uCONFIG_dialect_b32(); }

}  // namespace

bool uSVLD_library_call_active() { return uSHLIB_in_call() != 0; }

// ---- Loading ---------------------------------------------------------------------------------

std::vector<uint8_t> uSVLD_build_image(bool with_variables, bool secured) {
    SaveImageInput in;
    in.with_variables = with_variables;
    in.secured = secured;
    scrambled_key(in.key);
    in.name = g.name;
    uSVX_revision_bytes(in.revision);
    // The execution environment: loops, subroutines, handlers, position.
    if (with_variables) uENV_save_image(in.environment);
    return uSVLD_image_build(in);
}

int uSVLD_load_image(const std::vector<uint8_t>& image, int mode, std::string* name) {
    SaveImagePlan plan;
    const int err = uSVLD_image_plan(image, plan);
    if (err == ERR_9155_CANNOT_LOAD || err == ERR_9156_SAVED_WITHOUT_BBINIT) uSVLD_clear_program();   // as NEW, before the error
    if (err != 0) return err;   // a damaged file changes nothing
    uSVLD_clear_program();
    SaveImageInstalled installed;
    int rc = uSVLD_image_install(image, plan, mode, &installed);
    if (installed.old_string_offsets) {
        sink_write_crlf("WARNING: old save file. Please re-save.\n");
        uNT_flush_terminal();
        px::sleep(2);
    }
    // The environment's counts and lines are checked against the tables just loaded.
    const size_t env_at = installed.environment_at;
    if (rc == 0 && env_at != std::string::npos &&
        uENV_load_image(image.data() + env_at, image.size() - env_at, plan.version, nullptr) != 0)
        rc = ERR_89_WRONG_FILE_KIND;
    if (rc != 0) {
        uSVLD_clear_program();
        return rc;
    }
    char key[SAVE_KEY_BYTES + 1];
    if (uSVLD_image_key(plan, key)) {
        ovfixes_scramble_key_text(key, 0);
        ovfixes_set_program_key(key);
    }
    if (name && plan.h.name[0]) *name = std::string(plan.h.name, strnlen(plan.h.name, SAVE_NAME_BYTES));
    uSVX_set_revision(plan.h.revision);
    uENGINE_tables_moved();
    return 0;
}

void uSVLD_read_save_file(int fd, int mode, int new_level, std::string* name) {
    uNT_flush_terminal();
    int err = 0;
    std::vector<uint8_t> img = read_all(fd, &err);
    ::close(fd);
    if (err == 0) err = uSVLD_load_image(img, mode, name);
    if (err != 0) {
        if (new_level) uSWAP_drop_level();   // the level pushed for this load goes again
        uEXCEP_raise_error(err);
    }
    if (name) uSVLD_set_program_name(*name);
    // A new program: its break marks trace when debugging is on; the studio
    // gets its listing.
    uDBG_clear_break_state();
    uDBG_start_trace();
    RemStuEsc_send_listing();
}

// ---- Redirection files ------------------------------------------------------------------------

namespace {

bool read_at(int fd, uint8_t* buf, size_t n, off_t at) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, buf + got, n - got, at + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

}  // namespace

int uSVLD_open_save_file(const std::string& given) {
    std::string name = given;
    // Files passed, by device and inode: a loop is caught whatever names it goes by.
    std::vector<std::pair<dev_t, ino_t>> passed;
    for (int hop = 0; hop <= SAVE_MAX_REDIRECTIONS; ++hop) {
        const int fd = uSVLD_open_program(name);
        if (fd < 0) return -1;
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return -2;
        }
        for (const auto& p : passed)
            if (p.first == st.st_dev && p.second == st.st_ino) {
                ::close(fd);
                return -2;   // a redirection loop
            }
        passed.emplace_back(st.st_dev, st.st_ino);
        uint8_t head[2 + SAVE_REDIRECT_NAME_BYTES];
        if (!read_at(fd, head, 2, 0)) {
            ::close(fd);
            return -2;
        }
        const uint16_t magic = load_be16(head);
        if (magic >= SAVE_MAGIC_FIRST && magic <= SAVE_MAGIC_LAST) {
            ::lseek(fd, 0, SEEK_SET);
            return fd;
        }
        if (magic != SAVE_REDIRECT_MAGIC || !read_at(fd, head + 2, SAVE_REDIRECT_NAME_BYTES, 2)) {
            ::close(fd);
            return -2;
        }
        ::close(fd);
        // The name field need not be terminated.
        const char* text = reinterpret_cast<const char*>(head + 2);
        name = trim_blanks(std::string(text, strnlen(text, SAVE_REDIRECT_NAME_BYTES)));
        if (name.empty()) return -1;
    }
    return -2;   // too many redirections
}

// ---- Names ------------------------------------------------------------------------------------

void uSVLD_set_program_name(const std::string& path) {
    std::string n = path;
    const size_t cut = n.find_last_of("!/\\:");
    if (cut != std::string::npos) n = n.substr(cut + 1);
    g.previous = g.name;
    g.name = with_case(n);
    uJOBS_set_program_name(g.name);   // the job table shows what runs
    // Service mode tells its client which program runs.
    KZWeb_enable_program_name();
    KZWeb_send_program_name(g.name.c_str());
    uSWAP_level_names();
}
const std::string& uSVLD_program_name() { return g.name; }
const std::string& uSVLD_shown_name() { return g.name; }
void uSVLD_set_scratch_name() {
    g.previous = g.name;
    g.name = with_case("SCRATCH");
}

bool uSVLD_is_literal_path(const std::string& name) {
    return !name.empty() && (name[0] == '!' || name[0] == '=' || name[0] == '\\' || name[0] == '/');
}

std::string uSVLD_first_progs_dir() {
    const std::vector<std::string> dirs = split_dirs(env("BBPROGS"));
    return dirs.empty() ? std::string() : dirs.front();
}

void uSVLD_build_search_path() {
    g.search.clear();
    std::vector<std::string> sources = {env("BBPATH"), env("BBSEARCH")};
    for (int i = 1; i <= 20; ++i) {
        char v[16];
        std::snprintf(v, sizeof v, "BBSEARCH%02d", i);
        sources.push_back(env(v));
    }
    for (const std::string& s : sources)
        for (const std::string& d : split_dirs(s))
            if (g.search.size() < 100) g.search.push_back(d);
    g.search_built = true;
}

const std::vector<std::string>& uSVLD_search_path() {
    if (!g.search_built) uSVLD_build_search_path();
    return g.search;
}

int uSVLD_find_program(std::string& name, int open_mode) {
    for (const std::string& dir : uSVLD_search_path()) {
        const std::string path = dir_native(dir) + "/" + name;
        if (open_mode < 0) {
            if (::access(path.c_str(), F_OK) == 0) {
                name = path;
                return 0;
            }
            continue;
        }
        const int fd = open_read(path);
        if (fd >= 0) {
            name = path;
            return fd;
        }
    }
    return -1;
}

bool uSVLD_find_on_path(std::string& name) { return uSVLD_find_program(name, -1) == 0; }

std::string uSVLD_save_name(const std::string& operand, int* error) {
    std::string name = trim_blanks(operand);
    const int rc = uPATH_prepare_program_path(name);
    if (error) *error = rc != 0 ? rc : -1;
    if (rc != 0) return std::string();
    uSVLD_set_program_name(name);
    if (!name.empty() && (name[0] == '!' || name[0] == '=')) {
        name = trim_blanks(name.substr(1));
        std::string native = name[0] == '/' ? name : uPATH_current_native() + "/" + name;
        return uPATH_clean(native);
    }
    if (!name.empty() && (name[0] == '\\' || name[0] == '/')) return uPATH_to_native(name);
    const std::string ext = extension();
    if (!ext.empty() && !ends_with(name, ext)) {
        name += ext;
        uSVLD_set_program_name(name);
    }
    name = with_case(name);
    const std::string dir = uSVLD_first_progs_dir();
    std::string native = uPATH_to_native(name);
    if (native.empty()) return std::string();
    if (!dir.empty()) {
        const size_t slash = native.find_last_of('/');
        native = dir_native(dir) + "/" + native.substr(slash + 1);
    }
    return native;
}

namespace {

// A program of the BBLIB libraries: a descriptor at offset 0 holding just its
// save file (a program of a library file is copied out of the library into an
// anonymous file), -1 when no library has it, -2 when it cannot be read.
int library_program(const std::string& name, const std::string& ext, std::string* opened) {
    int64_t length = -1;
    const int fd = uLIB_find_program(name, ext, &length);
    if (fd < 0) return -1;
    if (opened) *opened = name;
    if (length < 0) return fd;
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min<int64_t>(length, MAX_SAVE_FILE)));
    const bool read = at >= 0 && read_at(fd, bytes.data(), bytes.size(), at);
    ::close(fd);
    const int copy = read ? plat::memory_file("kelm-library-program", bytes.data(), bytes.size()) : -1;
    return copy >= 0 ? copy : -2;
}

}  // namespace

int uSVLD_open_program(const std::string& given, std::string* opened) {
    std::string name = trim_blanks(given);
    if (name.empty() || uPATH_has_control_characters(name)) return -1;
    if (uSVLD_is_literal_path(name) || name[0] == '^' || name[0] == ':') {
        std::string n = name[0] == '!' || name[0] == '=' ? trim_blanks(name.substr(1)) : name;
        std::string native = (name[0] == '^' || name[0] == ':') ? uPATH_to_native(name)
                             : (n[0] == '/' ? n : uPATH_current_native() + "/" + n);
        return open_with_retry(native, opened);
    }
    const std::string ext = extension();
    if (const int lib = library_program(name, ext, opened); lib != -1) return lib;
    if (!ext.empty() && !ends_with(name, ext)) name += ext;
    const char* ign = uGENV_ov_getenv("BBIGNPROGSCASE");
    if (!(ign && std::strcmp(ign, "Y") == 0)) name = with_case(name);
    std::string native = uPATH_to_native(name);
    if (native.empty()) return -1;
    const std::string leaf = native.substr(native.find_last_of('/') + 1);
    const std::vector<std::string> progs = split_dirs(env("BBPROGS"));
    int fd = -1;
    if (!progs.empty()) {
        for (const std::string& d : progs)
            if ((fd = open_with_retry(dir_native(d) + "/" + leaf, opened)) >= 0) return fd;
        if (!env("BBZPROGS").empty()) {
            const std::string plain = dir_native(progs.front()) + "/" + leaf;
            struct stat st;
            if (::stat((plain + ".Z").c_str(), &st) == 0 && uncompress(plain + ".Z"))
                if ((fd = open_read(plain)) >= 0) {
                    if (opened) *opened = plain;
                    return fd;
                }
        }
    } else if ((fd = open_with_retry(native, opened)) >= 0) {
        return fd;
    }
    std::string search = leaf;
    if ((fd = uSVLD_find_program(search, 0)) >= 0) {
        if (opened) *opened = search;
        return fd;
    }
    if (ends_with(leaf, ".sv") || ends_with(leaf, ".SV")) {
        search = leaf.substr(0, leaf.size() - 3);
        if ((fd = uSVLD_find_program(search, 0)) >= 0) {
            if (opened) *opened = search;
            return fd;
        }
    }
    return -1;
}

namespace {

// The process's file-creation mask, read without changing it where the system
// reports it (another thread may create a file meanwhile).
mode_t creation_mask() {
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[128];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found) return static_cast<mode_t>(mask);
    }
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

// A save file is written under a work name beside its final name and only then
// put in place, so that a failure or a kill never leaves a partial file under
// the final name. The work file is created exclusively, never through a link.
// Work files are named with the writer's process id, so that a later SAVE can
// tell one whose writer was killed.
constexpr const char* kWorkPrefix = ".kelmsave.";

struct WorkFile {
    std::string path;
    int fd = -1;

    explicit WorkFile(const std::string& final_path) {
        const size_t slash = final_path.find_last_of('/');
        const std::string dir = slash == std::string::npos ? std::string(".") : final_path.substr(0, slash);
        // A work file an earlier SAVE of this account left when it was killed goes first.
        plat::remove_stale_work_files(dir, kWorkPrefix);
        path = dir + "/" + kWorkPrefix + std::to_string(::getpid()) + ".XXXXXX";
        fd = ::mkostemp(path.data(), O_CLOEXEC | O_NOFOLLOW);   // O_EXCL, mode 0600
    }
    ~WorkFile() {
        if (fd >= 0) ::close(fd);
        if (!path.empty()) ::unlink(path.c_str());
    }
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;

    // Writes the image with the final mode; false when any of it could not be
    // written (a full disk, the file-size limit).
    bool write(const std::vector<uint8_t>& img, mode_t mode) {
        bool ok = plat::write_all(fd, img.data(), img.size()) == 0 && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
        fd = -1;
        return ok;
    }
    // The work file is in place: nothing is left to remove.
    void placed() { path.clear(); }
};

// Puts a new file at path; EEXIST when a file of that name came first.
int place_new(WorkFile& w, const std::string& path) {
    if (::link(w.path.c_str(), path.c_str()) == 0) return 0;
    // A file system without hard links: a rename that refuses to replace.
    if (errno != EPERM && errno != ENOTSUP && errno != EMLINK) return -1;
    if (::renameat2(AT_FDCWD, w.path.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) return -1;
    w.placed();
    return 0;
}

}  // namespace

void uSVLD_remove_stale_work_files() {
    plat::remove_stale_work_files("", kWorkPrefix);
    const std::string progs = uSVLD_first_progs_dir();
    if (!progs.empty()) plat::remove_stale_work_files(progs, kWorkPrefix);
}

void uSVLD_save_file(bool with_variables, const std::string& operand, bool secured) {
    if (program_store_empty()) uEXCEP_raise_error(ERR_9173_NOTHING_TO_SAVE);
    if (uSVLD_library_call_active()) uEXCEP_raise_error(ERR_9150_IN_LIBRARY_CALL);
    int bad = 0;
    const std::string path = uSVLD_save_name(operand, &bad);
    if (path.empty()) uEXCEP_raise_error(bad);
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) uEXCEP_raise_error(ERR_NEG9_FILE_EXISTS);
    int error = 0;
    {
        WorkFile w(path);
        if (w.fd < 0) {
            error = (errno == ENOENT || errno == ENOTDIR) ? ERR_213_NO_DIRECTORY : ERR_248_CANNOT_CREATE;
        } else {
            if (uGENV_ov_yes("BBVERBOSE")) {
                sink_write_crlf((path + "\n").c_str());
                uSVLD_structure_check(uBREP_report_error);
            }
            if (!w.write(uSVLD_build_image(with_variables, secured), 0666 & ~creation_mask()))
                error = ERR_9140_LABEL_WRITE;
            else if (place_new(w, path) != 0) error = errno == EEXIST ? ERR_NEG9_FILE_EXISTS : ERR_248_CANNOT_CREATE;
        }
    }
    if (error != 0) uEXCEP_raise_error(error);
    uBREP_end_program();   // the batch report's summary line of this program
}

int uSVLD_replace_status(const std::string& operand, bool with_variables) {
    if (program_store_empty()) return ERR_9173_NOTHING_TO_SAVE;
    if (uSVLD_library_call_active()) return ERR_9150_IN_LIBRARY_CALL;
    int bad = 0;
    const std::string path = uSVLD_save_name(operand, &bad);
    if (path.empty()) return bad;
    struct stat st;
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    // A symbolic link is not replaced: the new file would take the link's place
    // (and its mode 0777) while the file it names stays as it was.
    if (exists && S_ISLNK(st.st_mode)) return ERR_NEG8_REPLACE_REFUSED;
    if (exists && ::access(path.c_str(), W_OK) != 0) return ERR_NEG8_REPLACE_REFUSED;
    // A new file is written beside the old one and renamed over it, so that a
    // failure leaves the old file as it was.
    WorkFile w(path);
    if (w.fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? ERR_NEG43_BAD_PATH : ERR_NEG8_REPLACE_REFUSED;
    if (uGENV_ov_yes("BBVERBOSE")) uSVLD_structure_check(uBREP_report_error);
    if (!w.write(uSVLD_build_image(with_variables), exists ? (st.st_mode & 07777) : (0666 & ~creation_mask())))
        return ERR_9140_LABEL_WRITE;
    const size_t slash = path.find_last_of('/');
    std::string backup = uCONFIG_settings().backup;
    if (backup.empty()) backup = env("BBBACKUP");
    if (!backup.empty() && backup[0] == '.') backup = backup.substr(1);
    if (exists && !backup.empty()) {
        std::string base = path;
        const size_t dot = base.find_last_of('.');
        if (dot != std::string::npos && dot > slash + 1) base = base.substr(0, dot);
        const std::string aside = base + "." + with_case(backup);
        if (::rename(path.c_str(), aside.c_str()) != 0) return ERR_NEG8_REPLACE_REFUSED;
    }
    if (::rename(w.path.c_str(), path.c_str()) != 0) return ERR_NEG8_REPLACE_REFUSED;
    w.placed();
    return 0;
}

void uSVLD_replace_program(const std::string& name, bool with_variables) {
    const int rc = uSVLD_replace_status(name, with_variables);
    if (rc != 0) uEXCEP_raise_error(rc);
}

// ---- Statements ----------------------------------------------------------------------------

void uSVLD_load_program(const std::string& operand, int mode, int new_level) {
    const int not_found = uSVX_mode() ? ERR_NEG150_INCLUDE_NOT_FOUND : ERR_NEG10_CANNOT_OPEN;
    std::string name = trim_blanks(operand);
    // The name at the front; what follows it is the program's command tail.
    dialect_hooks().scan_program_name(name);
    if (name.empty()) uEXCEP_raise_error(not_found);
    if (uPATH_has_control_characters(name)) uEXCEP_raise_error(ERR_NEG1_FILE_FAILURE);
    const int fd = uSVLD_open_save_file(name);
    if (fd == -2) uEXCEP_raise_error(ERR_89_WRONG_FILE_KIND);
    if (fd < 0) uEXCEP_raise_error(not_found);
    std::string shown = name;
    dialect_hooks().svx_save_common();
    uSVLD_read_save_file(fd, mode, new_level, &shown);
    uSVLD_set_program_name(shown);
    dialect_hooks().svx_restore_common();
}

int uOP_SAVE() {
    uSVLD_save_file(with_variables_by_default(), operand_text());
    return 0;
}
int uOP_SAVEV() {
    uSVLD_save_file(true, operand_text());
    return 0;
}
int uOP_SAVE1() {
    uSVLD_save_file(with_variables_by_default(), g.name);
    return 0;
}
int uOP_SAVEV1() {
    uSVLD_save_file(true, g.name);
    return 0;
}
int uOP_REPLACE() {
    uSVLD_replace_program(g.name, with_variables_by_default());
    return 0;
}
int uOP_REPLACE1() {
    uSVLD_replace_program(operand_text(), with_variables_by_default());
    return 0;
}
int uOP_REPLACEV() {
    uSVLD_replace_program(g.name, true);
    return 0;
}
int uOP_REPLACEV1() {
    uSVLD_replace_program(operand_text(), true);
    return 0;
}
int uOP_LDPRG() {
    uSVLD_load_program(operand_text(), 1, 0);
    return 0;
}

void uSVLD_register_file_handlers() {
    uENGINE_add_handlers({ENGINE_HANDLER(SAVE), ENGINE_HANDLER(SAVEV), ENGINE_HANDLER(SAVE1), ENGINE_HANDLER(SAVEV1),
                          ENGINE_HANDLER(REPLACE), ENGINE_HANDLER(REPLACE1), ENGINE_HANDLER(REPLACEV),
                          ENGINE_HANDLER(REPLACEV1), ENGINE_HANDLER(LDPRG)});
}
