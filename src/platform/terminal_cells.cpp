// Attribute bytes to terminal colours, and the cells that need drawing again.
#include "platform/terminal_cells.h"

#include <array>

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
    for (int cell = 0; cell < 2000; ++cell)
        if (drawn[cell * 2] != wanted[cell * 2] || drawn[cell * 2 + 1] != wanted[cell * 2 + 1])
            cells.push_back(cell);
    return cells;
}

}  // namespace platform
