// The converter's driver: the mode chosen by the program's name, the settings
// from the environment, the command line, the order of the phases, the titles,
// progress and messages, the DEBUG table dump and the exit codes. Calls every
// phase.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "svx.h"

namespace {

struct DriverState {
    SvxSettings settings;
    SvxCounters counters;
    FILE* out = nullptr;
};
DriverState d;

const char* const BUILD_DATE = "2-Jun-2000";

bool switch_on(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] == 'Y';
}
int number(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : 0;
}

void read_settings(const char* program) {
    SvxSettings& s = d.settings;
    s = SvxSettings{};
    s.kelm_mode = program && (std::strstr(program, "dialconv") || std::strstr(program, "DIALCONV"));
    s.kelm_form = s.kelm_mode || switch_on("SXADDLINE");
    if (const char* inc = std::getenv("SXINCLUDE"); inc && *inc) {
        s.include_dir = inc;
        if (s.include_dir.back() != '/') s.include_dir += '/';
    }
    s.no_source = switch_on("SXNOSRC");
    s.analyse = switch_on("SXANALYSE");
    s.inc = number("SXINC");
    if (s.inc < 2) s.inc = 0;
    s.tab_pos = number("SXTABPOS");
    s.tty = isatty(1) != 0;
}

void cleanup() {
    svx_reader_reset();
    svx_close_work_file();
    if (d.out) std::fclose(d.out);
    d.out = nullptr;
    std::fflush(stdout);
}

int run(int argc, char** argv) {
    read_settings(argc > 0 ? argv[0] : nullptr);
    d.counters = SvxCounters{};
    svx_reader_reset();
    svx_lex_reset();
    const SvxSettings& s = d.settings;
    if (s.tty) {
        if (s.kelm_mode) std::printf("\n\nSorvex to Kelm Preprocessor Rev. %d.%d.%d (%s)\n", 2, 25, 1, BUILD_DATE);
        else std::printf("\n\nSorvex to Drask Preprocessor Rev. 3.10 (%s)\n", BUILD_DATE);
        std::printf("\n \n\n");
    }
    if (argc != 3) {
        std::printf(s.kelm_mode ? "\nUsage : dialconv <inputfile> <outputfile>\n"
                                : "\nUsage : svx2drask <inputfile> <outputfile>\n");
        return 1;
    }
    FILE* in = std::fopen(argv[1], "r");
    if (!in) {
        std::printf("\nCannot open input file %s\n", argv[1]);
        return 1;
    }
    svx_push_source(in, argv[1]);
    d.out = std::fopen(argv[2], "w");
    if (!d.out) {
        std::printf("\nCannot open output file %s\n", argv[2]);
        return 1;
    }
    if (s.tty) {
        std::printf("Reading Source File %s ...\n ", argv[1]);
    } else {
        std::printf("%s ====>  %s\n", argv[1], argv[2]);
        std::fprintf(stderr, "%s\n", argv[1]);
    }
    d.settings.debug = number("SXEBUG");
    svx_open_work_file();
    svx_parse();
    svx_allocate_lines();
    svx_write_output(d.out);
    std::printf("\n");
    if (std::fflush(d.out) != 0 || std::ferror(d.out)) {
        std::printf("\nCannot open output file %s\n", argv[2]);
        return 1;
    }
    return 0;
}

}  // namespace

SvxSettings& svx_settings() { return d.settings; }
SvxCounters& svx_counters() { return d.counters; }

void svx_exit(int code) { throw SvxExit{code}; }

void svx_fatal(const char* name) {
    std::printf("\n**FATAL ERROR. %s\n", name);
    svx_exit(1);
}

void svx_warning(const char* text) {
    if (d.counters.warnings++ == 0) std::printf("\n");
    std::printf("%s\nWARNING: %s\n", svx_line_text().c_str(), text);
}

void svx_syntax_error() {
    if (d.counters.syntax_errors++ == 0) std::printf("\n");
    std::printf("%s\nSyntax Error\n", svx_line_text().c_str());
}

void svx_progress(int count) {
    std::printf("%5d\b\b\b\b\b", count);
    std::fflush(stdout);
}

void svx_dump_tables() {
    std::printf("\n  No.  Name\n");
    for (int i = 1; i <= svx_identifier_count(); ++i) std::printf("%5d  %s\n", i, svx_identifier(i).c_str());
    std::printf("\nPhys Line  @stmt\n");
    std::printf("\nLine No.  @stmt\n");
    for (int i = 0; i < svx_line_number_count(); ++i) {
        int number, statement;
        svx_line_number_entry(i, &number, &statement);
        std::printf("%6d   %4d\n", number, statement);
    }
    std::printf("\nLine References");
    for (int i = 0; i < svx_line_ref_count(); ++i) {
        if (i % 6 == 0) std::printf("\n");
        int r = svx_line_ref(i);
        std::printf("%4d/%2d  ", r / 1000, r % 1000);
    }
    std::printf("\n Stmt.  Node\n");
    for (int i = 0; i < svx_statement_count(); ++i) std::printf("%5d  %5d\n", i, svx_statement_node(i));
    std::printf("\nNode  Len  Contents\n");
    for (int n = 1; n < svx_node_count(); ++n) {
        int len = svx_node_length(n);
        std::printf("%4d  %4d  ", n, len);
        int type = svx_node_word(n, 0);
        if (type == 257 || type == 260 || type == 353) {
            std::printf("%8d  %8d  %s", type, svx_node_word(n, 1), svx_node_text(n).c_str());
        } else {
            for (int i = 0; i < len; ++i) std::printf("%8d  ", svx_node_word(n, i));
        }
        std::printf("\n");
    }
}

int svx_main(int argc, char** argv) {
    int code;
    try {
        code = run(argc, argv);
    } catch (const SvxExit& e) {
        code = e.code;
    } catch (const std::bad_alloc&) {
        std::printf("\n**FATAL ERROR. %s\n", "NO MEMORY");
        code = 1;
    }
    cleanup();
    return code;
}
