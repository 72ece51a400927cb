// The recall line and its dot-commands: owns the 256-byte recall line, the
// recall-into-editor request and the ".N" choice (chosen line, stepping flag,
// insertion anchor). Offers use.h; calls the line store for ".N", the message
// texts and the terminal output.
#include "use.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "basic_errors.h"
#include "uconfig.h"
#include "uexcep2_text.h"
#include "ulsimple.h"
#include "untinput.h"

namespace {

struct RecallState {
    char recall[SE_RECALL_BYTES + 1] = {};
    bool into_editor = false;
    int32_t pending = -1;
    bool stepping = false;
    int32_t anchor = -1;
};
RecallState g;

constexpr size_t kResultMax = 255;

void set_recall_text(const std::string& text) {
    std::snprintf(g.recall, sizeof g.recall, "%s", text.substr(0, SE_RECALL_BYTES).c_str());
}

void print_line(const std::string& text) {
    uNT_printf_crlf("%s\n", text.c_str());
    uNT_flush_terminal();
}

void print_message(int n) {
    char buf[300];
    uexcep2_error_text(n, buf, sizeof buf, true);
    std::string text = buf;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    print_line(text);
}

// The text that starts two characters after the letter (".A text").
std::string argument_text(const char* letter) {
    if (!letter[0] || !letter[1]) return "";
    return letter + 2;
}

// ".C" and ".E": the character after the letter is the delimiter; old text to
// the next delimiter, new text to the one after; a further character after that
// replaces every occurrence. The result stays within 255 characters.
std::string substitute(const std::string& recall, const char* letter) {
    const char delim = letter[1];
    if (!delim) return recall;
    std::string rest = letter + 2;
    size_t end_old = rest.find(delim);
    std::string old_text = rest.substr(0, end_old);
    std::string new_text;
    bool every = false;
    if (end_old != std::string::npos) {
        size_t end_new = rest.find(delim, end_old + 1);
        new_text = rest.substr(end_old + 1, end_new == std::string::npos ? std::string::npos : end_new - end_old - 1);
        every = end_new != std::string::npos && end_new + 1 < rest.size();
    }
    if (old_text.empty()) return recall;
    std::string out;
    size_t at = 0, total = recall.size();
    bool done = false;
    while (at < recall.size()) {
        if (!done && recall.compare(at, old_text.size(), old_text) == 0 &&
            total - old_text.size() + new_text.size() <= kResultMax) {
            out += new_text;
            total = total - old_text.size() + new_text.size();
            at += old_text.size();
            if (!every) done = true;
            continue;
        }
        out += recall[at++];
    }
    if (out.size() > kResultMax) out.resize(kResultMax);
    return out;
}

void replace_line(char* line, const std::string& text) { std::snprintf(line, SE_RECALL_BYTES + 1, "%s", text.c_str()); }

// ".N": the current line, or with B the numbered line before it.
int choose_line(const char* letter) {
    int32_t line = uLSIMPLE_current_line();
    if (line > 0 && uLSIMPLE_line_code(line) < 0) line = -1;
    if (line > 0 && std::toupper(static_cast<unsigned char>(letter[1])) == 'B') {
        int32_t prev = uLSIMPLE_prev_line(line);
        while (prev > 0 && (uLSIMPLE_is_unnumbered(prev) || uLSIMPLE_line_code(prev) < 0)) prev = uLSIMPLE_prev_line(prev);
        line = prev;
    }
    if (line <= 0) {
        print_message(ERR_73_NO_LINE_TO_RECALL);
        return 1;
    }
    g.pending = line;
    g.stepping = true;
    g.anchor = line;
    return 1;
}

}  // namespace

int uSE_init_work_line() {
    g = RecallState{};
    return 0;
}

const char* uSE_recall_buffer() { return g.recall; }

void uSE_set_recall(const char* line) {
    std::string t = line ? line : "";
    t = t.substr(0, t.find('\n'));
    set_recall_text(t);
}

void uSE_set_recall_full(const char* bytes) {
    std::string t = bytes ? std::string(bytes, strnlen(bytes, SE_RECALL_BYTES)) : "";
    uSE_set_recall(t.c_str());
}

int uSE_dot_command(char* line) {
    const char* p = line;
    while (*p == ' ' || *p == '\t') p++;
    if (*p != '.') return 0;
    const char* letter = p + 1;
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(*letter)));
    if (c == 'N') return choose_line(letter);
    const std::string recall = g.recall;
    if (recall.empty()) {
        print_message(ERR_73_NO_LINE_TO_RECALL);
        return 1;
    }
    switch (c) {
    case 0: {
        print_line(recall);
        replace_line(line, recall);
        return 0;
    }
    case 'A': {
        std::string t = recall + argument_text(letter);
        set_recall_text(t);
        print_line(g.recall);
        return 1;
    }
    case 'C': {
        std::string t = substitute(recall, letter);
        print_line(t);
        replace_line(line, t);
        if (uCONFIG_dialect_b32()) g.recall[0] = 0;
        else set_recall_text(t);
        return 0;
    }
    case 'E':
        set_recall_text(substitute(recall, letter));
        print_line(g.recall);
        return 1;
    case 'I':
        set_recall_text(argument_text(letter));
        return 1;
    case 'M':
        g.into_editor = true;
        return 1;
    case 'P':
        print_line(recall);
        return 1;
    default:
        print_message(ERR_143_UNKNOWN_RECALL_COMMAND);
        g.recall[0] = 0;
        return 1;
    }
}

bool uSE_take_recall_into_editor() {
    const bool on = g.into_editor;
    g.into_editor = false;
    return on;
}

int32_t uSE_pending_line() { return g.pending; }
void uSE_clear_pending() { g.pending = -1; }
int uSE_step_flag() { return g.stepping ? 1 : 0; }
void uSE_clear_step_flag() {
    g.stepping = false;
    g.anchor = -1;
}
int32_t uSE_step_anchor() { return g.anchor; }
void uSE_set_step_anchor(int32_t index) { g.anchor = index; }
