// The headless terminal of tests: keeps the last page presented, delivers scripted keys, and
// moves a fake clock on while a wait finds no key, so timed waits end without real time passing.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>

#include "platform/clock.h"
#include "platform/terminal.h"

namespace platform {

// Thrown when the program waits for a key without limit and the script has none left.
struct KeyScriptExhausted : std::runtime_error {
    KeyScriptExhausted() : std::runtime_error("the program waits for a key the script does not give") {}
};

class HeadlessTerminal : public Terminal {
public:
    explicit HeadlessTerminal(FakeClock& clock) : clock_(clock) {}

    void present(const ScreenBytes& page, int cursor_row, int cursor_col) override;
    std::optional<int> wait_key(int max_ms) override;
    void bell() override { ++bells_; }

    void type(int key) { keys_.push_back(key); }
    void type_text(const char* text);
    // Called whenever a wait (max_ms > 0) finds no scripted key, before the clock moves on; lets
    // a test act at that moment (release a lock, queue a key). After `idle_limit` such waits in a
    // row without a key the terminal throws KeyScriptExhausted.
    std::function<void()> on_idle;
    long idle_limit = 100000;  // 1000 s of 10 ms polls

    const ScreenBytes& page() const { return page_; }
    int cursor_row() const { return row_; }
    int cursor_col() const { return col_; }
    int presents() const { return presents_; }
    int bells() const { return bells_; }
    bool keys_left() const { return !keys_.empty(); }

private:
    FakeClock& clock_;
    std::deque<int> keys_;
    ScreenBytes page_{};
    int row_ = 0, col_ = 0;
    int presents_ = 0, bells_ = 0;
    long idle_waits_ = 0;
};

}  // namespace platform
