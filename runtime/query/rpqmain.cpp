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
#include "ucallnew.h"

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
    QueryTables& q = g.q;
    q.check_listing = check;
    // RPQCHK's argument 3 chooses the listing; the status starts at 0.
    const int32_t mode = check ? uCALLnew_arg_number(3) : 0;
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
        // The program emitters are not built yet: the query cannot run.
        raise(9054, 1, 0);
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
        case 2:
            // The end call of a generated query: its lines go.
            rpq::query_host().delete_lines ? rpq::query_host().delete_lines(50000, 59999) : void();
            break;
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
