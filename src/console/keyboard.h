// The keyboard: the 16-key type-ahead list, the last-key value, the key wait and the interrupt
// keys (Alt-C interrupt prompt, Ctrl-S pause, Alt-D).
//
// Keys come from the terminal one at a time: each poll moves at most one key from the terminal
// into the type-ahead list, so the list fills while the program polls without taking keys (the
// interrupt-key check at the head of every loop pass). Keys that reach the list while 16 wait are
// lost; an interrupt key that reaches it drops the keys before it, so that it comes first.
//
// Keys typed ahead, which the interrupt prompt, the fatal line (and the other continue prompts)
// and the Ctrl-S pause drop before they wait, are all keys that have reached the program by
// then: those in the list and those the terminal has received but not yet handed over. The keys
// that arrive in one burst with an interrupt key ("ESC c y" in one read) are therefore dropped
// with it, in a read as in a loop; only a key that comes after the prompt is on the screen
// answers it.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/memory.h"
#include "platform/key_codes.h"

namespace platform {
class Clock;
class Terminal;
}  // namespace platform

namespace console {

// The fatal line: "proc NAME line N, <text>" (the line pair only when N is not 0). The run's plan
// words its stops with it too.
std::string fatal_line_text(const std::string& procedure, int line, std::string_view text);

class Screen;

namespace keys = platform::keys;

class Keyboard : public core::InterruptCheck {
public:
    static constexpr std::size_t typeahead_size = 16;

    // Keys come from the terminal, waits are timed on the clock; the prompts draw on the screen
    // and name the innermost procedure of the memory variables' frames.
    Keyboard(Screen& screen, platform::Terminal& terminal, platform::Clock& clock, const core::Memory& memory)
        : screen_(screen), terminal_(terminal), clock_(clock), memory_(memory) {}

    // Takes and acts on an interrupt key at the front of the keyboard input; other keys stay.
    void check_interrupt() override;
    // Waits up to seconds (0 or less: without limit) for a key; returns its code, or 0.
    int key_wait(double seconds);
    // Takes the next key, waiting as long as it takes (for reads); the read acts on interrupt keys.
    int next_key();
    int last_key() const { return last_key_; }
    // Drops the keys typed ahead: the list and whatever the terminal already holds.
    void drop_typeahead();
    // Waits up to max_ms for the terminal to deliver a key, which joins the type-ahead list
    // untaken (the loops that poll between readings of the clock). At most one key moves per call.
    // A program asked to end from outside quits here.
    void wait_for_input(int max_ms);

    // "proc NAME line N, <text>" on row 0 with "  Continue? " at column 61; drops the keys typed
    // ahead, awaits one key, blanks row 0 again, puts the cursor back, and returns the key code.
    // Shared by the interrupt prompt, the fatal line and the continue prompt.
    int continue_prompt(std::string_view text);
    // The line the continue prompt shows before "  Continue? ", where the program stands now.
    std::string fatal_line(std::string_view text) const;
    // The interrupt prompt of Alt-C: goes on after Y, y, T or t, else throws core::Quit.
    void interrupt_prompt();

private:
    void type_ahead(int key);
    // Polls until a key waits in the list or `hundredths` have passed on the clock (0 or less:
    // without limit); true when a key waits.
    bool wait_for_key(double hundredths);
    // The key at the front of the list, which becomes the last key.
    int take();
    void act_on(int interrupt_key);
    void pause();

    Screen& screen_;
    platform::Terminal& terminal_;
    platform::Clock& clock_;
    const core::Memory& memory_;
    std::deque<int> typeahead_;
    int last_key_ = 0;
};

}  // namespace console
