// The screen page: cursor range rule, writing text with its wrap rules, the clears, colours.
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "core/date.h"
#include "platform/clock.h"
#include "platform/headless_terminal.h"

namespace {

// Every test gets a new fixture and so a fresh page. The order of the members matters: the
// terminal is built on the clock and the screen on the terminal, so each must exist before the
// next.
class ScreenTest : public ::testing::Test {
protected:
    platform::FakeClock clock{2026, 1, 5};
    platform::HeadlessTerminal terminal{clock};
    console::Screen screen{terminal};

    // Reads the page cell by cell without moving the cursor. It does not wrap, so `from` + `count`
    // must stay within 80.
    std::string row_text(int r, int from, int count) const {
        std::string s;
        for (int c = from; c < from + count; ++c) s += static_cast<char>(screen.char_at(r, c));
        return s;
    }
    void expect_cursor(int r, int c) const {
        EXPECT_EQ(screen.row(), r);
        EXPECT_EQ(screen.col(), c);
    }
};

TEST_F(ScreenTest, StartsBlankInTheStandardColour) {
    EXPECT_EQ(screen.char_at(12, 40), 0x20);
    EXPECT_EQ(screen.attr_at(24, 79), 0x07);
    expect_cursor(0, 0);
}

// The cursor never rests past the last column: five characters from column 75 fill 75 to 79, and
// the next position is the start of row 6.
TEST_F(ScreenTest, TextEndingInColumn79MovesToTheNextRow) {
    screen.show_at(5, 75, core::Value::character("abcde"));
    EXPECT_EQ(row_text(5, 75, 5), "abcde");
    expect_cursor(6, 0);
}

// There is no row below 24, and the page does not scroll, so the cursor stays on the last
// character written.
TEST_F(ScreenTest, TextEndingInColumn79OfRow24StaysThere) {
    screen.show_at(24, 77, core::Value::character("xyz"));
    EXPECT_EQ(row_text(24, 77, 3), "xyz");
    expect_cursor(24, 79);
}

// Only text that still has characters left after the last cell goes on at the top: 80 fill row 24
// and the other five land in row 0, with the cursor behind them. Row 24 keeps its text, so nothing
// has scrolled.
TEST_F(ScreenTest, TextPastRow24RunsOnAtTheTop) {
    std::string text(80, 'a');
    text += "BCDEF";
    screen.show_at(24, 0, core::Value::character(text));
    EXPECT_EQ(row_text(24, 0, 80), std::string(80, 'a'));
    EXPECT_EQ(row_text(0, 0, 6), "BCDEF ");
    expect_cursor(0, 5);
}

TEST_F(ScreenTest, TextWrapsOntoFollowingRows) {
    // The 83 characters split into 2 on row 3, 80 on row 4 and 1 on row 5.
    screen.show_at(3, 78, core::Value::character(std::string("12") + std::string(80, '-') + "x"));
    EXPECT_EQ(row_text(3, 78, 2), "12");
    EXPECT_EQ(row_text(4, 0, 80), std::string(80, '-'));
    EXPECT_EQ(row_text(5, 0, 1), "x");
    expect_cursor(5, 1);
}

// A position outside the page is ignored, but the text is still written, each time where the last
// one ended: 10 + 4 = 14, 14 + 3 = 17, 17 + 1 = 18.
TEST_F(ScreenTest, ShowingOutsideTheScreenWritesAtTheOldCursor) {
    screen.move_to(7, 10);
    screen.show_at(25, 3, core::Value::character("here"));
    EXPECT_EQ(row_text(7, 10, 4), "here");
    screen.show_at(2, 80, core::Value::character("too"));
    EXPECT_EQ(row_text(7, 14, 3), "too");
    screen.show_at(-1, 0, core::Value::character("!"));
    EXPECT_EQ(row_text(7, 17, 1), "!");
    expect_cursor(7, 18);
}

TEST_F(ScreenTest, CodesAreWrittenAsTheyAre) {
    // The explicit length keeps the zero byte and what follows it. Code 7 must land in its cell as
    // a character and not ring the bell.
    screen.show_at(0, 0, core::Value::character(std::string("\x10\x07\0\xff", 4)));
    EXPECT_EQ(screen.char_at(0, 0), 0x10);
    EXPECT_EQ(screen.char_at(0, 1), 0x07);
    EXPECT_EQ(screen.char_at(0, 2), 0x00);
    EXPECT_EQ(screen.char_at(0, 3), 0xFF);
    EXPECT_EQ(terminal.bells(), 0);
}

// The date takes 8 columns and the truth value 1. The number is right-aligned in 10 columns from
// column 12, so the row ends at column 21.
TEST_F(ScreenTest, ShowsDisplayFormsOfOtherKinds) {
    screen.show_at(1, 0, core::Value::date(core::julian_day({1999, 12, 31})));
    screen.show_at(1, 10, core::Value::boolean(true));
    screen.show_at(1, 12, core::Value::whole(42));
    EXPECT_EQ(row_text(1, 0, 22), "12/31/99  T         42");
}

// There are two attributes: set_colour changes both, set_output_attribute only the one for written
// text. Clearing uses the standard colour, which is why the blanked cell returns to 0x1F and does
// not keep 0x70.
TEST_F(ScreenTest, WrittenCellsTakeTheOutputAttributeAndBlanksTheStandardColour) {
    screen.set_colour("W+/B");
    screen.show_at(0, 0, core::Value::character("A"));
    EXPECT_EQ(screen.attr_at(0, 0), 0x1F);
    screen.set_output_attribute(0x70);
    screen.write_text("B");
    EXPECT_EQ(screen.attr_at(0, 1), 0x70);
    screen.clear_row_rest(0, 1);
    EXPECT_EQ(screen.char_at(0, 1), 0x20);
    EXPECT_EQ(screen.attr_at(0, 1), 0x1F);
    EXPECT_EQ(screen.attr_at(0, 0), 0x1F);  // cells already written keep their attribute
}

TEST_F(ScreenTest, ClearRowRestBlanksFromTheCursorToColumn79) {
    // Full rows of "#" make a cell cleared by mistake visible, also in the rows next to the one
    // under test.
    for (int r = 0; r < 3; ++r) screen.show_at(r, 0, core::Value::character(std::string(80, '#')));
    screen.clear_row_rest(1, 30);
    EXPECT_EQ(row_text(1, 0, 80), std::string(30, '#') + std::string(50, ' '));
    EXPECT_EQ(row_text(2, 0, 80), std::string(80, '#'));
    expect_cursor(1, 30);
    screen.clear_row_rest(1, 99);  // out of range: the cursor stays, its row is cleared from it
    expect_cursor(1, 30);
}

TEST_F(ScreenTest, ClearToEndBlanksTheRectangleDownToRow24) {
    for (int r = 20; r < 25; ++r) screen.show_at(r, 0, core::Value::character(std::string(80, '#')));
    // The left edge of the cleared area is column 70 on every row, not just on the first, so the
    // 70 characters before it survive down to row 24.
    screen.clear_to_end(21, 70);
    EXPECT_EQ(row_text(20, 0, 80), std::string(80, '#'));
    for (int r = 21; r < 25; ++r)
        EXPECT_EQ(row_text(r, 0, 80), std::string(70, '#') + std::string(10, ' ')) << r;
    expect_cursor(21, 70);
}

TEST_F(ScreenTest, ClearAllBlanksInTheStandardColourAndHomesTheCursor) {
    screen.show_at(10, 10, core::Value::character("text"));
    // The colour is changed after the text is written, so the check below also shows that clearing
    // recolours the whole page: 0x17 in every cell.
    screen.set_colour("W/B");
    screen.clear_all();
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            // ASSERT stops at the first wrong cell; EXPECT could report up to 2000 of them.
            ASSERT_EQ(screen.char_at(r, c), 0x20);
            ASSERT_EQ(screen.attr_at(r, c), 0x17);
        }
    expect_cursor(0, 0);
}

// With attribute 0 the text and its background are both black.
TEST_F(ScreenTest, ColourXMakesTextInvisible) {
    screen.set_colour("X");
    screen.show_at(0, 0, core::Value::character("secret"));
    EXPECT_EQ(screen.attr_at(0, 0), 0x00);
    EXPECT_EQ(screen.output_attribute(), 0x00);
}

TEST_F(ScreenTest, TheTerminalShowsThePageAndCursorAfterEachOperation) {
    screen.show_at(4, 2, core::Value::character("hi"));
    // A row has 80 cells of two bytes, 160 in all, so row 4, column 2 starts at 640 + 4 = 644. The
    // terminal must be up to date without a separate call to refresh it.
    EXPECT_EQ(terminal.page()[4 * 160 + 2 * 2], 'h');
    EXPECT_EQ(terminal.cursor_row(), 4);
    EXPECT_EQ(terminal.cursor_col(), 4);
    screen.move_to(9, 9);
    EXPECT_EQ(terminal.cursor_row(), 9);
}

}  // namespace
