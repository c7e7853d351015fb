// Colour strings: the parser and the rules for applying a string to the colour setting.
#include "console/colour_string.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using console::ColourSetting;
using console::apply_colour_string;

// A setting unlike the start values, so that "unchanged" and "reset" can be told apart.
ColourSetting distinct() {
    ColourSetting s;
    s.standard = 0x1E;
    s.enhanced = 0x4F;
    s.border = 0x03;
    s.background = 0x05;
    s.unselected = 0x2A;
    return s;
}

struct StandardCase {
    const char* colour_string;
    std::uint8_t standard;
};

class StandardColour : public ::testing::TestWithParam<StandardCase> {};

TEST_P(StandardColour, GivesTheStandardAttributeAndLeavesTheRest) {
    const ColourSetting before = distinct();
    const ColourSetting after = apply_colour_string(before, GetParam().colour_string);
    EXPECT_EQ(after.standard, GetParam().standard) << GetParam().colour_string;
    EXPECT_EQ(after.enhanced, before.enhanced);
    EXPECT_EQ(after.border, before.border);
    EXPECT_EQ(after.background, before.background);
    EXPECT_EQ(after.unselected, before.unselected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StandardColour,
    ::testing::Values(StandardCase{"W/B", 0x17}, StandardCase{"W+/B", 0x1F},
                      StandardCase{"GR+/N", 0x0E}, StandardCase{"N/W", 0x70},
                      StandardCase{"W/B*", 0x97}, StandardCase{"7/1", 0x17},
                      StandardCase{"X", 0x00},
                      // letters in any case, adding up; other characters passed over
                      StandardCase{"bg/r", 0x43}, StandardCase{"RB/ G", 0x25},
                      StandardCase{"w?/q b", 0x17},
                      // "+" and "*" written in the background half belong to the foreground
                      StandardCase{"W/B+", 0x1F}, StandardCase{"N/W*", 0xF0},
                      StandardCase{"R+*/G", 0xAC},
                      // numbers: each half modulo 16; a letter half counts only B, G, R and "+"
                      StandardCase{"14/0", 0x0E}, StandardCase{"31/2", 0x2F},
                      StandardCase{"1/15", 0xF1}, StandardCase{"0/9", 0x90},
                      StandardCase{"W/4", 0x40}, StandardCase{"G+/1", 0x1A},
                      StandardCase{"R*/1", 0x14}, StandardCase{"4/W*", 0x04},
                      // ... so W, white everywhere else, is no colour beside a number
                      StandardCase{"w/0", 0x00}, StandardCase{"w/3", 0x30},
                      StandardCase{"W/1", 0x10}, StandardCase{"7/W", 0x07},
                      StandardCase{"W+/1", 0x18}, StandardCase{"WB/1", 0x11},
                      StandardCase{"GW+/14", 0xEA}, StandardCase{"7/W+", 0x0F},
                      // digits after a letter are no number: the pair stays one of letters
                      StandardCase{"w/N3", 0x07}, StandardCase{"W/B1", 0x17},
                      StandardCase{"15", 0x0F}, StandardCase{"99999999999999999999/1", 0x1F},
                      StandardCase{" 7/1", 0x17},
                      // inverse and blank
                      StandardCase{"I", 0x70}, StandardCase{"GI", 0x72},
                      StandardCase{"G/BI", 0x12}, StandardCase{"G/NI", 0x02},
                      StandardCase{"W+/BX", 0x00},
                      // underline does nothing on a colour display
                      StandardCase{"WU/B", 0x17}, StandardCase{"U", 0x00},
                      // only a foreground, or only a background
                      StandardCase{"R", 0x04}, StandardCase{"/B", 0x10}, StandardCase{"+", 0x08}));

// The five entries as one text, so that a failing case shows every entry at once.
std::string entries(const ColourSetting& s) {
    char text[96];
    std::snprintf(text, sizeof text, "standard %02X enhanced %02X border %02X background %02X unselected %02X",
                  s.standard, s.enhanced, s.border, s.background, s.unselected);
    return text;
}

// Which part sets which entry, applied to distinct() (1E, 4F, 03, 05, 2A).
TEST(ColourString, EachPartSetsItsEntryAndPartsThatGiveNothingLeaveTheirs) {
    struct Case {
        const char* colour_string;
        ColourSetting after;  // standard, enhanced, border, background, unselected
    };
    const Case cases[] = {
        // without a fifth part the unselected colour follows the enhanced pair
        {"W/N,N/W", {0x07, 0x70, 0x03, 0x05, 0x70}},
        // a fifth part sets the unselected colour itself; an empty one keeps it
        {"W/N,N/W,,,GR+/B", {0x07, 0x70, 0x03, 0x05, 0x1E}},
        {"W/N,N/W,,,", {0x07, 0x70, 0x03, 0x05, 0x2A}},
        // empty parts leave their entries
        {",B/W", {0x1E, 0x71, 0x03, 0x05, 0x71}},
        // border and background are one colour each; no enhanced pair, nothing for unselected to follow
        {",,B,GR", {0x1E, 0x4F, 0x01, 0x06, 0x2A}},
        {",,W+", {0x1E, 0x4F, 0x0F, 0x05, 0x2A}},
        {",,W", {0x1E, 0x4F, 0x07, 0x05, 0x2A}},  // white counts as 7 in the border
        {",,23", {0x1E, 0x4F, 0x07, 0x05, 0x2A}},
        // parts beyond the fifth and text after a second slash are passed over
        {"W/B/R,,,,G/N,R/R", {0x17, 0x4F, 0x03, 0x05, 0x02}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(entries(apply_colour_string(distinct(), c.colour_string)), entries(c.after)) << c.colour_string;
}

TEST(ColourString, AStringThatGivesNothingResetsEveryEntry) {
    const ColourSetting start;
    for (const char* s : {"", "   ", ",,,,", " / , /,", "/"})
        EXPECT_EQ(apply_colour_string(distinct(), s), start) << '"' << s << '"';
    EXPECT_EQ(start.standard, 0x07);
    EXPECT_EQ(start.enhanced, 0x70);
    EXPECT_EQ(start.unselected, 0x70);
    EXPECT_EQ(start.border, 0x00);
    EXPECT_EQ(start.background, 0x00);
}

TEST(ColourString, ZeroBytesAndHighBytesAreOrdinaryCharacters) {
    const std::string s("W\0/\xff" "B", 5);
    EXPECT_EQ(apply_colour_string(distinct(), s).standard, 0x17);
}

}  // namespace
