// The headless runtime every test, fuzz target and benchmark builds on: the fake clock (today
// 2026-12-22, 10:30:15), the headless terminal with scripted keys, the fake speaker, the file
// service, and the runtime over them with its work areas wired in. What handles errors, and the
// console, are added and wired by whoever builds on it. Header-only, so that fuzz targets and benchmarks use it
// without the test framework.
#pragma once

#include <string>

#include "core/runtime.h"
#include "data/work_areas.h"
#include "platform/clock.h"
#include "platform/fake_speaker.h"
#include "platform/files.h"
#include "platform/headless_terminal.h"

namespace testsupport {

// The host file service rooted at a directory: a base of its own, so that it exists before a
// runtime over it.
struct HostFiles {
    explicit HostFiles(const std::string& directory) : files(directory) {}
    platform::FileSystem files;
};

// The platform stand-ins and the runtime over the file service given.
struct HeadlessStation {
    explicit HeadlessStation(platform::FileService& service) : rt{service, clock, terminal, speaker} {
        rt.areas.wire(areas);
    }
    HeadlessStation(const HeadlessStation&) = delete;
    HeadlessStation& operator=(const HeadlessStation&) = delete;

    platform::FakeClock clock{2026, 12, 22, 10, 30, 15};
    platform::HeadlessTerminal terminal{clock};
    platform::FakeSpeaker speaker{clock};
    core::Runtime rt;
    data::WorkAreas areas;
};

// The runtime straight over the host files of a directory.
struct HeadlessPlatform : HostFiles, HeadlessStation {
    explicit HeadlessPlatform(const std::string& directory) : HostFiles(directory), HeadlessStation(files) {}
};

}  // namespace testsupport
