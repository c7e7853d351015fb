// The console's screen and keyboard built alone over a headless terminal and a fake clock, with
// memory variables of their own and no runtime: the base of tests that build one console piece
// over only the pieces it is given.
#pragma once

#include <string>

#include "console/keyboard.h"
#include "console/screen.h"
#include "core/memory.h"
#include "platform/clock.h"
#include "platform/headless_terminal.h"

namespace testsupport {

// The characters of a screen row, all 80 of them.
std::string screen_row(const console::Screen& screen, int r);

struct ConsolePieces {
    platform::FakeClock clock{2026, 12, 22, 10, 30, 15};
    platform::HeadlessTerminal terminal{clock};
    core::Memory memory;
    console::Screen screen{terminal};
    console::Keyboard keyboard{screen, terminal, clock, memory};

    std::string row(int r) const { return screen_row(screen, r); }
};

}  // namespace testsupport
