// The runtime context passed to every procedure: memory variables, error flags, the platform
// services, and the console, work areas and error reporting that the layers above provide.
#pragma once

#include "core/errors.h"
#include "core/memory.h"

namespace platform {
class FileService;
class Clock;
class Terminal;
class Speaker;
}  // namespace platform
namespace console {
class Console;
}
namespace data {
class WorkAreas;
}

namespace core {

struct Runtime {
    Runtime(platform::FileService& f, platform::Clock& c, platform::Terminal& t, platform::Speaker& s)
        : files(f), clock(c), terminal(t), speaker(s) {}

    platform::FileService& files;
    platform::Clock& clock;
    platform::Terminal& terminal;
    platform::Speaker& speaker;

    Memory memory;
    ErrorFlags error_flags;

    // Set up by the layers above when the program (or a test) assembles its runtime.
    ErrorHandler* errors = nullptr;
    InterruptCheck* interrupts = nullptr;
    console::Console* console = nullptr;
    data::WorkAreas* areas = nullptr;
};

}  // namespace core
