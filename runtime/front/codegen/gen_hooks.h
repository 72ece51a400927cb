// The generators of the CALL and B32 packages above the code generator, with
// the statement node's word index. Each is off (null) until its package switches
// it on at start-up; the statement generators then refuse the node kinds
// (translation error 12 for CALL and B32 statements, 25 for the Sorvex STMA 9).
#pragma once

struct GenHooks {
    void (*call_gen)(int node) = nullptr;               // uCALLnew_gen_call
    void (*b32_gen_statement)(int node) = nullptr;      // uB32syn_gen_statement
    void (*call_gen_numeric_arg)(int node) = nullptr;   // uCALLnew_gen_numeric_arg
    void (*call_gen_value_arg)(int node) = nullptr;     // uCALLnew_gen_value_arg
};

const GenHooks& gen_hooks();
void gen_hooks_install(const GenHooks& hooks);
