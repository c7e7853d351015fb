// A runtime over a temporary shop directory with the platform stand-ins of tests: fake clock
// (today 2026-12-22, 10:30:15), headless terminal, fake speaker, the file service rooted at the
// directory seen through a fault-injecting one (which passes everything until a test arms it),
// and the work areas. What handles errors is added by the fixtures built on it.
#pragma once

#include "core/runtime.h"
#include "data/work_areas.h"
#include "platform/clock.h"
#include "platform/fake_speaker.h"
#include "platform/files.h"
#include "platform/headless_terminal.h"
#include "support/faulty_files.h"
#include "support/recording_errors.h"
#include "support/temp_dir.h"

namespace testsupport {

struct ShopRuntime {
    ShopRuntime() { rt.areas = &areas; }

    TempDir dir;
    platform::FakeClock clock{2026, 12, 22, 10, 30, 15};
    platform::HeadlessTerminal terminal{clock};
    platform::FakeSpeaker speaker{clock};
    platform::FileSystem files{dir.path()};
    FaultyFiles faults{files};
    core::Runtime rt{faults, clock, terminal, speaker};
    data::WorkAreas areas;
};

// For the layers below the console: errors recorded and answered from a script.
struct DataShop : ShopRuntime {
    RecordingErrors errors{rt};

    data::Table* current() { return areas.current(); }
};

}  // namespace testsupport
