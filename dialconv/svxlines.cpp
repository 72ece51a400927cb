// Line allocation and output: one output line per stored statement, IF
// statements with complex branches split into blocks, Drask-mode renumbering,
// line-number references rewritten to the lines that now hold their targets,
// DO paired with LOOP, and each line written with its number, indentation,
// text and trailing comment. Calls the stores and the translation.
#include <algorithm>
#include <new>
#include <unordered_map>

#include "bytes.h"
#include "svx.h"
#include "svxgram.hpp"

namespace {

constexpr int LONG_OUTPUT = 132;
constexpr int LAST_NUMBER = 65000;

struct LinesState {
    std::vector<int> original;   // each output line's number before renumbering
};
LinesState ls;

int word(int node, int i) { return svx_node_word(node, i); }
int count(int list) { return list ? word(list, 0) : 0; }

// The list with runs of assignments merged into one statement.
int tidy(int list) {
    std::vector<int> in;
    for (int i = 1; i <= count(list); ++i) in.push_back(word(list, i));
    std::vector<int> out = svx_merge_assignments(in);
    if (out.size() == in.size()) return list;
    svx_list_begin();
    for (int s : out) svx_list_add(s);
    return svx_new_list_node();
}

bool if_needs_block(int node);

bool list_needs_block(int list) {
    int n = count(list);
    if (n > 1) {
        for (int i = 1; i <= n; ++i)
            if (word(word(list, i), 0) != SVX_MERGED) return true;
        return false;
    }
    return n == 1 && word(word(list, 1), 0) == T_IF && if_needs_block(word(list, 1));
}

// Tidies the branches of an IF (kept in the node) and tells whether it needs block form.
bool if_needs_block(int node) {
    if (svx_is_block_if(node)) return false;
    int t = tidy(word(node, 2));
    int e = tidy(word(node, 3));
    svx_set_node_word(node, 2, t);
    svx_set_node_word(node, 3, e);
    return list_needs_block(t) || list_needs_block(e);
}

void add_line(int node, int comment, int number) {
    svx_add_output_line(node, comment, number);
    ls.original.push_back(number);
    if (svx_settings().tty && svx_output_line_count() % 50 == 0) svx_progress(svx_output_line_count());
}

// After an IF's own line: its branches as lines of their own when it needs block form.
void expand_if(int node) {
    if (!if_needs_block(node)) return;
    svx_set_node_word(node, 4, 1);
    int t = word(node, 2);
    int e = word(node, 3);
    auto branch = [](int list) {
        for (int i = 1; i <= count(list); ++i) {
            int s = word(list, i);
            add_line(s, 0, 0);
            if (word(s, 0) == T_IF) expand_if(s);
        }
    };
    branch(t);
    if (count(e)) {
        add_line(svx_new_node(1, T_ELSE), 0, 0);
        branch(e);
    }
    add_line(svx_new_node(1, SVX_ENDIF), 0, 0);
}

void renumber() {
    int n = svx_output_line_count();
    int inc = svx_settings().inc;
    std::vector<int> num(n);
    for (int i = 0; i < n; ++i) num[i] = svx_output_line_number(i);
    long a = 0;
    for (int i = 0; i < n;) {
        if (num[i] > 0) {
            long v = num[i] > a ? num[i] : a + 2;
            svx_set_output_line_number(i, static_cast<int>(v));
            a = v;
            ++i;
            continue;
        }
        int j = i;
        long c = 0;
        while (j < n && num[j] <= 0) c += num[j++] == 0;
        long d = j < n ? num[j] : LAST_NUMBER;
        long step = inc >= 2 ? inc : 1;
        if (inc < 2)
            for (long s : {10L, 5L, 2L})
                if (a + c * s < d) {
                    step = s;
                    break;
                }
        for (int k = i; k < j; ++k)
            if (num[k] == 0) {
                a += step;
                svx_set_output_line_number(k, static_cast<int>(a));
            }
        i = j;
    }
}

void resolve_references(const std::vector<int>& statement_line) {
    int entries = svx_line_number_count();
    std::unordered_map<int, int> last;   // Sorvex number -> statement of its last entry
    for (int i = 0; i < entries; ++i) {
        int number, statement;
        svx_line_number_entry(i, &number, &statement);
        last[number] = statement;
    }
    int refs = svx_line_ref_count();
    for (int i = 0; i < refs; ++i) {
        int r = svx_line_ref(i);
        int node = r / 1000, position = r % 1000;
        int target = 0;
        auto found = last.find(word(node, position));
        if (found != last.end() && found->second < static_cast<int>(statement_line.size()))
            target = std::max(0, svx_output_line_number(statement_line[found->second]));
        svx_set_node_word(node, position, target);
    }
}

void pair_loops() {
    std::vector<int> open;
    int n = svx_output_line_count();
    for (int i = 0; i < n; ++i) {
        int node = svx_output_line_node(i);
        int t = word(node, 0);
        if (t == T_DO) {
            open.push_back(i);
        } else if (t == T_LOOP && !open.empty()) {
            int d = open.back();
            open.pop_back();
            svx_set_node_word(node, 1, d);
            svx_set_node_word(svx_output_line_node(d), 3, i);
        }
    }
}

void trim(std::string& s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    if (s.size() >= 2 && s.back() == ':' && s[s.size() - 2] == ' ') {
        s.pop_back();
        while (!s.empty() && s.back() == ' ') s.pop_back();
    }
}

}  // namespace

std::vector<int> svx_merge_assignments(const std::vector<int>& statements) {
    std::vector<int> out;
    for (size_t i = 0; i < statements.size();) {
        size_t j = i;
        while (j < statements.size() && word(statements[j], 0) == T_LET) ++j;
        if (j - i >= 2) {
            svx_list_begin();
            for (size_t k = i; k < j; ++k) svx_list_add(statements[k]);
            out.push_back(svx_new_node(2, SVX_MERGED, svx_new_list_node()));
            i = j;
        } else {
            out.push_back(statements[i++]);
        }
    }
    return out;
}

void svx_allocate_lines() {
    ls = LinesState{};
    const SvxSettings& st = svx_settings();
    if (st.tty) std::printf("\nAllocating Line Numbers   ");
    int statements = svx_statement_count();
    int entries = svx_line_number_count();
    std::vector<int> nodes, numbers, entry_statements, statement_number, statement_line;
    try {
        nodes.resize(statements);
        numbers.resize(entries);
        entry_statements.resize(entries);
        statement_number.assign(statements, 0);
        statement_line.resize(statements);
        ls.original.reserve(statements);
    } catch (const std::bad_alloc&) {
        svx_fatal("NO MEMORY");
    }
    // Whole tables in one piece, past the cache.
    auto read_table = [](int64_t region, std::vector<int>& v) {
        std::vector<uint8_t> bytes(v.size() * 4);
        svx_work_read_region(region, bytes.data(), static_cast<int64_t>(bytes.size()));
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<int>(load_le32(bytes.data() + 4 * i));
    };
    read_table(SVX_REGION_STATEMENTS, nodes);
    read_table(SVX_REGION_LINE_NUMBERS, numbers);
    read_table(SVX_REGION_LINE_STATEMENTS, entry_statements);
    for (int i = 0; i < entries; ++i)
        if (entry_statements[i] < statements) statement_number[entry_statements[i]] = numbers[i];

    for (int s = 0; s < statements; ++s) {
        int node = nodes[s];
        int type = word(node, 0);
        statement_line[s] = svx_output_line_count();
        add_line(node, svx_statement_comment(s), type == SVX_COMMENT ? -1 : statement_number[s]);
        if (type == T_IF) expand_if(node);
    }
    if (!st.kelm_mode) renumber();
    if (st.tty) std::printf("\nResolving %d line number references", svx_line_ref_count());
    resolve_references(statement_line);
    pair_loops();
}

void svx_write_output(FILE* out) {
    const SvxSettings& st = svx_settings();
    int n = svx_output_line_count();
    if (!st.no_source) {
        if (st.tty) std::printf("\nGenerating Output Source\n  ");
        int level = 0;
        for (int i = 0; i < n; ++i) {
            int node = svx_output_line_node(i);
            int number = svx_output_line_number(i);
            int type = word(node, 0);
            std::string s;
            int at = level;
            if (type == T_FOR || type == T_DO || (type == T_IF && svx_is_block_if(node))) {
                level += 2;
            } else if (type == T_ELSE) {
                at = std::max(0, level - 2);
            } else if (type == T_NEXT || type == SVX_ENDIF || type == T_LOOP) {
                level = std::max(0, level - 2);
                at = level;
            }
            if (type != SVX_COMMENT) {
                char head[16];
                std::snprintf(head, sizeof head, "%05d  ", number);
                s = number > 0 ? head : "       ";
            }
            s.append(at, ' ');
            svx_translate_statement(node, s);
            trim(s);
            int comment = svx_output_line_comment(i);
            if (st.tab_pos > 0 && comment) {
                while (static_cast<int>(s.size()) < st.tab_pos - 1) s += ' ';
                s += " : " + svx_load_text(word(comment, 1), word(comment, 2));
                while (!s.empty() && s.back() == ' ') s.pop_back();
            }
            if (static_cast<int>(s.size()) > LONG_OUTPUT)
                std::printf("%s\nWARNING Line exceeds %d characters\n", s.c_str(), LONG_OUTPUT);
            std::fputs(s.c_str(), out);
            std::fputc('\n', out);
            ++svx_counters().output_lines;
        }
    }
    if (st.analyse) {
        bool first = true;
        for (int i = 0; i < n && i < static_cast<int>(ls.original.size()); ++i) {
            int old = ls.original[i], now = svx_output_line_number(i);
            if (old <= 0 || old == now) continue;
            if (first) {
                std::printf("\n\n\t\t      Original Line    New Line\n");
                std::printf("\t\t      -------------    --------\n");
                first = false;
            }
            std::printf("\t\t        %5d           %5d\n", old, now);
        }
    }
}
