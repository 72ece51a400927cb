// Menus on a pseudo-terminal: a program makes a window and a menu, the test
// types keys as xterm sends them (arrows, F-keys, Backspace as DEL, letters),
// and the result, text and highlighted item the program gets back are checked,
// with the screen the menu leaves (through the ANSI screen model) and the
// statuses of bad calls.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "case_table.h"
#include "kelm_session.h"
#include "screen_model.h"

namespace {

using e2e::Kelm;

const std::string kUp = "\x1b[A", kDown = "\x1b[B", kRight = "\x1b[C", kLeft = "\x1b[D";
const std::string kF1 = "\x1bOP", kF2 = "\x1bOQ", kDel = "\x7f";
const std::string kPgUp = "\x1b[5~", kPgDn = "\x1b[6~";

// The BASIC text of a length-prefixed item list ("!" items are separators).
std::string list(const std::vector<std::string>& items) {
    std::string s;
    for (const std::string& i : items) s += "CHR$(" + std::to_string(i.size()) + "),\"" + i + "\",";
    return s + "CHR$(0)";
}

std::string num(int v) { return (v < 0 ? "-" + std::to_string(-v) : " " + std::to_string(v)) + " "; }

// A program around one or more MACTIONs: the window W (rows x 20 inside a
// border, kept on the screen after the menu), the menu M, then for each run
// "GO" before the menu and "[result|text|highlighted|status]" after it.
struct MenuProgram {
    MenuProgram() = default;
    MenuProgram(std::vector<std::string> i, int o = 0, std::vector<std::string> e = {}, std::vector<int> s = {0})
        : items(std::move(i)), orientation(o), extra(std::move(e)), starts(std::move(s)) {}
    std::vector<std::string> items;
    int orientation = 0;
    std::vector<std::string> extra;   // lines 40-49: MFKEY and the like
    std::vector<int> starts = {0};    // the start item of each MACTION
    int rows = 5;
    std::string descriptions = "CHR$(0)";
    std::string heading = "";

    std::vector<std::string> lines() const {
        std::vector<std::string> l = {
            "5 DIM T$(20),I$(400),D$(400)",
            "10 WMAKE \"W\",2,10," + std::to_string(rows + 2) + ",22,9,S",
            "11 I$=\"\"",
        };
        // One line per item: the typed line stays short.
        for (size_t i = 0; i < items.size(); ++i)
            l.push_back(std::to_string(12 + i) + " I$=I$,CHR$(" + std::to_string(items[i].size()) + "),\"" + items[i] + "\"");
        l.push_back("55 I$=I$,CHR$(0)");
        l.push_back("56 D$=" + descriptions);
        l.push_back("57 MCREATE \"M\",\"W\",\"" + heading + "\",I$,D$," + std::to_string(orientation) + ",S");
        int n = 60;
        for (const std::string& e : extra) l.push_back(std::to_string(n++) + " " + e);
        n = 100;
        for (int start : starts) {
            l.push_back(std::to_string(n) + " R=" + std::to_string(start));
            l.push_back(std::to_string(n + 1) + " T$=\"none\"");
            l.push_back(std::to_string(n + 2) + " H=0");
            l.push_back(std::to_string(n + 3) + " PRINT \"G\";\"O\"");
            l.push_back(std::to_string(n + 4) + " MACTION \"M\",R,S,T$,H");
            l.push_back(std::to_string(n + 5) + " PRINT \"[\";R;\"|\";T$;\"|\";H;\"|\";S;\"]\"");
            n += 10;
        }
        l.push_back(std::to_string(n) + " PRINT \"D\";\"ONE\"");
        return l;
    }
};

// Runs the program; for each MACTION the keys are typed once the menu is up.
// The answers in order, and the screen at the end.
struct MenuRun {
    MenuRun(const MenuProgram& p, const std::vector<std::string>& keys) {
        if (!k.ready()) return;
        for (const std::string& line : p.lines()) {
            k.s().type_line(line);
            if (!k.s().wait_for("* ")) return;
        }
        k.s().type_line("RUN");
        for (const std::string& key : keys) {
            if (!k.s().wait_for("GO")) return;
            k.s().settle(100, 2000);
            shown.emplace_back();
            shown.back().feed(k.s().raw_output());
            k.s().write(key);
            if (!k.s().wait_for("]")) return;
        }
        ran = k.s().wait_for("DONE") && k.s().wait_for("* ");
        const std::string text = k.s().screen_text();
        const size_t run = text.rfind("RUN");
        for (size_t at = text.find("GO", run == std::string::npos ? 0 : run); at != std::string::npos; at = text.find("GO", at + 2)) {
            const size_t open = text.find('[', at), close = text.find(']', open);
            if (open == std::string::npos || close == std::string::npos) break;
            answers.push_back(text.substr(open, close - open + 1));
        }
        model.feed(k.s().raw_output());
    }
    Kelm k;
    bool ran = false;
    std::vector<std::string> answers;
    e2e::AnsiScreen model;
    std::vector<e2e::AnsiScreen> shown;   // the screen while each menu waits for its keys
};

std::string answer(int r, const std::string& text, int h, int status = 0) {
    return "[" + num(r) + "|" + text + "|" + num(h) + "|" + num(status) + "]";
}

struct KeyCase {
    MenuProgram program;
    std::vector<std::string> keys;      // one string per MACTION
    std::vector<std::string> expected;  // one answer per MACTION
    const char* why;
};

const std::vector<std::string> kBank = {"Bank", "Bill", "!----", "Cash"};

TEST(Menus, KeysChooseMoveSearchAndEndTheMenu) {
    const std::vector<KeyCase> cases = {
        {{kBank}, {kDown + kDown + "\r"}, {answer(3, "Cash", 3)},
         "down twice passes over the separator; Enter gives the ordinal among the choosable items"},
        {{kBank}, {kDown + kUp + " \r"}, {answer(2, "Bill", 2)}, "up goes back; a blank moves down"},
        {{kBank, 0, {}, {2}}, {"b\r"}, {answer(1, "Bank", 1)}, "on Bill, typing b finds Bank (the next match, cyclically)"},
        {{kBank, 0, {}, {2}}, {"bb\r"}, {answer(2, "Bill", 2)}, "typing b again goes on to Bill"},
        {{kBank, 0, {}, {1}}, {"CA\r"}, {answer(3, "Cash", 3)}, "a prefix of two letters, without regard to case"},
        {{kBank}, {kDel}, {answer(0, "none", 1)}, "DEL cancels: result 0, the text variable untouched"},
        {{kBank, 0, {"MFKEY \"M\",1,250000,S"}}, {kDown + kF1}, {answer(250000, "Bill", 2)},
         "F1 with a value ends the menu with it; the text is the highlighted item"},
        {{kBank, 0, {"MFKEY \"M\",21,-7,S"}}, {"z"}, {answer(-7, "z", 1)},
         "a typed character that matches nothing, with key 21 set: its value, the character as the text"},
        {{kBank, 0, {"MFKEY \"M\",22,9,S"}}, {"\x1bOR"}, {answer(9, "s", 1)},
         "F3 without a value of its own: key 22's value, the key's code as the text"},
        {{kBank, 0, {"MFKEY \"M\",18,55,S"}}, {kUp}, {answer(55, "Bank", 1)}, "up from the first item: key 18"},
        {{kBank, 0, {"MFKEY \"M\",19,66,S"}}, {kDown + kDown + kDown}, {answer(66, "Cash", 3)},
         "down from the last item: key 19"},
        {{kBank, 0, {"MFKEY \"M\",23,77,S"}}, {kLeft}, {answer(77, "Bank", 1)}, "left in a vertical menu: key 23"},
        {{kBank, 0, {}, {0, 99}}, {kDown + "\r", "\r"}, {answer(2, "Bill", 2), answer(2, "Bill", 2)},
         "start item 99 counts as none: the next MACTION starts on the remembered item"},
        {{{"Yes", "!--", "No", "Maybe"}, 1}, {kRight + kRight + "\r"}, {answer(3, "Maybe", 3)},
         "a horizontal menu: right moves along the row (its separator was left out)"},
        {{{"Yes", "No", "Maybe"}, 1}, {kLeft + "\r"}, {answer(3, "Maybe", 3)}, "left from the first item wraps to the last"},
        {{{"Yes", "No", "Maybe"}, 1, {"MFKEY \"M\",24,88,S"}}, {kDown}, {answer(88, "Yes", 1)},
         "down in a horizontal menu: key 24"},
    };
    for (const KeyCase& c : cases) {
        MenuRun run(c.program, c.keys);
        ASSERT_TRUE(run.ran) << c.why << "\n" << run.k.s().screen_text();
        EXPECT_EQ(run.answers, c.expected) << c.why;
    }
}

// Columns from..from+n-1 of a screen row, blanks kept.
std::string cells(const e2e::AnsiScreen& s, int row, int from, int n) {
    std::string r = s.row(row);
    r.resize(static_cast<size_t>(from + n), ' ');
    return r.substr(static_cast<size_t>(from), static_cast<size_t>(n));
}

TEST(Menus, AVerticalMenuWithDescriptionsAsTheUserSeesIt) {
    MenuProgram p;
    p.items = kBank;
    p.descriptions = list({"Our bank", "To pay", "!", "In hand"});
    MenuRun run(p, {kDown + "\r"});
    ASSERT_TRUE(run.ran) << run.k.s().screen_text();
    // The window: outer rows 2-8, columns 10-31; items from the interior's top left,
    // descriptions at the widest item + 3; the separator without its "!".
    ASSERT_EQ(run.shown.size(), 1u);
    const e2e::AnsiScreen& m = run.shown[0];
    EXPECT_EQ(cells(m, 2, 10, 22), "lqqqqqqqqqqqqqqqqqqqqk") << "the window's border";
    EXPECT_EQ(cells(m, 3, 10, 22), "xBank  Our bank      x");
    EXPECT_EQ(cells(m, 4, 10, 22), "xBill  To pay        x");
    EXPECT_EQ(cells(m, 5, 10, 22), "x----                x");
    EXPECT_EQ(cells(m, 6, 10, 22), "xCash  In hand       x");
    EXPECT_EQ(cells(m, 7, 10, 22), "x                    x");
    EXPECT_EQ(m.cursor_row(), 3) << "the cursor on the selected item";
    EXPECT_EQ(run.answers, std::vector<std::string>{answer(2, "Bill", 2)});
    const std::string raw = run.k.s().raw_output();
    const size_t drawn = raw.find("Cash  In hand");
    EXPECT_NE(raw.find("\x1b[0;7m\x1b[4;12HBank\x1b[0m", drawn), std::string::npos) << "the first item in reverse";
    EXPECT_NE(raw.find("\x1b[4;12HBank\x1b[0;7m\x1b[5;12HBill\x1b[0m", drawn), std::string::npos)
        << "moving down: Bank back to normal, Bill in reverse";
}

TEST(Menus, ThirtyItemsInTenRowsPageByTen) {
    MenuProgram p;
    for (int i = 1; i <= 30; ++i) p.items.push_back("Item" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    p.rows = 10;
    // F2 is page down, F1 page up (no values of their own).
    p.starts = {0, 0, 0};
    // The second run starts where the first ended (page 2); the third on page 3.
    MenuRun run(p, {kF2 + "\r", kF2 + kF2 + "\r", kF2 + kF1 + "\r"});
    ASSERT_TRUE(run.ran) << run.k.s().screen_text();
    EXPECT_EQ(run.answers, (std::vector<std::string>{answer(11, "Item11", 11), answer(21, "Item21", 21),
                                                      answer(11, "Item11", 11)}));
    ASSERT_EQ(run.shown.size(), 3u);
    const char* const pages[3][2] = {{"Item01", "Item10"}, {"Item11", "Item20"}, {"Item21", "Item30"}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(cells(run.shown[i], 3, 11, 6), pages[i][0]) << "run " << i << ": the page's first row";
        EXPECT_EQ(cells(run.shown[i], 12, 11, 6), pages[i][1]) << "run " << i << ": its last row";
    }
}

TEST(Menus, PageUpAndPageDownAsXtermSendsThem) {
    MenuProgram p;
    for (int i = 1; i <= 30; ++i) p.items.push_back("Item" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    p.rows = 10;
    p.starts = {0};
    MenuRun run(p, {kPgDn + kPgDn + kPgUp + "\r"});
    ASSERT_TRUE(run.ran) << run.k.s().screen_text();
    EXPECT_EQ(run.answers, std::vector<std::string>{answer(11, "Item11", 11)});
}

TEST(Menus, AHorizontalMenuShowsItsHeadingAndTheSelectedDescription) {
    MenuProgram p;
    p.items = {"Yes", "!--", "No"};
    p.orientation = 1;
    p.rows = 3;
    p.heading = "Save?";
    p.descriptions = list({"Keep it", "!", "Drop it"});
    MenuRun run(p, {kRight + "\r"});
    ASSERT_TRUE(run.ran) << run.k.s().screen_text();
    EXPECT_EQ(run.answers, std::vector<std::string>{answer(2, "No", 2)});
    ASSERT_EQ(run.shown.size(), 1u);
    const e2e::AnsiScreen& m = run.shown[0];
    EXPECT_EQ(cells(m, 3, 11, 12), "Save?       ");
    EXPECT_EQ(cells(m, 4, 11, 12), " Yes  No    ") << "the separator left out";
    EXPECT_EQ(cells(m, 5, 11, 12), "Keep it     ") << "the selected item's description";
}

TEST(Menus, BadCallsGiveTheirStatuses) {
    const std::string items = "10 I$=" + list({"A", "B"});
    e2e::run_cases_fresh({
        {{"5 DIM I$(40)", items, "20 MCREATE \"M\",\"NOWIN\",\"\",I$,\"\",0,S", "30 PRINT \"[\";S;\"]\"", "RUN"},
         "[ 2 ]", "a window that does not exist"},
        {{"5 DIM I$(40)", items, "15 WMAKE \"W\",1,1,5,20,0,S", "20 MCREATE \"M\",\"W\",\"\",I$,\"\",0,S",
          "25 MCREATE \"m\",\"W\",\"\",I$,\"\",0,T", "30 MFKEY \"M\",40,1,U", "35 MFKEY \"M\",0,1,V",
          "40 MFKEY \"X\",1,1,X", "45 PRINT \"[\";S;T;U;V;X;\"]\"", "RUN"},
         "[ 0  2  5  5  1 ]", "a name taken in any letter case; key numbers outside 1-39; an unknown menu"},
        {{"5 DIM I$(40),N$(10)", items, "15 WMAKE \"W\",1,1,5,20,0,S", "20 FOR K=1 TO 41",
          "25 N$=\"M\",CHR$(48+K)", "30 MCREATE N$,\"W\",\"\",I$,\"\",0,S", "40 IF S<>0 THEN GOTO 60", "50 NEXT K",
          "60 PRINT \"[\";K;S;\"]\"", "RUN"},
         "[ 41  9 ]", "the 41st menu"},
        {{"5 DIM I$(40)", items, "15 WMAKE \"W\",1,1,5,20,0,S", "20 MCREATE \"M\",\"W\",\"\",I$,\"\",0,S",
          "30 MDELETE \"M\",T", "40 MDELETE \"M\",U", "45 R=0", "50 MACTION \"M\",R,V", "60 PRINT \"[\";T;U;V;\"]\"", "RUN"},
         "[ 0  1  1 ]", "deleted: gone for MDELETE and MACTION"},
        {{"5 DIM I$(40)", items, "15 WMAKE \"W\",1,1,5,20,0,S", "20 MCREATE \"M\",\"W\",\"\",I$,\"\",0,S",
          "30 WDELETE \"W\",T", "35 R=0", "40 MACTION \"M\",R,V", "50 PRINT \"[\";T;V;\"]\"", "RUN"},
         "[ 0 -1 ]", "the menu's window deleted: MACTION gives -1"},
        {{"5 DIM I$(40)", items, "15 WMAKE \"W\",1,1,5,20,0,S", "20 MCREATE \"M\",\"W\",\"\",I$,\"\",0,S",
          "30 WINIT S", "35 R=0", "40 MACTION \"M\",R,V", "50 PRINT \"[\";V;\"]\"", "RUN"},
         "[ 1 ]", "WINIT forgets every menu"},
    }, e2e::FreshSessions{{}, true});
}

}  // namespace
