// A complete headless runtime for tests.
#include "support/headless.h"

namespace testsupport {

std::string Headless::row(int r) const {
    std::string s;
    for (int c = 0; c < console::Screen::cols; ++c) s += static_cast<char>(console.screen.char_at(r, c));
    return s;
}

}  // namespace testsupport
