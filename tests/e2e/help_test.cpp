// On-line help on a pseudo-terminal: the test writes a help file and a terminal
// definition whose Help key (CSI 28 ~, as xterm sends it) gives the help key;
// the help key at an INPUT field shows that field's topic, the index lists the
// topics and shows the chosen one, CALL HELP shows a topic by name, a help
// file that cannot be read gives its message while the program goes on; in
// builder mode the help key asks for a field's record and appends it to the
// help file; $? shows the runtime's own help.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "kelm_session.h"
#include "screen_model.h"

namespace {

using e2e::Kelm;

const std::string kHelpKey = "\x1b[28~", kDown = "\x1b[B", kEsc = "\x1b";

std::string terminal_definition(const std::string& more = "") {
    std::ifstream in(e2e::source_path("share/ansi.tdf"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str() + "kbf 1b,5b,32,38,7e\nkbt c8\n" + more;
}

const std::string kHelpFile =
    ".*\n"
    "! Quantity @(5,14,8)\n"
    "How many pieces the order asks for.\n"
    "! Price\n"
    "The price of one piece in cents.\n";

struct HelpRun {
    HelpRun(const std::string& help_file, const e2e::Env& extra = {}, const std::string& tdf_more = "")
        : k(env(extra), {}, {}, "* ", {{"help.txt", help_file}, {"help.tdf", terminal_definition(tdf_more)}}) {}
    static e2e::Env env(e2e::Env extra) {
        if (!extra.count("BBHELP")) extra["BBHELP"] = "help.txt";
        extra["BBTERM"] = "help.tdf";
        return extra;
    }
    // Types the program, runs it, and waits for what it shows first.
    bool start(const std::vector<std::string>& lines, const std::string& first = "QTY ") {
        if (!k.ready()) return false;
        for (const std::string& l : lines) {
            k.s().type_line(l);
            if (!k.s().wait_for("* ")) return false;
        }
        k.s().type_line("RUN");
        return k.s().wait_for(first);
    }
    // Types keys and returns the screen once the output has settled.
    e2e::AnsiScreen after(const std::string& keys) {
        k.s().write(keys);
        k.s().settle(150, 3000);
        e2e::AnsiScreen m;
        m.feed(k.s().raw_output());
        return m;
    }
    bool finish() {
        k.s().write("42\r");
        return k.s().wait_for("GOT[42]") && k.s().wait_for("* ");
    }
    std::string screen() {
        e2e::AnsiScreen m;
        m.feed(k.s().raw_output());
        std::string all;
        for (int r = 0; r < 24; ++r) all += m.row(r) + "\n";
        return all;
    }
    Kelm k;
};

std::string text_of(const e2e::AnsiScreen& m) {
    std::string all;
    for (int r = 0; r < 24; ++r) all += m.row(r) + "\n";
    return all;
}

const std::vector<std::string> kProgram = {"5 DIM A$(20)", "10 PRINT @(5,10),\"QTY \",", "20 INPUT A$",
                                           "30 PRINT \"GOT[\";A$;\"]\"", "40 END"};

TEST(Help, TheHelpKeyAtAFieldShowsItsTopicAndThenTheIndex) {
    HelpRun h(kHelpFile);
    ASSERT_TRUE(h.start(kProgram));
    const std::string topic = text_of(h.after(kHelpKey));
    EXPECT_NE(topic.find("How many pieces the order asks for."), std::string::npos) << topic;
    EXPECT_EQ(topic.find("The price of one piece"), std::string::npos) << topic;
    // The help key on a topic found by its field goes on to the index of topics.
    const std::string index = text_of(h.after(kHelpKey));
    EXPECT_NE(index.find("Quantity"), std::string::npos) << index;
    EXPECT_NE(index.find("Price"), std::string::npos) << index;
    // Down to Price and Enter: its text is shown.
    const std::string chosen = text_of(h.after(kDown + "\r"));
    EXPECT_NE(chosen.find("The price of one piece in cents."), std::string::npos) << chosen;
    // ESC leaves the topic for the index, ESC again ends help; the INPUT goes on.
    h.after(kEsc);
    h.after(kEsc);
    EXPECT_TRUE(h.finish()) << h.screen();
}

TEST(Help, AHelpExitKeyTheIndexMovesWithLeavesESCWorking) {
    // Ctrl-Z is the index's down key: as the help exit key it could never end help.
    HelpRun h(kHelpFile, {}, "helpexit 1a\n");
    ASSERT_TRUE(h.start(kProgram));
    h.after(kHelpKey);
    const std::string index = text_of(h.after(kHelpKey));
    ASSERT_NE(index.find("Price"), std::string::npos) << index;
    h.after(kEsc);
    EXPECT_TRUE(h.finish()) << "ESC still leaves the index\n" << h.screen();
}

TEST(Help, CallHelpShowsATopicByName) {
    HelpRun h(kHelpFile);
    ASSERT_TRUE(h.start({"5 DIM A$(20)", "6 HELP \"\",\" price \"", "10 PRINT @(5,10),\"QTY \",",
                         "20 INPUT A$", "30 PRINT \"GOT[\";A$;\"]\"", "40 END"},
                        "in cents.")) << h.screen();
    const std::string shown = text_of(h.after(""));
    EXPECT_NE(shown.find("The price of one piece in cents."), std::string::npos) << shown;
    EXPECT_EQ(shown.find("How many pieces"), std::string::npos) << shown;
    // DEL on a topic found by name ends help at once: the program goes on.
    h.after("\x7f");
    ASSERT_TRUE(h.k.s().wait_for("QTY ")) << h.screen();
    EXPECT_TRUE(h.finish()) << h.screen();
}

TEST(Help, AHelpFileThatCannotBeReadGivesItsMessageAndTheProgramGoesOn) {
    // BBTRACE bit 16 asks for the help messages.
    const std::vector<std::pair<e2e::Env, std::string>> cases = {
        {{{"BBTRACE", "16"}, {"BBHELP", "missing.txt"}}, "HELP ERROR : Cannot open the HELP file"},
        {{{"BBTRACE", "16"}}, "HELP ERROR : No applicable HELP"},
        // Builder mode with a help file it cannot append to: normal help goes on.
        {{{"BBTRACE", "16"}, {"BBHBUILD", "Y"}, {"BBHELP", "no-such-folder/help.txt"}},
         "HELP ERROR : Cannot open the HELP file"},
    };
    for (const auto& [env, message] : cases) {
        // A file without any section that applies to the program: nothing to show.
        HelpRun h(".OTHERPROG\n! Quantity @(5,14,8)\nNot this program's.\n", env);
        ASSERT_TRUE(h.start(kProgram)) << message;
        const std::string after = text_of(h.after(kHelpKey));
        EXPECT_NE(after.find(message), std::string::npos) << after;
        EXPECT_EQ(after.find("Not this program"), std::string::npos) << after;
        EXPECT_EQ(after.find("Field Length"), std::string::npos) << after;
        EXPECT_TRUE(h.finish()) << message << "\n" << h.screen();
    }
}

TEST(Help, TopicNamesBeyondTheIndexMemoryGiveTheErrorAndTheSessionGoesOn) {
    // Seven 75-character topic names do not fit before the topic tables.
    std::string file = ".*\n";
    for (int i = 0; i < 7; ++i) file += "! " + std::string(74, 'A') + std::to_string(i) + "\ntext\n";
    HelpRun h(file);
    ASSERT_TRUE(h.start(kProgram));
    h.k.s().write(kHelpKey);
    ASSERT_TRUE(h.k.s().wait_for("9159")) << h.screen();
    ASSERT_TRUE(h.k.s().wait_for("* ")) << h.screen();
    h.k.s().type_line("PRINT \"AFTER\";6*7");
    EXPECT_TRUE(h.k.s().wait_for("AFTER 42")) << h.screen();
}

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The rows of the screen from first to last (0-based), each from column on.
std::string rows_of(const e2e::AnsiScreen& m, int first, int last, int column) {
    std::string all;
    for (int r = first; r <= last; ++r) all += m.row(r).substr(static_cast<size_t>(column)) + "\n";
    return all;
}

TEST(HelpBuilder, TheHelpKeyRecordsTheFieldAndNormalHelpReadsItBack) {
    std::string built;
    {
        HelpRun h("", {{"BBHBUILD", "y"}, {"BBHELP", "built.txt"}});
        ASSERT_TRUE(h.k.ready());
        h.k.s().type_line("5 DIM A$(20)");
        ASSERT_TRUE(h.k.s().wait_for("* "));
        ASSERT_TRUE(h.start({"10 PRINT @(5,10),\"QTY \",", "20 INPUT A$", "30 PRINT \"GOT[\";A$;\"]\"",
                             "40 END", "SAVE \"ORDERS\"", "LOAD \"ORDERS\""}));
        // Half the answer typed, then the form: the field's place is the cursor's.
        const e2e::AnsiScreen form = h.after("4" + kHelpKey);
        // The form's window: outer top-left at row 14, column 20 (0-based).
        const std::string shown = rows_of(form, 15, 21, 21);
        EXPECT_EQ(form.row(15).substr(21, 39), "Program : orders     Row   5 Column  18") << shown;
        EXPECT_EQ(form.row(17).substr(21, 22), "       Field Length : ") << shown;
        EXPECT_EQ(form.row(19).substr(21, 22), "       Item Name    : ") << shown;
        EXPECT_EQ(form.row(21).substr(21, 22), "       Window Name  : ") << shown;
        EXPECT_EQ(form.cursor_row(), 17) << "the cursor at the field length";
        EXPECT_EQ(form.cursor_col(), 43);
        const e2e::AnsiScreen typed = h.after("8\rQuantity\r\r");
        EXPECT_EQ(typed.row(17).find("Field Length"), std::string::npos) << "the form has gone\n" << text_of(typed);
        // A second record of the same program: its length 0 is written as 1.
        h.after(kHelpKey);
        h.after("0\rPrice\rorders\r");
        // The INPUT goes on with what was typed before the form.
        h.k.s().write("2\r");
        ASSERT_TRUE(h.k.s().wait_for("GOT[42]")) << h.screen();
        built = file_text(h.k.dir() + "/built.txt");
    }
    EXPECT_EQ(built, ". orders\n! Quantity @(5,18,8)\n! Price @(5,18,1,orders)\n");

    // The author writes each topic's text under its line; normal help finds it by the field.
    std::string with_text;
    for (size_t at = 0; at < built.size();) {
        const size_t end = built.find('\n', at);
        const std::string line = built.substr(at, end - at);
        with_text += line + "\n";
        if (line.rfind("! Quantity", 0) == 0) with_text += "How many pieces, written by the builder.\n";
        if (line.rfind("! Price", 0) == 0) with_text += "The price of one piece.\n";
        at = end + 1;
    }
    HelpRun h(with_text);
    ASSERT_TRUE(h.k.ready());
    h.k.s().type_line("5 DIM A$(20)");
    ASSERT_TRUE(h.k.s().wait_for("* "));
    ASSERT_TRUE(h.start({"10 PRINT @(5,10),\"QTY \",", "20 INPUT A$", "30 PRINT \"GOT[\";A$;\"]\"", "40 END",
                         "SAVE \"ORDERS\"", "LOAD \"ORDERS\""}));
    // The cursor where it was for the builder: after the answer's first digit.
    const std::string topic = text_of(h.after("4" + kHelpKey));
    EXPECT_NE(topic.find("How many pieces, written by the builder."), std::string::npos) << topic;
    EXPECT_EQ(topic.find("Field Length"), std::string::npos) << topic;
    h.after(kEsc);
    h.k.s().write("2\r");
    EXPECT_TRUE(h.k.s().wait_for("GOT[42]")) << h.screen();
}

TEST(HelpBuilder, AFieldOnRow13OrBelowPutsTheFormAtTheTop) {
    HelpRun h("", {{"BBHBUILD", "Y"}, {"BBHELP", "built.txt"}});
    ASSERT_TRUE(h.k.ready());
    h.k.s().type_line("5 DIM A$(20)");
    ASSERT_TRUE(h.k.s().wait_for("* "));
    ASSERT_TRUE(h.start({"10 PRINT @(13,10),\"QTY \",", "20 INPUT A$", "30 PRINT \"GOT[\";A$;\"]\"", "40 END",
                         "SAVE \"ORDERS\"", "LOAD \"ORDERS\""}));
    // Outer top-left at row 2, column 20 (0-based).
    const e2e::AnsiScreen form = h.after("4" + kHelpKey);
    EXPECT_EQ(form.row(3).substr(21, 39), "Program : orders     Row  13 Column  18") << text_of(form);
    h.after("12\rTotal\r\r");
    h.k.s().write("2\r");
    ASSERT_TRUE(h.k.s().wait_for("GOT[42]")) << h.screen();
    EXPECT_EQ(file_text(h.k.dir() + "/built.txt"), ". orders\n! Total @(13,18,12)\n");
}

TEST(SystemHelp, DollarQueryShowsTheRuntimesOwnHelpOrRingsTheBell) {
    HelpRun h("", {{"BBTRACE", "16"}, {"PATH", "/usr/bin:/bin"}});
    ASSERT_TRUE(h.k.ready());
    // Without DRASKHELP.TXT here or along PATH: the message and the bell.
    const size_t before = h.k.s().raw_output().size();
    h.k.s().type_line("$?");
    ASSERT_TRUE(h.k.s().wait_for("HELP ERROR : Cannot access DRASKHELP.TXT")) << h.screen();
    ASSERT_TRUE(h.k.s().wait_for("* ")) << h.screen();
    EXPECT_NE(h.k.s().raw_output().find('\a', before), std::string::npos) << "the bell";
    h.k.s().type_line("PRINT \"AFTER\";6*7");
    ASSERT_TRUE(h.k.s().wait_for("AFTER 42")) << h.screen();
    ASSERT_TRUE(h.k.s().wait_for("* "));

    // With it in the current folder: its text in the DRASKHELP window (outer
    // top-left at row 5, column 1), and ESC back to the prompt.
    h.k.file("DRASKHELP.TXT", ".*\n:NOWRAP\nKelm help: type $B to set a break point.\nSecond line.\n");
    const e2e::AnsiScreen shown = h.after("$?\r");
    EXPECT_EQ(shown.row(6).substr(2, 40), "Kelm help: type $B to set a break point.") << text_of(shown);
    EXPECT_EQ(shown.row(7).substr(2, 12), "Second line.") << text_of(shown);
    h.k.s().write(kEsc);
    ASSERT_TRUE(h.k.s().wait_for("* ")) << h.screen();
    h.k.s().type_line("PRINT \"BACK\";6*7");
    ASSERT_TRUE(h.k.s().wait_for("BACK 42")) << h.screen();
    const std::string after = text_of(h.after(""));
    EXPECT_EQ(after.find("Kelm help"), std::string::npos) << "the window has gone\n" << after;
}

// The shipped help file lies beside kelm: with kelm's folder on PATH, $? shows
// its index of topics, and a chosen topic its text.
TEST(SystemHelp, TheShippedHelpFileIsFoundAlongPath) {
    std::string bin = e2e::program_path("kelm");
    bin = bin.substr(0, bin.rfind('/'));
    HelpRun h("", {{"PATH", "/nonexistent:" + bin + ":/usr/bin:/bin"}});
    ASSERT_TRUE(h.k.ready());
    const std::string index = text_of(h.after("$?\r"));
    for (const char* topic : {"Commands", "Keys", "Statements", "Debugging"})
        EXPECT_NE(index.find(topic), std::string::npos) << topic << "\n" << index;
    const std::string first = text_of(h.after("\r"));
    EXPECT_NE(first.find("A numbered line is kept in the program"), std::string::npos) << first;
    h.k.s().write(kEsc);
    h.k.s().settle(150, 2000);
    h.k.s().write(kEsc);
    ASSERT_TRUE(h.k.s().wait_for("* ")) << h.screen();
}

}  // namespace
