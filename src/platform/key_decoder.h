// Turns the bytes a real terminal sends into the key codes of the keyboard tables: escape
// sequences of function keys, arrows and editing keys (with Shift, Ctrl, Alt where reported),
// Esc followed by a letter as Alt with that letter, control characters, Backspace as 0x7F or 0x08,
// and UTF-8 characters as their code page 437 codes. The terminal's own key strings (from its
// terminfo entry) are added to the built-in table at start and take precedence over it.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    // Forgets every byte and key that waits: nothing typed so far is taken.
    void discard();

    // The terminfo capability names of the keys the decoder can take from a terminal's entry:
    // cursor keys, Home, End, Ins, Del, PgUp, PgDn, F1 to F12, and the modified forms (kLFT for
    // Shift-Left, kLFT3 to kLFT7 for Alt, Shift-Alt, Ctrl, Shift-Ctrl and Ctrl-Alt, and so on).
    static const std::vector<std::string>& terminfo_key_names();
    // Adds the key string that a terminal's entry gives for the capability. A string that does
    // not start with Esc is not taken (it would hide a control key such as Backspace or Ctrl-Z).
    void add_terminfo_key(std::string_view capability, std::string_view sequence);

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
    std::map<std::string, int, std::less<>> terminal_sequences_;  // whole sequences, Esc included
};

}  // namespace platform
