// The screen page and the output operations that write into it.
#include "console/screen.h"

#include <algorithm>
#include <cstddef>

#include "console/display_form.h"

namespace console {

namespace {

// Keeps the page as pairs of bytes, character then attribute, along with a cursor and the colours.
// An operation first places the cursor if the position is valid, then changes cells, then presents
// page and cursor to the terminal. Written text takes the output attribute, blanks the standard
// colour. The cell loops rely on the cursor being on the page.
constexpr std::uint8_t blank = 0x20;

bool on_screen(int row, int col) {
    return row >= 0 && row < Screen::rows && col >= 0 && col < Screen::cols;
}

}  // namespace

Screen::Screen(platform::Terminal& terminal) : terminal_(terminal) {
    for (std::size_t i = 0; i < page_.size(); i += 2) {
        page_[i] = blank;
        page_[i + 1] = colours_.standard;
    }
}

void Screen::move_to(int row, int col) {
    // Row and column are taken together or not at all; one bad coordinate leaves both unchanged.
    if (on_screen(row, col)) {
        row_ = row;
        col_ = col;
    }
    refresh();
}

void Screen::show_at(int row, int col, const core::Value& value) {
    if (on_screen(row, col)) {
        row_ = row;
        col_ = col;
    }
    // With a position off the screen the value is still written, from where the cursor already
    // stands.
    write_text(display_form(value));
}

void Screen::write_text(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // The column is at most 79 here, so each pass has room for at least one byte and the loop
        // advances. Ten bytes from column 75 go as five, then five on the next row, leaving the
        // cursor at column 5.
        const std::size_t count = std::min<std::size_t>(bytes.size() - done, cols - col_);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t cell = platform::cell_offset(row_, col_ + i);
            page_[cell] = static_cast<std::uint8_t>(bytes[done + i]);
            page_[cell + 1] = output_attr_;
        }
        done += count;
        col_ += static_cast<int>(count);
        if (col_ < cols) break;  // everything written, the row not filled
        if (row_ < rows - 1) {
            ++row_;
            col_ = 0;
        } else if (done < bytes.size()) {
            row_ = 0;  // the text runs on at the top; the screen never scrolls
            col_ = 0;
        } else {
            // The text ended exactly in the last cell, so the cursor steps back to column 79 to
            // remain a valid position.
            col_ = cols - 1;
        }
    }
    refresh();
}

void Screen::blank_cells(int row, int from_col) {
    for (int c = from_col; c < cols; ++c) {
        page_[platform::cell_offset(row, c)] = blank;
        page_[platform::cell_offset(row, c) + 1] = colours_.standard;
    }
}

void Screen::clear_row_rest(int row, int col) {
    if (on_screen(row, col)) {
        row_ = row;
        col_ = col;
    }
    // Uses the cursor, not the arguments, so a refused position clears from the old cursor place.
    blank_cells(row_, col_);
    refresh();
}

void Screen::clear_to_end(int row, int col) {
    if (on_screen(row, col)) {
        row_ = row;
        col_ = col;
    }
    for (int r = row_; r < rows; ++r) blank_cells(r, col_);
    refresh();
}

void Screen::clear_all() {
    row_ = 0;
    col_ = 0;
    for (int r = 0; r < rows; ++r) blank_cells(r, 0);
    refresh();
}

void Screen::set_colour(std::string_view colour_string) {
    // The string is applied on top of the present setting. Cells already on the page keep their
    // attributes, so nothing needs presenting.
    colours_ = apply_colour_string(colours_, colour_string);
    output_attr_ = colours_.standard;
}

void Screen::refresh() { terminal_.present(page_, row_, col_); }

}  // namespace console
