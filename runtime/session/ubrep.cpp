// The batch report: owns the report file, its page and line counters, the
// current program's counts and the totals. Offers ubrep.h; calls the job table
// for the slot number, the variable lookup and the terminal output.
#include "ubrep.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "ugenv_ov.h"
#include "ujobs.h"
#include "umain.h"
#include "untinput.h"

namespace {

constexpr int kPageLines = 45;

struct ReportState {
    FILE* file = nullptr;
    std::string name;
    bool closed = true;
    std::time_t opened = 0;
    int lines_on_page = 46;
    int page = 0;
    std::string program;
    int program_lines = 0;
    int program_errors = 0;
    std::time_t program_start = 0;
    int total_programs = 0;
    long total_lines = 0;
    long total_errors = 0;
};
ReportState g;

void put(const std::string& text) {
    std::fputs(text.c_str(), g.file);
    std::fflush(g.file);   // a run that ends without BYE leaves what was written
}

std::string format(const char* fmt, auto... args) {
    char buf[600];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

std::string current_directory() {
    char cwd[80] = {};
    if (!::getcwd(cwd, sizeof cwd)) cwd[0] = 0;
    return cwd;
}

void page_header() {
    g.page++;
    put("\f\n\n");
    put(format("            Drask - Batch Report     %s", format("            Page %2d\n", g.page).c_str()));
    put("            ---------------------------------------     ");
    put("            ---- --\n\n");
    g.lines_on_page = 0;
    std::time_t now = std::time(nullptr);
    char when[64] = {};
    ctime_r(&now, when);
    put(format("Date/Time............: %s", when));
    put(format("Current Directory....: %s\n", current_directory().c_str()));
    const char* progs = uGENV_ov_getenv("BBPROGS");
    put(format("Save File Directory..: %s\n\n\n", progs ? progs : current_directory().c_str()));
    put("                                           Warnings\n");
    put("                       Program     Lines   / Errors     Min:Sec\n");
    put("                       -------     -----   --------     -------\n\n");
}

void summary() {
    if (g.program_errors == 0 && g.lines_on_page > kPageLines) page_header();
    const long elapsed = static_cast<long>(std::time(nullptr) - g.program_start);
    if (g.program_errors) put("\n");
    put(format("%30s  %8d %10d   %5ld:%02ld\n", g.program.c_str(), g.program_lines, g.program_errors, elapsed / 60,
               elapsed % 60));
    if (g.program_errors) put("\n" + std::string(78, '-') + "\n\n");
    g.lines_on_page += g.program_errors ? 5 : 1;
    g.total_programs++;
    g.total_lines += g.program_lines;
    g.total_errors += g.program_errors;
    g.program_lines = 0;
    g.program_errors = 0;
}

// The report file made or emptied for writing; a link or anything but a plain
// file planted under its name is refused rather than written through.
FILE* open_for_writing(const std::string& name) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* f = ::fdopen(fd, "w");
    if (!f) ::close(fd);
    return f;
}

}  // namespace

namespace {
bool open_failed = false;
}  // namespace

void uBREP_open_report(const char* base) {
    if (!g.closed && g.file) std::fclose(g.file);
    g = ReportState{};
    g.name = format("%s.%d", base, static_cast<int>(uJOBS_own_slot()));
    g.file = open_for_writing(g.name);
    if (!g.file) {
        open_failed = true;
        uNT_printf_crlf("Can't open Batch Report %s for writing\n", base);
        uNT_flush_terminal();
        uMAIN_exit(1);
    }
    g.closed = false;
    g.opened = std::time(nullptr);
    g.lines_on_page = 46;
}

void uBREP_start_program(const char* name) {
    if (g.closed) return;
    g.program = name ? name : "";
    g.program_lines = 0;
    g.program_errors = 0;
    g.program_start = std::time(nullptr);
}

void uBREP_add_lines(int count) {
    if (!g.closed) g.program_lines += count;
}

void uBREP_report_error(const char* text, const char* message) {
    if (g.closed) return;
    if (g.lines_on_page > kPageLines) page_header();
    if (g.program_errors == 0) {
        const int rest = 41 - static_cast<int>(g.program.size());
        put("\n" + std::string(35, '-') + " " + g.program + " " + std::string(rest > 0 ? rest : 0, '-') + "\n\n");
        g.lines_on_page += 3;
    }
    put(format("%s\n%s\n", text ? text : "", message ? message : ""));
    g.lines_on_page += 2;
    g.program_errors++;
}

void uBREP_end_program() {
    if (!g.closed) summary();
}

void uBREP_close_report() {
    if (g.closed) return;
    if (g.program_errors) summary();
    const long elapsed = static_cast<long>(std::time(nullptr) - g.opened);
    put(format("\nTOTALS                    %4d  %8ld   %8ld    %4ld:%02ld\n\n", g.total_programs, g.total_lines,
               g.total_errors, elapsed / 60, elapsed % 60));
    std::fclose(g.file);
    g.file = nullptr;
    g.closed = true;
    uNT_printf_crlf("Batch report file created is '%s'\n", g.name.c_str());
    uNT_flush_terminal();
}

bool uBREP_is_open() { return !g.closed; }
bool uBREP_open_failed() { return open_failed; }
std::string uBREP_file_name() { return g.name; }
