// The generator of the B32 package above the code generator, with the
// statement node's word index. Off (null) until the package switches it on at
// start-up; the statement generator then refuses the B32 node kinds
// (translation error 12).
#pragma once

struct GenHooks {
    void (*b32_gen_statement)(int node) = nullptr;      // uB32syn_gen_statement
};

const GenHooks& gen_hooks();
void gen_hooks_install(const GenHooks& hooks);
