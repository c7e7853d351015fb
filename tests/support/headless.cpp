// A complete headless runtime for tests, and the rows of a screen.
#include "support/headless.h"

#include "support/console_pieces.h"

namespace testsupport {

std::string screen_row(const console::Screen& screen, int r) {
    std::string s;
    for (int c = 0; c < console::Screen::cols; ++c) s += static_cast<char>(screen.char_at(r, c));
    return s;
}

std::string Headless::row(int r) const { return screen_row(console.screen, r); }

}  // namespace testsupport
