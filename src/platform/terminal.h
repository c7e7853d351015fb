// The terminal that shows the screen page and delivers keys: the real one on ncursesw, and a
// headless one for tests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace platform {

// The page geometry: 25 rows of 80 cells, each cell a code page 437 character byte then an
// attribute byte, row by row, so cell (r, c) is at offset r * 160 + c * 2 of the 4000 bytes.
constexpr int page_rows = 25;
constexpr int page_cols = 80;
constexpr int page_cells = page_rows * page_cols;
constexpr int page_bytes = page_cells * 2;
// The offset of the character byte of cell (row, col); its attribute byte follows.
constexpr int cell_offset(int row, int col) { return (row * page_cols + col) * 2; }

// The screen page in the layout above.
using ScreenBytes = std::array<std::uint8_t, page_bytes>;

class Terminal {
public:
    virtual ~Terminal() = default;
    // Makes the terminal show the page and the cursor (only changed cells need redrawing).
    virtual void present(const ScreenBytes& page, int cursor_row, int cursor_col) = 0;
    // Waits at most max_ms milliseconds for a key and returns its key code (the codes of the
    // keyboard tables: characters, F1 28, F2 -1, Up 5, Alt-C 302, ...), or nothing. While the
    // page cannot be seen (a terminal too small for it) there is no key: what is typed then is
    // thrown away.
    virtual std::optional<int> wait_key(int max_ms) = 0;
    // The audible stand-in for the PC speaker where the speaker itself cannot be driven.
    virtual void bell() = 0;
    // True once the program has been asked to end from outside (SIGTERM, SIGHUP, SIGINT and the
    // other signals that would end it): the keyboard then quits as the program's own quit does,
    // closing the tables.
    virtual bool end_requested() const { return false; }
};

}  // namespace platform
