// The OSCALLS restriction rules of uDOLLAR: the rule file (BBOSCALLS) read into
// an allow/deny list, the score of one command word against it, and the check of
// a whole command line as the command interpreter would split it. A failed load
// refuses every command until a valid file is loaded. Calls only libc.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "udollar.h"

namespace {

struct OscallsRule {
    bool allow = false;
    std::string pattern;
};

struct OscallsState {
    std::vector<OscallsRule> rules;
    bool loaded = false;       // a valid file is in force
    bool refuse_all = false;   // the last load failed: nothing runs
};
OscallsState g;

constexpr size_t kRuleLineMax = 255;

bool blank(char c) { return c == ' ' || c == '\t'; }

// One line of the file; false when it makes the file invalid.
bool parse_rule_line(const std::string& line, std::vector<OscallsRule>& rules) {
    size_t i = 0;
    while (i < line.size() && blank(line[i])) ++i;
    if (i == line.size() || line[i] == '#') return true;
    const char sign = line[i];
    if (sign != '+' && sign != '-') return false;
    size_t end = ++i;
    while (end < line.size() && !blank(line[end])) ++end;
    if (end == i) return false;
    rules.push_back({sign == '+', line.substr(i, end - i)});
    return true;
}

int read_rules(const char* path, std::vector<OscallsRule>& rules) {
    // Non-blocking open and a regular-file test: a FIFO or device named here
    // must not hang the start-up.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return OSCALLS_NOT_READABLE;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return OSCALLS_NOT_READABLE;
    }
    FILE* f = ::fdopen(fd, "r");
    if (!f) {
        ::close(fd);
        return OSCALLS_NOT_READABLE;
    }
    std::string line;
    int result = OSCALLS_LOADED;
    for (;;) {
        const int c = std::fgetc(f);
        if (c == EOF) {
            if (std::ferror(f)) result = OSCALLS_NOT_READABLE;
            else if (!line.empty() && !parse_rule_line(line, rules)) result = OSCALLS_INVALID;
            break;
        }
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!parse_rule_line(line, rules)) {
                result = OSCALLS_INVALID;
                break;
            }
            line.clear();
            continue;
        }
        // A longer line would otherwise be read as two rules: the file is invalid.
        if (line.size() >= kRuleLineMax + 1) {
            result = OSCALLS_INVALID;
            break;
        }
        line += static_cast<char>(c);
    }
    std::fclose(f);
    return result;
}

// The score of one rule: equal leading characters, +2 for an exact match, +1
// when the pattern stops at a "*"; 0 for any other mismatch.
int score(const std::string& pattern, const char* word) {
    size_t i = 0;
    while (i < pattern.size() && word[i] && pattern[i] == word[i]) ++i;
    if (i == pattern.size()) return static_cast<int>(i) + (word[i] == '\0' ? 2 : 0);
    if (pattern[i] == '*') return static_cast<int>(i) + 1;
    return 0;
}

// Characters a command word may hold while rules are in force: anything else
// (quotes, expansions, globs, redirections, assignments) would let the
// interpreter run a different command than the word that was checked.
bool plain_word(const std::string& word) {
    for (unsigned char c : word) {
        if (std::isalnum(c)) continue;
        if (c != 0 && std::strchr("._-+/,:@%", c)) continue;
        return false;
    }
    return true;
}

// Splits the line where the command interpreter starts another command (";",
// "&", "|", "&&", "||", new lines), outside quotes; false when the line holds a
// command substitution or an unclosed quote.
bool split_commands(const char* line, std::vector<std::string>& commands) {
    enum { NORMAL, SINGLE, DOUBLE } state = NORMAL;
    std::string piece;
    for (const char* p = line; *p; ++p) {
        const char c = *p;
        if (state == SINGLE) {
            piece += c;
            if (c == '\'') state = NORMAL;
            continue;
        }
        if (c == '`' || (c == '$' && p[1] == '(')) return false;
        if (c == '\\') {
            piece += c;
            if (p[1]) piece += *++p;
            continue;
        }
        if (state == DOUBLE) {
            piece += c;
            if (c == '"') state = NORMAL;
            continue;
        }
        if (c == '\'') state = SINGLE;
        else if (c == '"') state = DOUBLE;
        const bool duplication = c == '&' && !piece.empty() && (piece.back() == '>' || piece.back() == '<');
        if ((c == ';' || c == '\n' || c == '|' || c == '&') && !duplication) {
            commands.push_back(piece);
            piece.clear();
            continue;
        }
        piece += c;
    }
    if (state != NORMAL) return false;
    commands.push_back(piece);
    return true;
}

}  // namespace

int oscalls_load(const char* path) {
    if (g.loaded) return OSCALLS_ALREADY_LOADED;
    std::vector<OscallsRule> rules;
    const int result = path ? read_rules(path, rules) : OSCALLS_NOT_READABLE;
    if (result != OSCALLS_LOADED) {
        g.rules.clear();
        g.refuse_all = true;
        return result;
    }
    g.rules = std::move(rules);
    g.loaded = true;
    g.refuse_all = false;
    return OSCALLS_LOADED;
}

void oscalls_free() { g = OscallsState{}; }

int oscalls_check(const char* word) {
    if (g.refuse_all) return OSCALLS_REFUSED;
    if (!g.loaded) return OSCALLS_ALLOWED;
    if (!word) return OSCALLS_REFUSED;
    int best_allow = 0, best_deny = 0;
    for (const OscallsRule& r : g.rules) {
        const int s = score(r.pattern, word);
        int& best = r.allow ? best_allow : best_deny;
        if (s > best) best = s;
    }
    return best_allow > best_deny ? OSCALLS_ALLOWED : OSCALLS_REFUSED;
}

int oscalls_check_line(const char* line) {
    if (g.refuse_all) return OSCALLS_REFUSED;
    if (!g.loaded) return OSCALLS_ALLOWED;
    if (!line) return OSCALLS_REFUSED;
    while (blank(*line)) ++line;
    while (std::isdigit(static_cast<unsigned char>(*line))) ++line;   // the forwarding flags
    std::vector<std::string> commands;
    if (!split_commands(line, commands)) return OSCALLS_REFUSED;
    for (const std::string& command : commands) {
        size_t i = 0;
        while (i < command.size() && blank(command[i])) ++i;
        size_t end = i;
        while (end < command.size() && !blank(command[end])) ++end;
        if (end == i) continue;   // nothing runs here
        const std::string word = command.substr(i, end - i);
        if (!plain_word(word) || oscalls_check(word.c_str()) != OSCALLS_ALLOWED) return OSCALLS_REFUSED;
    }
    return OSCALLS_ALLOWED;
}

const char* oscalls_result_text(int code) {
    switch (code) {
    case OSCALLS_REFUSED: return "This command cannot be run due to OSCALLS restrictions";
    case OSCALLS_NO_MEMORY: return "Memory allocation failure";
    case OSCALLS_NOT_READABLE: return "File could not be opened or read";
    case OSCALLS_INVALID: return "Format of the OSCALLS file is invalid";
    case OSCALLS_ALREADY_LOADED: return "OSCALLS has already been initialized";
    case OSCALLS_NOT_LOADED: return "OSCALLS has not been initialized";
    default: return "";
    }
}
