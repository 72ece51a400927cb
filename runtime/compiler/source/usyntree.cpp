// uSYNTREE: owns the one SyntaxTreePool (the syntax tree of the statement being
// translated); offers the node builders and the bounds-checked word access.
// Calls uTOK for the current token and UNITRAN_translation_error on overflow.
#include <initializer_list>

#include "kelm_control.h"
#include "syntaxtree.h"
#include "utok.h"

namespace {

struct SyntreeState {
    SyntaxTreePool pool{};
    bool string_target = false;
};
SyntreeState st;

// Pool overflow is raised as a translation error, so that a statement that does
// not fit goes through the translator's recovery like any other bad statement.
[[noreturn]] void pool_full(int number) { UNITRAN_translation_error(number); }

int append(std::initializer_list<int> words) {
    int n = static_cast<int>(words.size());
    if (st.pool.used + n > SYNTREE_WORDS) pool_full(ERR_1537_SYNTAX_TREE_FULL);
    int at = st.pool.used;
    for (int w : words) st.pool.words[st.pool.used++] = static_cast<int16_t>(w);
    return at;
}

int statement(std::initializer_list<int> words) {
    if (st.pool.statement_count >= SYNTREE_STATEMENTS) pool_full(ERR_1538_TOO_MANY_STATEMENTS);
    int n = static_cast<int>(words.size());
    if (st.pool.used + n > SYNTREE_WORDS) pool_full(ERR_1537_SYNTAX_TREE_FULL);
    st.pool.statements[st.pool.statement_count] = static_cast<int16_t>(st.pool.used);
    st.pool.statement_sizes[st.pool.statement_count] = static_cast<int16_t>(n);
    st.pool.statement_count++;
    append(words);
    return st.pool.used;
}

}  // namespace

void uSYNTREE_reset() {
    st.pool.used = 0;
    st.pool.statement_count = 0;
    st.pool.position_once = 0;
    st.string_target = false;
}

int uSYNTREE_used() { return st.pool.used; }
int uSYNTREE_statement_count() { return st.pool.statement_count; }

int uSYNTREE_statement_start(int n) {
    if (n < 0 || n >= st.pool.statement_count) pool_full(ERR_1537_SYNTAX_TREE_FULL);
    return st.pool.statements[n];
}

int uSYNTREE_statement_size(int n) {
    if (n < 0 || n >= st.pool.statement_count) pool_full(ERR_1537_SYNTAX_TREE_FULL);
    return st.pool.statement_sizes[n];
}

int uSYNTREE_word(int i) {
    if (i < 0 || i >= SYNTREE_WORDS) pool_full(ERR_1537_SYNTAX_TREE_FULL);
    return st.pool.words[i];
}

int uSYNTREE_get(int n, int k) {
    int i = uSYNTREE_statement_start(n) + k;
    if (k < 0 || i >= SYNTREE_WORDS) pool_full(ERR_1537_SYNTAX_TREE_FULL);
    return st.pool.words[i];
}

void uSYNTREE_set(int n, int k, int value) {
    int i = uSYNTREE_statement_start(n) + k;
    if (k < 0 || i >= SYNTREE_WORDS) pool_full(ERR_1537_SYNTAX_TREE_FULL);
    st.pool.words[i] = static_cast<int16_t>(value);
}

const SyntaxTreePool& uSYNTREE_pool() { return st.pool; }

int uSYNTREE_leaf(int token) {
    if (token < 0) token = uTOK_index();
    return append({uTOK_type_at(token), token});
}

int uSYNTREE_binary(int op, int left, int right) { return append({NODE_BINARY, op, left, right}); }
int uSYNTREE_unary(int op, int operand) { return append({NODE_UNARY, op, operand}); }
int uSYNTREE_word1(int value) { return append({value}); }
int uSYNTREE_string_link(int left, int right) { return append({NODE_STRLINK, left, right}); }

void uSYNTREE_set_string_target(bool on) { st.string_target = on; }
bool uSYNTREE_string_target() { return st.string_target; }

int uSYNTREE_element1(int var_token, int index, int extra) {
    return append({st.string_target ? NODE_SELEM1 : NODE_ELEM1, var_token, index, extra});
}

int uSYNTREE_element2(int var_token, int first, int second, int extra) {
    return append({st.string_target ? NODE_SELEM2 : NODE_ELEM2, var_token, first, second, extra});
}

int uSYNTREE_element3(int var_token, int s1, int s2, int s3) {
    return append({NODE_ELEM34, var_token, 3, s1, s2, s3});
}

int uSYNTREE_element4(int var_token, int s1, int s2, int s3, int s4) {
    return append({NODE_ELEM34, var_token, 4, s1, s2, s3, s4});
}

int uSYNTREE_string_of_number(int expression) { return append({NODE_NUMSTR, expression}); }
int uSYNTREE_fn_parameter() { return append({NODE_FNPARAM}); }

int uSYNTREE_function0(int code) { return append({NODE_NUMFN, code}); }
int uSYNTREE_function1(int code, int a) { return append({NODE_NUMFN, code, a}); }
int uSYNTREE_function2(int code, int a, int b) { return append({NODE_NUMFN, code, a, b}); }
int uSYNTREE_function3(int code, int a, int b, int c) { return append({NODE_NUMFN, code, a, b, c}); }
int uSYNTREE_string_function1(int code, int a) { return append({NODE_STRFN, code, a}); }
int uSYNTREE_string_function2(int code, int a, int b) { return append({NODE_STRFN, code, a, b}); }
int uSYNTREE_string_function3(int code, int a, int b, int c) {
    return append({NODE_STRFN, code, a, b, c});
}

int uSYNTREE_node1(int kind) { return statement({kind}); }
int uSYNTREE_node2(int kind, int a) { return statement({kind, a}); }

int uSYNTREE_node3(int kind, int a, int b) {
    if (kind == NODE_POSITION_MARK && (a == POS_COMMENT || a == POS_DEBUG)) {
        if (st.pool.position_once) return st.pool.used;
        int end = statement({kind, a, b});
        st.pool.position_once = 1;
        return end;
    }
    return statement({kind, a, b});
}

int uSYNTREE_node4(int kind, int a, int b, int c) { return statement({kind, a, b, c}); }
int uSYNTREE_node5(int kind, int a, int b, int c, int d) { return statement({kind, a, b, c, d}); }
int uSYNTREE_node6(int kind, int a, int b, int c, int d, int e) {
    return statement({kind, a, b, c, d, e});
}
int uSYNTREE_node7(int kind, int a, int b, int c, int d, int e, int f) {
    return statement({kind, a, b, c, d, e, f});
}
