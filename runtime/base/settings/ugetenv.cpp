// Checks of the variable block after loading (path variables, BBPRECISION,
// BBASCPRECISION, BBSLEVEL, BBCHAR, BBEXTENSION, BBFCB, BBKEYDEV, BBLINKTYPE,
// the derived message file name), the warning printer and the variable listing.
// Calls the variable block, the output sink and the B32 precision hook
// (package_hooks).
#include "ugetenv.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "output_sink.h"
#include "package_hooks.h"
#include "pxbase.h"
#include "uconfig.h"
#include "ugenv_ov.h"

extern char** environ;

namespace {

struct GetenvState {
    size_t block_pos = 0;
    size_t env_index = 0;
    bool warned = false;
};
GetenvState g;

bool path_exists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

const char* const kPathVars[] = {"BBSHLIBFILE", "BBTMP", "BBSHARE", "BBTERM", "BBPATH", "BBSOURCE",
                                 "BBPROGS", "BBSEARCH", "BBLIB", "BBTTYS", "BBERM", "BBDRASKERM",
                                 "BBKELMERM", "BBLINK", "BBHELP", "BBPOPEN", "BBPCLOSE", "BBSHELL"};

// Each ";"-separated element must exist; a relative element is taken under BBROOT.
void check_paths() {
    const char* root = uGENV_ov_getenv("BBROOT");
    for (const char* var : kPathVars) {
        const char* v = uGENV_ov_getenv(var);
        if (!v) continue;
        std::string all(v);
        size_t pos = 0;
        while (pos <= all.size()) {
            size_t semi = all.find(';', pos);
            if (semi == std::string::npos) semi = all.size();
            std::string el = all.substr(pos, semi - pos);
            pos = semi + 1;
            if (el.empty() || el == ".") continue;
            std::string p = el;
            for (char& c : p)
                if (c == '\\') c = '/';
            if (p[0] == '!') p.erase(0, 1);
            else if (p[0] != '/' && root) p = std::string(root) + "/" + p;
            if (!path_exists(p)) uGETENV_warning(-6, var, el.c_str());
        }
    }
}

bool all_digits(const char* s, size_t n) {
    if (n == 0) return false;
    for (size_t i = 0; i < n; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

bool number_in(const char* v, int lo, int hi) {
    size_t n = std::strlen(v);
    if (!all_digits(v, n) || n > 9) return false;
    int x = std::atoi(v);
    return x >= lo && x <= hi;
}

}  // namespace

bool uGETENV_word_list_ok(const char* text, const char* const* words, char sep) {
    std::string t(text ? text : "");
    if (t.empty()) return true;
    if (sep == 0) {
        for (const char* const* w = words; *w; ++w)
            if (t == *w) return true;
        return false;
    }
    std::string seen = "|";
    size_t pos = 0;
    while (pos < t.size()) {
        size_t s = t.find(sep, pos);
        if (s == std::string::npos) s = t.size();
        std::string word = t.substr(pos, s - pos);
        bool ok = false;
        for (const char* const* w = words; *w; ++w)
            if (word == *w) ok = true;
        if (!ok || seen.find("|" + word + "|") != std::string::npos) return false;
        seen += word + "|";
        pos = s + 1;
    }
    return true;
}

void uGETENV_warning(int code, const char* text, const char* extra) {
    const char* w = "WARNING:";
    const char* t = text ? text : "";
    const char* x = extra ? extra : "";
    switch (code) {
        case -1: sink_message_crlf("%s \a\aBBENV overflows from %s onwards.\n", w, t); break;
        case -2: sink_message_crlf("%s BBENV contains an illegal environment variable at %s\n", w, t); break;
        case -4: sink_message_crlf("%s BBENV %s truncated\n", w, t); break;
        case -6: sink_message_crlf("%s %s contains invalid directory/file %s\n", w, t, x); break;
        case -7: sink_message_crlf("%s BBPRECISION %s (%s)\n", w, "invalid", t); break;
        case -8: sink_message_crlf("%s BBSLEVEL %s (%s)\n", w, "invalid", t); break;
        case -9: sink_message_crlf("%s BBCHAR %s (%s)\n", w, "invalid", t); break;
        case -10: sink_message_crlf("%s BBEXTENSION %s (%s)\n", w, "invalid", t); break;
        case -11: sink_message_crlf("%s BBFCB %s (%s)\n", w, "invalid", t); break;
        case -12: sink_message_crlf("%s BBKEYDEV %s (%s)\n", w, "invalid", t); break;
        case -13: sink_message_crlf("%s BBLINKTYPE %s (%s)\n", w, "invalid", t); break;
        case -14: sink_message_crlf("%s BBLINK %s (%s)\n", w, "invalid", "not set"); break;
        case -15: sink_message_crlf("%s BBASCPRECISION %s (%s)\n", w, "invalid", t); break;
        case GETENV_FILE_REFUSED: sink_message_crlf("%s BBENV file %s not read: %s\n", w, t, x); break;
        default: return;
    }
    g.warned = true;
}

bool uGETENV_check() {
    check_paths();

    if (const char* p = uGENV_ov_getenv("BBPRECISION")) {
        std::string given(p);
        if (!(given == "4" || given == "6" || given == "8")) {
            uGETENV_warning(-7, given.c_str(), nullptr);
            uGENV_ov_setenv("BBPRECISION=8", 0);
        }
        package_hooks().set_precision_digit(given.c_str());
    }
    if (const char* p = uGENV_ov_getenv("BBASCPRECISION"); p && !number_in(p, 1, 8)) uGETENV_warning(-15, p, nullptr);
    if (const char* p = uGENV_ov_getenv("BBSLEVEL"); p && !number_in(p, 1, 7)) uGETENV_warning(-8, p, nullptr);
    if (const char* p = uGENV_ov_getenv("BBCHAR")) {
        static const char* const w[] = {"FKT", "8BT", nullptr};
        if (!uGETENV_word_list_ok(p, w, '/')) uGETENV_warning(-9, p, nullptr);
    }
    if (const char* p = uGENV_ov_getenv("BBEXTENSION")) {
        static const char* const w[] = {"B32", "SVX", "DRASK", nullptr};
        if (!uGETENV_word_list_ok(p, w, ',')) uGETENV_warning(-10, p, nullptr);
    }
    if (const char* p = uGENV_ov_getenv("BBFCB")) {
        const char* colon = std::strchr(p, ':');
        bool ok = colon && all_digits(p, static_cast<size_t>(colon - p)) && all_digits(colon + 1, std::strlen(colon + 1));
        if (!ok) uGETENV_warning(-11, p, nullptr);
    }
    if (const char* p = uGENV_ov_getenv("BBKEYDEV")) {
        std::string v(p);
        if (!(v == "COM1" || v == "COM2" || v == "com1" || v == "com2" || v == "LPT" || v == "lpt"))
            uGETENV_warning(-12, p, nullptr);
    }
    if (const char* p = uGENV_ov_getenv("BBLINKTYPE")) {
        std::string v(p);
        if (v == "B32") v = "PSEUDO";
        static const char* const w[] = {"PSEUDO", "TABLE", "SYMBOLIC", nullptr};
        if (!uGETENV_word_list_ok(v.c_str(), w, 0)) uGETENV_warning(-13, p, nullptr);
        else if (v == "TABLE" && !uGENV_ov_getenv("BBLINK")) uGETENV_warning(-14, p, nullptr);
    }
    if (!uGENV_ov_getenv("BBDRASKERM") && !uGENV_ov_getenv("BBKELMERM")) {
        if (const char* erm = uGENV_ov_getenv("BBERM")) {
            std::string dir(erm);
            size_t slash = dir.find_last_of("/\\");
            dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
            std::string cand = dir + "kelmerm";
            if (path_exists(cand)) uGENV_ov_append(("BBDRASKERM=" + cand).c_str());
        }
    }
    // Warnings of the load and of the checks stay readable a moment.
    bool warned = g.warned;
    g.warned = false;
    if (warned) px::sleep(3);
    return warned;
}

void uGETENV_next_bb_entry(char* buf, size_t size, int restart) {
    if (!buf || size == 0) return;
    buf[0] = 0;
    if (restart) {
        g.block_pos = 0;
        g.env_index = 0;
    }
    const char* block = uGENV_ov_block();
    if (g.block_pos < uGENV_ov_end()) {
        const char* e = block + g.block_pos;
        g.block_pos += std::strlen(e) + 1;
        std::snprintf(buf, size, "%s\n", e);
        return;
    }
    for (; environ && environ[g.env_index]; ++g.env_index) {
        const char* e = environ[g.env_index];
        if (e[0] == 'B' && e[1] == 'B') {
            ++g.env_index;
            std::snprintf(buf, size, "%.255s\n", e);
            return;
        }
    }
}
