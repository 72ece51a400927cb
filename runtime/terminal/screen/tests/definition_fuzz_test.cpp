// Damaged terminal and printer definitions: the shipped definitions with bytes
// changed, lines cut, doubled or dropped are either loaded, refused with the
// reader's own message, or (a value pool overflow) end in the reader's fatal
// condition; a loaded one then drives the screen manager without harm.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "kelm_control.h"
#include "pdf.h"
#include "sm.h"
#include "tdf.h"
#include "term.h"
#include "term_test_util.h"

namespace {

std::string shipped(const char* name) {
    const char* d = std::getenv("KELM_SOURCE_DIR");
    std::ifstream in(std::string(d ? d : KELM_SOURCE_DIR_DEFAULT) + "/share/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One random damage of the text.
std::string damage(std::string text, std::mt19937& rng) {
    auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
    const int kinds = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < kinds && !text.empty(); ++k) {
        const size_t at = pick(text.size());
        switch (rng() % 6) {
        case 0: text[at] = static_cast<char>(rng() & 0xff); break;                     // a byte changed
        case 1: text.erase(at, pick(40)); break;                                       // bytes dropped
        case 2: text.resize(at); break;                                                // cut short
        case 3: {                                                                      // a line doubled
            const size_t start = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
            const size_t end = text.find('\n', at);
            text.insert(start, text.substr(start, end == std::string::npos ? std::string::npos : end - start + 1));
            break;
        }
        case 4: text.insert(at, std::string(pick(200), static_cast<char>('0' + rng() % 10))); break;   // a long run
        default: text.insert(at, "\n@(-" + std::to_string(rng()) + ") ff,ff\n"); break;           // odd numbers
        }
    }
    return text;
}

// A few operations of every kind on the loaded definition.
void drive_screen() {
    int rows = 0, cols = 0;
    sm_get_size(&rows, &cols);
    sm_move(rows / 2, cols / 2);
    sm_set_attr(SM_ATTR_REVERSE | SM_ATTR_UNDERSCORE);
    sm_put_string("fuzz");
    sm_set_attr(SM_ATTR_GRAPHICS);
    sm_put_char(3);
    sm_set_attr(0);
    sm_move(rows + 5, cols + 5);
    sm_newline();
    sm_erase_eol();
    sm_erase_eos();
    sm_set_scroll_region(1, rows > 2 ? rows - 2 : 1);
    sm_scroll_up(1);
    sm_scroll_down();
    sm_select_page(1, 1);
    sm_select_screen(7, 1);
    sm_put_string("virtual");
    sm_select_screen(0, 1);
    sm_select_page(0, 0);
    sm_repaint();
    for (int n : {21, 30, 36, 99}) tdf_send_mnemonic(n);
    sm_flush();
}

}  // namespace

TEST(DefinitionFuzz, DamagedTerminalDefinitionsAreRefusedOrWork) {
    // The Wyse definition's terminal type would pause a second at every page select.
    std::string wyse = shipped("wyse.tdf");
    const size_t type = wyse.find("type wyse50");
    if (type != std::string::npos) wyse.replace(type, 4, "rem ");
    const std::string sources[] = {shipped("ansi.tdf"), wyse};
    ASSERT_FALSE(sources[0].empty());
    ASSERT_FALSE(sources[1].empty());
    const std::string dir = termtest::temp_dir();   // the definitions and any abort report
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    std::mt19937 rng(2024);
    std::string problems;
    int loaded = 0, refused = 0;
    for (int i = 0; i < 300; ++i) {
        const std::string text = damage(sources[i % 2], rng);
        const std::string path = termtest::write_file(dir, "d.tdf", text);
        termtest::StdoutCapture cap;
        int r = 0;
        try {
            tdf_reset();
            sm_set_kind(0);
            r = tdf_load(path.c_str());
            if (r == 0) drive_screen();
        } catch (const FatalTermination& f) {
            if (f.number != 9085) problems += "case " + std::to_string(i) + ": fatal " + std::to_string(f.number) + "\n";
            r = 1;
        }
        const std::string out = cap.take();
        if (r == 0) ++loaded;
        if (r == -1) {
            ++refused;
            if (out.rfind("\nvdu failed ", 0) != 0) problems += "case " + std::to_string(i) + ": refused without the message\n";
        }
    }
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_EQ(problems, "");
    EXPECT_GT(loaded, 20) << "some damage leaves a usable definition";
    EXPECT_GT(refused, 20);
    tdf_reset();
    term_set_gui_session(0);
}

TEST(DefinitionFuzz, DamagedPrinterDefinitionsAreRefusedOrWork) {
    const std::string source =
        "rem printers\ntype 1\ninit 1b,40\nterm 0c\n@(-100) 1b,45\n@(-101) 1b,46\n"
        "type 5\ninit 1b,40,1b,6c,05\n@(-119) 1b,47,31\n";
    const std::string dir = termtest::temp_dir();
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    std::mt19937 rng(77);
    std::string problems;
    for (int i = 0; i < 300; ++i) {
        const std::string path = termtest::write_file(dir, "d.pdf", damage(source, rng));
        termtest::StdoutCapture cap;
        int r = 0;
        try {
            r = pdf_load(path.c_str());
        } catch (const FatalTermination& f) {
            if (f.number != 9087) problems += "case " + std::to_string(i) + ": fatal " + std::to_string(f.number) + "\n";
            continue;
        }
        const std::string out = cap.take();
        if (r == -1 && out.rfind("\nBBPDF failed ", 0) != 0) problems += "case " + std::to_string(i) + ": no message\n";
        unsigned char buf[PDF_SEQUENCE_MAX];
        for (int type : {1, 5, 9})
            for (int kind : {PDF_NUMBERED, PDF_INIT, PDF_TERM}) {
                const int len = pdf_sequence(type, 100 + (type % 20), buf, kind);
                if (len > 255 || (r == -1 && len != -1)) problems += "case " + std::to_string(i) + ": sequence\n";
            }
    }
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_EQ(problems, "");
    pdf_free();
}
