// The terminal models of screen_model.h: the grid, the cursor and the escape
// parsers of the two terminal kinds. Calls nothing outside the C++ library.
#include "screen_model.h"

#include <algorithm>
#include <cstdlib>

namespace e2e {

ScreenModel::ScreenModel(int rows, int cols) : rows_(rows), cols_(cols), grid_(static_cast<size_t>(rows), std::string(static_cast<size_t>(cols), ' ')) {}

void ScreenModel::feed(std::string_view bytes) {
    for (char c : bytes) byte(static_cast<unsigned char>(c));
}

std::string ScreenModel::row(int r) const {
    if (r < 0 || r >= rows_) return {};
    std::string s = grid_[static_cast<size_t>(r)];
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

std::string ScreenModel::text() const {
    int last = rows_ - 1;
    while (last >= 0 && row(last).empty()) --last;
    std::string out;
    for (int r = 0; r <= last; ++r) out += row(r) + "\n";
    return out;
}

void ScreenModel::scroll_up() {
    grid_.erase(grid_.begin());
    grid_.push_back(std::string(static_cast<size_t>(cols_), ' '));
}

void ScreenModel::line_feed() {
    if (row_ < rows_ - 1) {
        ++row_;
    } else if (scroll_at_bottom_) {
        scroll_up();
    } else {
        row_ = 0;
    }
}

void ScreenModel::put(unsigned char c) {
    if (wrap_pending_) {
        wrap_pending_ = false;
        col_ = 0;
        line_feed();
    }
    grid_[static_cast<size_t>(row_)][static_cast<size_t>(col_)] = static_cast<char>(c);
    if (col_ < cols_ - 1) ++col_;
    else wrap_pending_ = true;
}

void ScreenModel::clear_cells(int from_row, int from_col, int to_row, int to_col) {
    for (int r = from_row; r <= to_row && r < rows_; ++r)
        for (int c = (r == from_row ? from_col : 0); c <= (r == to_row ? to_col : cols_ - 1) && c < cols_; ++c)
            grid_[static_cast<size_t>(r)][static_cast<size_t>(c)] = ' ';
}

// --- ANSI -------------------------------------------------------------------------

void AnsiScreen::byte(unsigned char b) {
    switch (state_) {
    case 1:
        if (b == '[') {
            state_ = 2;
            params_.clear();
        } else if (b == '(' || b == ')') {
            state_ = 3;
        } else {
            state_ = 0;
            if (b == 'M') {   // reverse index
                if (row_ > 0) --row_;
            }
        }
        return;
    case 2:
        if (b >= 0x40 && b <= 0x7e) {
            state_ = 0;
            csi(static_cast<char>(b));
        } else {
            params_ += static_cast<char>(b);
        }
        return;
    case 3:
        state_ = 0;
        return;
    default:
        break;
    }
    switch (b) {
    case 27: state_ = 1; return;
    case '\r': col_ = 0; wrap_pending_ = false; return;
    case '\n':
        wrap_pending_ = false;
        if (row_ == (bottom_ < 0 ? rows_ - 1 : bottom_)) {
            grid_.erase(grid_.begin() + top_);
            grid_.insert(grid_.begin() + (bottom_ < 0 ? rows_ - 1 : bottom_), std::string(static_cast<size_t>(cols_), ' '));
        } else if (row_ < rows_ - 1) {
            ++row_;
        }
        return;
    case 8: if (col_ > 0) --col_; wrap_pending_ = false; return;
    default:
        if (b >= 32) put(b);
        return;
    }
}

void AnsiScreen::csi(char final) {
    std::vector<int> n;
    std::string p = params_;
    const bool private_mode = !p.empty() && p[0] == '?';
    if (private_mode) p.erase(0, 1);
    size_t at = 0;
    while (at <= p.size()) {
        size_t semi = p.find(';', at);
        std::string part = p.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
        n.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
        if (semi == std::string::npos) break;
        at = semi + 1;
    }
    auto arg = [&](size_t i, int def) { return i < n.size() && n[i] > 0 ? n[i] : def; };
    if (private_mode) return;
    wrap_pending_ = false;
    switch (final) {
    case 'H': case 'f':
        row_ = std::clamp(arg(0, 1) - 1, 0, rows_ - 1);
        col_ = std::clamp(arg(1, 1) - 1, 0, cols_ - 1);
        return;
    case 'A': row_ = std::max(0, row_ - arg(0, 1)); return;
    case 'B': row_ = std::min(rows_ - 1, row_ + arg(0, 1)); return;
    case 'C': col_ = std::min(cols_ - 1, col_ + arg(0, 1)); return;
    case 'D': col_ = std::max(0, col_ - arg(0, 1)); return;
    case 'J':
        if (n.empty() || n[0] == 0) clear_cells(row_, col_, rows_ - 1, cols_ - 1);
        else if (n[0] == 2) clear_cells(0, 0, rows_ - 1, cols_ - 1);
        return;
    case 'K': clear_cells(row_, col_, row_, cols_ - 1); return;
    case 'r':
        top_ = arg(0, 1) - 1;
        bottom_ = arg(1, rows_) - 1;
        row_ = col_ = 0;
        return;
    default:
        return;   // attributes and modes are not kept
    }
}

// --- Wyse-50 ------------------------------------------------------------------------

void WyseScreen::byte(unsigned char b) {
    switch (state_) {
    case 1:
        state_ = 0;
        switch (b) {
        case '+': clear_cells(0, 0, rows_ - 1, cols_ - 1); row_ = col_ = 0; return;
        case 'T': clear_cells(row_, col_, row_, cols_ - 1); return;
        case 'Y': clear_cells(row_, col_, rows_ - 1, cols_ - 1); return;
        case 'N': scroll_at_bottom_ = false; return;
        case 'O': scroll_at_bottom_ = true; return;
        case '{': row_ = col_ = 0; return;
        case 'G': case 'H': case '`': command_ = static_cast<char>(b); state_ = 2; return;
        case 'a': address_.clear(); state_ = 3; return;
        default: return;
        }
    case 2:
        state_ = 0;
        if (command_ == 'G') show(' ');                               // the attribute takes a position
        else if (command_ == 'H' && b != 2 && b != 3) show(b);        // one line-drawing character
        return;
    case 3:
        if (b == 'C') {
            state_ = 0;
            const size_t r = address_.find('R');
            if (r == std::string::npos) return;
            const int row = std::atoi(address_.substr(0, r).c_str());
            const int col = std::atoi(address_.substr(r + 1).c_str());
            if (row >= 1 && col >= 1) {
                row_ = std::min(row, rows_) - 1;
                col_ = std::min(col, cols_) - 1;
            }
            return;
        }
        address_ += static_cast<char>(b);
        if (address_.size() > 10) state_ = 0;
        return;
    default:
        break;
    }
    switch (b) {
    case 27: state_ = 1; return;
    case '\r': col_ = 0; return;
    case '\n': line_feed(); return;
    case 8: if (col_ > 0) --col_; return;
    case 11: if (row_ > 0) --row_; return;
    case 12: if (col_ < cols_ - 1) ++col_; return;
    default:
        if (b >= 32) show(b);
        return;
    }
}

void WyseScreen::show(unsigned char c) {
    grid_[static_cast<size_t>(row_)][static_cast<size_t>(col_)] = static_cast<char>(c);
    if (++col_ == cols_) {   // the terminal wraps at once
        col_ = 0;
        line_feed();
    }
}

}  // namespace e2e
