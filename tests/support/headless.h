// A complete headless runtime over a temporary shop directory: fake clock, scripted keys, the
// console with its error reporting, and the work areas. Tests of procedures build one, run a
// procedure or the whole program, then look at screen rows, attributes and file bytes.
#pragma once

#include <cstdint>
#include <string>

#include "console/console.h"
#include "support/shop_runtime.h"

namespace testsupport {

struct Headless : ShopRuntime {
    Headless() { console::wire(rt, console); }
    console::Console console{rt};

    // The characters of a screen row of the console's page, all 80 of them.
    std::string row(int r) const;
    std::uint8_t attr(int r, int c) const { return console.screen.attr_at(r, c); }
    // Runs the procedure body inside a call frame of that name, as the system would call it.
    template <typename F>
    void in_procedure(const char* name, F&& body) {
        core::ProcedureCall call(rt.memory, name);
        body();
    }
};

}  // namespace testsupport
