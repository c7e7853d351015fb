// The console's screen: the 4000-byte screen page, the cursor, the colour setting, and the output
// operations that write into the page (show at a position, writing text, the three clears).
// Each operation hands the page and the cursor to the terminal when it is done, so the terminal
// always shows the page as the operations left it; code that writes the page directly (the
// packing of screen regions) calls refresh itself. The page's bytes: platform/terminal.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/colour_string.h"
#include "core/value.h"
#include "platform/terminal.h"

namespace console {

class Screen {
public:
    static constexpr int rows = platform::page_rows;
    static constexpr int cols = platform::page_cols;

    // The page starts blank in the standard colour, the cursor at row 0, column 0. (A terminal
    // cannot be read back, so there is no earlier screen to keep.)
    explicit Screen(platform::Terminal& terminal);

    // The page itself, read and written directly by SAVEPACK and RESTPACK.
    platform::ScreenBytes& page() { return page_; }
    const platform::ScreenBytes& page() const { return page_; }
    std::uint8_t char_at(int row, int col) const { return page_[platform::cell_offset(row, col)]; }
    std::uint8_t attr_at(int row, int col) const { return page_[platform::cell_offset(row, col) + 1]; }

    int row() const { return row_; }
    int col() const { return col_; }
    // Moves the cursor; a row outside 0-24 or a column outside 0-79 leaves it where it is.
    void move_to(int row, int col);

    // Show at a position: the value in its default display form, written from the cursor.
    void show_at(int row, int col, const core::Value& value);
    // Writing text from the cursor in the output attribute, with the wrap rules: a text that
    // ends in column 79 leaves the cursor at column 0 of the next row (on row 24 at column 79);
    // the rest of a longer text goes on at column 0 of the next row, after row 24 of row 0.
    void write_text(std::string_view bytes);
    // Cursor to row, col (range rule as move_to); blanks from the cursor to column 79.
    void clear_row_rest(int row, int col);
    // Cursor to row, col; on every row from the cursor's to row 24, blanks from its column on.
    void clear_to_end(int row, int col);
    // All 2000 cells blank in the standard colour, cursor at 0,0. (The clear-screen step of a
    // procedure also runs the interrupt-key check and discards the entry fields: Console.)
    void clear_all();

    // Parses a colour string and applies it; the output attribute becomes the standard colour.
    void set_colour(std::string_view colour_string);
    const ColourSetting& colours() const { return colours_; }
    // The attribute every written cell gets: the standard colour, except while a field is drawn.
    void set_output_attribute(std::uint8_t attr) { output_attr_ = attr; }
    std::uint8_t output_attribute() const { return output_attr_; }

    // Hands the page and cursor to the terminal.
    void refresh();

private:
    void blank_cells(int row, int from_col);

    platform::Terminal& terminal_;
    platform::ScreenBytes page_{};
    int row_ = 0;
    int col_ = 0;
    ColourSetting colours_;
    std::uint8_t output_attr_ = 0x07;
};

}  // namespace console
