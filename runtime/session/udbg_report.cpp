// The debugger's reports (part of uDBG): owns the paged output and the dump
// base. Offers the variable listing, the dumps, the channel listing, the stack
// report, the full debug report and its dump file, the memory summary and the
// status screen. Calls the name and value tables, the line texts, the channel
// table, the FOR/GOSUB stacks and program levels, the memory report, the
// variable block, the error state, the message texts and the terminal.
#include "udbg_parts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "channel.h"
#include "drask.h"
#include "lbl.h"
#include "ovfixes.h"
#include "session_services.h"
#include "sm.h"
#include "u64inc.h"
#include "ublk.h"
#include "uconfig.h"
#include "udbg.h"
#include "udbg_engine.h"
#include "uengine.h"
#include "uexcep.h"
#include "uescop.h"
#include "uexcep2.h"
#include "uexcep2_text.h"
#include "ufor.h"
#include "ugenv_ov.h"
#include "uio.h"
#include "uprint.h"
#include "ulsimple.h"
#include "unst.h"
#include "untinput.h"
#include "untio.h"
#include "usst.h"
#include "uswap.h"
#include "utaball.h"
#include "utabinter.h"
#include "uvman.h"
#include "uwkspc.h"

namespace {

constexpr const char* kProduct = "KELM";

struct ReportState {
    int base = 16;
};
ReportState g;

std::string formatted(const char* format, va_list ap) {
    char small[512];
    va_list copy;
    va_copy(copy, ap);
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, 0);
    std::vsnprintf(big.data(), big.size(), format, ap);
    big.resize(static_cast<size_t>(n));
    return big;
}

std::string sprintf_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string sprintf_text(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string s = formatted(format, ap);
    va_end(ap);
    return s;
}

std::string number_text(NumericValue v) {
    char buf[U64_TEXT_SIZE];
    u64inC_to_text(&v, buf);
    return buf;
}

// A line reference as the stack report shows it, padded to 16 characters.
std::string stack_ref(int32_t index) {
    std::string t;
    if (index <= 0 || index > uLSIMPLE_last_index()) {
        t = "-";
    } else if (uLSIMPLE_flags(index) & LINE_LABEL) {
        t = uLSIMPLE_index_text(index, "%lu");
    } else if (uLSIMPLE_is_unnumbered(index)) {
        t = sprintf_text("phys.%-6d", uLSIMPLE_line_ordinal(index));
    } else {
        t = sprintf_text("%05d", static_cast<int>(uLSIMPLE_line_number(index)));
    }
    if (t.size() < 16) t += std::string(16 - t.size(), ' ');
    return t;
}

std::string masked_entry(const std::string& entry) {
    // The program key and the key scrambling text are secrets: never shown.
    for (const char* secret : {"BBKEY=", "BBKEYSCRAMBLE="})
        if (entry.rfind(secret, 0) == 0) return std::string(secret) + "********";
    return entry;
}

void environment_listing(DbgOutput& out) {
    const char* block = uGENV_ov_block();
    const size_t end = uGENV_ov_end();
    for (size_t at = 0; block && at < end;) {
        const size_t n = ::strnlen(block + at, end - at);
        if (n == 0) break;
        out.put(masked_entry(std::string(block + at, n)) + "\n");
        at += n + 1;
    }
}

std::string date_text(time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%d-%b-%Y %H:%M:%S", &tm);
    return buf;
}

bool program_running() {
    const int32_t current = uLSIMPLE_current_line();
    return current > 0 && uLSIMPLE_line_code(current) >= 0;
}

// "Defined At " and the line, or "Not Defined.\n"; "SUPPRESSED.\n" first.
std::string handler_text(bool suppressed, bool set, int32_t line) {
    if (suppressed) return "SUPPRESSED.\n";
    if (set && line > 0) return "Defined At " + uESCOP_line_label(line) + "\n";
    return "Not Defined.\n";
}

// The report's name for the dump file: the program's base name, 8 characters.
std::string dump_file_name() {
    std::string name = session_services().program_name();
    const size_t slash = name.find_last_of("/\\:");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty() || name == "." || name == "..") name = "SCRATCH";
    return name.substr(0, 8) + ".brk";
}

}  // namespace

// ---- Paged output --------------------------------------------------------------------

DbgOutput::DbgOutput(FILE* file) : file_(file) {
    int rows = 0, columns = 0;
    sm_get_size(&rows, &columns);
    if (rows > 0) rows_ = rows;
    if (columns > 0) columns_ = columns;
}

DbgOutput::~DbgOutput() {
    if (!file_ && !pending_.empty()) DRASK_write(pending_);
}

void DbgOutput::flush() {
    if (file_) {
        std::fflush(file_);
        return;
    }
    if (!pending_.empty()) DRASK_write(pending_);
    pending_.clear();
    uNT_flush_terminal();
}

void DbgOutput::line_end() {
    column_ = 0;
    if (++lines_ < rows_ - 4 || rows_ <= 4) return;
    lines_ = 0;
    DRASK_write(pending_);
    pending_.clear();
    DRASK_write("\nMORE (Y/N) ? ");
    uNT_flush_terminal();
    uNT_flush_input();
    const int key = uNT_read_key_blocking() & 0xff;
    DRASK_write("\n");
    if (key == 'N' || key == 'n' || key == 'Q' || key == 'q') throw DbgReportEnded{};
}

void DbgOutput::put(const std::string& text) {
    if (file_) {
        std::fwrite(text.data(), 1, text.size(), file_);
        return;
    }
    for (char c : text) {
        pending_ += c;
        if (c == '\n') {
            line_end();
        } else if (++column_ >= columns_) {
            pending_ += '\n';
            line_end();
        }
    }
    if (pending_.size() > 2048) {
        DRASK_write(pending_);
        pending_.clear();
    }
}

void DbgOutput::printf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    put(formatted(format, ap));
    va_end(ap);
}

// ---- Reports -------------------------------------------------------------------------

int udbg_dump_base() { return g.base; }
void udbg_set_dump_base(int base) {
    if (base == 2 || base == 8 || base == 10 || base == 16) g.base = base;
}

void udbg_variable_listing(DbgOutput& out) {
    const bool init_check = uCONFIG_settings().init_check;
    out.put("\nNumeric Variables:\n\n");
    int shown = 0;
    const int count = uNST_count();
    for (int i = 0; i < count; ++i) {
        if (uNST_element_count(i) > 0) continue;
        out.printf("%-12s  ", uNST_name(i).c_str());
        if (init_check && !uNST_initialised(i)) out.put("UNASSIGNED            ");
        else out.printf("%-20s  ", number_text(uVMAN_get(uNST_value_index(i))).c_str());
        if (++shown % 2 == 0) out.put("\n");
    }
    if (shown % 2) out.put("\n");
    out.put("\nNumeric Arrays:\n\n");
    for (int i = 0; i < count; ++i) {
        const NumericNameEntry e = uNST_entry(i);
        if (e.elements <= 0) continue;
        const int64_t b1 = e.dim1, b2 = e.dim2, b3 = e.dim3 < 0 ? 0 : e.dim3;
        const int64_t plane = (b1 + 1) * (b2 + 1) * (b3 + 1);
        const int64_t b4 = plane > 0 ? e.elements / plane - 1 : 0;
        const int dims = b4 > 0 ? 4 : b3 > 0 ? 3 : b2 > 0 ? 2 : 1;
        std::string head = sprintf_text("%s [%d", uNST_name(i).c_str(), static_cast<int>(b1));
        const int64_t bounds[4] = {b1, b2, b3, b4};
        for (int d = 1; d < dims; ++d) head += sprintf_text(",%d", static_cast<int>(bounds[d]));
        out.put(head + "]\n");
        int width = 0;
        for (int64_t off = 0; off < e.elements; ++off) {
            const int32_t cell = off == 0 ? i : static_cast<int32_t>(e.first_cell + off);
            const std::string value = number_text(uVMAN_get(cell));
            int64_t rest = off;
            const int l = static_cast<int>(rest % (b4 + 1));
            rest /= b4 + 1;
            const int k = static_cast<int>(rest % (b3 + 1));
            rest /= b3 + 1;
            const int jj = static_cast<int>(rest % (b2 + 1));
            const int ii = static_cast<int>(rest / (b2 + 1));
            std::string item;
            switch (dims) {
                case 1: item = sprintf_text("[%d] = %s  ", ii, value.c_str()); break;
                case 2: item = sprintf_text("[%d,%d] = %s  ", ii, jj, value.c_str()); break;
                case 3: item = sprintf_text("[%d,%d,%d] = %s  ", ii, jj, k, value.c_str()); break;
                default: item = sprintf_text("[%d,%d,%d,%d] = %s  ", ii, jj, k, l, value.c_str()); break;
            }
            if (width > 0 && width + static_cast<int>(item.size()) >= 78) {
                out.put("\n");
                width = 0;
            }
            out.put(item);
            width += static_cast<int>(item.size());
        }
        out.put("\n");
    }
    out.put("\nStrings:\n\n");
    shown = 0;
    const int strings = uSST_var_count();
    for (int i = 0; i < strings; ++i) {
        const std::string name = uSST_name(i);
        if (name.empty()) continue;
        const StringVarEntry e = uSST_entry(i);
        out.printf("%-12s %6u%6u ", name.c_str(), static_cast<unsigned>(e.length < 0 ? 0 : e.length),
                   static_cast<unsigned>(e.dim < 0 ? 0 : e.dim));
        if (++shown % 3 == 0) out.put("\n");
    }
    if (shown % 3) out.put("\n");
}

void udbg_dump(DbgOutput& out, const uint8_t* bytes, int32_t length, int base) {
    const int per_row = base == 2 ? 2 : base == 8 ? 8 : base == 10 ? 10 : 16;
    const int cell = base == 2 ? 9 : base == 16 ? 3 : 4;
    for (int32_t row = 0; row < length; row += per_row) {
        std::string line = sprintf_text("%06d   ", static_cast<int>(row + 1));
        std::string chars;
        for (int i = 0; i < per_row; ++i) {
            if (row + i >= length) {
                line += std::string(static_cast<size_t>(cell), ' ');
                continue;
            }
            const unsigned b = bytes[row + i];
            switch (base) {
                case 2:
                    for (int bit = 7; bit >= 0; --bit) line += ((b >> bit) & 1) ? '1' : '0';
                    line += ' ';
                    break;
                case 8: line += sprintf_text("%03o ", b); break;
                case 10: line += sprintf_text("%03d ", b); break;
                default: line += sprintf_text("%02x ", b); break;
            }
            chars += (b >= 32 && b < 127) ? static_cast<char>(b) : '.';
        }
        out.put(line + "   " + chars + "\n");
    }
}

void udbg_channel_listing(DbgOutput& out) {
    out.put("\nChan  Mode    Gpos  Name................\n");
    const int count = uIO_channel_count();
    for (int ch = 0; ch < count; ++ch) {
        if (ch == CHANNEL_TERMINAL) continue;
        const ChannelRecord* rec = uIO_channel(ch);
        if (!rec || rec->kind == 0) continue;
        const bool parked = rec->saved_position >= 0;
        const char* marker = parked ? "D" : rec->kind < 30 ? " " : "*";
        long long position = parked ? rec->saved_position : 0;
        if (!parked && rec->fd >= 0 && !rec->bridge) {
            const off_t at = ::lseek(rec->fd, 0, SEEK_CUR);
            if (at >= 0) position = static_cast<long long>(at);
        }
        out.printf("%4d%4d %s%8lld  %-20s\n", ch, static_cast<int>(rec->kind % 10), marker, position, rec->name);
    }
}

void udbg_stack_report(DbgOutput& out) {
    out.put("\nFOR/NEXT stack:\n");
    bool header = false;
    for (int i = 0; i < FOR_TABLE_SIZE; ++i) {
        const ForStackEntry& e = uFOR_entry(i);
        if (e.variable < 0) continue;
        if (!header) {
            out.put("Index Var.   FOR at            NEXT at                Value      From        To\n");
            header = true;
        }
        out.printf("%-12s %s  %s  ", uNST_name(e.variable).c_str(), stack_ref(e.for_line).c_str(),
                   stack_ref(e.next_line).c_str());
        out.printf("%10s%10s%10s\n", number_text(uVMAN_get(uNST_value_index(e.variable))).c_str(),
                   number_text(e.start).c_str(), number_text(e.limit).c_str());
    }
    out.put("\nGOSUB/RETURN stack:\n");
    int32_t stack[GOSUB_DEPTH];
    uFOR_copy_gosub_stack_out(stack);
    const int32_t depth = uFOR_gosub_top();
    for (int32_t i = 0; i < depth && i < GOSUB_DEPTH; ++i) out.put(stack_ref(stack[i]) + "\n");
    out.put("\n" + uSWAP_list_stack());
}

void udbg_full_report(DbgOutput& out) {
    const time_t now = std::time(nullptr);
    out.printf("                 %s Debug Report - %s", kProduct, date_text(now).c_str());
    out.printf("\n%s Build date %s\n", kProduct, uDATAMAN_build_date());
    out.printf("\n%s Environment Variables:\n", kProduct);
    environment_listing(out);
    char cwd[1024];
    out.put("\n\nCurrent Directory:  ");
    out.put(::getcwd(cwd, sizeof cwd) ? cwd : "?");
    const ErrorHandlerState& h = uEXCEP_state();
    if (program_running()) {
        const std::string program = session_services().program_name();
        out.printf("\n\nProgram:            %s\n", program.c_str());
        struct stat st {};
        out.put("Program Date:       ");
        if (::stat(program.c_str(), &st) == 0) out.put(date_text(st.st_mtime));
        out.put("\n");
        out.printf("Line No.:           %s\n", uESCOP_line_label(uLSIMPLE_current_line()).c_str());
        out.put("On IKEY:            " + handler_text(uDBG_on_ikey_suppressed(), h.on_ikey_set, h.on_ikey_line));
        out.put("On ERROR:           " + handler_text(uDBG_on_err_suppressed(), h.on_err_set, h.on_err_line));
    } else {
        out.printf("\n\n%s in Immediate Mode.\n", kProduct);
    }
    out.put("Last error:         ");
    if (h.last_error != 0) {
        char text[256];
        uexcep2_lookup_message(h.last_error, text, sizeof text);
        out.printf("ERROR %d  %s", static_cast<int>(h.last_error), text);
        if (h.error_line > 0) out.printf(" at line %s", uESCOP_line_label(h.error_line).c_str());
    }
    out.put("\n");
    udbg_stack_report(out);
    out.put("\nOpen Channels:\n");
    udbg_channel_listing(out);
    udbg_variable_listing(out);
    out.put("\nString Contents:\n");
    const int strings = uSST_var_count();
    for (int i = 0; i < strings; ++i) {
        const std::string name = uSST_name(i);
        if (name.empty()) continue;
        const StringVarEntry e = uSST_entry(i);
        out.printf("\n%.*s:\n\n", 12, name.c_str());
        const uint8_t* data = uENGINE_string_var_data(i);
        if (data && e.length > 0) udbg_dump(out, data, e.length, 16);
    }
    if (out.to_file()) {
        out.put("\n\nProgram Size:");
        out.put(uTabInter_report_text());
    } else {
        out.put("\nPress any key for size display.\n");
        out.flush();
        uNT_read_key_blocking();
        uTabInter_report(nullptr);
    }
}

void udbg_write_dump_file() {
    const bool rewrite = uGENV_ov_yes("BBDELBRK");
    const std::string name = dump_file_name();
    // The dump holds the program's data: a new file is created exclusively and
    // owner-only; an existing one is used only when it is a regular file of
    // this user (never through a link), and is made owner-only.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST)
        fd = ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (rewrite ? 0 : O_APPEND));
    struct stat st {};
    FILE* f = nullptr;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::fchmod(fd, 0600) == 0 && (!rewrite || ::ftruncate(fd, 0) == 0) && ::fcntl(fd, F_SETFL, rewrite ? 0 : O_APPEND) == 0)
        f = ::fdopen(fd, "a");
    if (!f) {
        if (fd >= 0) ::close(fd);
        char text[256];
        uexcep2_lookup_message(9771, text, sizeof text);
        DRASK_write(std::string(text) + "\n");
        return;
    }
    {
        DbgOutput out(f);
        udbg_full_report(out);
        out.put("\n");
    }
    std::fclose(f);
}

void udbg_memory_summary() {
    // The table report cleared the screen and wrote its lines from the top:
    // the cursor stands below its last line, where it goes back afterwards.
    const std::string report = uTabInter_report_text();
    int row = 0;
    for (char c : report) row += c == '\n';
    const int column = 0;
    sm_invalidate_cursor();
    auto at = [](int r, int c, const std::string& text) {
        sm_move(r, c);
        sm_put_string(text.c_str());
    };
    const int64_t allocated = uTabAll_level_memory_bytes() + uTabAll_program_tables_bytes() +
                              uTabAll_string_data_bytes() + uTabAll_other_tables_bytes();
    const int64_t size = uWkSpc_size();
    at(6, 55, "Swap Levels.");
    at(7, 57, sprintf_text("on disk   : %3d", uTabAll_levels_swapped()));
    at(8, 57, sprintf_text("in memory : %3d", uTabAll_levels_in_memory()));
    at(10, 55, "Max swap disk used.");
    at(11, 57, sprintf_text("%8li bytes", static_cast<long>(uTabAll_largest_swap_position())));
    at(13, 55, sprintf_text("Allocated  : %8u", static_cast<unsigned>(allocated)));
    at(14, 55, sprintf_text("Available  : %8u", static_cast<unsigned>(size > allocated ? size - allocated : 0)));
    at(15, 55, sprintf_text("Max. Usage : %8u", static_cast<unsigned>(uWkSpc_high_water())));
    at(16, 55, sprintf_text("Total Usage: %8u", static_cast<unsigned>(size)));
    int rows = 0, columns = 0;
    sm_get_size(&rows, &columns);
    sm_move(rows > 0 && row >= rows ? rows - 1 : row, column);
    sm_flush();
    uPRINT_set_terminal_column(1);
}

void udbg_check_protected() {
    if (ovfixes_program_key_matches() != 2) ovfixes_check_debug_allowed();
}

void udbg_status_screen() {
    char form[2048];
    uexcep2_error_text(9790, form, sizeof form, true);
    std::string text = form;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    uNT_flush_terminal();
    sm_clear_screen();
    sm_invalidate_cursor();
    sm_move(0, 0);
    uNT_flush_terminal();
    DRASK_write(text + "\n");
    uNT_flush_terminal();
    const ErrorHandlerState& h = uEXCEP_state();
    const int32_t current = uLSIMPLE_current_line();
    const std::string line = current > 0 ? uESCOP_line_label(current) : std::string("-");
    const std::string fields[4][2] = {
        {session_services().program_name(), session_services().shown_name()},
        {line, std::to_string(uDBG_count_open_channels())},
        {std::to_string(h.last_error), std::to_string(errno)},
        {"-", ""},
    };
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 2; ++c) {
            if (fields[r][c].empty()) continue;
            sm_move(1 + r, c == 0 ? 26 : 54);
            sm_put_string(fields[r][c].c_str());
        }
    }
    int rows = 0, columns = 0;
    sm_get_size(&rows, &columns);
    sm_move(6, 0);
    uNT_flush_terminal();
    uPRINT_set_terminal_column(1);
    std::string tail;
    if (h.on_err_set) tail += "at line           : " + uESCOP_line_label(h.on_err_line) + "\n";
    if (h.on_ikey_set) tail += "at line          : " + uESCOP_line_label(h.on_ikey_line) + "\n";
    tail += sprintf_text("Last line number encountered before error : %d\n", static_cast<int>(h.error_position.line_number));
    const char* label = h.error_position.label_id > 0 ? lbl_name(h.error_position.label_id) : nullptr;
    tail += std::string("Last label encountered before error       : ") + (label ? label : "") + "\n";
    tail += sprintf_text("Last error at physical line               : %d\n",
                         h.error_position.line_index > 0 ? static_cast<int>(uLSIMPLE_line_ordinal(h.error_position.line_index)) : 0);
    tail += "Last IKEY at line number : " + std::string(uESCOP_state().ikey_at_line > 0 ? uESCOP_line_label(uESCOP_state().ikey_at_line) : "-") + "\n";
    DRASK_write(tail);
    if (h.error_position.line_index > 0 && ovfixes_program_key_matches() != 0) {
        DRASK_write("\nLast error source :\n" + uDBG_line_text(h.error_position.line_index) + "\n");
    }
    DbgOutput out;
    try {
        udbg_stack_report(out);
    } catch (const DbgReportEnded&) {
    }
    out.flush();
}
