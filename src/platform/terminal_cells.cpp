// Attribute bytes to terminal colours, and the cells that need drawing again.
#include "platform/terminal_cells.h"

#include <algorithm>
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

namespace {

// Foreground equal to background, not bright: the text cannot be seen (the colour string "X").
bool invisible(std::uint8_t attribute) {
    return (attribute & 0x07) == ((attribute >> 4) & 0x07) && !(attribute & 0x08);
}

// How light a PC colour looks, 0 (black) to 15 (bright white): blue, red, magenta, green, cyan,
// brown and white in that order, the bright forms above them all.
int lightness(int pc_colour) {
    static constexpr std::array<int, 8> rank = {0, 1, 4, 5, 2, 3, 6, 7};
    return rank[static_cast<std::size_t>(pc_colour & 7)] + (pc_colour & 8);
}

}  // namespace

std::uint8_t page_ground(const ScreenBytes& page) {
    std::array<int, 256> count{};
    for (int cell = 0; cell < page_cells; ++cell) ++count[page[cell * 2 + 1]];
    return static_cast<std::uint8_t>(std::max_element(count.begin(), count.end()) - count.begin());
}

MonoRendition mono_rendition(std::uint8_t attribute, std::uint8_t ground) {
    MonoRendition r;
    if (invisible(attribute)) {
        r.invisible = true;
        return r;
    }
    r.bold = (attribute & 0x08) != 0;
    const int background = (attribute >> 4) & 0x07;
    if (background != ((ground >> 4) & 0x07)) {
        r.underline = true;
        r.reverse = lightness(background) > lightness(attribute & 0x0F);
    }
    return r;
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
            const char32_t glyph = invisible(attr) || ch == 0 ? U' ' : cp437_to_unicode(ch);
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
