// rpqmain: the SQL package and the generation driver (see rpqmain.h).
#include "rpqmain.h"

#include <algorithm>
#include <cstring>

#include "bytes.h"
#include "rpqccmd.h"
#include "rpqcheetah.h"
#include "rpqchck.h"
#include "rpqfunc.h"
#include "rpqfunc_conv.h"
#include "rpqhost.h"
#include "rpqpars.h"
#include "rpqfile.h"
#include "rpqfunc_emit.h"
#include "rpqrepi.h"
#include "rpqrepd.h"
#include "rpqrepl.h"
#include "ucallnew.h"
#include "udbg_engine.h"
#include "uengine.h"
#include "uexcep.h"
#include "ufor.h"
#include "uinpnew.h"
#include "ulsimple.h"
#include "uswap.h"

namespace rpq {

namespace {

const char* const kNames[] = {"SQL0", "RPQ", "RPQEND", "RPQBF", "RPQIC", "RPQCHK"};

// What a keyed-output generation keeps for RPQBF.
struct Kept {
    std::vector<OutputColumnEntry> columns;
    std::vector<VariableEntry> variables;
    std::vector<FieldRefEntry> fields;
};
Kept g_kept;

constexpr int kFirstGenerated = 50000;
constexpr int kLastGenerated = 59999;

void clear_generated_lines() {
    if (query_host().delete_lines) query_host().delete_lines(kFirstGenerated, kLastGenerated);
}

// The caller's state while a generated query runs (saved by the finish, put
// back by RPQEND).
struct Saved {
    bool held = false;
    int32_t return_line = 0;   // the line after the CALL's, 65535 none, 0 typed at the prompt
    int32_t gosub[GOSUB_DEPTH] = {};
    int32_t depth = 0;
    int32_t on_err_line = -1, on_ikey_line = -1;
    bool on_err_set = false, on_ikey_set = false;
    bool on_err_suppressed = false;   // the debugger's switch
    int trace_level = 0;
    int terminator1 = 10, terminator2 = 13;   // INPUT's two terminator keys
};
Saved g_saved;

// The debugger's ON ERR suppression switch set to a state (it only toggles).
void set_on_err_suppressed(bool on) {
    if (uDBG_on_err_suppressed() != on) uDBG_toggle_on_err();
}

// The number of the line that follows the running line (65535 when it is the
// last), 0 when no program runs.
int32_t following_line() {
    if (uENGINE_immediate()) return 0;
    const int32_t next = uLSIMPLE_next_line(uLSIMPLE_current_line());
    const int32_t live = next > 0 ? uLSIMPLE_live_line_at_or_after(next) : -1;
    return live > 0 ? uLSIMPLE_line_number(live) : 65535;
}

// Hands control to the generated lines: 59999 ends them with RPQEND, the
// caller's GOSUB stack, ON ERR and ON IKEY are kept aside, and the run goes on
// at 50000 (also when the query was typed at the prompt).
void finish_with_flag(int32_t return_line) {
    emit_at(59999, "_RPQEND ()");
    Saved s;
    s.held = true;
    s.return_line = return_line;
    uFOR_copy_gosub_stack_out(s.gosub);
    s.depth = uFOR_gosub_top();
    const ErrorHandlerState& e = uEXCEP_state();
    s.on_err_line = e.on_err_line;
    s.on_err_set = e.on_err_set;
    s.on_ikey_line = e.on_ikey_line;
    s.on_ikey_set = e.on_ikey_set;
    // The generated lines run with the caller's ON ERR in force and without
    // the debugger, unless BBUNIDEV asks to debug them.
    s.on_err_suppressed = uDBG_on_err_suppressed();
    s.trace_level = uDBG_get_trace_level();
    if (env("BBUNIDEV").compare(0, 4, "BBVE") != 0) {
        set_on_err_suppressed(false);
        uDBG_off();
    }
    s.terminator1 = uINPNEW_settings().terminator1;
    s.terminator2 = uINPNEW_settings().terminator2;
    g_saved = s;
    uFOR_set_gosub_top(0);
    uFOR_clear_for();
    uFOR_goto_number(50000);
}

// RPQEND: the generated lines go; the caller's state comes back, and the run
// goes on at the line after the CALL (or ends when that was the last line).
void end_query() {
    const Saved s = g_saved;
    g_saved = Saved{};
    if (s.held) {
        uFOR_copy_gosub_stack_in(s.gosub);
        uFOR_set_gosub_top(s.depth);
        ErrorHandlerState& e = uEXCEP_state();
        e.on_err_line = s.on_err_line;
        e.on_err_set = s.on_err_set;
        e.on_ikey_line = s.on_ikey_line;
        e.on_ikey_set = s.on_ikey_set;
        uDBG_set_trace_level(s.trace_level);
        set_on_err_suppressed(s.on_err_suppressed);
        uINPNEW_settings().terminator1 = s.terminator1;
        uINPNEW_settings().terminator2 = s.terminator2;
    }
    clear_generated_lines();
    if (!s.held) return;
    if (s.return_line > 0 && s.return_line < 50000) uFOR_goto_number(s.return_line);
    else uSWAP_end_program();
}



// The block from argument 2 into a zeroed buffer, with the defaults when its
// first byte is zero.
void copy_block(QueryTables& q) {
    if (uCALLnew_is_string_type(uCALLnew_arg_type(2))) set_block(uCALLnew_arg_string(2), static_cast<size_t>(uCALLnew_arg_length(2)));
    else set_block(nullptr, 0);
    (void)q;
}

}  // namespace

void set_block(const void* bytes, size_t n) {
    QueryTables& q = tables();
    q.block.fill(0);
    if (n > kBlockSize) n = kBlockSize;
    if (bytes && n) std::memcpy(q.block.data(), bytes, n);
    if (q.block[0] == 0) {
        std::memcpy(q.block.data(), "TERMINAL", 8);
        for (int i = 60; i <= 69; ++i) q.block[static_cast<size_t>(i)] = 0;
        store_be16(q.block.data() + BLK_PAGE_LENGTH, 24);
        store_be16(q.block.data() + BLK_WIDTH, 80);
        q.block[BLK_COUNT_LINES] = 1;
        q.block[BLK_FORMAT] = 0;
    }
    q.terminal = std::memcmp(q.block.data(), "TERMINAL", 8) == 0;
    q.printer = std::memcmp(q.block.data(), "PRINTER", 7) == 0;
}

namespace {

// The error path: the 22-byte error record, the block back into argument 2,
// the generated lines cleared, the finish, and the status.
void error_path(const RpqRaise& e) {
    QueryTables& q = tables();
    uint8_t* r = q.block.data() + BLK_ERROR;
    std::memset(r, 0, 22);
    r[0] = static_cast<uint8_t>(e.category);
    r[1] = static_cast<uint8_t>(e.place);
    std::memcpy(r + 2, e.text.data(), std::min<size_t>(e.text.size(), 20));
    if (uCALLnew_arg_type(2) == CALL_ARG_STRING_VARIABLE) {
        const int32_t room = std::min<int32_t>(uCALLnew_arg_string_var(2), kBlockSize);
        const int32_t had = uCALLnew_arg_length(2);
        uCALLnew_write_string(2, q.block.data(), room);
        if (had > room) uCALLnew_set_string_length(2, had);
    }
    if (gen().buffers) clear_generated_lines();
    RPQmain_finish();
    uCALLnew_set_number(3, e.number);
}

void open_dictionary() {
    const std::string prefix = env("BBDICT");
    if (prefix.size() > 4) raise(883, 1, 20, prefix);
    const std::string data = prefix.empty() ? "RPQDICT" : prefix + "DICT";
    const std::string keys = prefix.empty() ? "RPQKEYS" : prefix + "KEYS";
    const int r = gen().dict.open(data, keys, false);
    if (r == 1) raise(400, 1, 21, data);
    if (r == 2) raise(400, 1, 22, keys);
    if (env("BBSQLERM").empty()) raise(371, 1, 23, "BBSQLERM");
}

void date_window(QueryTables& q) {
    const std::string w = env("BBDATEWINDOW");
    if (w.empty()) return;
    if (w.size() != 4) raise(878, 1, 25, w);
    for (char c : w)
        if (c < '0' || c > '9') raise(878, 1, 26, w);
    q.date_window = std::stoi(w);
}

void rpqbf() {
    const int32_t flag = uCALLnew_arg_number(1);
    if (flag != 0) {
        const int32_t room = uCALLnew_arg_string_var(2);
        const int32_t had = uCALLnew_arg_length(2);
        char* out = uCALLnew_arg_string(2);
        int32_t written = 0;
        for (const OutputColumnEntry& c : g_kept.columns) {
            if (written + 4 > room) break;
            int32_t pos = 0;
            if (c.file == kVariableFile) {
                if (c.row >= 1 && c.row <= static_cast<int32_t>(g_kept.variables.size()))
                    pos = g_kept.variables[static_cast<size_t>(c.row - 1)].position;
            } else if (c.row >= 1 && c.row <= static_cast<int32_t>(g_kept.fields.size())) {
                pos = g_kept.fields[static_cast<size_t>(c.row - 1)].position;
            }
            store_be32(reinterpret_cast<uint8_t*>(out) + written, static_cast<uint32_t>(pos));
            written += 4;
        }
        uCALLnew_set_string_length(2, std::max(had, written));
    }
    g_kept = Kept{};
}

}  // namespace

void front_end(const std::string& query) {
    Generator& g = gen();
    QueryTables& q = g.q;
    date_window(q);
    g.buffers = true;
    open_dictionary();
    if (RPQccmd_version() / 10 != g.dict.revision() / 10) raise(622, 1, 3);
    q.text = normalise_query(query, true);
    RPQccmd_split_clauses();
    RPQpars_parse_query();
}

void RPQmain_finish() {
    Generator& g = gen();
    if (g.q.block[BLK_FORMAT] == 2) {
        g_kept.columns = g.q.columns;
        g_kept.variables = g.q.variables;
        g_kept.fields = g.q.fields;
    }
    g.reset();
}

void RPQmain_generate(bool check) {
    Generator& g = gen();
    g.reset();
    g_kept = Kept{};
    emit_reset();
    QueryTables& q = g.q;
    q.check_listing = check;
    // RPQCHK's argument 3 chooses the listing; the status starts at 0.
    const int32_t mode = check ? uCALLnew_arg_number(3) : 0;
    const int32_t return_line = following_line();
    uCALLnew_set_number(3, 0);
    copy_block(q);
    try {
        front_end(uCALLnew_arg_text(1));
        if (check) {
            RPQchck_run(mode);
            RPQmain_finish();
            return;
        }
        clear_generated_lines();
        const FileAccess& access = RPQfile_emit_file_access();
        RPQrepi_emit_input_screen(access);
        const ReportLayout& layout = RPQrepl_emit_report_layout();
        RPQrepd_emit_query_body(access, layout);
        RPQmain_finish();
        finish_with_flag(return_line);
    } catch (const RpqRaise& e) {
        error_path(e);
    }
}

}  // namespace rpq

void RPQmain_register_package() {
    if (uCALLnew_register_package("SQL", RPQmain_dispatch, 6, rpq::kNames) != 0)
        uCALLnew_init_failure("\nFailed to initialise SQL package\n");
    // The generated lines of CHEETAH files call its stand-in.
    RPQcheetah_register_package();
}

void RPQmain_dispatch() {
    switch (uCALLnew_function_code()) {
        case 1:
            uCALLnew_check_args("exxn");
            rpq::RPQmain_generate(false);
            break;
        case 2: rpq::end_query(); break;
        case 3:
            uCALLnew_check_args("ens");
            rpq::rpqbf();
            break;
        case 4:
            uCALLnew_check_args("esxs");
            rpq::RPQIC_convert();
            break;
        case 5:
            uCALLnew_check_args("exxns");
            rpq::RPQmain_generate(true);
            break;
        default: uCALLnew_bad_function();   // SQL0 has no operation of its own
    }
}
