// Turns the bytes a real terminal sends into the key codes of the keyboard tables: escape
// sequences of function keys, arrows and editing keys (with Shift, Ctrl, Alt where reported),
// Esc followed by a letter as Alt with that letter, control characters, Backspace as 0x7F or 0x08,
// and UTF-8 characters as their code page 437 codes.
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
    void push_plain(std::uint8_t byte);
    void push_escaped(std::uint8_t byte);
    void push_utf8(std::uint8_t byte);
    void finish_sequence();
    void emit(int key);

    std::string buffer_;  // an unfinished escape sequence (from its Esc) or UTF-8 character
    bool overlong_ = false;     // the sequence in buffer_ outgrew any known one; dropped at its end
    bool after_cr_ = false;     // the last byte was a carriage return (a line feed after it is no key)
    std::deque<int> keys_;
};

}  // namespace platform
