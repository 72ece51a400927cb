// What a terminal shows after a byte stream: two small terminal models for the
// whole-program tests, one for ANSI/xterm terminals and one for Wyse-50 class
// terminals. Each keeps a grid of characters and the cursor; attributes are not
// kept (a Wyse attribute cell shows as a blank). Written from the terminals'
// published behaviour, independent of the runtime's own code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace e2e {

class ScreenModel {
public:
    ScreenModel(int rows, int cols);
    virtual ~ScreenModel() = default;
    void feed(std::string_view bytes);
    // Row r (0-based) with trailing blanks removed.
    std::string row(int r) const;
    // Every row, each followed by "\n", trailing blank rows left out.
    std::string text() const;
    int cursor_row() const { return row_; }
    int cursor_col() const { return col_; }

protected:
    virtual void byte(unsigned char b) = 0;
    void put(unsigned char c);            // a character at the cursor, with wrap
    void line_feed();                     // down one row, scrolling at the bottom
    void scroll_up();
    void clear_cells(int from_row, int from_col, int to_row, int to_col);   // inclusive, row-major
    int rows_, cols_;
    int row_ = 0, col_ = 0;
    bool wrap_pending_ = false;           // written in the last column, not wrapped yet
    bool scroll_at_bottom_ = true;
    std::vector<std::string> grid_;
};

// ANSI/xterm: CSI cursor addressing and moves, erase, scroll region, reverse
// index; SGR and modes are accepted and not kept; deferred wrap at the last column.
class AnsiScreen : public ScreenModel {
public:
    AnsiScreen(int rows = 24, int cols = 80) : ScreenModel(rows, cols) {}

private:
    void byte(unsigned char b) override;
    void csi(char final);
    int state_ = 0;                       // 0 text, 1 after ESC, 2 in CSI, 3 after ESC ( or )
    std::string params_;
    int top_ = 0, bottom_ = -1;
};

// Wyse-50: ESC a row R column C addressing, ESC + clear, ESC T and ESC Y erase,
// ESC G attribute cells (a blank position), ESC N / ESC O scrolling off and on,
// BS, FF, VT, CR and LF (LF keeps the column).
class WyseScreen : public ScreenModel {
public:
    WyseScreen(int rows = 24, int cols = 80) : ScreenModel(rows, cols) {}

private:
    void byte(unsigned char b) override;
    void show(unsigned char c);           // a character at the cursor; the terminal wraps at once
    int state_ = 0;                       // 0 text, 1 after ESC, 2 operand of G H `, 3 in ESC a
    char command_ = 0;
    std::string address_;
};

}  // namespace e2e
