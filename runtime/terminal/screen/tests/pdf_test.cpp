// Printer definition files: the reader's line kinds and errors, the sequence
// lookup by printer type and kind, and the pool that is checked before a value
// is copied.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "kelm_control.h"
#include "pdf.h"
#include "term_test_util.h"

using termtest::hex;

namespace {

struct Loaded {
    int result;
    std::string output;
};

Loaded load_text(const std::string& text) {
    static std::string dir = termtest::temp_dir();
    std::string path = termtest::write_file(dir, "p.pdf", text);
    termtest::StdoutCapture cap;
    int r = pdf_load(path.c_str());
    return {r, cap.take()};
}

std::string sequence(int type, int n, int kind) {
    unsigned char buf[PDF_SEQUENCE_MAX];
    buf[0] = 0x55;
    int len = pdf_sequence(type, n, buf, kind);
    if (len <= 0) return "<" + std::to_string(len) + (buf[0] == 0 ? "" : " first byte not cleared") + ">";
    return hex(std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(len)));
}

const char* kTwoPrinters =
    "rem two printers\n"
    "type 1\n"
    "init 1b,40\n"
    "@(-101) 1b,45\n"
    "\n"
    "TYPE 5\r\n"
    "\tinit 1b,40 : reset\n"
    "@ ( - 101 ) 1b 47 31\n"
    "@(-119) 0c\n"
    "term 1b,40,0c";   // a last line without a line end

}  // namespace

TEST(PdfReader, SequencesByTypeAndKind) {
    ASSERT_EQ(load_text(kTwoPrinters).result, 0);
    struct Case {
        int type, n, kind;
        const char* expected;
        const char* why;
    } cases[] = {
        {5, 0, PDF_INIT, "1B 40", "init; a comment after the colon is ignored"},
        {5, 101, PDF_NUMBERED, "1B 47 31", "blanks inside @(-n)"},
        {5, 119, PDF_NUMBERED, "0C", "the last number"},
        {5, 0, PDF_TERM, "1B 40 0C", "the last line ends at the end of the file"},
        {1, 101, PDF_NUMBERED, "1B 45", "each printer its own numbered sequences"},
        {1, 0, PDF_TERM, "<0>", "no term line: not defined"},
        {1, 102, PDF_NUMBERED, "<0>", "a number the printer has not"},
        {7, 0, PDF_INIT, "<-1>", "unknown printer type"},
        {5, 0, 3, "<-1>", "another kind"},
    };
    for (const Case& c : cases) EXPECT_EQ(sequence(c.type, c.n, c.kind), c.expected) << c.why;
}

TEST(PdfReader, BadFilesFailWithTheirLine) {
    struct Case {
        std::string text;
        const char* message;
        const char* why;
    } cases[] = {
        {"init 1b\n", "\nBBPDF failed -1\n", "no type line"},
        {"type 1\ninit 1b\n@(-99) 1b\n", "\nBBPDF failed 3\n", "below 100"},
        {"type 1\ninit 1b\nrem\n@(-120) 1b\n", "\nBBPDF failed 4\n", "above 119"},
        {"init 1b\ntype 1\n", "\nBBPDF failed 1\n", "a sequence before the first type line"},
        {"type 1\nfeed 0c\n", "\nBBPDF failed 2\n", "an unknown word"},
        {"type\n", "\nBBPDF failed 1\n", "a type line without its number"},
        {"type 1\n" + std::string(500, 'x') + "\ninit 1b\n", "\nBBPDF failed 1\n",
         "a line longer than 499 characters: the lines before it"},
        {"type 2\n@(-1000000000000) 1b\n", "\nBBPDF failed 2\n", "a number past the format"},
    };
    for (const Case& c : cases) {
        Loaded l = load_text(c.text);
        EXPECT_EQ(l.result, -1) << c.why;
        EXPECT_EQ(l.output, c.message) << c.why;
        EXPECT_EQ(sequence(2, 0, PDF_INIT), "<-1>") << c.why << ": nothing stays loaded";
    }
    std::string many = "type 3\n";
    for (int n = 100; n < 120; ++n) many += "@(-" + std::to_string(n) + ") 1b\n";
    EXPECT_EQ(load_text(many).result, 0) << "20 numbered sequences";
    EXPECT_EQ(load_text(many + "@(-100) 1b\n").output, "\nBBPDF failed 22\n") << "a 21st";
    Loaded missing = {pdf_load("/nonexistent/p.pdf"), ""};
    EXPECT_EQ(missing.result, -1);
}

TEST(PdfReader, ALaterLoadReplacesTheFirst) {
    ASSERT_EQ(load_text("type 1\ninit 01\n").result, 0);
    ASSERT_EQ(load_text("type 8\ninit 08\ntype 9\ninit 09\ntype 10\ninit 0a\n").result, 0);
    EXPECT_EQ(sequence(1, 0, PDF_INIT), "<-1>");
    EXPECT_EQ(sequence(10, 0, PDF_INIT), "0A") << "the area fits the three printers of the second file";
    pdf_free();
    EXPECT_EQ(sequence(10, 0, PDF_INIT), "<-1>");
}

TEST(PdfReader, PoolOverflowIsFatal9087) {
    // One printer has 500 bytes of pool; four values of 160 bytes do not fit.
    std::string line;
    for (int i = 0; i < 160; ++i) line += "41 ";
    std::string text = "type 1\n";
    for (int n = 100; n < 105; ++n) text += "@(-" + std::to_string(n) + ") " + line + "\n";
    std::string dir = termtest::temp_dir();   // the abort report lands here
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    int fatal = 0;
    try {
        load_text(text);
    } catch (const FatalTermination& f) {
        fatal = f.number;
    }
    EXPECT_EQ(::chdir(cwd), 0);
    EXPECT_EQ(fatal, 9087);
}
