// Colour strings and the colour setting they change: up to five comma-separated parts
// (standard, enhanced, border, background, unselected); the standard, enhanced and unselected
// parts are a foreground and a background separated by "/", the border and background parts one
// colour each. The display is taken to be a colour adapter: "U" (underline) does nothing, and the
// border colour is only kept in the setting, as a terminal has no border to paint.
#pragma once

#include <cstdint>
#include <string_view>

namespace console {

struct ColourSetting {
    std::uint8_t standard = 0x07;
    std::uint8_t enhanced = 0x70;
    std::uint8_t border = 0x00;
    std::uint8_t background = 0x00;
    std::uint8_t unselected = 0x70;

    bool operator==(const ColourSetting&) const = default;
};

// The setting after the colour string: parts that give no colour leave their entry unchanged;
// without a fifth part the unselected colour follows the enhanced pair the string gives; a string
// that gives no colour at all resets every entry to its start value. Any bytes are accepted.
ColourSetting apply_colour_string(const ColourSetting& current, std::string_view colour_string);

}  // namespace console
