// The headless terminal of tests.
#include "platform/headless_terminal.h"

namespace platform {

void HeadlessTerminal::present(const ScreenBytes& page, int cursor_row, int cursor_col) {
    page_ = page;
    row_ = cursor_row;
    col_ = cursor_col;
    ++presents_;
}

std::optional<int> HeadlessTerminal::wait_key(int max_ms) {
    // A poll without waiting (the interrupt-key check) is no idle moment: it neither calls the
    // idle hook nor moves the clock.
    if (keys_.empty() && max_ms > 0 && on_idle) on_idle();
    if (!keys_.empty()) {
        idle_waits_ = 0;
        const int key = keys_.front();
        keys_.pop_front();
        return key;
    }
    if (max_ms <= 0) return std::nullopt;
    if (++idle_waits_ > idle_limit) throw KeyScriptExhausted();
    clock_.advance((max_ms + 9) / 10);
    return std::nullopt;
}

void HeadlessTerminal::type_text(const char* text) {
    for (const char* p = text; *p; ++p) keys_.push_back(static_cast<unsigned char>(*p));
}

}  // namespace platform
