// uPATH file statements and link files: "@LINK:" files (test, follow, create,
// remove), the resolution of a statement's name through the links, and the
// steps of DELETE, RENAME and DIR. Calls the path layer, the link table, the
// channel table (channels on a removed file) and the settings.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <cstring>
#include <string>

#include "basic_errors.h"
#include "platfile.h"
#include "textutil.h"
#include "uconfig.h"
#include "ugenv_ov.h"
#include "uio.h"
#include "ulf.h"
#include "upath.h"
#include "uunix.h"

namespace {

constexpr int kTableLinks = 1;
constexpr int kSymbolicLinks = 2;
constexpr int kPseudoLinks = 3;
constexpr size_t kLinkFileSize = 128;
constexpr char kLinkMark[] = "@LINK:";
constexpr size_t kLinkMarkSize = 6;
// A chain of link files longer than this is taken as a cycle.
constexpr int kMaxLinkHops = 32;

const StartupSettings& settings() { return uCONFIG_settings(); }

// The target of a link file at a native path; false when the file is none.
bool read_link_file(const std::string& native, std::string* target) {
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    char text[kLinkMarkSize + PATH_MAX_NAME + 1];
    ssize_t got = -1;
    const bool any_length = settings().b32_link;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        (any_length ? st.st_size >= static_cast<off_t>(kLinkMarkSize) : st.st_size == static_cast<off_t>(kLinkFileSize))) {
        do got = ::pread(fd, text, sizeof text, 0);
        while (got < 0 && errno == EINTR);
    }
    ::close(fd);
    if (got < static_cast<ssize_t>(kLinkMarkSize) || std::memcmp(text, kLinkMark, kLinkMarkSize) != 0) return false;
    std::string t;
    for (ssize_t i = kLinkMarkSize; i < got && t.size() < static_cast<size_t>(PATH_MAX_NAME); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r' || c == ' ' || c == '\0') break;
        t += c;
    }
    *target = t;
    return true;
}

bool has_directory_part(const std::string& name) {
    return name.find_first_of(":/\\") != std::string::npos || (!name.empty() && (name[0] == '!' || name[0] == '='));
}

// The directory part of a name, separator included ("" when it has none).
std::string directory_part(const std::string& name) {
    const size_t cut = name.find_last_of(":/\\");
    if (cut == std::string::npos) return (!name.empty() && (name[0] == '!' || name[0] == '=')) ? name.substr(0, 1) : "";
    return name.substr(0, cut + 1);
}

// The BASIC error of a failed rename of files.
int rename_error(int err) {
    if (err == ENOENT) return ERR_NEG10_CANNOT_OPEN;
    if (err == EEXIST || err == ENOTEMPTY || err == EACCES || err == EPERM) return ERR_NEG9_FILE_EXISTS;
    return ERR_NEG8_REPLACE_REFUSED;
}

}  // namespace

int uPATH_follow_link(std::string& name) {
    switch (settings().link_type) {
    case kSymbolicLinks: return 0;
    case kTableLinks: return uPATH_link_lookup(name);
    case kPseudoLinks: return uPATH_follow_link_chain(name);
    default: return -1;
    }
}

int uPATH_follow_link_chain(std::string& name) {
    std::string native = uPATH_make_absolute(name);
    std::string target;
    if (!read_link_file(native, &target)) return -1;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::string next = target;
        if (uPATH_resolve(next) != 0) return -1;
        native = uPATH_make_absolute(next);
        if (!read_link_file(native, &target)) {
            name = uPATH_starts_with_root(native) ? uPATH_to_basic_form(native) : "!" + native;
            return 0;
        }
    }
    errno = ELOOP;
    return -1;
}

int uPATH_link_file_create(const std::string& name, const std::string& target) {
    const std::string native = uPATH_make_absolute(name);
    std::string text = std::string(kLinkMark) + uIO_apply_case(target);
    if (text.size() > kLinkFileSize && !settings().b32_link) {
        errno = ENAMETOOLONG;
        return -1;
    }
    if (!settings().b32_link) text.resize(kLinkFileSize, '\0');
    const int fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    const bool written = plat::write_all(fd, text.data(), text.size()) == 0;
    const int err = errno;
    ::close(fd);
    if (!written) {
        ::unlink(native.c_str());
        errno = err;
        return -1;
    }
    return 0;
}

int uPATH_link_file_remove(const std::string& name) {
    const std::string native = uPATH_make_absolute(name);
    std::string target;
    if (!read_link_file(native, &target)) {
        errno = ENOENT;
        return -1;
    }
    return uIO_unlink(native);
}

int uIO_unlink(const std::string& native) { return ::unlink(native.c_str()) == 0 ? 0 : -1; }

bool uIO_resolve_path(const std::string& operand, std::string* native) {
    std::string name = uIO_apply_case(trim_blanks(operand));
    bool ok = true;
    if (settings().link_type == kTableLinks) {
        // A name of the link table stands for its target.
        std::string target = name;
        if (uPATH_link_lookup(target) == 0) name = uIO_apply_case(trim_blanks(target));
    }
    int error = 0;
    uPATH_normalise_operand(name, &error);
    if (error != 0) return false;
    if (settings().link_type == kPseudoLinks) {
        std::string followed = name;
        if (uPATH_follow_link_chain(followed) == 0) name = followed;
        else if (errno == ELOOP) ok = false;
    }
    *native = uPATH_make_absolute(name);
    return ok && !native->empty();
}

int uPATH_delete_file(const std::string& operand) {
    const std::string given = trim_blanks(operand);
    if (given.empty()) return ERR_NEG1_FILE_FAILURE;
    const char last = given.back();
    std::string native;
    if (last == '\\' || last == '/' || last == ':' || !uIO_resolve_path(given, &native) || native.empty() ||
        native.back() == '/')
        return ERR_NEG1_FILE_FAILURE;
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0) {
        // A symbolic link whose target is gone is still a name to remove.
        if (::lstat(native.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return ERR_NEG10_CANNOT_OPEN;
    }
    // A directory is never removed by DELETE, and saying so is the answer.
    if (S_ISDIR(st.st_mode)) return ERR_NEG46_IS_DIRECTORY;
    // The Sorvex dialect keeps a file that a job has open (decided before any
    // channel is marked, so that a refused delete leaves them as they were).
    if (uCONFIG_dialect_sorvex() && uIO_file_in_use(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)))
        return ERR_NEG151_FILE_IN_USE;
    uIO_mark_deleted(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
    return uIO_unlink(native) == 0 ? 0 : ERR_NEG10_CANNOT_OPEN;
}

int uNT_rename_file(const std::string& old_native, const std::string& new_native) {
    // Never over an existing file: a name that exists refuses the rename.
    if (::renameat2(AT_FDCWD, old_native.c_str(), AT_FDCWD, new_native.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // A file system without the no-replace rename: a new hard link, then the old name goes.
        struct stat st {};
        if (::lstat(old_native.c_str(), &st) != 0) return rename_error(errno);
        if (S_ISDIR(st.st_mode)) return ERR_NEG8_REPLACE_REFUSED;
        if (::link(old_native.c_str(), new_native.c_str()) != 0) return rename_error(errno);
        if (::unlink(old_native.c_str()) != 0) {
            err = errno;
            ::unlink(new_native.c_str());
            return rename_error(err);
        }
        return 0;
    }
    return rename_error(err);
}

int uPATH_rename_file(const std::string& old_operand, const std::string& new_operand) {
    const std::string old_name = trim_blanks(old_operand);
    std::string new_name = trim_blanks(new_operand);
    if (old_name.empty() || new_name.empty()) return ERR_NEG1_FILE_FAILURE;
    if (!has_directory_part(new_name)) new_name = directory_part(old_name) + new_name;
    std::string target = uIO_apply_case(old_name);
    if (settings().link_type == kTableLinks && uPATH_link_lookup(target) == 0) {
        // The old name is a link: the link is renamed, its target stays.
        if (uPATH_link_create(uIO_apply_case(new_name), target) != 0) {
            if (errno == ENOENT) return ERR_NEG10_CANNOT_OPEN;
            if (errno == EACCES) return ERR_NEG8_REPLACE_REFUSED;
            if (errno == EEXIST) return ERR_NEG9_FILE_EXISTS;
            return ERR_9_LINK_NOT_CREATED;
        }
        return uPATH_link_remove(uIO_apply_case(old_name)) == 0 ? 0 : ERR_51_LINK_NOT_REMOVED;
    }
    int error = 0;
    std::string resolved = old_name;
    uPATH_normalise_operand(resolved, &error);
    if (error != 0) return ERR_NEG1_FILE_FAILURE;
    std::string new_resolved = new_name;
    uPATH_normalise_operand(new_resolved, &error);
    if (error != 0) return ERR_NEG1_FILE_FAILURE;
    const std::string old_native = uPATH_make_absolute(resolved);
    const std::string new_native = uPATH_make_absolute(new_resolved);
    if (old_native.empty() || new_native.empty()) return ERR_NEG1_FILE_FAILURE;
    return uNT_rename_file(old_native, new_native);
}

int uPATH_change_dir(const std::string& operand) {
    std::string name = trim_blanks(operand);
    if (uPATH_resolve(name) != 0) return ERR_NEG10_CANNOT_OPEN;
    const char* v = uGENV_ov_getenv("BBCASE");
    const char c = v && *v ? static_cast<char>(std::toupper(static_cast<unsigned char>(*v))) : 0;
    if (c == 'L' || c == 'U')
        for (char& ch : name)
            ch = static_cast<char>(c == 'L' ? std::tolower(static_cast<unsigned char>(ch))
                                            : std::toupper(static_cast<unsigned char>(ch)));
    const std::string native = uPATH_make_absolute(name);
    struct stat st {};
    if (native.empty() || ::stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERR_NEG10_CANNOT_OPEN;
    return uPATH_enter_directory(native) == 0 ? 0 : ERR_NEG10_CANNOT_OPEN;
}

int uPATH_enter_directory(const std::string& native) {
    const int r = uUNIX_chdir(native.c_str(), true);
    // A volume file named relative to the old directory is not the new one's.
    if (r == 0) uLF_forget_volume_file();
    return r;
}
