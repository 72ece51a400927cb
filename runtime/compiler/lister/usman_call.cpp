// uSMAN, CALL statements: collects the text of each argument as the CALL
// group's sub-operations pass, and writes the statement when the call itself
// comes: "NAME a,b,..." (the function code, the statement form's first value,
// gives the name) or "$CALL ?package,a,b,...", whose "?" the store of the
// status fills with its name and a comma. A function the registry does not
// know lists as a REM line naming the package and number; a call of an
// installed library entry lists by the entry's name. Calls the working
// area of usman2, the name tables and the registry hooks.
#include "usman_call.h"

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "call_registry.h"
#include "usman_statement.h"

namespace {

struct CallListState {
    std::vector<std::string> items;   // argument texts in order
};
CallListState g;

std::string joined(size_t from) {
    std::string t;
    for (size_t i = from; i < g.items.size(); ++i) t += (i > from ? "," : "") + g.items[i];
    return t;
}

// The literal text "NAME" without its quotes (a name with escapes stays as it is).
std::string unquoted(const std::string& literal) {
    if (literal.size() >= 2 && literal.front() == '"' && literal.back() == '"')
        return literal.substr(1, literal.size() - 2);
    return literal;
}

void write_statement(SmanArea& w, const char* name, const std::string& package) {
    const std::string code = g.items.empty() ? "" : g.items[0];
    std::string text;
    if (name) {
        text = name;
        const std::string rest = joined(1);
        if (!rest.empty()) text += " " + rest;
    } else {
        text = "REM CALL " + package + "," + joined(0);
    }
    uSMAN2_append(text);
    w.after_statement = true;
    g.items.clear();
}

int function_number() { return g.items.empty() ? -1 : std::atoi(g.items[0].c_str()); }

constexpr int kShlibEntryCall = 2;   // the library package's call of an entry by name

// A call of an installed library entry lists as it was typed, "NAME a,b":
// its name (the call's first value) and the arguments after it. The CALL form
// stays where the name is no installed entry here, so the listing translates
// again as it stands.
bool write_entry_call(SmanArea& w, const std::string& package) {
    if (package != "SHLIB" || function_number() != kShlibEntryCall || g.items.size() < 2) return false;
    const std::string& literal = g.items[1];
    if (literal.size() < 3 || literal.front() != '"' || literal.back() != '"') return false;
    std::string name = literal.substr(1, literal.size() - 2);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    int id = -1;
    char first = 0;
    if (call_registry().find_function(name.c_str(), &id, 0, &first) != 1 || id < CALL_SHARED_ENTRY_FIRST) return false;
    std::string text = literal.substr(1, literal.size() - 2);
    const std::string rest = joined(2);
    if (!rest.empty()) text += " " + rest;
    uSMAN2_append(text);
    w.after_statement = true;
    g.items.clear();
    return true;
}

}  // namespace

bool uSMAN_list_call(const PcodeOp& op) {
    SmanArea& w = uSMAN2_area();
    const uint8_t* p = op.operands;
    if (op.code == OPC_BUILTIN_CALL_GROUP) {
        write_statement(w, call_registry().function_name(nullptr, OPC_BUILTIN_CALL_GROUP, op.sub),
                        "453");
        return true;
    }
    if (op.code == OPC_SVX_CALL_GROUP && op.sub >= 79 && op.sub <= 85) {
        // The Sorvex function keywords.
        switch (op.sub) {
        case 79: uSMAN2_append_item("FCB$(" + w.a + ")"); break;
        case 80: uSMAN2_emit_call("IASC"); break;
        case 81: uSMAN2_append_item("ICHR$(" + w.a + ")"); break;
        case 82: uSMAN2_append_item("ICHR$(" + w.a + "," + w.b + ")"); break;
        case 83: uSMAN2_append_item("T_ERM$(" + w.a + ")"); break;
        case 84: uSMAN2_append_item("T_ERM$(" + w.a + "," + w.b + ")"); break;
        default: uSMAN2_emit_paren2("XOR"); break;
        }
        return true;
    }
    if (op.code == OPC_SVX_CALL_GROUP || op.code == OPC_SVX_MAP_GROUP) {
        write_statement(w, call_registry().function_name(nullptr, op.code, op.sub),
                        op.code == OPC_SVX_CALL_GROUP ? "449" : "472");
        return true;
    }
    if (op.code != OPC_CALL_GROUP) return false;
    switch (op.sub) {
    case C_INIT: g.items.clear(); break;
    case C_NE: g.items.push_back(w.a); break;
    case C_NV: g.items.push_back(uSMAN2_numeric_name(pcode_read_u16(p))); break;
    case C_A1: g.items.push_back(uSMAN2_numeric_name(pcode_read_u16(p)) + "[" + w.a + "]"); break;
    case C_A2: g.items.push_back(uSMAN2_numeric_name(pcode_read_u16(p)) + "[" + w.a + "," + w.b + "]"); break;
    case C_SLIT:
    case C_SV: g.items.push_back(w.s); break;
    case C_SVAR: g.items.push_back(uSMAN2_string_name(pcode_read_u16(p))); break;
    case C_LABEL: {
        uint8_t ref[4];
        const int32_t entry = std::atoi(w.a.c_str());
        for (int k = 0; k < 4; ++k) ref[k] = static_cast<uint8_t>(static_cast<uint32_t>(entry) >> (24 - 8 * k));
        g.items.push_back(uSMAN2_line_ref(OPC_CALL_GROUP, ref, 4));
        break;
    }
    case C_PROC: {
        const std::string package = unquoted(w.s);
        if (write_entry_call(w, package)) break;
        write_statement(w, call_registry().function_name(package.c_str(), 0, function_number()), w.s);
        break;
    }
    case C_DO: {
        std::string text = "$CALL ?" + w.s;
        const std::string args = joined(0);
        if (!args.empty()) text += "," + args;
        uSMAN2_append(text);
        w.placeholder = 2;
        g.items.clear();
        break;
    }
    default: break;
    }
    return true;
}
