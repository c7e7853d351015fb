// Attribute bytes to terminal colours, and the cells that need drawing again.
#include "platform/terminal_cells.h"

#include <array>

#include "platform/cp437.h"
#include "platform/utf8.h"

namespace platform {

int curses_colour(int pc_colour) {
    // black, blue, green, cyan, red, magenta, brown, white -> curses numbering
    static constexpr std::array<int, 8> to_curses = {0, 4, 2, 6, 1, 5, 3, 7};
    return to_curses[static_cast<std::size_t>(pc_colour & 7)];
}

CellStyle cell_style(std::uint8_t attribute) {
    CellStyle s;
    s.foreground = curses_colour(attribute & 0x07);
    s.bright = (attribute & 0x08) != 0;
    s.background = curses_colour((attribute >> 4) & 0x07);
    s.blink = (attribute & 0x80) != 0;
    return s;
}

std::vector<int> changed_cells(const ScreenBytes& drawn, const ScreenBytes& wanted) {
    std::vector<int> cells;
    for (int cell = 0; cell < page_cells; ++cell)
        if (drawn[cell * 2] != wanted[cell * 2] || drawn[cell * 2 + 1] != wanted[cell * 2 + 1])
            cells.push_back(cell);
    return cells;
}

std::string page_text(const ScreenBytes& page) {
    std::string text;
    std::string blank_rows;
    for (int row = 0; row < page_rows; ++row) {
        std::string line;
        std::size_t visible_end = 0;
        for (int col = 0; col < page_cols; ++col) {
            const std::uint8_t ch = page[cell_offset(row, col)];
            const std::uint8_t attr = page[cell_offset(row, col) + 1];
            const bool invisible = (attr & 0x07) == ((attr >> 4) & 0x07) && !(attr & 0x08);
            const char32_t glyph = invisible || ch == 0 ? U' ' : cp437_to_unicode(ch);
            append_utf8(line, glyph);
            if (glyph != U' ') visible_end = line.size();
        }
        line.resize(visible_end);
        if (line.empty()) {
            blank_rows += '\n';
            continue;
        }
        text += blank_rows + line + '\n';
        blank_rows.clear();
    }
    return text;
}

}  // namespace platform
