// The lister driver: source-line texts (a numbered entry joined with its
// continuation entries), range listing to the terminal with paging or to a
// stream, and the hex dump. Calls the lister, the line store, the workspace,
// the screen manager, the keyboard, the console character map, the input's
// default text and the interrupt check.
#include "usmfp.h"

#include <cstring>

#include "opcodes.h"
#include "pcg.h"
#include "sm.h"
#include "uchsw.h"
#include "uconfig.h"
#include "uexcep.h"
#include "ulist.h"
#include "ulsimple.h"
#include "pmap.h"
#include "uinpnew.h"
#include "untinput.h"
#include "usman.h"

namespace {

struct SmfpState {
    int32_t current = -1;
    bool listing = false;
    bool recall = false;   // each listed line is offered as the next input's default
};
SmfpState g;

// The stored code of an entry into buf; its length or -1.
int entry_code(int32_t index, uint8_t* buf, int size) {
    const int32_t offset = uLSIMPLE_line_code(index);
    if (offset < 0) return -1;
    return uCHSW_line_bytes(offset, buf, size);
}

std::string statement_text(int32_t index) {
    uint8_t buf[PCODE_BUFFER_SIZE];
    const int n = entry_code(index, buf, sizeof buf);
    if (n <= 0) return "";
    std::string t;
    uSMAN_list_line(buf, t, buf + n);
    return t;
}

void term_text(const std::string& s) {
    std::string crlf;
    for (char c : s) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    sm_append(crlf.data(), static_cast<int>(crlf.size()));
}

void terminal_size(int* rows, int* columns) {
    sm_get_size(rows, columns);
    if (*rows <= 2) *rows = 24;
    if (*columns <= 0) *columns = 80;
}

}  // namespace

int32_t uSMfp_current_line() { return g.current; }
void uSMfp_set_current_line(int32_t index) { g.current = index; }
bool uSMfp_listing() { return g.listing; }
void uSMfp_set_recall(bool on) { g.recall = on; }

int uSMfp_line_text(int32_t number, int32_t* index, std::string& text, bool display) {
    (void)number;
    (void)display;
    const int32_t first = *index;
    if (uLSIMPLE_line_code(first) < 0) return 0;
    g.current = first;
    std::string head;
    if (!uLSIMPLE_is_unnumbered(first)) head = uLSIMPLE_index_text(first, "%05lu") + " ";
    text = head + statement_text(first);
    int32_t last = first;
    for (int32_t next = uLSIMPLE_next_line(last); next >= 0 && uLSIMPLE_is_unnumbered(next);
         next = uLSIMPLE_next_line(next)) {
        if (uLSIMPLE_line_code(next) < 0) break;
        std::string t = statement_text(next);
        const size_t lead = t.find_first_not_of(' ');
        text += " \\ " + (lead == std::string::npos ? std::string() : t.substr(lead));
        last = next;
    }
    *index = last;
    return static_cast<int>(text.size());
}

int uSMfp_print_line(int32_t number, FILE* stream, int32_t* index, int rows_left) {
    std::string text;
    const int32_t at = *index;
    const int n = uSMfp_line_text(number, index, text, stream == nullptr);
    if (n <= 0) return 0;
    if (!stream) {
        int rows, columns;
        terminal_size(&rows, &columns);
        if (n / columns + 1 > rows_left) {
            *index = at;
            return 0;
        }
        if (ulist_new_list()) {
            // The line's ordinal among the numbered lines, dim.
            char ordinal[16];
            std::snprintf(ordinal, sizeof ordinal, "% 4d ", uLSIMPLE_line_ordinal(at));
            const int attr = sm_get_attr();
            sm_set_attr((attr < 0 ? 0 : attr) | SM_ATTR_DIM);
            term_text(ordinal);
            sm_set_attr(attr < 0 ? 0 : attr);
        }
        std::string shown;
        for (char c : text) shown += static_cast<char>(pmap_console_char(static_cast<unsigned char>(c)));
        term_text(shown + "\n");
        uNT_flush_terminal();
        if (g.recall) uINPNEW_set_default_text(text.c_str());
        return n;
    }
    std::fputs(text.c_str(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
    return n;
}

int32_t uSMfp_list(int mode, FILE* stream, int32_t from, int32_t to, int rows_used) {
    int rows, columns;
    terminal_size(&rows, &columns);
    g.listing = true;
    uSMAN_reset_indentation();
    const int32_t first = uLSIMPLE_live_line_at_or_after(from == SMFP_FROM_FIRST ? 0 : from);
    int32_t last_listed = -1;
    if (first < 0) {
        g.listing = false;
        return -1;
    }
    int32_t index = first;
    try {
        while (index >= 0) {
            uEXCEP_check_interrupt(0);
            if (mode == 1) {
                uint8_t buf[PCODE_BUFFER_SIZE];
                const int n = entry_code(index, buf, sizeof buf);
                if (n > 0) uSMfp_hex_dump(stream, uLSIMPLE_line_number(index), buf, n);
            } else {
                int32_t at = index;
                const int rows_left = rows - rows_used - 2;
                const int n = uLSIMPLE_line_code(at) >= 0 ? uSMfp_print_line(0, stream, &at, rows_left) : -1;
                const bool did_not_fit = n == 0 && !stream;
                if (!stream && uCONFIG_settings().page) {
                    if (n > 0) rows_used += n / columns + 1;
                    if (rows_used >= rows - 2 || did_not_fit) {
                        term_text("\nPress Any Key to Continue  (q to quit) ");
                        uNT_flush_terminal();
                        const int key = uNT_read_key();
                        term_text("\n");
                        uNT_flush_terminal();
                        if (key == 'q' || key == 'Q') break;
                        rows_used = 0;
                        if (did_not_fit) continue;   // the line is listed again
                    }
                } else if (did_not_fit) {
                    rows_used = 0;
                    continue;
                }
                index = at;
            }
            last_listed = index;
            if (index == to) break;
            index = uLSIMPLE_next_line(index);
        }
    } catch (...) {
        g.listing = false;
        throw;
    }
    g.listing = false;
    return last_listed;
}

void uSMfp_hex_dump(FILE* stream, int32_t line_number, const uint8_t* code, int length) {
    std::string out;
    char buf[128];
    std::snprintf(buf, sizeof buf, "\n*** LINE %u\n", static_cast<unsigned>(line_number));
    out += buf;
    std::string text;
    uSMAN_list_line(code, text, code + length);
    out += text + "\n";
    // One row per operation, as the p-code dump writes it.
    for (const uint8_t* pos = code; pos < code + length;) {
        int step = 0;
        out += pcg_dump_line(code, pos, code + length, false, &step);
        if (step <= 0 || *pos == OPC_LEND) break;
        pos += step;
    }
    if (stream) {
        std::fputs(out.c_str(), stream);
        std::fflush(stream);
    } else {
        term_text(out);
        uNT_flush_terminal();
    }
}

void uSMfp_terminal_text(const std::string& text) {
    term_text(text);
    uNT_flush_terminal();
}

std::string uSMfp_text_of_line_at_or_after(int32_t number) {
    int32_t index = uLSIMPLE_find_line_at_or_after(number);
    if (index < 0) return "";
    std::string text;
    uSMfp_line_text(number, &index, text, false);
    return text;
}
