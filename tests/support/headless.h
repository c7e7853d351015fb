// A complete headless runtime over a temporary shop directory: fake clock, scripted keys, the
// console with its error reporting, and the work areas. Tests of procedures build one, run a
// procedure or the whole program, then look at screen rows, attributes and file bytes.
#pragma once

#include <cstdint>
#include <string>

#include "console/console.h"
#include "console/error_system.h"
#include "core/runtime.h"
#include "data/work_areas.h"
#include "platform/clock.h"
#include "platform/fake_speaker.h"
#include "platform/files.h"
#include "platform/headless_terminal.h"
#include "support/temp_dir.h"

namespace testsupport {

struct Headless {
    Headless() { rt.areas = &areas; }

    TempDir dir;
    platform::FakeClock clock{2026, 12, 22, 10, 30, 15};
    platform::HeadlessTerminal terminal{clock};
    platform::FakeSpeaker speaker{clock};
    platform::FileSystem files{dir.path()};
    core::Runtime rt{files, clock, terminal, speaker};
    console::Console console{rt};
    console::ErrorSystem errors{rt};
    data::WorkAreas areas;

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
