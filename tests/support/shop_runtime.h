// A headless runtime (support/headless_platform.h) over a temporary shop directory, with the file
// service seen through a fault-injecting one (which passes everything until a test arms it).
// What handles errors is added by the fixtures built on it.
#pragma once

#include "support/faulty_files.h"
#include "support/headless_platform.h"
#include "support/recording_errors.h"
#include "support/temp_dir.h"

namespace testsupport {

// The directory comes first, so that it exists before the file service is rooted at it.
struct ShopDirectory {
    TempDir dir;
};

struct ShopFaults {
    explicit ShopFaults(platform::FileService& base) : faults(base) {}
    FaultyFiles faults;
};

struct ShopRuntime : ShopDirectory, HostFiles, ShopFaults, HeadlessStation {
    ShopRuntime() : HostFiles(dir.path()), ShopFaults(files), HeadlessStation(faults) {}
};

// For the layers below the console: errors recorded and answered from a script.
struct DataShop : ShopRuntime {
    DataShop() { errors.wire_into(rt); }
    RecordingErrors errors{rt.error_flags};

    data::Table* current() { return areas.current(); }
};

}  // namespace testsupport
