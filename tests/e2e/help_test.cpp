// On-line help on a pseudo-terminal: the test writes a help file and a terminal
// definition whose Help key (CSI 28 ~, as xterm sends it) gives the help key;
// the help key at an INPUT field shows that field's topic, the index lists the
// topics and shows the chosen one, CALL HELP shows a topic by name, and a help
// file that cannot be read gives its message while the program goes on.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kelm_session.h"
#include "screen_model.h"

namespace {

using e2e::Kelm;

const std::string kHelpKey = "\x1b[28~", kDown = "\x1b[B", kEsc = "\x1b";

std::string terminal_definition() {
    std::ifstream in(e2e::source_path("share/ansi.tdf"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str() + "kbf 1b,5b,32,38,7e\nkbt c8\n";
}

const std::string kHelpFile =
    ".*\n"
    "! Quantity @(5,14,8)\n"
    "How many pieces the order asks for.\n"
    "! Price\n"
    "The price of one piece in cents.\n";

struct HelpRun {
    HelpRun(const std::string& help_file, const e2e::Env& extra = {})
        : k(env(extra), {}, {}, "* ", {{"help.txt", help_file}, {"help.tdf", terminal_definition()}}) {}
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
    };
    for (const auto& [env, message] : cases) {
        // A file without any section that applies to the program: nothing to show.
        HelpRun h(".OTHERPROG\n! Quantity @(5,14,8)\nNot this program's.\n", env);
        ASSERT_TRUE(h.start(kProgram)) << message;
        const std::string after = text_of(h.after(kHelpKey));
        EXPECT_NE(after.find(message), std::string::npos) << after;
        EXPECT_EQ(after.find("Not this program"), std::string::npos) << after;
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

}  // namespace
