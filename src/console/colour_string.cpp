// Parsing colour strings and applying them to the colour setting.
//
// A half (one colour of a pair, or a single-colour part) may begin with decimal digits, which
// form a colour number; the characters after them, up to the next "/" or ",", are read without
// regard to case: B blue 1, G green 2, R red 4, W white 7 (adding up), N black (named, adds
// nothing), "+" bright, "*" blink, U underline, I inverse, X blank; anything else is passed over.
// Blanks before the digits are passed over too, so " 7/1" reads as "7/1". In a pair with a number
// in either half, W is no colour: only B, G and R count there ("W/1" is 0x10, "W+/1" 0x18).
#include "console/colour_string.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace console {

namespace {

struct Half {
    bool has_number = false;
    int number = 0;  // kept modulo 16, which is all that is ever used of it
    int letters = 0; // the colour of the letters, W counting as white
    int bgr = 0;     // the colour of the B, G and R letters alone
    bool named = false;  // a colour letter (N included) was written
    bool bright = false, blink = false, underline = false, inverse = false, blank = false;

    bool gives_anything() const {
        return has_number || named || bright || blink || underline || inverse || blank;
    }
};

// Reads one half from s[pos] up to the next "/" (or the end of the part); pos ends on the "/".
Half read_half(std::string_view part, std::size_t& pos) {
    Half h;
    std::size_t start = pos;
    while (start < part.size() && part[start] == ' ') ++start;
    if (start < part.size() && part[start] >= '0' && part[start] <= '9') {
        h.has_number = true;
        pos = start;
        while (pos < part.size() && part[pos] >= '0' && part[pos] <= '9') {
            h.number = (h.number * 10 + (part[pos] - '0')) % 16;
            ++pos;
        }
    }
    for (; pos < part.size() && part[pos] != '/'; ++pos) {
        switch (part[pos]) {
            case 'B': case 'b': h.letters |= 1; h.bgr |= 1; h.named = true; break;
            case 'G': case 'g': h.letters |= 2; h.bgr |= 2; h.named = true; break;
            case 'R': case 'r': h.letters |= 4; h.bgr |= 4; h.named = true; break;
            case 'W': case 'w': h.letters |= 7; h.named = true; break;
            case 'N': case 'n': h.named = true; break;
            case '+': h.bright = true; break;
            case '*': h.blink = true; break;
            case 'U': case 'u': h.underline = true; break;
            case 'I': case 'i': h.inverse = true; break;
            case 'X': case 'x': h.blank = true; break;
            default: break;
        }
    }
    return h;
}

// The attribute of a "foreground/background" part, or nothing when it gives no colour.
std::optional<std::uint8_t> read_pair(std::string_view part) {
    std::size_t pos = 0;
    Half fg = read_half(part, pos);
    Half bg;
    if (pos < part.size()) {  // on the "/"; text after a second "/" is not part of the pair
        ++pos;
        bg = read_half(part, pos);
    }
    if (!fg.gives_anything() && !bg.gives_anything()) return std::nullopt;

    // Bright and blink belong to the foreground, whichever half they were written in.
    const bool bright = fg.bright || bg.bright;
    const bool blink = fg.blink || bg.blink;

    // With a number in either half, a half written in letters counts only its B, G and R, and
    // "+" brightens the foreground; W, blink and the other letters count for nothing.
    if (fg.has_number || bg.has_number) {
        const int f = (fg.has_number ? fg.number : fg.bgr) | (bright ? 8 : 0);
        const int b = bg.has_number ? bg.number : bg.bgr;
        return static_cast<std::uint8_t>((b % 16) * 16 + f % 16);
    }
    if (fg.blank || bg.blank) return std::uint8_t{0};
    int background = bg.letters;
    const bool background_named = bg.named;
    if ((fg.inverse || bg.inverse) && !background_named) background = 7;
    int attr = background * 16 + fg.letters;
    if (bright) attr |= 0x08;
    if (blink) attr |= 0x80;
    return static_cast<std::uint8_t>(attr);
}

// The colour of a single-colour part (border, background), or nothing when it gives none.
std::optional<std::uint8_t> read_single(std::string_view part) {
    std::size_t pos = 0;
    const Half h = read_half(part, pos);
    if (!h.gives_anything()) return std::nullopt;
    if (h.blank) return std::uint8_t{0};
    const int colour = (h.has_number ? h.number : h.letters) | (h.bright ? 8 : 0);
    return static_cast<std::uint8_t>(colour % 16);
}

std::vector<std::string_view> split_parts(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = s.find(',', start);
        if (comma == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, comma - start));
        start = comma + 1;
    }
}

}  // namespace

ColourSetting apply_colour_string(const ColourSetting& current, std::string_view colour_string) {
    const std::vector<std::string_view> parts = split_parts(colour_string);
    auto part = [&](std::size_t i) { return i < parts.size() ? parts[i] : std::string_view{}; };

    const auto standard = read_pair(part(0));
    const auto enhanced = read_pair(part(1));
    const auto border = read_single(part(2));
    const auto background = read_single(part(3));
    auto unselected = read_pair(part(4));
    if (!standard && !enhanced && !border && !background && !unselected) return ColourSetting{};

    if (parts.size() < 5) unselected = enhanced;
    ColourSetting next = current;
    if (standard) next.standard = *standard;
    if (enhanced) next.enhanced = *enhanced;
    if (border) next.border = *border;
    if (background) next.background = *background;
    if (unselected) next.unselected = *unselected;
    return next;
}

}  // namespace console
