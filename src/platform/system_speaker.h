// The real speaker: on the Linux text console the tone sounds at its frequency; on any other
// terminal the terminal bell rings once. Either way the call lasts its ticks of the 18.2 Hz
// clock, counted from the start of the next tick, as the PC timer counts them.
#pragma once

#include "platform/speaker.h"
#include "platform/terminal.h"

namespace platform {

class SystemSpeaker : public Speaker {
public:
    // tty: the terminal's file descriptor; the console's sound control is tried on it once.
    SystemSpeaker(Terminal& terminal, int tty);
    void tone(int frequency, int ticks) override;
    bool on_text_console() const { return on_console_; }

private:
    Terminal& terminal_;
    int tty_;
    bool on_console_ = false;
};

// The divisor of the PC timer's 1,193,180 Hz input clock for a frequency, kept within 16 bits.
int timer_divisor(int frequency);

}  // namespace platform
