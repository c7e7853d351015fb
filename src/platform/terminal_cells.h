// How the screen page becomes terminal cells: which cells changed since the last drawing, and
// the terminal colours of an attribute byte (PC colour numbers run blue, green, red in bits 0-2;
// curses colour numbers run red, green, blue).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/terminal.h"

namespace platform {

struct CellStyle {
    int foreground = 7;  // curses colour number 0-7
    int background = 0;  // curses colour number 0-7
    bool bright = false;
    bool blink = false;

    bool operator==(const CellStyle&) const = default;
};

// The curses colour number of a PC colour number 0-7.
int curses_colour(int pc_colour);
CellStyle cell_style(std::uint8_t attribute);

// The cells (row * page_cols + column) whose character or attribute differs between the two pages.
std::vector<int> changed_cells(const ScreenBytes& drawn, const ScreenBytes& wanted);

// The page as plain UTF-8 lines, for the normal screen after the program ends: trailing blanks
// and blank rows at the bottom left out, invisible cells (foreground equal to background) blank.
// Empty for a blank page.
std::string page_text(const ScreenBytes& page);

}  // namespace platform
