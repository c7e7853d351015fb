// The cells the real terminal draws again, and the colours it gives an attribute byte.
#include "platform/terminal_cells.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::CellStyle;
using platform::cell_style;
using platform::changed_cells;

platform::ScreenBytes blank_page() {
    platform::ScreenBytes page{};
    for (std::size_t i = 0; i < page.size(); i += 2) {
        page[i] = 0x20;
        page[i + 1] = 0x07;
    }
    return page;
}

TEST(ChangedCells, NoneForTheSamePage) {
    EXPECT_TRUE(changed_cells(blank_page(), blank_page()).empty());
}

TEST(ChangedCells, CharacterOrAttributeChangesCount) {
    const platform::ScreenBytes drawn = blank_page();
    platform::ScreenBytes wanted = drawn;
    wanted[0] = 'A';                       // cell 0,0: character
    wanted[5 * 160 + 79 * 2 + 1] = 0x70;   // cell 5,79: attribute only
    wanted[24 * 160 + 79 * 2] = 0xDB;      // the last cell
    EXPECT_EQ(changed_cells(drawn, wanted), (std::vector<int>{0, 5 * 80 + 79, 1999}));
}

TEST(CellStyle, PcColoursBecomeCursesColours) {
    // curses numbering: 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white
    EXPECT_EQ(cell_style(0x07), (CellStyle{7, 0, false, false}));
    EXPECT_EQ(cell_style(0x70), (CellStyle{0, 7, false, false}));
    EXPECT_EQ(cell_style(0x1E), (CellStyle{3, 4, true, false}));   // yellow on blue
    EXPECT_EQ(cell_style(0x43), (CellStyle{6, 1, false, false}));  // cyan on red
    EXPECT_EQ(cell_style(0x25), (CellStyle{5, 2, false, false}));  // magenta on green
    EXPECT_EQ(cell_style(0x97), (CellStyle{7, 4, false, true}));   // blinking white on blue
    EXPECT_EQ(cell_style(0xFF), (CellStyle{7, 7, true, true}));
}

}  // namespace

TEST(PageText, RowsAsUtf8WithoutTrailingBlanksOrBottomBlankRows) {
    platform::ScreenBytes page = blank_page();
    const auto put = [&](int row, int col, std::uint8_t ch, std::uint8_t attr) {
        page[(row * 80 + col) * 2] = ch;
        page[(row * 80 + col) * 2 + 1] = attr;
    };
    put(0, 0, 'P', 0x07);
    put(0, 1, 0x10, 0x1F);  // right-pointing triangle
    put(2, 79, 0xC4, 0x07); // horizontal line in the last column
    put(3, 0, 'X', 0x00);   // invisible: black on black
    EXPECT_EQ(platform::page_text(page), "P\u25BA\n\n" + std::string(79, ' ') + "\u2500\n");
}

TEST(PageText, EmptyForABlankPage) { EXPECT_EQ(platform::page_text(blank_page()), ""); }

// Without colours: the sample shop's screen (bright white on blue, 0x1F) with its title (yellow
// on blue), its entry fields (black on white) and the message line (the screen's colour).
TEST(MonoRendition, FieldsStandApartFromTheScreenAndTheMessageLine) {
    using platform::MonoRendition;
    using platform::mono_rendition;
    const struct {
        const char* what;
        std::uint8_t attribute, ground;
        MonoRendition shown;  // bold, underline, reverse, invisible
    } cases[] = {
        {"screen and message line W+/B", 0x1F, 0x1F, {true, false, false, false}},
        {"title GR+/B on that screen", 0x1E, 0x1F, {true, false, false, false}},
        {"field N/W on that screen", 0x70, 0x1F, {false, true, true, false}},
        {"field B/W on that screen", 0x71, 0x1F, {false, true, true, false}},
        {"field W+/R on that screen", 0x4F, 0x1F, {true, true, false, false}},
        {"blinking field N/W*", 0xF0, 0x1F, {false, true, true, false}},
        {"plain screen W/N", 0x07, 0x07, {false, false, false, false}},
        {"field N/W on W/N", 0x70, 0x07, {false, true, true, false}},
        {"screen N/W", 0x70, 0x70, {false, false, false, false}},
        {"field W+/N on N/W", 0x0F, 0x70, {true, true, false, false}},
        {"field GR+/B on N/W", 0x1E, 0x70, {true, true, false, false}},
        {"text X on any screen", 0x00, 0x1F, {false, false, false, true}},
        {"blue on blue", 0x11, 0x1F, {false, false, false, true}},
        {"bright blue on blue", 0x19, 0x1F, {true, false, false, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(mono_rendition(c.attribute, c.ground), c.shown) << c.what;
}

TEST(MonoRendition, TheGroundIsTheAttributeMostCellsHave) {
    platform::ScreenBytes page = blank_page();  // 0x07 everywhere
    EXPECT_EQ(platform::page_ground(page), 0x07);
    for (int cell = 0; cell < 1000; ++cell) page[cell * 2 + 1] = 0x1F;  // as many of each
    EXPECT_EQ(platform::page_ground(page), 0x07);
    page[1000 * 2 + 1] = 0x1F;
    EXPECT_EQ(platform::page_ground(page), 0x1F);
}
