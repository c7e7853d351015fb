// The runtime context passed to every procedure: memory variables, error flags, the platform
// services, and the console, work areas and error reporting that the layers above provide.
//
// The pieces from above are wired in by whoever assembles the program (main, and the headless
// runtimes of tests, benchmarks and fuzz targets); nothing wires itself in. A piece reached before
// it is wired is a fault of the assembly: it throws std::logic_error naming the piece.
#pragma once

#include <stdexcept>
#include <string>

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

// A piece of the runtime that the assembler wires in, reached as through a pointer.
template <typename T>
class Wired {
public:
    explicit Wired(const char* name) : name_(name) {}
    Wired(const Wired&) = delete;
    Wired& operator=(const Wired&) = delete;

    void wire(T& piece) { piece_ = &piece; }
    T& operator*() const {
        if (!piece_) throw std::logic_error(std::string("the runtime has no ") + name_ + " wired in");
        return *piece_;
    }
    T* operator->() const { return &**this; }

private:
    const char* name_;
    T* piece_ = nullptr;
};

struct Runtime {
    Runtime(platform::FileService& f, platform::Clock& c, platform::Terminal& t, platform::Speaker& s)
        : files(f), clock(c), terminal(t), speaker(s) {}

    platform::FileService& files;
    platform::Clock& clock;
    platform::Terminal& terminal;
    platform::Speaker& speaker;

    Memory memory;
    ErrorFlags error_flags;
    RunRecord record;  // what this run did, for its report

    Wired<ErrorHandler> errors{"error reporting"};
    Wired<InterruptCheck> interrupts{"interrupt-key check"};
    Wired<console::Console> console{"console"};
    Wired<data::WorkAreas> areas{"work areas"};
};

}  // namespace core
