// uB32sman: the B32 operations back to source text. A statement whose results
// are stored after its operation is held until its stores have named their
// variables. Calls the lister's working area and the value and option names.
#include "ub32sman.h"

#include <vector>

#include "parse_hooks.h"
#include "ub32names.h"
#include "uconfig.h"

namespace {

struct Pending {
    std::string keyword;            // with its blank
    std::vector<std::string> tail;  // the operands after the result variables
    int results = 0;                // stores still to come
    std::vector<std::string> names;
    std::string suffix;
};
Pending pend;

bool sorvex() { return parse_hooks().svx_mode() != 0; }
bool drask() { return uCONFIG_extension_names("DRASK"); }

void hold(const std::string& keyword, std::vector<std::string> tail, int results = 1, const std::string& suffix = "") {
    pend = Pending{keyword, std::move(tail), results, {}, suffix};
}

std::string joined(const std::vector<std::string>& parts) {
    std::string t;
    for (const std::string& p : parts) t += (t.empty() ? "" : ",") + p;
    return t;
}

// The optional operands of $VDATE: "-1" stands for an absent one.
std::vector<std::string> optional_tail(const std::string& s, const std::string& a, const std::string& b) {
    std::vector<std::string> t{s};
    if (a != "-1") {
        t.push_back(a);
        if (b != "-1") t.push_back(b);
    }
    return t;
}

// The last "?" outside quotes becomes the target variable and a blank.
void format_target(SmanArea& w) {
    if (!w.out.empty() && w.out.back() == ',') w.out.pop_back();
    size_t at = std::string::npos;
    char quote = 0;
    for (size_t i = 0; i < w.out.size(); ++i) {
        const char c = w.out[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '?') {
            at = i;
        }
    }
    if (at != std::string::npos) w.out.replace(at, 1, w.s + " ");
    w.using_written = false;
    w.item_last = false;
}

}  // namespace

void uB32sman_reset() { pend = Pending{}; }
bool uB32sman_pending() { return pend.results > 0; }

void uB32sman_result(SmanArea& w, const std::string& name) {
    if (name.empty() || pend.results <= 0) return;
    pend.names.push_back(name);
    if (--pend.results > 0) return;
    std::vector<std::string> all = pend.names;
    all.insert(all.end(), pend.tail.begin(), pend.tail.end());
    w.out += pend.keyword + joined(all) + pend.suffix;
    pend = Pending{};
}

bool uB32sman_list_keyword(SmanArea& w, const PcodeOp& op) {
    const int value = op.operands ? op.operands[0] : 0;
    switch (op.sub) {
    case 1: w.a = "$AOSCHAN(" + w.a + ")"; return true;
    case 2: w.a = "$ASX(" + w.s + ")"; return true;
    case 3: w.a = "$B32ERR(" + w.a + ")"; return true;
    case 4: w.a = "$BYTEADDR(" + w.s + ")"; return true;
    case 42: w.a = "$WORDADDR(" + w.s + ")"; return true;
    case 5: w.a = "$CHN"; return true;
    case 21: w.a = "$MDE(" + w.a + ")"; return true;
    case 30: w.a = "$SEX(" + w.a + "," + w.b + ")"; return true;
    case 43: w.a = "$XOR(" + w.a + "," + w.b + ")"; return true;
    case 8: {
        std::string t = "$DATE$(" + w.a;
        if (w.b != "-1") {
            t += "," + w.b;
            if (w.narg[3] != "-1") t += "," + w.narg[3];
        }
        if (w.in_print) uSMAN2_print_item(t + ")");
        else uSMAN2_append_item(t + ")");
        return true;
    }
    case 11:
    case 47: return true;
    case 12:
    case 48: {
        const bool words = sorvex() || drask();
        const bool until = op.sub == 48;
        w.out += words ? (until ? "DO UNTIL " : "DO WHILE ") : (until ? "$DO_UNTIL " : "$DO_WHILE ");
        w.out += w.a;
        w.block = 1;
        return true;
    }
    case 13:
        w.out += sorvex() ? "LOOP" : drask() ? "END LOOP" : "$END_DO";
        w.block = 2;
        return true;
    case 7: hold("$CREATE ", {w.s}); return true;
    case 9: hold("$DEQUEUE ", {w.a, w.s}); return true;
    case 14: hold("$ENQUEUE ", {w.a, w.s}); return true;
    case 16: {
        const char* n = uB32names_value_name(value);
        hold(std::string("$GET_VALUE(") + (n ? n : "?") + ",", {}, 1, ")");
        return true;
    }
    case 29: {
        const char* n = uB32names_value_name(value);
        w.out += std::string("$SET_VALUE(") + (n ? n : "?") + "," + (value == 6 ? w.s : w.a) + ")";
        return true;
    }
    case 35:
    case 36: {
        const char* n = uB32names_option_name(value);
        w.out += std::string(op.sub == 35 ? "$TURN_ON(" : "$TURN_OFF(") + (n ? n : "?") + ")";
        return true;
    }
    case 15:
        // The target stands at the "?" once code 44 names it; the items follow as PRINT USING items.
        w.out += "$FORMAT ?USING " + w.s + ",";
        w.using_written = true;
        w.item_last = false;
        return true;
    case 44: format_target(w); return true;
    case 17: w.out += "$IREPLACE"; return true;
    case 45: w.out += "$IREPLACE " + w.s; return true;
    case 18: w.out += "$ISAVE " + w.s; return true;
    case 46: w.out += "$ISAVE"; return true;
    case 23: hold("$PARSE ", {w.s}); return true;
    case 25:
    case 27:
        hold(op.sub == 25 ? "$SCREEN_INIT " : "$SCREEN_PAINT ", {w.a, w.narg[2], w.narg[3], w.narg[4], w.narg[5]});
        return true;
    case 26: hold("$SCREEN_LOAD ", {w.s}); return true;
    case 28: hold("$SCREEN_STORE ", {w.s}); return true;
    case 31: hold("$SORT ", {w.a, w.sarg[2], w.sarg[4], w.sarg[3]}); return true;
    case 38: hold("$VDATE ", optional_tail(w.sarg[2], w.narg[2], w.narg[3]), 2); return true;
    default: return false;
    }
}
