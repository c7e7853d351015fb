// The headless runtime every test, fuzz target and benchmark builds on: the fake clock (today
// 2026-12-22, 10:30:15), the headless terminal with scripted keys, the fake speaker, the file
// service rooted at a directory, and the runtime over them with its work areas. What handles
// errors, and the console, are added by whoever builds on it. Header-only, so that fuzz targets
// and benchmarks use it without the test framework.
#pragma once

#include <string>

#include "core/runtime.h"
#include "data/work_areas.h"
#include "platform/clock.h"
#include "platform/fake_speaker.h"
#include "platform/files.h"
#include "platform/headless_terminal.h"

namespace testsupport {

struct HeadlessPlatform {
    explicit HeadlessPlatform(const std::string& directory) : files(directory) { rt.areas = &areas; }
    HeadlessPlatform(const HeadlessPlatform&) = delete;
    HeadlessPlatform& operator=(const HeadlessPlatform&) = delete;

    platform::FakeClock clock{2026, 12, 22, 10, 30, 15};
    platform::HeadlessTerminal terminal{clock};
    platform::FakeSpeaker speaker{clock};
    platform::FileSystem files;
    core::Runtime rt{files, clock, terminal, speaker};
    data::WorkAreas areas;
};

}  // namespace testsupport
