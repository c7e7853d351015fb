// The keyboard: the 16-key type-ahead list, the last-key value, the key wait and the interrupt
// keys (Alt-C interrupt prompt, Ctrl-S pause, Alt-D).
#pragma once

#include <deque>
#include <string_view>

#include "core/errors.h"
#include "core/runtime.h"

namespace console {

namespace keys {
constexpr int enter = 13, esc = 27, backspace = 8, tab = 9;
constexpr int f1 = 28;
constexpr int home = 1, end = 6, up = 5, down = 24, left = 19, right = 4;
constexpr int pgup = 18, pgdn = 3, ins = 22, del = 7;
constexpr int ctrl_left = 26, ctrl_right = 2, ctrl_home = 29, ctrl_end = 23;
constexpr int ctrl_pgup = 31, ctrl_pgdn = 30;
constexpr int ctrl_s = 19;
constexpr int alt_c = 256 + 0x2E, alt_d = 256 + 0x20;
constexpr int f(int n) { return n == 1 ? f1 : 1 - n; }  // F2 to F10: -1 to -9
}  // namespace keys

class Keyboard : public core::InterruptCheck {
public:
    explicit Keyboard(core::Runtime& rt) : rt_(rt) {}

    // Takes and acts on an interrupt key at the front of the keyboard input; other keys stay.
    void check_interrupt() override;
    // Waits up to seconds (0 or less: without limit) for a key; returns its code, or 0.
    int key_wait(double seconds);
    // Takes the next key, waiting as long as it takes (for reads); the read acts on interrupt keys.
    int next_key();
    int last_key() const { return last_key_; }
    void drop_typeahead();

    // "proc NAME line N, <text>" on row 0 with "  Continue? " at column 61; drops the keys typed
    // ahead, awaits one key, blanks row 0 again, puts the cursor back, and returns the key code.
    // Shared by the interrupt prompt, the fatal line and the continue prompt.
    int continue_prompt(std::string_view text);
    // The interrupt prompt of Alt-C: goes on after Y, y, T or t, else throws core::Quit.
    void interrupt_prompt();

private:
    core::Runtime& rt_;
    std::deque<int> typeahead_;
    int last_key_ = 0;
};

}  // namespace console
