// Start-up options: StartupSettings, the settings derived from the BB variables,
// one reader per variable or small group, the memory set-up uCONFIG, the date
// flags, the directories (BBHOME, BBROOT) and the re-read after a variable is set.
// Values come from uGENV_ov_getenv; the settings are read by the modules that use
// them. The readers hand some results on to modules above the settings: those
// modules are reached through ConfigHooks, installed at start-up.
#pragma once
#include <cstdint>
#include <string>

#include "ugenv_ov.h"

// BBTRACE bits: what the runtime traces.
constexpr uint8_t CONFIG_TRACE_LEVELS = 0x2;      // level swaps and pool table moves
constexpr uint8_t CONFIG_TRACE_OPENS = 0x4;       // file opening
constexpr uint8_t CONFIG_TRACE_KEYBOARD = 0x40;   // every byte the keyboard delivers
// BBVERIFY bits.
constexpr int32_t CONFIG_VERIFY_STRINGS = 0x2;    // the string area's guards at every line end

struct StartupSettings {
    // Memory set-up.
    int32_t mempool = 524288;          // BBMEMPOOL
    bool windows_memory_off = false;   // BBWINDOWS first character N (pool window sizes 0)
    bool init_check = false;           // BBINIT
    int32_t topics = 100;              // BBTOPICS
    bool shlib_file = false;           // BBSHLIBFILE set
    int32_t shlib_size = 0;            // BBSHLIB rounded up to 512 (with BBSHLIBFILE)

    // Part 1 options.
    bool pause_earliest = false;       // KELMPAUSEEARLIEST
    bool lfs_log = false;              // BBLFSLOG
    bool large_files = false;          // BBLARGEFILES
    bool new_list = false;             // BBNEWLIST

    // Part 2 options, in reading order.
    std::string consolidated_log;      // BBCONSOLIDATEDLOG (< 256 characters)
    int32_t yr_offset = 0;             // BBYROFFSET
    int32_t sm_option_flags = -1;      // screen-manager option flags (-1: not set here)
    int32_t windows_off = 0;           // BBWINDOWS first character N, or forced
    bool print_char_output = false;    // BBOPTIMISE bit 0x10
    bool sorvex_extra = true;          // BBSXTRA
    bool at_input_wait = false;        // BBATINPWAIT
    int32_t abort_setting = -1000;     // BBABORT: 3 when on
    bool cls132 = true;                // BBCLS132
    bool lock_delay = false;           // BBDELAY
    bool check_path = false;           // BBCHECKPATH
    bool stme10 = false;               // BBSTME10
    bool ff_on_pp_clear = false;       // BBFFONPPCLEAR
    bool get_cmd = false;              // BBGETCMD
    std::string oscalls;               // BBOSCALLS
    int16_t device = 0;                // BBDEVICE: 2 A, 1 L, else 0
    int32_t deactivate = 0;            // BBDEACTIVATE: 1 N, 2 S, else 0
    uint8_t trace = 0;                 // BBTRACE: CONFIG_TRACE_ bits
    int32_t verify = 0;                // BBVERIFY: CONFIG_VERIFY_ bits
    std::string home;                  // kept home directory (at most 99 characters)
    std::string root;                  // root text (at most 256 characters)
    char drive = 0;                    // current drive letter (0 on Linux)
    int32_t def_acl = 0;               // BBDEFACL permission word (9 bits)
    bool ascx = false;                 // BBASCX
    std::string extn;                  // BBEXTN, with its leading "." (at most 49)
    bool flush = false;                // BBFLUSH
    bool overwrite = false;            // BBOVERWRITE
    bool pound = false;                // BBPOUND
    bool print_cr = false;             // BBPRINTCR
    bool mikey = false;                // BBMIKEY
    bool resolve = false;              // BBRESOLVE
    int32_t stmt_mode = 0;             // BBSTMT: 1 Y, 2 P, 3 R, 4 F
    bool scroll = true;                // BBSCROLL
    int32_t link_type = 0;             // 1 TABLE, 2 SYMBOLIC, 3 PSEUDO
    bool b32_link = false;             // BBLINKTYPE=B
    std::string link_file;             // BBLINK
    bool strip = true;                 // BBSTRIP
    bool excl = true;                  // BBEXCL
    bool case_option = false;          // BBCASE set
    std::string lib;                   // BBLIB
    bool long_fname = false;           // BBLONGFNAME
    bool val_option = false;           // BBVAL
    bool bye = false;                  // BBBYE
    bool return_option = false;        // BBRETURN
    int32_t sys30 = 0;                 // BBSYS30
    bool rdos = false;                 // BBRDOS
    int32_t resize2048 = 0;            // BB2048=RESIZE gives 4
    bool verbose = false;              // BBVERBOSE
    bool sequence = false;             // BBSEQUENCE
    char lopen = 'N';                  // BBLOPEN first character
    bool rembad = true;                // BBREMBAD
    bool scr_save = true;              // BBSCR (B32 screen-save buffer)
    bool usi = true;                   // PRINT USING option; BBUSI=Y turns it off
    bool drask_mode = false;           // BBEXTENSION word DRASK
    int32_t ikey_wait = 1;             // BBIKEYWAIT
    int32_t ttype = 8;                 // BBTTYPE
    bool sedit = true;                 // BBSEDIT
    bool comment = false;              // BBCOMMENT
    bool msglk = false;                // BBMSGLK
    bool delrec = false;               // BBDELREC
    std::string per;                   // BBPER (at most 256)
    std::string ptype;                 // BBPTYPE (at most 127)
    bool nouscore = true;              // BBNOUSCORE
    bool page = true;                  // BBPAGE
    bool high_key = false;             // BBHIGHKEY
    bool last_key = false;             // BBLASTKEY
    int32_t slock = 0;                 // BBSLOCK: 1 Y, 2 TABLE
    bool ff30 = true;                  // BB30FF
    bool hangup = false;               // BBHANGUP
    bool print_trunc = false;          // BBPRINTTRUNC
    bool svx_path = false;             // BBSVXPATH
    bool pack_err = false;             // BBPACKERR
    bool svx_stmt = false;             // BBSVXSTMT
    bool dgt_input = false;            // BBDGTINPUT
    bool fval = true;                  // BBFVAL
    bool redraw = false;               // BBREDRAW
    std::string backup;                // BBBACKUP (leading "." dropped, at most 85)
    bool write_nl = false;             // BBWRITENL
    int32_t patch = 0;                 // BBPATCH
    bool keyed_patch_option = true;    // BBPATCH bit 3 clear
    bool zero_jd = false;              // BBZEROJD
    bool reuse = false;                // BBREUSE
    std::string del_file;              // BBDELFILE (at most 49)
    bool slitch = false;               // BBSLITCH
    std::string slit_list;             // BBSLITLIST
    bool old_ring_buf = false;         // BBOLDRINGBUF
    std::string log_file_table;        // BBLOGFILETABLE "%s.%d" (at most 199)
    std::string log_ex_fail;           // BBLOGEXFAIL "%s.%d" (at most 199)
    bool lwrite_trun = false;          // BBLWRITETRUN
    bool lftab_ovr = false;            // BBLFTABOVR
    bool txt_init = false;             // BBTXTINIT
    bool new_rec_zero = true;          // BBNEWRECZERO
    bool long_cmd = false;             // BBLONGCMD
    bool svx_pu_fill = false;          // BBSVXPUFILL
    bool old_gui_box = false;          // BBOLDGUIBOX
    bool no_gui_box = false;           // BBNOGUIBOX
    bool unix_text = false;            // BBUNIXTEXT
    bool ign_progs_case = false;       // BBIGNPROGSCASE
    bool shlib_trace = false;          // BBSHLIBTRACE
    bool write_chk = true;             // BBWRITECHK
    bool rdx = false;                  // BBRDX
    bool mld = false;                  // BBMLD
    std::string mld_id;                // BBMLDIDSTRING
    bool secure_key = true;            // BBSECUREKEY

    // Date flags.
    int32_t century_base = 1900;
    int32_t pivot_year = 68;
    bool date_window = false;
    uint32_t date_flags = 2346;        // BBJULIANFLAGS
    int32_t input_year_width = 3;      // BBATINPYR

    // Read only when a variable is set.
    bool svx_date = false;             // BBSVXDATE
    bool kchan = false;                // BBKCHAN
    int32_t lock_dg = -1;              // BBLOCKDG "N"/"n" gives 0
    bool ext_mess = true;              // BBEXTMESS
    int32_t exec_return = 0;           // BBEXECRETURN low byte
    bool stme_hidden = false;          // BBSTMEHIDDEN
};

StartupSettings& uCONFIG_settings();

// The modules above the settings that the readers hand their results to. Until
// start-up installs them, the memory pool and the large-file layer are not
// available (fatal 14 and 9864) and every other hand-over does nothing.
struct ConfigHooks {
    int64_t (*pool_min_bytes)();              // POOL_MIN_BYTES
    int (*pool_init)();                       // uTabAll_pool_init: 0 or 14
    void (*lfs_set_trace)(bool on);           // LFS_set_trace
    int (*lfs_init)(int large_files);         // LFS_Init: 0 or failure
    void (*read_newlist)();                   // ulist_read_newlist
    void (*set_screen_flags)(int flags);      // sm_set_flags
    void (*open_capture)();                   // term_open_capture
    void (*set_rembad)(bool on);              // UNITRAN_set_rembad
    void (*init_common_size)();               // uBLK_init_common_size
    void (*init_timeout)();                   // uIO_init_timeout
    void (*load_printer_strings)();           // uIO_load_printer_strings
    void (*read_limitnrow)();                 // scr_read_limitnrow
    void (*read_terminal_options)(bool full); // uNT_read_options
    void (*set_priority)();                   // uNT_set_priority
    void (*netmap)();                         // uNT_netmap (after the BBENV load)
    void (*read_print_using)();               // uPRTUSE_read_group, uPRTUSE_read_fsign
    void (*date_flags_read)(uint32_t flags);  // the date library's error handler by bit 0x1000
};
// Every field set.
void uCONFIG_install_hooks(const ConfigHooks& hooks);
const ConfigHooks& uCONFIG_hooks();

// Tests of a variable's text (value nullptr or empty counts as absent).
bool uCONFIG_is_Y(const char* name);            // exactly "Y"
bool uCONFIG_is_N(const char* name);            // exactly "N"
bool uCONFIG_first_n(const char* name);         // first character n or N
// (first character y or Y: uGENV_ov_yes of ugenv_ov.h)
bool uCONFIG_is_set(const char* name);
int32_t uCONFIG_number(const char* name, int32_t absent);   // leading digits
// Leading decimal digits of a text (with an optional sign), 0 when none.
int32_t uCONFIG_atoi(const char* text);

// Memory set-up (start-up part 1, once).
void uCONFIG();

// Part 1 options: large files (fatal 9864/9865) and BBNEWLIST.
void uCONFIG_read_part1_large_files();
void uCONFIG_read_newlist();

// Part 2 options by group, in reading order (the start-up calls them in its order).
void uCONFIG_read_consolidated_log();
void uCONFIG_read_yroffset();
void uCONFIG_read_screen_options(bool service_mode, bool no_terminal);   // BBNOOPT, BBWINDOWS, BBOPTIMISE
void uCONFIG_read_sorvex_extras();                                         // BBSXTRA, BBATINPWAIT
void uCONFIG_read_group6();        // BBABORT .. BBGETCMD
void uCONFIG_read_device();        // BBDEVICE, BBDEACTIVATE
void uCONFIG_read_trace();         // BBTRACE
void uCONFIG_read_verify();        // BBVERIFY
void uCONFIG_directories();        // BBHOME, BBROOT (fatal 9402, 9160, 9174)
void uCONFIG_read_group13();       // BBDEFACL .. BB2048
void uCONFIG_read_group14(int32_t terminal_number);   // BBVERBOSE .. BBPAGE (fatal 9405, 9406)
void uCONFIG_read_group16();       // BBHIGHKEY .. BBATINPYR
void uCONFIG_read_group18();       // BBNEWRECZERO .. BBSECUREKEY
void uCONFIG_date_flags();
bool uCONFIG_dialect_sorvex();     // the Sorvex mode, read live (the package sets it from BBEXTENSION)
bool uCONFIG_extension_names(const char* word);   // BBEXTENSION holds the word
bool uCONFIG_dialect_b32();        // BBEXTENSION names B32

// The readers re-run after a variable is set (name of the variable, loading flag).
void uCONFIG_reread_after_set(const char* name, int loading);
// Changes at every such set: what was derived from the variables before is to
// be derived again.
uint32_t uCONFIG_generation();

// BBMIKEY and BBPAGE (re-read when a program sets them).
void uCONFIG_read_mikey_page();

// BBOPTIMISE (re-read outside the BBENV load).
void uCONFIG_read_optimise();
