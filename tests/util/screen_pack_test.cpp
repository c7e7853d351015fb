// SAVEPACK and RESTPACK: exact image bytes for the packing cases, reading of given images, the
// argument rules on the console's page, and a round trip over random screens.
#include "util/screen_pack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/dbf_builder.h"
#include "support/headless.h"

namespace {

using platform::ScreenBytes;
using testsupport::hex;
using util::Region;

// A character with its attribute, in the order in which the page stores the two bytes, so brace
// lists such as {'A', 7} read like page contents.
struct Cell {
    std::uint8_t ch;
    std::uint8_t attr;
};

// The loop writes both bytes of every pair, so no byte of the page is left unset. Tests that must
// notice an unwritten cell pass an attribute which their own data does not use.
ScreenBytes blank_page(std::uint8_t attr = 0x07) {
    ScreenBytes page;
    for (std::size_t i = 0; i < page.size(); i += 2) {
        page[i] = ' ';
        page[i + 1] = attr;
    }
    return page;
}

// Writes cells into the page from (row, col) on, in the order of the page.
void put_cells(ScreenBytes& page, int row, int col, const std::vector<Cell>& cells) {
    // A row takes 80 cells of two bytes, 160 bytes, so (1, 76) starts at 160 + 152 = 312. Nothing
    // is checked here: the cells must fit on the page, and a list that passes column 79 goes on in
    // the next row.
    std::size_t at = row * 160 + col * 2;
    for (const Cell& c : cells) {
        page[at] = c.ch;
        page[at + 1] = c.attr;
        at += 2;
    }
}

// Images are compared as unsigned bytes, so a marker held in a char compares as 0xF1 or 0xF2
// whether or not char is signed.
std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }
// Built from the iterator pair, so zero bytes inside an image are kept. Going through a C string
// would end the image at the first one.
std::string text_of(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

TEST(PackRegion, BlankScreenPacksToThirtyBytes) {
    // A default Region stands for the whole screen. The thirty bytes are the header of 3 and nine
    // run items of 3 each.
    const std::string image = util::pack_region(blank_page(), Region{});
    std::string expected = "20 F2 07";
    for (int i = 0; i < 8; ++i) expected += " F1 F0 20";
    expected += " F1 4F 20";  // 1 + 8 * 240 + 79 = 2000 cells
    EXPECT_EQ(bytes_of(image), hex(expected));
}

TEST(PackRegion, ExactBytesOfTheCases) {
    const std::uint8_t n = 0x07;
    struct Case {
        const char* what;
        std::vector<Cell> cells;  // row 0 from column 0; the region is exactly these cells
        const char* expected;
    };
    // The order of items matters most where a marker character meets a new attribute. For 0xF2 in
    // 0x1F after attribute 7 the image has F2 1F, then F1 01 F2: a doubled F2 F2 placed first
    // would be read as a character in the old attribute 7. A change to attribute 0xF2 is F1 00 F2
    // for a similar reason, as F2 F2 already means the character.
    const std::vector<Case> cases = {
        {"three equal cells as literals", {{'X', n}, {'A', n}, {'A', n}, {'A', n}}, "58 F2 07 41 41 41"},
        {"four equal cells as a run", {{'X', n}, {'A', n}, {'A', n}, {'A', n}, {'A', n}}, "58 F2 07 F1 04 41"},
        {"the header's cell does not start a run", {{'A', n}, {'A', n}, {'A', n}, {'A', n}}, "41 F2 07 41 41 41"},
        {"attribute 128 and above, no change after the header",
         {{'A', 0x8F}, {'B', 0x8F}, {'C', n}},
         "41 F2 8F 42 F2 07 43"},
        {"a run closes before the attribute change of the next cell",
         {{'X', n}, {'A', n}, {'A', n}, {'A', n}, {'A', n}, {'A', 0x1E}},
         "58 F2 07 F1 04 41 F2 1E 41"},
        {"marker characters in the attribute before them are doubled",
         {{'A', n}, {0xF1, n}, {0xF2, n}, {0xF2, n}, {'B', n}},
         "41 F2 07 F1 F1 F2 F2 F2 F2 42"},
        {"a cell of character 0 after a doubled marker goes on in a run of 0",
         {{'A', n}, {0xF1, n}, {0, n}, {0, n}, {0, n}, {0, n}, {0, n}},
         "41 F2 07 F1 F1 F1 05 00"},
        {"a marker at a change of attribute: attribute change, then a run of one",
         {{'A', n}, {0xF2, 0x1F}, {0xF1, 0x70}, {'B', 0x70}},
         "41 F2 07 F2 1F F1 01 F2 F2 70 F1 01 F1 42"},
        {"an attribute change to 242", {{'A', n}, {'B', 0xF2}, {'C', 0xF2}}, "41 F2 07 F1 00 F2 42 43"},
        {"a marker at a change to attribute 242", {{'A', n}, {0xF1, 0xF2}, {0xF2, 0xF2}}, "41 F2 07 F1 00 F2 F1 01 F1 F2 F2"},
        {"characters and attributes of 0 are carried", {{'A', n}, {0, n}, {0, 0}, {'B', 0}}, "41 F2 07 00 F2 00 00 42"},
        {"a first cell of character 0", {{0, 0}}, "00 F2 00"},
    };
    for (const Case& c : cases) {
        ScreenBytes page = blank_page();
        put_cells(page, 0, 0, c.cells);
        // Both ends of a region are inclusive, hence the - 1: five cells in row 0 are columns 0 to
        // 4.
        const Region region{0, 0, 0, static_cast<int>(c.cells.size()) - 1};
        const std::string image = util::pack_region(page, region);
        EXPECT_EQ(bytes_of(image), hex(c.expected)) << c.what;

        // The target starts out in attribute 0x4E, which none of the cases uses, so a cell that
        // unpacking skips fails on its attribute even if its character happens to be a space.
        ScreenBytes restored = blank_page(0x4E);
        util::unpack_region(restored, region, image);
        for (std::size_t i = 0; i < c.cells.size() * 2; ++i) EXPECT_EQ(restored[i], page[i]) << c.what << ", byte " << i;
    }
}

TEST(PackRegion, RunGoesOnFromOneRowIntoTheNext) {
    ScreenBytes page = blank_page();
    // Q is the header's cell. Three Z to the end of row 0 and four in row 1 make one run of 7; a
    // packer that closed its run at the row's end would write 5A 5A 5A F1 04 5A instead.
    put_cells(page, 0, 76, {{'Q', 7}, {'Z', 7}, {'Z', 7}, {'Z', 7}});
    put_cells(page, 1, 76, {{'Z', 7}, {'Z', 7}, {'Z', 7}, {'Z', 7}});
    EXPECT_EQ(bytes_of(util::pack_region(page, {0, 76, 1, 79})), hex("51 F2 07 F1 07 5A"));
}

// With this limit a count byte is at most F0, just below the two marker values.
TEST(PackRegion, ARunHoldsAtMost240Cells) {
    ScreenBytes page = blank_page();
    put_cells(page, 0, 0, {{'A', 7}});
    // Row 0 column 1 to row 3 column 41: 241 equal cells after the header.
    const std::string image = util::pack_region(page, {0, 0, 3, 79});
    // The region has 4 * 80 = 320 cells and the header takes the first, so what is left needs one
    // full run item and one shorter one.
    EXPECT_EQ(bytes_of(image).size(), 3u + 3u + 3u);
    EXPECT_EQ(bytes_of(image), hex("41 F2 07 F1 F0 20 F1 4F 20"));  // 240 + 79 = 319 cells
}

TEST(PackRegion, RegionsOffThePageTakeOnlyTheirCellsOnIt) {
    ScreenBytes page = blank_page();
    put_cells(page, 0, 78, {{'A', 7}, {'B', 7}});
    put_cells(page, 1, 78, {{'C', 7}, {'D', 7}});
    // Rows -3 to -1 and columns 80 to 100 are dropped before packing, so the header comes from (0,
    // 78), the first cell that is on the page.
    EXPECT_EQ(util::pack_region(page, {-3, 78, 1, 100}), util::pack_region(page, {0, 78, 1, 79}));
    EXPECT_EQ(bytes_of(util::pack_region(page, {0, 78, 1, 100})), hex("41 F2 07 42 43 44"));
    // A region without a cell on the page gives an empty string, not a header on its own.
    EXPECT_EQ(util::pack_region(page, {25, 0, 30, 79}), "");
    EXPECT_EQ(util::pack_region(page, {5, 10, 4, 20}), "");   // bottom above top
    EXPECT_EQ(util::pack_region(page, {5, 10, 6, 9}), "");    // right left of left

    ScreenBytes restored = blank_page();
    const ScreenBytes before = restored;
    // The image is long enough to hold a header, so only the region can stop the write. The far
    // corners would give offsets well outside the page if they were used without being clipped.
    util::unpack_region(restored, {-100000, -100000, -1, 100000}, "ABC");
    util::unpack_region(restored, {3, 9, 2, 9}, "ABC");
    EXPECT_EQ(restored, before);
}

// A whole row: 'A' in attribute 7, then 79 cells of ch in attribute 7.
std::vector<Cell> header_then_79_cells(std::uint8_t ch) {
    // All 80 cells are filled with ch first and cell 0 is then replaced, which leaves exactly 79.
    std::vector<Cell> row(80, Cell{ch, 7});
    row[0] = {'A', 7};
    return row;
}

TEST(UnpackRegion, ReadsAGivenImage) {
    struct Case {
        const char* what;
        const char* image;
        std::vector<Cell> cells;  // what row 0 holds afterwards from column 0; the region is row 0
    };
    // Neither this character nor this attribute occurs in the images below, so a cell that still
    // holds them was not written.
    const Cell old{'.', 0x4E};
    // The entries of old after the decoded cells mark where writing must stop. An item cut short
    // writes nothing: in 41 F2 07 F1 05 the run lacks its character, so only the A appears. With
    // two bytes the header itself is incomplete and even the first cell stays.
    const std::vector<Case> cases = {
        {"literals and an attribute change", "41 F2 07 42 F2 1F 43", {{'A', 7}, {'B', 7}, {'C', 0x1F}, old}},
        {"a run of one after an attribute change", "41 F2 07 F2 1F F1 01 F2 43", {{'A', 7}, {0xF2, 0x1F}, {'C', 0x1F}, old}},
        {"an attribute change to 242", "41 F2 07 F1 00 F2 42", {{'A', 7}, {'B', 0xF2}, old}},
        {"the attribute change of count 0 takes any attribute", "41 F2 07 F1 00 1F 42", {{'A', 7}, {'B', 0x1F}, old}},
        {"a run", "41 F2 07 F1 04 5A 42", {{'A', 7}, {'Z', 7}, {'Z', 7}, {'Z', 7}, {'Z', 7}, {'B', 7}, old}},
        {"a doubled marker ahead of an attribute change is taken first",
         "41 F2 07 F2 F2 F2 1F 42", {{'A', 7}, {0xF2, 7}, {'B', 0x1F}, old}},
        {"the image ends: the rest stays", "41 F2 07 42", {{'A', 7}, {'B', 7}, old, old}},
        {"the image ends inside a run item", "41 F2 07 F1 05", {{'A', 7}, old}},
        {"the image ends inside an attribute change", "41 F2 07 42 F2", {{'A', 7}, {'B', 7}, old}},
        {"the image ends after the header", "41 F2 07", {{'A', 7}, old}},
        {"too short to be an image", "41 F2", {old, old}},
        {"a run longer than the rest of the row ends with the region",
         "41 F2 07 F1 F0 5A", header_then_79_cells('Z')},
    };
    for (const Case& c : cases) {
        ScreenBytes page;
        for (std::size_t i = 0; i < page.size(); i += 2) {
            page[i] = old.ch;
            page[i + 1] = old.attr;
        }
        util::unpack_region(page, {0, 0, 0, 79}, text_of(hex(c.image)));
        // Only the listed cells are compared, so a case needs at least one old at its end to show
        // that reading stopped there.
        for (std::size_t i = 0; i < c.cells.size(); ++i) {
            EXPECT_EQ(page[i * 2], c.cells[i].ch) << c.what << ", cell " << i;
            EXPECT_EQ(page[i * 2 + 1], c.cells[i].attr) << c.what << ", cell " << i;
        }
        // Offset 160 is the first cell after the region. The run of 240 would reach it if it were
        // not cut off after the 79 cells left in row 0.
        EXPECT_EQ(page[160], old.ch) << c.what << ": row 1 untouched";
    }
}

// Screens made of short stretches of equal cells, drawn mostly from the bytes that matter to the
// packing (markers, zero, blank) in a few attributes including 0 and 242.
ScreenBytes random_page(std::mt19937& rng) {
    const std::uint8_t chars[] = {0, 0xF1, 0xF2, ' ', 'A', 'B', 0xFF};
    const std::uint8_t attrs[] = {0, 0x07, 0xF1, 0xF2, 0x8F, 0x70};
    ScreenBytes page;
    std::size_t i = 0;
    while (i < page.size()) {
        // Three draws in four come from the table and the rest may be any byte, so values outside
        // the table are tried too.
        const std::uint8_t ch = rng() % 4 ? chars[rng() % std::size(chars)] : static_cast<std::uint8_t>(rng());
        const std::uint8_t at = rng() % 4 ? attrs[rng() % std::size(attrs)] : static_cast<std::uint8_t>(rng());
        // About a third of the stretches have 0 to 299 cells, so some pass the run limit of 240;
        // the others have 1 to 5, around the point where literals turn into a run. A length of 0
        // writes nothing and the outer loop draws again.
        const int length = rng() % 3 == 0 ? static_cast<int>(rng() % 300) : 1 + static_cast<int>(rng() % 5);
        for (int k = 0; k < length && i < page.size(); ++k, i += 2) {
            page[i] = ch;
            page[i + 1] = at;
        }
    }
    return page;
}

TEST(PackRegion, RoundTripRestoresEveryCellExactly) {
    // The seed is fixed and the numbers are taken from the generator with %, not through a
    // distribution whose results differ between libraries, so a failing trial number can be
    // repeated.
    std::mt19937 rng(20261222);
    for (int trial = 0; trial < 3000; ++trial) {
        const ScreenBytes page = random_page(rng);
        // Top runs from -1 to 25 and bottom from top to top + 26, with columns treated alike.
        // Regions therefore hang over each edge of the page, and top 25 or left 80 leaves no cell
        // on it, but none is upside down.
        const int top = static_cast<int>(rng() % 27) - 1, bottom = top + static_cast<int>(rng() % 27);
        const int left = static_cast<int>(rng() % 82) - 1, right = left + static_cast<int>(rng() % 82);
        const Region region = trial % 5 == 0 ? Region{} : Region{top, left, bottom, right};
        const std::string image = util::pack_region(page, region);

        // The target is a second random page, and expected is that page with the region's cells
        // copied in. Comparing whole pages then shows both a wrong cell inside the region and a
        // stray write outside it.
        ScreenBytes restored = random_page(rng);
        ScreenBytes expected = restored;
        // The same clipping as packing is expected to do. For top 25 the loop does not run at all,
        // so the page must come back unchanged from an empty image.
        for (int r = std::max(region.top, 0); r <= std::min(region.bottom, 24); ++r)
            for (int c = std::max(region.left, 0); c <= std::min(region.right, 79); ++c) {
                expected[r * 160 + c * 2] = page[r * 160 + c * 2];
                expected[r * 160 + c * 2 + 1] = page[r * 160 + c * 2 + 1];
            }
        util::unpack_region(restored, region, image);
        ASSERT_EQ(restored, expected) << "trial " << trial;
    }
}

TEST(PackRegion, SameDimensionsElsewhereReceiveTheSamePicture) {
    std::mt19937 rng(7);
    const ScreenBytes page = random_page(rng);
    // Source and target are both 4 rows by 10 columns. The image is a plain sequence of cells, so
    // the width of the target decides where each row breaks.
    const std::string image = util::pack_region(page, {2, 3, 5, 12});
    ScreenBytes other = blank_page();
    util::unpack_region(other, {10, 40, 13, 49}, image);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 10; ++c)
            for (int b = 0; b < 2; ++b)
                EXPECT_EQ(other[(10 + r) * 160 + (40 + c) * 2 + b], page[(2 + r) * 160 + (3 + c) * 2 + b]);
}

// The functions as procedures call them, on the console's page.
class ScreenPack : public ::testing::Test {
protected:
    // Must stay declared before screen: members are initialised in this order, and the reference
    // is bound to a part of h.
    testsupport::Headless h;
    console::Screen& screen = h.console.screen;

    static core::Value n(double v) { return core::Value::num(v, 10, 2); }
    static core::Value s(const std::string& text) { return core::Value::character(text); }
};

TEST_F(ScreenPack, SavepackArgumentsSettleTheRegion) {
    put_cells(screen.page(), 0, 0, {{'A', 7}, {'B', 7}, {'C', 7}, {'D', 7}});
    // Fractions are cut towards zero, giving row 0, columns 1 to 3. Rounding down would turn -0.5
    // into row -1, a bottom above the top, and the image would be empty.
    EXPECT_EQ(util::savepack(h.rt, {n(0.9), n(1.7), n(-0.5), n(3.9)}).text, text_of(hex("42 F2 07 43 44")));
    const std::string whole = util::pack_region(screen.page(), Region{});
    EXPECT_EQ(util::savepack(h.rt, {}).text, whole);
    // A wrong count or a wrong type is not an error and does not give an empty image: SAVEPACK
    // falls back to the whole screen.
    EXPECT_EQ(util::savepack(h.rt, {n(0), n(1), n(0)}).text, whole);
    EXPECT_EQ(util::savepack(h.rt, {n(0), n(1), n(0), n(3), n(0)}).text, whole);
    EXPECT_EQ(util::savepack(h.rt, {n(0), n(1), s("0"), n(3)}).text, whole);
    EXPECT_TRUE(util::savepack(h.rt, {}).is(core::Kind::Character));
}

TEST_F(ScreenPack, RestpackActsOnlyOnFourNumbersAndAString) {
    const std::string image = text_of(hex("41 F2 1F 42"));
    const ScreenBytes before = screen.page();
    // In turn: no image, a number in place of the image, one argument too many, and a string among
    // the coordinates. Unlike SAVEPACK, RESTPACK has no fallback to the whole screen and leaves
    // the page as it was.
    util::restpack(h.rt, {n(0), n(0), n(0), n(1)});
    util::restpack(h.rt, {n(0), n(0), n(0), n(1), n(5)});
    util::restpack(h.rt, {n(0), n(0), n(0), n(1), s(image), s(image)});
    util::restpack(h.rt, {n(0), s("0"), n(0), n(1), s(image)});
    EXPECT_EQ(screen.page(), before);

    // Cut towards zero this is row 3, columns 5 and 6, just the two cells that the image holds.
    util::restpack(h.rt, {n(3.8), n(5.2), n(3), n(6.99), s(image)});
    EXPECT_EQ(screen.char_at(3, 5), 'A');
    EXPECT_EQ(screen.attr_at(3, 5), 0x1F);
    EXPECT_EQ(screen.char_at(3, 6), 'B');
    EXPECT_EQ(h.terminal.page(), screen.page()) << "what RESTPACK writes shows at once";
}

TEST_F(ScreenPack, NeitherFunctionMovesTheCursor) {
    // The position lies away from the corners of the region, so a cursor left at the start or the
    // end of the restored area would be noticed. It is checked on the terminal as well as on the
    // screen.
    screen.move_to(12, 34);
    const core::Value image = util::savepack(h.rt, {n(0), n(0), n(24), n(79)});
    util::restpack(h.rt, {n(0), n(0), n(24), n(79), image});
    EXPECT_EQ(screen.row(), 12);
    EXPECT_EQ(screen.col(), 34);
    EXPECT_EQ(h.terminal.cursor_row(), 12);
    EXPECT_EQ(h.terminal.cursor_col(), 34);
}

TEST_F(ScreenPack, OneCellRegion) {
    put_cells(screen.page(), 3, 5, {{'K', 0x1E}});
    const core::Value image = util::savepack(h.rt, {n(3), n(5), n(3), n(5)});
    // A single cell is all header: no item follows, and the reader has to write the cell from
    // these three bytes alone.
    EXPECT_EQ(bytes_of(image.text), hex("4B F2 1E"));
    util::restpack(h.rt, {n(20), n(70), n(20), n(70), image});
    EXPECT_EQ(screen.char_at(20, 70), 'K');
    EXPECT_EQ(screen.attr_at(20, 70), 0x1E);
    // The neighbour to the right shows that nothing is written beyond the one cell.
    EXPECT_EQ(screen.char_at(20, 71), ' ');
}

}  // namespace
