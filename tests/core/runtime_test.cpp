// The runtime context: a piece that whoever assembles the program never wired in is refused by
// name, never reached through a null pointer.
#include "core/runtime.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "platform/clock.h"
#include "platform/fake_speaker.h"
#include "platform/files.h"
#include "platform/headless_terminal.h"

namespace {

// The message of the std::logic_error that reaching a piece throws, or "reached".
std::string refusal(const std::function<void()>& reach) {
    try {
        reach();
    } catch (const std::logic_error& e) {
        return e.what();
    }
    return "reached";
}

TEST(Runtime, APieceNeverWiredInIsRefusedByName) {
    platform::FakeClock clock{2026, 12, 22};
    platform::HeadlessTerminal terminal{clock};
    platform::FakeSpeaker speaker{clock};
    platform::FileSystem files{"."};
    core::Runtime rt{files, clock, terminal, speaker};

    EXPECT_EQ(refusal([&] { rt.errors->report(core::ErrorReport{}); }),
              "the runtime has no error reporting wired in");
    EXPECT_EQ(refusal([&] { rt.interrupts->check_interrupt(); }),
              "the runtime has no interrupt-key check wired in");
    EXPECT_EQ(refusal([&] { static_cast<void>(&*rt.console); }), "the runtime has no console wired in");
    EXPECT_EQ(refusal([&] { static_cast<void>(&*rt.areas); }), "the runtime has no work areas wired in");
}

}  // namespace
