// Lets a test act at every interrupt-key check of the program (the head of each loop pass, the
// start of each index build and every 16th record of it), just before the console's own check:
// to type Alt-C in the middle of a long build, or to change a file while the run is under way.
#pragma once

#include <functional>
#include <utility>

#include "core/errors.h"
#include "core/runtime.h"

namespace testsupport {

class InterruptHook : public core::InterruptCheck {
public:
    InterruptHook(core::Runtime& rt, std::function<void()> action)
        : rt_(rt), console_check_(*rt.interrupts), action_(std::move(action)) {
        rt.interrupts.wire(*this);
    }
    ~InterruptHook() override { rt_.interrupts.wire(console_check_); }
    InterruptHook(const InterruptHook&) = delete;
    InterruptHook& operator=(const InterruptHook&) = delete;

    void check_interrupt() override {
        action_();
        console_check_.check_interrupt();
    }

private:
    core::Runtime& rt_;
    core::InterruptCheck& console_check_;
    std::function<void()> action_;
};

}  // namespace testsupport
