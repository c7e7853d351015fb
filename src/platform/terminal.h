// The terminal that shows the screen page and delivers keys: the real one on ncursesw, and a
// headless one for tests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace platform {

// The 4000-byte screen page: for each of the 25 x 80 cells a code page 437 character byte then
// an attribute byte, cell (r, c) at offset r * 160 + c * 2.
using ScreenBytes = std::array<std::uint8_t, 4000>;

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
