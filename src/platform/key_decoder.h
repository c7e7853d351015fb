// Turns the bytes a real terminal sends into the key codes of the keyboard tables: escape
// sequences of function keys, arrows and editing keys (with Shift, Ctrl, Alt where reported),
// Esc followed by a letter as Alt with that letter, control characters, Backspace as 0x7F or 0x08.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace platform {

class KeyDecoder {
public:
    void push(std::uint8_t byte);
    // The next complete key, if any.
    std::optional<int> pop();
    // True while bytes wait that may still grow into a longer sequence (a lone Esc, say).
    bool pending() const { return !buffer_.empty(); }
    // No further byte came within the Esc wait: decode what waits as it stands (a lone Esc is Esc).
    void flush();

private:
    std::string buffer_;
    std::deque<int> keys_;
};

}  // namespace platform
