// Spot checks of the code page 437 glyph table, across each of its ranges.
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Each code must come back as a character to draw, never as the control itself: 0x0A gives U+25D9
// rather than a line feed, and 0x1B an arrow rather than the start of an escape sequence.
TEST(Cp437, ControlCodesAreGlyphs) {
    EXPECT_EQ(platform::cp437_to_unicode(0x01), U'\u263A');  // smiling face
    EXPECT_EQ(platform::cp437_to_unicode(0x07), U'\u2022');  // bullet, no bell
    EXPECT_EQ(platform::cp437_to_unicode(0x0A), U'\u25D9');
    EXPECT_EQ(platform::cp437_to_unicode(0x10), U'\u25BA');  // right-pointing triangle
    EXPECT_EQ(platform::cp437_to_unicode(0x1B), U'\u2190');
    EXPECT_EQ(platform::cp437_to_unicode(0x1F), U'\u25BC');
    EXPECT_EQ(platform::cp437_to_unicode(0x7F), U'\u2302');
}

TEST(Cp437, AsciiIsItself) {
    EXPECT_EQ(platform::cp437_to_unicode(0x20), U' ');
    EXPECT_EQ(platform::cp437_to_unicode('A'), U'A');
    EXPECT_EQ(platform::cp437_to_unicode('~'), U'~');
}

TEST(Cp437, UpperHalf) {
    EXPECT_EQ(platform::cp437_to_unicode(0x80), U'\u00C7');
    EXPECT_EQ(platform::cp437_to_unicode(0x9E), U'\u20A7');
    EXPECT_EQ(platform::cp437_to_unicode(0xB3), U'\u2502');
    EXPECT_EQ(platform::cp437_to_unicode(0xC4), U'\u2500');
    EXPECT_EQ(platform::cp437_to_unicode(0xC9), U'\u2554');
    EXPECT_EQ(platform::cp437_to_unicode(0xDB), U'\u2588');
    EXPECT_EQ(platform::cp437_to_unicode(0xE1), U'\u00DF');
    EXPECT_EQ(platform::cp437_to_unicode(0xFE), U'\u25A0');
    // A no-break space, not U+0020, so it does not collide with byte 0x20 in the uniqueness check
    // below.
    EXPECT_EQ(platform::cp437_to_unicode(0xFF), U'\u00A0');
}

TEST(Cp437, EveryByteBut0x00And0x20HasItsOwnVisibleGlyph) {
    std::set<char32_t> seen;
    // An int counter, since a std::uint8_t would wrap from 255 to 0 and never end the loop.
    for (int b = 0; b < 256; ++b) {
        const char32_t cp = platform::cp437_to_unicode(static_cast<std::uint8_t>(b));
        // Byte 0x00 shares the space with 0x20, so it is left out of the set; otherwise 0x20 would
        // count as a repeat.
        if (b == 0x00) {
            EXPECT_EQ(cp, U' ');
            continue;
        }
        // Shuts out both control ranges and delete; U+00A0, from byte 0xFF, just passes.
        EXPECT_TRUE(cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0)) << b;
        EXPECT_TRUE(seen.insert(cp).second) << "byte " << b << " repeats a glyph";
    }
}

}  // namespace
