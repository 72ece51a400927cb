// Start-up options: the readers of the BB variables into StartupSettings, the
// memory set-up, the date flags, the directories and the re-read after a set.
// Calls the variable lookup, the message texts, the output sink, fatal
// termination and, through the installed ConfigHooks, the memory pool, the
// large-file layer, the channel, terminal and lister option readers.
#include "uconfig.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "data_bridges.h"
#include "dialect_hooks.h"
#include "kelm_control.h"
#include "output_sink.h"
#include "package_hooks.h"
#include "uexcep2_text.h"
#include "ugenv_ov.h"

namespace {

int64_t no_pool_bytes() { return 0; }
int no_pool() { return ERR_14_OUT_OF_MEMORY; }
void no_trace(bool) {}
int no_large_files(int) { return -1; }
void nothing() {}
void no_flags(int) {}
void no_switch(bool) {}
void no_date_flags(uint32_t) {}
// BBOPTIMISE: bit 4 asks for every screen optimisation and character output.
constexpr int32_t kOptimiseAll = 0x10;
constexpr int32_t kScreenFlagsAll = 254;       // the screen-manager flags BBOPTIMISE bit 4 sets
constexpr int32_t kScreenFlagsNoOpt = 220;     // the flags of BBNOOPT=Y
// BBPATCH bit 3 turns the keyed-file patch option off.
constexpr int32_t kPatchNoKeyedOption = 0x8;
// The date library's flag word (BBJULIANFLAGS): the defaults of each dialect
// and the bits the other options set or clear.
constexpr uint32_t kDateFlagsSorvex = 537;
constexpr uint32_t kDateFlagsB32 = 1252;
constexpr uint32_t kDateFlagsStandard = 2346;
constexpr uint32_t kDateWindow = 0x10;         // two-digit years through the window
constexpr uint32_t kDate1900Forms = 0x180;     // the two forms of 1900 with month and day 0

struct ConfigState {
    StartupSettings s;
    bool rdx_tried = false;
    bool mld_tried = false;
    std::string mld_id_sent;   // the identification text last handed to the database-integration layer
};
ConfigState g;

// Apart from the settings, so that it is set up before any other start-up code runs.
struct HookState {
    ConfigHooks hooks{no_pool_bytes, no_pool, no_trace,  no_large_files, nothing, no_flags, nothing, no_switch,
                      nothing,       nothing, nothing,   nothing,        no_switch, nothing, nothing, nothing,
                      no_date_flags};
};
constinit HookState g_hooks;

const char* val(const char* name) { return uGENV_ov_getenv(name); }

char first(const char* name) {
    const char* v = val(name);
    return v ? v[0] : 0;
}

// Copies at most max characters of a variable's value.
std::string text_of(const char* name, size_t max) {
    const char* v = val(name);
    if (!v) return std::string();
    std::string t(v);
    if (t.size() > max) t.resize(max);
    return t;
}

bool word_in_list(const char* list, const char* word) {
    if (!list) return false;
    std::string l(list);
    for (char& c : l) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    size_t pos = 0;
    while (pos <= l.size()) {
        size_t comma = l.find(',', pos);
        if (comma == std::string::npos) comma = l.size();
        if (l.compare(pos, comma - pos, word) == 0) return true;
        pos = comma + 1;
    }
    return false;
}

// Default-on option switched off by an exact "N".
void set_not_N(const char* name, bool& flag) {
    if (val(name)) flag = !uCONFIG_is_N(name);
}

bool is_dir(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string current_dir() {
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof buf)) return std::string();
    return buf;
}

void read_rdx_mld() {
    StartupSettings& s = g.s;
    s.rdx = uCONFIG_is_Y("BBRDX");
    // The ISAM layer is started once per process, whatever the number of sets.
    if (s.rdx && !g.rdx_tried) {
        g.rdx_tried = true;
        if (data_bridge_start().rdx_start() != 0)
            sink_message_crlf("\nFailed to initialize the Rapidex functionality!!!!\n");
    }
    // The database-integration layer follows BBMLD at every read; its library is
    // loaded once, and a failure is reported once.
    s.mld = uCONFIG_is_Y("BBMLD");
    const bool mld_on = data_bridge_start().mld_start(s.mld) == 0 && s.mld;
    if (s.mld && !mld_on && !g.mld_tried) sink_message_crlf("\nFailed to initialize the Meldbase functionality!\n");
    if (s.mld) g.mld_tried = true;
    s.mld_id = text_of("BBMLDIDSTRING", 255);
    // The identification goes to the layer when it is on and the text is new.
    if (mld_on && uCONFIG_is_set("BBMLDIDSTRING") && s.mld_id != g.mld_id_sent) {
        g.mld_id_sent = s.mld_id;
        data_bridge_start().mld_set_id(s.mld_id.c_str(), static_cast<int32_t>(s.mld_id.size()));
    }
}

}  // namespace

StartupSettings& uCONFIG_settings() { return g.s; }

void uCONFIG_install_hooks(const ConfigHooks& hooks) { g_hooks.hooks = hooks; }
const ConfigHooks& uCONFIG_hooks() { return g_hooks.hooks; }

int32_t uCONFIG_atoi(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool neg = false;
    if (*p == '-' || *p == '+') neg = *p++ == '-';
    int64_t v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + (*p++ - '0');
        if (v > INT32_MAX) v = INT32_MAX;
    }
    return static_cast<int32_t>(neg ? -v : v);
}

bool uCONFIG_is_Y(const char* name) {
    const char* v = val(name);
    return v && std::strcmp(v, "Y") == 0;
}
bool uCONFIG_is_N(const char* name) {
    const char* v = val(name);
    return v && std::strcmp(v, "N") == 0;
}
bool uCONFIG_first_n(const char* name) {
    char c = first(name);
    return c == 'n' || c == 'N';
}
bool uCONFIG_is_set(const char* name) { return val(name) != nullptr; }
int32_t uCONFIG_number(const char* name, int32_t absent) {
    const char* v = val(name);
    return v ? uCONFIG_atoi(v) : absent;
}

bool uCONFIG_dialect_sorvex() { return dialect_sorvex(); }
bool uCONFIG_extension_names(const char* word) { return word_in_list(val("BBEXTENSION"), word); }
// The B32 module owns the flag; without the module the dialect is off.
bool uCONFIG_dialect_b32() { return package_hooks().b32_mode() != 0; }

void uCONFIG() {
    StartupSettings& s = g.s;
    s.mempool = uCONFIG_number("BBMEMPOOL", 524288);
    s.windows_memory_off = first("BBWINDOWS") == 'N';
    s.init_check = uCONFIG_is_Y("BBINIT");
    int64_t min = g_hooks.hooks.pool_min_bytes();
    if (s.mempool < min) {
        sink_message_crlf("\n\nSerious memory fault. Increase BBMEMPOOL ( Required min = %d ) \n\n",
                             static_cast<int>(min));
        uEXCEP_fatal(ERR_14_OUT_OF_MEMORY);
    }
    if (g_hooks.hooks.pool_init() != 0) {
        sink_message_crlf("\n\nSerious memory fault. Increase BBMEMPOOL\n\n");
        uEXCEP_fatal(ERR_14_OUT_OF_MEMORY);
    }
    s.topics = uCONFIG_number("BBTOPICS", 100);
    s.shlib_file = uCONFIG_is_set("BBSHLIBFILE");
    if (s.shlib_file) {
        int32_t n = uCONFIG_number("BBSHLIB", 0);
        s.shlib_size = n > 0 ? (n + 511) / 512 * 512 : 0;
    }
}

void uCONFIG_read_part1_large_files() {
    StartupSettings& s = g.s;
    s.pause_earliest = uCONFIG_is_Y("KELMPAUSEEARLIEST");
    s.lfs_log = uCONFIG_is_Y("BBLFSLOG");
    s.large_files = uCONFIG_is_Y("BBLARGEFILES");
    if (s.large_files) {
        const char* p = val("BBPRECISION");
        if (p && std::strcmp(p, "8") != 0) uEXCEP_fatal(ERR_9865_LARGE_FILES_PRECISION);
    }
    g_hooks.hooks.lfs_set_trace(s.lfs_log);
    if (g_hooks.hooks.lfs_init(s.large_files ? 1 : 0) != 0) uEXCEP_fatal(ERR_9864_LARGE_FILES);
}

void uCONFIG_read_newlist() {
    g.s.new_list = uCONFIG_is_Y("BBNEWLIST");
    g_hooks.hooks.read_newlist();
}

void uCONFIG_read_consolidated_log() {
    const char* v = val("BBCONSOLIDATEDLOG");
    g.s.consolidated_log = (v && std::strlen(v) < 256) ? v : "";
}

void uCONFIG_read_yroffset() {
    int32_t n = uCONFIG_number("BBYROFFSET", 0);
    g.s.yr_offset = n < 0 ? 0 : n;
}

void uCONFIG_read_optimise() {
    StartupSettings& s = g.s;
    const char* v = val("BBOPTIMISE");
    if (!v || !std::isdigit(static_cast<unsigned char>(v[0]))) return;
    int32_t n = uCONFIG_atoi(v);
    if (n & kOptimiseAll) {
        s.sm_option_flags = kScreenFlagsAll;
        s.print_char_output = true;
    } else {
        s.sm_option_flags = n & 0xff;
    }
    g_hooks.hooks.set_screen_flags(s.sm_option_flags);
}

void uCONFIG_read_screen_options(bool service_mode, bool no_terminal) {
    StartupSettings& s = g.s;
    if (first("BBNOOPT") == 'Y') s.sm_option_flags = kScreenFlagsNoOpt;
    if (s.sm_option_flags >= 0) g_hooks.hooks.set_screen_flags(s.sm_option_flags);
    s.windows_off = first("BBWINDOWS") == 'N' ? 1 : 0;
    uCONFIG_read_optimise();
    if (!service_mode && no_terminal && !std::getenv("BBKEEPSYS4")) s.windows_off = 1;
}

void uCONFIG_read_sorvex_extras() {
    StartupSettings& s = g.s;
    if (uCONFIG_dialect_sorvex()) {
        s.sorvex_extra = uCONFIG_is_set("BBSXTRA");
        s.at_input_wait = uGENV_ov_yes("BBATINPWAIT");
    } else {
        s.sorvex_extra = true;
    }
}

void uCONFIG_read_group6() {
    StartupSettings& s = g.s;
    if (uGENV_ov_yes("BBABORT")) s.abort_setting = 3;
    if (uCONFIG_first_n("BBCLS132")) s.cls132 = false;
    s.lock_delay = uGENV_ov_yes("BBDELAY");
    s.check_path = uGENV_ov_yes("BBCHECKPATH");
    s.stme10 = uGENV_ov_yes("BBSTME10");
    s.ff_on_pp_clear = uGENV_ov_yes("BBFFONPPCLEAR");
    s.get_cmd = uCONFIG_is_Y("BBGETCMD");
}

void uCONFIG_read_device() {
    StartupSettings& s = g.s;
    char d = first("BBDEVICE");
    s.device = (d == 'A' || d == 'a') ? 2 : (d == 'L' || d == 'l') ? 1 : 0;
    char a = first("BBDEACTIVATE");
    s.deactivate = (a == 'N' || a == 'n') ? 1 : (a == 'S' || a == 's') ? 2 : 0;
}

void uCONFIG_read_trace() { g.s.trace = static_cast<uint8_t>(uCONFIG_number("BBTRACE", 0)); }
void uCONFIG_read_verify() { g.s.verify = uCONFIG_number("BBVERIFY", 0); }

void uCONFIG_directories() {
    StartupSettings& s = g.s;
    const char* home = val("BBHOME");
    std::string home_text = home ? home : "";
    if (home) {
        if (::chdir(home_text.c_str()) != 0) uEXCEP_fatal(ERR_9402_BBHOME);
        s.home = current_dir();
        if (s.home.size() > 99) s.home.resize(99);
    }
    const char* root = val("BBROOT");
    if (root) {
        std::string root_text(root);
        if (::chdir(root_text.c_str()) != 0) uEXCEP_fatal(ERR_9160_BBROOT);
        s.root = current_dir();
        if (s.root.size() > 256) s.root.resize(256);
        if (s.root.empty()) s.root = root_text;
        s.drive = 0;   // no drive letters on Linux
    } else {
        s.root = current_dir();
        if (s.root.size() > 256) s.root.resize(256);
        if (s.root.empty()) uEXCEP_fatal(ERR_9174_NO_CURRENT_DIRECTORY);
    }
    if (home && !is_dir(s.home)) uEXCEP_fatal(ERR_9402_BBHOME);
}

void uCONFIG_read_mikey_page() {
    StartupSettings& s = g.s;
    s.mikey = uCONFIG_is_Y("BBMIKEY");
    s.page = !uCONFIG_is_N("BBPAGE");
}

void uCONFIG_read_group13() {
    StartupSettings& s = g.s;
    if (const char* acl = val("BBDEFACL")) {
        int32_t w = 0;
        size_t n = std::strlen(acl);
        for (int i = 0; i < 9; ++i)
            if (static_cast<size_t>(i) < n && acl[i] != '-') w |= 1 << (8 - i);
        s.def_acl = w;
    }
    s.ascx = uCONFIG_is_Y("BBASCX");
    if (const char* e = val("BBEXTN")) {
        std::string t = e[0] == '.' ? std::string(e) : "." + std::string(e);
        if (t.size() > 49) t.resize(49);
        s.extn = t;
    }
    s.flush = uCONFIG_is_Y("BBFLUSH");
    s.overwrite = uCONFIG_is_Y("BBOVERWRITE");
    s.pound = uCONFIG_is_Y("BBPOUND");
    s.print_cr = uCONFIG_is_Y("BBPRINTCR");
    s.mikey = uCONFIG_is_Y("BBMIKEY");
    s.resolve = uCONFIG_is_Y("BBRESOLVE");
    s.stmt_mode = 0;
    if (const char* st = val("BBSTMT")) {
        std::string v(st);
        int m = v == "Y" ? 1 : v == "P" ? 2 : v == "R" ? 3 : v == "F" ? 4 : 0;
        // Statement counting needs the shared storage in shared memory.
        bool shared_file = uCONFIG_is_set("BBSHARE");
        s.stmt_mode = shared_file ? 0 : m;
    }
    set_not_N("BBSCROLL", s.scroll);
    s.link_type = 0;
    s.b32_link = false;
    if (const char* l = val("BBLINK")) {
        s.link_type = 1;
        s.link_file = l;
    } else if (const char* lt = val("BBLINKTYPE")) {
        switch (lt[0]) {
            case 'T': s.link_type = 1; break;
            case 'S': s.link_type = 2; break;
            case 'P': s.link_type = 3; break;
            case 'B': s.link_type = 3; s.b32_link = true; break;
            default: break;
        }
    }
    if (s.link_type == 0) s.resolve = true;
    if (val("BBSTRIP")) s.strip = uCONFIG_is_Y("BBSTRIP");
    if (val("BBEXCL")) s.excl = uCONFIG_is_Y("BBEXCL");
    s.case_option = uCONFIG_is_set("BBCASE");
    s.lib = text_of("BBLIB", 1024);
    s.long_fname = uCONFIG_is_Y("BBLONGFNAME");
    s.val_option = uCONFIG_is_Y("BBVAL");
    s.bye = uCONFIG_is_Y("BBBYE");
    s.return_option = uCONFIG_is_Y("BBRETURN");
    int32_t sys30 = uCONFIG_number("BBSYS30", 0);
    s.sys30 = sys30 < 0 ? 0 : sys30;
    s.rdos = uCONFIG_is_Y("BBRDOS");
    const char* r = val("BB2048");
    s.resize2048 = (r && std::strcmp(r, "RESIZE") == 0) ? 4 : 0;
}

void uCONFIG_read_group14(int32_t terminal_number) {
    StartupSettings& s = g.s;
    g_hooks.hooks.open_capture();
    s.verbose = uCONFIG_is_Y("BBVERBOSE");
    s.sequence = uCONFIG_is_Y("BBSEQUENCE");
    if (char c = first("BBLOPEN")) s.lopen = c;
    set_not_N("BBREMBAD", s.rembad);
    g_hooks.hooks.set_rembad(s.rembad);
    if (val("BBSCR")) s.scr_save = uCONFIG_is_Y("BBSCR");
    else s.scr_save = !uCONFIG_dialect_b32();
    if (uCONFIG_is_Y("BBUSI")) s.usi = false;
    s.drask_mode = word_in_list(val("BBEXTENSION"), "DRASK");
    s.ikey_wait = uCONFIG_number("BBIKEYWAIT", 1);
    s.ttype = uCONFIG_number("BBTTYPE", terminal_number >= 0 ? 8 : 6);
    set_not_N("BBSEDIT", s.sedit);
    s.comment = uCONFIG_is_Y("BBCOMMENT");
    s.msglk = uCONFIG_is_Y("BBMSGLK");
    s.delrec = uCONFIG_is_Y("BBDELREC");
    if (const char* p = val("BBPER")) {
        if (std::strlen(p) > 256) uEXCEP_fatal(ERR_9406_BBPER_TOO_LONG);
        s.per = p;
    }
    if (const char* p = val("BBPTYPE")) {
        if (std::strlen(p) > 127) uEXCEP_fatal(ERR_9405_BBPTYPE_TOO_LONG);
        s.ptype = p;
    }
    set_not_N("BBNOUSCORE", s.nouscore);
    set_not_N("BBPAGE", s.page);
}

void uCONFIG_date_flags() {
    StartupSettings& s = g.s;
    s.svx_date = uCONFIG_is_Y("BBSVXDATE");
    if (const char* w = val("BBDATEWINDOW")) {
        int32_t n = uCONFIG_atoi(w);
        s.century_base = n / 100 * 100;
        s.pivot_year = n % 100;
        s.date_window = true;
    } else {
        s.century_base = 1900;
        s.pivot_year = 68;
        s.date_window = false;
    }
    if (const char* j = val("BBJULIANFLAGS")) s.date_flags = static_cast<uint32_t>(uCONFIG_atoi(j));
    else if (uCONFIG_dialect_sorvex() || s.svx_date) s.date_flags = kDateFlagsSorvex;
    else if (uCONFIG_dialect_b32()) s.date_flags = kDateFlagsB32;
    else s.date_flags = kDateFlagsStandard;
    if (s.date_window) s.date_flags |= kDateWindow;
    if (s.zero_jd) s.date_flags &= ~kDate1900Forms;
    if (const char* y = val("BBATINPYR")) {
        int32_t n = uCONFIG_atoi(y);
        s.input_year_width = n < 2 ? 2 : n > 4 ? 4 : n;
    } else {
        s.input_year_width = (s.date_flags & kDateWindow) ? 2 : 3;
    }
    g_hooks.hooks.date_flags_read(s.date_flags);
}

void uCONFIG_read_group16() {
    StartupSettings& s = g.s;
    s.high_key = uCONFIG_is_Y("BBHIGHKEY");
    s.last_key = uCONFIG_is_Y("BBLASTKEY");
    if (const char* sl = val("BBSLOCK")) s.slock = std::strcmp(sl, "Y") == 0 ? 1 : std::strcmp(sl, "TABLE") == 0 ? 2 : 0;
    set_not_N("BB30FF", s.ff30);
    s.hangup = uCONFIG_is_Y("BBHANGUP");
    s.print_trunc = uCONFIG_is_Y("BBPRINTTRUNC");
    s.svx_path = uCONFIG_is_Y("BBSVXPATH");
    s.pack_err = uCONFIG_is_Y("BBPACKERR");
    s.svx_stmt = uCONFIG_is_Y("BBSVXSTMT");
    s.dgt_input = uCONFIG_is_Y("BBDGTINPUT");
    set_not_N("BBFVAL", s.fval);
    s.redraw = uCONFIG_is_Y("BBREDRAW");
    if (const char* b = val("BBBACKUP")) {
        std::string t = b[0] == '.' ? std::string(b + 1) : std::string(b);
        if (t.size() > 85) t.resize(85);
        s.backup = t;
    }
    s.write_nl = uCONFIG_is_Y("BBWRITENL");
    s.patch = uCONFIG_number("BBPATCH", 0);
    s.keyed_patch_option = (s.patch & kPatchNoKeyedOption) == 0;
    s.zero_jd = uCONFIG_is_Y("BBZEROJD");
    s.reuse = uCONFIG_is_Y("BBREUSE");
    s.del_file = text_of("BBDELFILE", 49);
    s.slitch = uCONFIG_is_Y("BBSLITCH");
    s.slit_list = text_of("BBSLITLIST", 255);
    s.old_ring_buf = uCONFIG_is_Y("BBOLDRINGBUF");
    char name[256];
    s.log_file_table.clear();
    if (const char* t = val("BBLOGFILETABLE")) {
        std::snprintf(name, 200, "%s.%d", t, static_cast<int>(::getpid()));
        s.log_file_table = name;
    }
    s.log_ex_fail.clear();
    if (const char* t = val("BBLOGEXFAIL")) {
        std::snprintf(name, 200, "%s.%d", t, static_cast<int>(::getpid()));
        s.log_ex_fail = name;
    }
    s.lwrite_trun = uCONFIG_is_Y("BBLWRITETRUN");
    s.lftab_ovr = uCONFIG_is_Y("BBLFTABOVR");
    s.txt_init = uCONFIG_is_Y("BBTXTINIT");
    uCONFIG_date_flags();
}

void uCONFIG_read_group18() {
    StartupSettings& s = g.s;
    set_not_N("BBNEWRECZERO", s.new_rec_zero);
    s.long_cmd = uCONFIG_is_Y("BBLONGCMD");
    s.svx_pu_fill = uCONFIG_is_Y("BBSVXPUFILL");
    s.old_gui_box = uCONFIG_is_Y("BBOLDGUIBOX");
    s.no_gui_box = uCONFIG_is_Y("BBNOGUIBOX");
    s.unix_text = uCONFIG_is_Y("BBUNIXTEXT");
    s.ign_progs_case = uCONFIG_is_Y("BBIGNPROGSCASE");
    const char* st = val("BBSHLIBTRACE");
    s.shlib_trace = st && (std::strcmp(st, "Y") == 0 || std::strcmp(st, "y") == 0);
    set_not_N("BBWRITECHK", s.write_chk);
    read_rdx_mld();
    if (uCONFIG_first_n("BBSECUREKEY")) s.secure_key = false;
    // The operating-system command statements' result form.
    s.exec_return = uCONFIG_number("BBEXECRETURN", 0) & 0xff;
}

namespace {
uint32_t g_generation = 1;
}  // namespace

uint32_t uCONFIG_generation() { return g_generation; }

void uCONFIG_reread_after_set(const char* name, int loading) {
    ++g_generation;
    StartupSettings& s = g.s;
    uCONFIG_read_trace();
    uCONFIG_read_verify();
    uexcep2_close_message_file();
    g_hooks.hooks.init_common_size();
    g_hooks.hooks.read_print_using();
    g_hooks.hooks.init_timeout();
    s.bye = uCONFIG_is_Y("BBBYE");
    if (name && std::strncmp(name, "BBSCROUT", 8) == 0) g_hooks.hooks.open_capture();
    s.overwrite = uCONFIG_is_Y("BBOVERWRITE");
    s.verbose = uCONFIG_is_Y("BBVERBOSE");
    s.sequence = uCONFIG_is_Y("BBSEQUENCE");
    s.rembad = !uCONFIG_is_N("BBREMBAD");
    g_hooks.hooks.set_rembad(s.rembad);
    uCONFIG_read_newlist();
    s.svx_date = uCONFIG_is_Y("BBSVXDATE");
    s.kchan = uCONFIG_is_Y("BBKCHAN");
    g_hooks.hooks.read_limitnrow();
    s.lock_dg = uCONFIG_first_n("BBLOCKDG") ? 0 : -1;
    uCONFIG_date_flags();
    s.ext_mess = !uCONFIG_is_N("BBEXTMESS");
    s.exec_return = uCONFIG_number("BBEXECRETURN", 0) & 0xff;
    s.stme_hidden = uCONFIG_is_Y("BBSTMEHIDDEN");
    s.write_chk = !uCONFIG_is_N("BBWRITECHK");
    read_rdx_mld();
    g_hooks.hooks.read_terminal_options(false);
    g_hooks.hooks.set_priority();
    if (!loading) {
        g_hooks.hooks.load_printer_strings();
        uCONFIG_read_optimise();
    }
}
