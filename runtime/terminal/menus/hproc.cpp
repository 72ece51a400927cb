// The help file reader: the stack of open help files, line pieces, includes and
// "<file" references, and the work file the selected section is copied into.
// Calls the C library and POSIX files; messages through the output sink.
#include "hproc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "output_sink.h"
#include "uconfig.h"
#include "ugenv_ov.h"

namespace {

constexpr uint8_t TRACE_HELP = 0x10;

struct Reader {
    std::vector<FILE*> files;        // newest last
    FILE* work = nullptr;
    std::string work_path;
    std::string directory;           // the help file's directory, with its "/"
    std::string pending;             // a "." line's reference, opened when copying starts
    int mode = HPROC_SCANNING;
    bool last_complete = true;       // the last line read ended with a line end
    bool after_complete = true;      // the line before it did
    bool word_continues = false;
};
Reader r;

void trace(const char* what, const std::string& path) {
    if (uCONFIG_settings().trace & TRACE_HELP)
        sink_message_crlf("HELP ERROR : Cannot open the %s (%s)\n\r", what, path.c_str());
}

// One line or piece of f: false at its end. NUL bytes are dropped; CR LF and
// LF end a line.
bool read_piece(FILE* f, std::string* out, bool* complete) {
    out->clear();
    *complete = false;
    int c;
    bool any = false;
    while (static_cast<int>(out->size()) < HPROC_PIECE && (c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') {
            *complete = true;
            break;
        }
        if (c != 0) out->push_back(static_cast<char>(c));
    }
    if (!*complete && static_cast<int>(out->size()) == HPROC_PIECE) {
        // A line of exactly 180 characters still ends here.
        c = std::fgetc(f);
        if (c == '\n') *complete = true;
        else if (c != EOF) std::ungetc(c, f);
        else *complete = true;
    } else if (!*complete && any) {
        *complete = true;   // the last line of a file without a line end
    }
    if (*complete && !out->empty() && out->back() == '\r') out->pop_back();
    return any;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool starts_word(const std::string& line, const char* word) {
    size_t i = 0;
    for (; word[i]; ++i)
        if (i >= line.size() || std::toupper(static_cast<unsigned char>(line[i])) != word[i]) return false;
    return i == line.size() || is_blank(line[i]);
}

// The file named by an include line, or empty when the line is none.
std::string include_name(const std::string& line) {
    if (!starts_word(line, ":INC") && !starts_word(line, ":INCLUDE")) return {};
    size_t i = line.find_first_of(" \t");
    while (i < line.size() && is_blank(line[i])) ++i;
    size_t e = line.size();
    while (e > i && is_blank(line[e - 1])) --e;
    return i < e ? line.substr(i, e - i) : std::string();
}

// Cuts a trailing "<file" or "< file" reference off line; the name, or empty.
std::string cut_reference(std::string* line) {
    std::string& s = *line;
    size_t e = s.size();
    while (e > 0 && is_blank(s[e - 1])) --e;
    size_t b = e;
    while (b > 0 && !is_blank(s[b - 1])) --b;
    if (b == e) return {};
    size_t lt;
    std::string name;
    if (s[b] == '<') {
        if (e - b < 2) return {};
        lt = b;
        name = s.substr(b + 1, e - b - 1);
    } else if (b >= 2 && s[b - 1] == ' ' && s[b - 2] == '<' && (b - 2 == 0 || is_blank(s[b - 3]))) {
        lt = b - 2;
        name = s.substr(b, e - b);
    } else {
        return {};
    }
    if (lt > 0 && !is_blank(s[lt - 1])) return {};
    size_t keep = lt;
    while (keep > 0 && is_blank(s[keep - 1])) --keep;
    s.resize(keep);
    return name;
}

void write_work(const std::string& line, bool complete) {
    if (!r.work) return;
    std::fwrite(line.data(), 1, line.size(), r.work);
    if (complete) std::fputc('\n', r.work);
}

// The work file, new and private.
int create_work(const std::string& path) {
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

std::string temporary_directory() {
    std::string dir;
    if (const char* t = uGENV_ov_getenv("BBTMP"); t && *t) dir = t;
    else if (const char* t2 = std::getenv("TMPDIR"); t2 && *t2) dir = t2;
    else dir = "/tmp";
    if (dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

int hproc_open(const std::string& path) {
    hproc_close();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        trace("HELP file", path);
        return -1;
    }
    const size_t slash = path.rfind('/');
    r.directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string work_name = "H" + std::to_string(static_cast<long>(getpid())) + ".WRK";
    r.work_path = r.directory + work_name;
    int fd = create_work(r.work_path);
    // A help file in a folder this user may not write: the work file goes to BBTMP,
    // else the temporary directory. Anything found under the name stays refused.
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        r.work_path = temporary_directory() + work_name;
        fd = create_work(r.work_path);
    }
    if (fd < 0 || !(r.work = ::fdopen(fd, "w+b"))) {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(r.work_path.c_str());
        }
        trace("work file", r.work_path);
        std::fclose(f);
        r.work_path.clear();
        return -1;
    }
    r.files.push_back(f);
    r.mode = HPROC_SCANNING;
    r.last_complete = r.after_complete = true;
    r.word_continues = false;
    return 0;
}

int hproc_push_file(const std::string& name) {
    if (name.empty() || static_cast<int>(r.files.size()) >= HPROC_MAX_FILES) return -1;
    const std::string path = name[0] == '/' ? name : r.directory + name;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    r.files.push_back(f);
    return 0;
}

void hproc_set_mode(int mode) {
    if (r.work) std::fflush(r.work);
    if (mode == HPROC_COPYING && r.mode != HPROC_COPYING && !r.pending.empty()) {
        hproc_push_file(r.pending);
    }
    r.pending.clear();
    r.mode = mode;
}

int hproc_read_line(std::string* line) {
    bool complete = false;
    for (;;) {
        if (r.mode == HPROC_WORK) {
            if (!r.work || !read_piece(r.work, line, &complete)) return -1;
            break;
        }
        if (r.files.empty()) return -1;
        if (!read_piece(r.files.back(), line, &complete)) {
            std::fclose(r.files.back());
            r.files.pop_back();
            continue;
        }
        const std::string inc = r.last_complete ? include_name(*line) : std::string();
        if (!inc.empty()) {
            hproc_push_file(inc);   // a file that cannot be opened is skipped
            continue;
        }
        break;
    }
    r.after_complete = r.last_complete;
    r.last_complete = complete;
    r.word_continues = !complete && line->size() >= 2 && !is_blank(line->back());
    if (r.mode == HPROC_WORK) return 0;

    std::string ref = complete ? cut_reference(line) : std::string();
    const bool dot = r.after_complete && !line->empty() && (*line)[0] == '.';
    if (r.mode == HPROC_COPYING && !line->empty() && !dot) write_work(*line, complete);
    if (!ref.empty()) {
        if (dot && r.mode == HPROC_SCANNING) r.pending = ref;
        else if (r.mode == HPROC_COPYING && !dot) hproc_push_file(ref);
        else if (dot) r.pending = ref;
    } else if (dot) {
        r.pending.clear();
    }
    return 0;
}

bool hproc_after_complete_line() { return r.after_complete; }
bool hproc_word_continues() { return r.word_continues; }

int64_t hproc_work_tell() { return r.work ? static_cast<int64_t>(std::ftell(r.work)) : 0; }

void hproc_work_seek(int64_t offset) {
    if (r.work) std::fseek(r.work, static_cast<long>(offset), SEEK_SET);
    r.last_complete = r.after_complete = true;
    r.word_continues = false;
}

void hproc_close() {
    for (FILE* f : r.files) std::fclose(f);
    r.files.clear();
    if (r.work) {
        std::fclose(r.work);
        r.work = nullptr;
    }
    if (!r.work_path.empty()) ::unlink(r.work_path.c_str());
    r.work_path.clear();
    r.pending.clear();
    r.mode = HPROC_SCANNING;
}

std::string hproc_work_path() { return r.work_path; }
