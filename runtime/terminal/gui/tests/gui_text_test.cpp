// Text preparation for the client's controls: translation with format
// specifiers kept, the option-dependent preparation and the option-51 switch.
#include <gtest/gtest.h>

#include <string>

#include "gui_text.h"
#include "tdf.h"
#include "term_test_util.h"

namespace {

// '%' goes out as '&', 'd' as 'e', '|' as '!'.
void load_translation() {
    static std::string dir = termtest::temp_dir();
    const std::string path = termtest::write_file(dir, "g.tdf", "type gui\nvdu 25,26\nvdu 64,65\nvdu 7c,21\n");
    tdf_reset();
    termtest::StdoutCapture discard;
    ASSERT_EQ(tdf_load(path.c_str()), 0);
}

TEST(GuiText, MappedAndFormatKept) {
    load_translation();
    struct Case {
        std::string text;
        bool kept, bar;
        std::string out;
        const char* why;
    };
    const Case cases[] = {
        {"%d d", false, false, "&e e", "every character mapped"},
        {"%d d", true, false, "%d e", "a specifier kept"},
        {"%jc %jx %%", true, false, "%jc &jx %%", "%j with c, l or r only"},
        {"a|d", false, true, "a|e", "a combo box keeps its bars"},
        {"a|d", false, false, "a!e", ""},
        {"ends %", true, false, "enes &", "a lone % at the end"},
    };
    for (const Case& c : cases) EXPECT_EQ(gui_map_out(c.text, c.kept, c.bar), c.out) << c.why;
    EXPECT_EQ(gui_map_in("&e"), "%d");
    tdf_reset();
}

TEST(GuiText, OptionPreparation) {
    load_translation();
    EXPECT_EQ(gui_prepare_option(7, "d", true), "e");
    EXPECT_EQ(gui_prepare_option(7, "d", false), "d") << "output translation off";
    EXPECT_EQ(gui_prepare_option(25, "abc", true), "ABC");
    EXPECT_EQ(gui_prepare_option(39, "%d d", true), "%d e");
    EXPECT_EQ(gui_prepare_option(8, "d", true), "d") << "other options as given";
    tdf_reset();
}

TEST(GuiText, TranslationSwitch) {
    struct Case {
        std::string value;
        int result;
        bool in, out;
        const char* why;
    };
    const Case cases[] = {
        {"tdfin = y, tdfout=n", 0, true, false, "lower case, blanks, two parts"},
        {"TDFOUT=Y", 0, false, true, "one part"},
        {"TDFIN=X", -1, false, false, "neither Y nor N"},
        {"tdfin=y,bogus=n", -1, true, false, "parts before the bad one keep their effect"},
        {"", -1, false, false, "nothing"},
    };
    for (const Case& c : cases) {
        GuiTranslation t;
        EXPECT_EQ(gui_translation_option(c.value, t), c.result) << c.why;
        EXPECT_EQ(t.input, c.in) << c.why;
        EXPECT_EQ(t.output, c.out) << c.why;
    }
}

}  // namespace
