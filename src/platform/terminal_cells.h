// How the screen page becomes terminal cells: which cells changed since the last drawing, the
// terminal colours of an attribute byte (PC colour numbers run blue, green, red in bits 0-2;
// curses colour numbers run red, green, blue), and on a terminal without colours the rendition
// that keeps entry fields apart from the screen they stand on.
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

// On a terminal without colours, the screen is the page's ground: the attribute most of its cells
// have (of several as many, the lowest), which the screen was cleared with. Text on the ground's
// background (the screen, the message line, a title in another colour) is shown plain; text on
// another background (an entry field) underlined, and reversed as well when it is dark on light,
// so that even an empty field shows. Bright is bold (blink blinks, as with colours), and text in
// the colour of its own background stays invisible.
struct MonoRendition {
    bool bold = false;
    bool underline = false;
    bool reverse = false;
    bool invisible = false;

    bool operator==(const MonoRendition&) const = default;
};

std::uint8_t page_ground(const ScreenBytes& page);
MonoRendition mono_rendition(std::uint8_t attribute, std::uint8_t ground);

// The cells (row * page_cols + column) whose character or attribute differs between the two pages.
std::vector<int> changed_cells(const ScreenBytes& drawn, const ScreenBytes& wanted);

// The page as plain UTF-8 lines, for the normal screen after the program ends: trailing blanks
// and blank rows at the bottom left out, invisible cells (foreground equal to background) blank.
// Empty for a blank page.
std::string page_text(const ScreenBytes& page);

}  // namespace platform
