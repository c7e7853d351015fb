// SAVEPACK and RESTPACK against an independent reference: a packer and a reader written step by
// step from the rules of the packed screen image, compared byte for byte with the real functions
// over many random screens and regions.
//
// The reference packer writes two forms that the plain packing rules would get wrong, as the real
// packer does:
//   - a cell of character 241 or 242 whose attribute differs from the cell before it is written
//     as the attribute change, then the run item 241, 1, character (instead of the doubled marker
//     before the attribute change, which the reader would take in the old attribute);
//   - an attribute change to attribute 242 is written 241, 0, 242 (242 242 reads as a doubled
//     marker).
// Zero bytes (character or attribute 0) stay inside the returned image.
// The reference reader knows only the plain item forms; it checks RESTPACK on images that hold
// none of the two special forms. Every image, special forms included, must come back exactly.
#include "util/screen_pack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/byte_difference.h"
#include "support/dbf_builder.h"
#include "support/headless.h"

namespace {

using core::Value;
using Page = platform::ScreenBytes;

constexpr std::uint8_t run_marker = 241;
constexpr std::uint8_t attribute_marker = 242;

struct Region {
    int top, left, bottom, right;
    int cells() const { return (bottom - top + 1) * (right - left + 1); }
};
constexpr Region whole_screen{0, 0, 24, 79};

// The page offsets of the region's cells in scan order.
std::vector<int> scan_order(const Region& g) {
    std::vector<int> cells;
    for (int r = g.top; r <= g.bottom; ++r)
        for (int c = g.left; c <= g.right; ++c) cells.push_back(r * 160 + c * 2);
    return cells;
}

struct ReferenceImage {
    std::string bytes;
    bool special_forms = false;  // holds one of the two forms the plain reader cannot read
};

ReferenceImage reference_pack(const Page& page, const Region& g) {
    ReferenceImage image;
    std::string& out = image.bytes;
    const std::vector<int> cells = scan_order(g);

    // First cell: character, 242, attribute.
    out += static_cast<char>(page[cells[0]]);
    out += static_cast<char>(attribute_marker);
    out += static_cast<char>(page[cells[0] + 1]);
    std::uint8_t current_attr = page[cells[0] + 1];
    std::uint8_t pending_ch = 0;
    int pending_count = 0;

    auto close_run = [&] {
        if (pending_count >= 4) {
            out += static_cast<char>(run_marker);
            out += static_cast<char>(pending_count);
            out += static_cast<char>(pending_ch);
        } else {
            out.append(pending_count, static_cast<char>(pending_ch));
        }
    };
    auto attribute_change = [&](std::uint8_t at) {
        if (at == attribute_marker) {
            out += "\xF1";
            out += '\0';
            out += "\xF2";
            image.special_forms = true;
        } else {
            out += static_cast<char>(attribute_marker);
            out += static_cast<char>(at);
        }
        current_attr = at;
    };

    for (std::size_t i = 1; i < cells.size(); ++i) {
        const std::uint8_t ch = page[cells[i]];
        const std::uint8_t at = page[cells[i] + 1];
        if (ch == pending_ch && at == current_attr && pending_count < 240) {
            ++pending_count;
        } else {
            close_run();
            if (ch == run_marker || ch == attribute_marker) {
                if (at != current_attr) {
                    attribute_change(at);
                    out += static_cast<char>(run_marker);
                    out += '\x01';
                    out += static_cast<char>(ch);
                    image.special_forms = true;
                } else {
                    out += static_cast<char>(ch);
                    out += static_cast<char>(ch);
                }
                pending_ch = 0;
                pending_count = 0;
            } else {
                pending_ch = ch;
                pending_count = 1;
            }
        }
        if (at != current_attr) attribute_change(at);
    }
    close_run();
    return image;
}

// The reader of the plain item forms, step by step. Used only on images that hold every cell of
// the region, so it never runs past the end.
void reference_unpack(Page& page, const Region& g, const std::string& image) {
    auto byte = [&](std::size_t i) -> std::uint8_t {
        if (i >= image.size()) throw std::runtime_error("reference reader ran past the image");
        return static_cast<std::uint8_t>(image[i]);
    };
    std::uint8_t ch = byte(0);
    std::uint8_t attr = byte(2);
    int pending = 1;
    std::size_t pos = 3;
    for (int r = g.top; r <= g.bottom; ++r) {
        for (int c = g.left; c <= g.right; ++c) {
            const int cell = r * 160 + c * 2;
            auto write = [&](std::uint8_t character) {
                page[cell] = character;
                page[cell + 1] = attr;
            };
            if (pending > 0) {
                write(ch);
                --pending;
            } else if (byte(pos) == attribute_marker && byte(pos + 1) == attribute_marker) {
                write(attribute_marker);
                pos += 2;
            } else if (byte(pos) == run_marker && byte(pos + 1) == run_marker) {
                write(run_marker);
                pos += 2;
            } else {
                if (byte(pos) == attribute_marker) {
                    attr = byte(pos + 1);
                    pos += 2;
                }
                if (byte(pos) == run_marker) {
                    pending = byte(pos + 1);
                    ch = byte(pos + 2);
                    pos += 3;
                }
                if (pending > 0) {
                    write(ch);
                    --pending;
                } else {
                    write(byte(pos));
                    pos += 1;
                }
            }
        }
    }
}

std::vector<Value> region_args(const Region& g) {
    return {Value::whole(g.top), Value::whole(g.left), Value::whole(g.bottom), Value::whole(g.right)};
}

std::string hex_of(const std::string& s) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : s) {
        out += digits[b >> 4];
        out += digits[b & 15];
        out += ' ';
    }
    return out;
}

// "41 F2 07" -> the bytes as a string.
std::string bytes_of(const std::string& hex) {
    std::string s;
    for (std::uint8_t b : testsupport::hex(hex)) s += static_cast<char>(b);
    return s;
}

// Random screens made of stretches of equal cells, drawn from a few characters and attributes so
// that runs, run limits, markers, zero bytes and attribute 242 all come up often.
class RandomScreens {
public:
    explicit RandomScreens(unsigned seed) : rng_(seed) {}

    void fill(Page& page) {
        static const std::uint8_t chars[] = {' ', 'A', 'B', 0, 241, 242, 0xB0, 0xFF, 4};
        static const std::uint8_t attrs[] = {7, 0x1F, 0, 242, 241, 0x87, 0xF0, 4};
        int cell = 0;
        while (cell < 2000) {
            const int kind = pick(4);
            int length = kind == 0 ? 1 + pick(3) : kind == 1 ? 1 + pick(8) : kind == 2 ? 230 + pick(20) : 1 + pick(500);
            const std::uint8_t ch = chars[pick(sizeof chars)];
            const std::uint8_t at = attrs[pick(sizeof attrs)];
            for (; length > 0 && cell < 2000; --length, ++cell) {
                page[cell * 2] = ch;
                page[cell * 2 + 1] = at;
            }
        }
    }
    Region region() {
        if (pick(8) == 0) return whole_screen;
        int top = pick(25), bottom = pick(25), left = pick(80), right = pick(80);
        if (top > bottom) std::swap(top, bottom);
        if (left > right) std::swap(left, right);
        return {top, left, bottom, right};
    }
    int pick(std::size_t n) { return static_cast<int>(rng_() % n); }

private:
    std::mt19937 rng_;
};

class ScreenPackReference : public ::testing::Test {
protected:
    Page& page() { return h.console.screen.page(); }
    std::string pack(const std::vector<Value>& args) {
        const Value v = util::savepack(h.rt, args);
        EXPECT_TRUE(v.is(core::Kind::Character));
        return v.text;
    }

    testsupport::Headless h;
};

TEST_F(ScreenPackReference, SmallScreensPackToTheBytesWrittenOut) {
    struct Cell {
        std::uint8_t ch, at;
    };
    struct Case {
        const char* what;
        std::vector<Cell> row0;  // from column 0; the region is these cells of row 0
        const char* image;
    };
    const std::vector<Case> cases = {
        {"one cell", {{'A', 7}}, "41 F2 07"},
        {"three equal cells are literals", {{'C', 7}, {'A', 7}, {'A', 7}, {'A', 7}}, "43 F2 07 41 41 41"},
        {"four equal cells are a run", {{'C', 7}, {'A', 7}, {'A', 7}, {'A', 7}, {'A', 7}}, "43 F2 07 F1 04 41"},
        {"the first cell starts no run", {{'A', 7}, {'A', 7}, {'A', 7}, {'A', 7}}, "41 F2 07 41 41 41"},
        {"a high attribute of the first cell is not repeated", {{'A', 0x80}, {'B', 0x80}}, "41 F2 80 42"},
        {"markers in the current attribute are doubled", {{'A', 7}, {241, 7}, {242, 7}, {'B', 7}},
         "41 F2 07 F1 F1 F2 F2 42"},
        {"a row of equal markers is one doubled marker each", {{242, 7}, {242, 7}, {242, 7}, {242, 7}},
         "F2 F2 07 F2 F2 F2 F2 F2 F2"},
        {"a literal comes after its cell's attribute change", {{'A', 7}, {'A', 7}, {'A', 7}, {'A', 7}, {'A', 7}, {'B', 0x1F}},
         "41 F2 07 F1 04 41 F2 1F 42"},
        {"a marker in a new attribute: the change, then a run of one", {{'A', 7}, {241, 0x1F}, {'B', 0x1F}},
         "41 F2 07 F2 1F F1 01 F1 42"},
        {"a change to attribute 242", {{'A', 7}, {'B', 242}, {'B', 242}}, "41 F2 07 F1 00 F2 42 42"},
        {"a marker in the new attribute 242", {{'A', 7}, {242, 242}}, "41 F2 07 F1 00 F2 F1 01 F2"},
        {"zero bytes stay in the image", {{'A', 7}, {0, 7}, {'B', 0}}, "41 F2 07 00 F2 00 42"},
        {"after a doubled marker a run of character 0 goes on", {{'A', 7}, {241, 7}, {0, 7}, {0, 7}, {0, 7}, {0, 7}},
         "41 F2 07 F1 F1 F1 04 00"},
    };
    for (const Case& c : cases) {
        page().fill(0x55);
        for (std::size_t i = 0; i < c.row0.size(); ++i) {
            page()[i * 2] = c.row0[i].ch;
            page()[i * 2 + 1] = c.row0[i].at;
        }
        const Region g{0, 0, 0, static_cast<int>(c.row0.size()) - 1};
        const std::string image = bytes_of(c.image);
        EXPECT_EQ(hex_of(reference_pack(page(), g).bytes), hex_of(image)) << "reference: " << c.what;
        EXPECT_EQ(hex_of(pack(region_args(g))), hex_of(image)) << c.what;
    }
}

TEST_F(ScreenPackReference, LongRunsAndRunsAcrossRows) {
    // The blank screen: the header and nine runs of spaces, eight of 240 cells and one of 79.
    for (std::size_t i = 0; i < page().size(); i += 2) {
        page()[i] = ' ';
        page()[i + 1] = 7;
    }
    std::string blank = "20 F2 07";
    for (int i = 0; i < 8; ++i) blank += " F1 F0 20";
    blank += " F1 4F 20";
    EXPECT_EQ(hex_of(pack({})), hex_of(bytes_of(blank)));

    // 241 equal cells after the first: a run of 240 is closed by the 241st, which starts anew.
    page()[0] = 'C';
    for (int c = 1; c <= 241; ++c) page()[c * 2] = 'A';
    EXPECT_EQ(hex_of(pack(region_args({0, 0, 3, 79}))), hex_of(bytes_of("43 F2 07 F1 F0 41 41 F1 4E 20")));
    // Six cells of two rows: the run goes on from the end of one row into the next.
    EXPECT_EQ(hex_of(pack(region_args({5, 77, 6, 79}))), hex_of(bytes_of("20 F2 07 F1 05 20")));
}

TEST_F(ScreenPackReference, PackedImagesEqualTheReferenceOnRandomScreensAndRegions) {
    RandomScreens random(20261222);
    int special = 0, with_zero = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        random.fill(page());
        const Region g = random.region();
        const ReferenceImage expected = reference_pack(page(), g);
        special += expected.special_forms;
        with_zero += expected.bytes.find('\0') != std::string::npos;
        const std::string got = pack(region_args(g));
        ASSERT_EQ(hex_of(got), hex_of(expected.bytes))
            << "trial " << trial << " region " << g.top << "," << g.left << "," << g.bottom << "," << g.right;
    }
    // The screens really exercised the special forms and the zero bytes.
    EXPECT_GT(special, 500);
    EXPECT_GT(with_zero, 500);
}

TEST_F(ScreenPackReference, RestpackPutsBackTheSavedCellsAndNothingElseWithoutMovingTheCursor) {
    RandomScreens random(7);
    for (int trial = 0; trial < 3000; ++trial) {
        random.fill(page());
        const Region g = random.region();
        const Page saved = page();
        const std::string image = pack(region_args(g));

        h.console.screen.move_to(random.pick(25), random.pick(80));
        const int row = h.console.screen.row(), col = h.console.screen.col();
        random.fill(page());
        Page expected = page();
        for (int cell : scan_order(g)) {
            expected[cell] = saved[cell];
            expected[cell + 1] = saved[cell + 1];
        }
        std::vector<Value> args = region_args(g);
        args.push_back(Value::character(image));
        util::restpack(h.rt, args);
        ASSERT_EQ(testsupport::first_difference(page(), expected), "")
            << "trial " << trial << " region " << g.top << "," << g.left << "," << g.bottom << "," << g.right;
        ASSERT_EQ(h.console.screen.row(), row);
        ASSERT_EQ(h.console.screen.col(), col);
    }
}

TEST_F(ScreenPackReference, RestpackReadsPlainImagesAsTheReferenceReaderDoes) {
    // Images of the plain forms only, onto regions of the same or other dimensions elsewhere.
    RandomScreens random(99);
    int compared = 0;
    for (int trial = 0; compared < 1500 && trial < 20000; ++trial) {
        random.fill(page());
        const Region source = random.region();
        const ReferenceImage image = reference_pack(page(), source);
        if (image.special_forms) continue;
        Region target = random.region();
        if (target.cells() > source.cells()) continue;  // the reader would run past the image
        if (random.pick(2)) {  // same dimensions, moved
            const int height = source.bottom - source.top, width = source.right - source.left;
            target.top = random.pick(25 - height);
            target.left = random.pick(80 - width);
            target.bottom = target.top + height;
            target.right = target.left + width;
        }
        random.fill(page());
        Page expected = page();
        reference_unpack(expected, target, image.bytes);
        std::vector<Value> args = region_args(target);
        args.push_back(Value::character(image.bytes));
        util::restpack(h.rt, args);
        ASSERT_EQ(testsupport::first_difference(page(), expected), "") << "trial " << trial;
        ++compared;
    }
    EXPECT_EQ(compared, 1500);
}

TEST_F(ScreenPackReference, ArgumentsOtherThanFourNumbersPackTheWholeScreen) {
    RandomScreens random(3);
    random.fill(page());
    const std::string whole = reference_pack(page(), whole_screen).bytes;
    const Value n = Value::whole(3);
    const std::vector<std::vector<Value>> calls = {
        {},
        {n, n, n},
        {n, n, n, n, n},
        {n, n, n, Value::character("9")},
        {Value::date(2451545), n, n, n},
        {n, Value::boolean(true), n, n},
    };
    for (const auto& args : calls) EXPECT_EQ(hex_of(pack(args)), hex_of(whole)) << args.size() << " arguments";
}

TEST_F(ScreenPackReference, NumbersWithFractionsAreCutTowardsZero) {
    RandomScreens random(5);
    random.fill(page());
    const std::string expected = reference_pack(page(), {2, 3, 10, 40}).bytes;
    const std::vector<Value> args = {Value::num(2.9, 10, 1), Value::num(3.5, 10, 1), Value::num(10.99, 10, 2),
                                     Value::num(40.01, 10, 2)};
    EXPECT_EQ(hex_of(pack(args)), hex_of(expected));
    std::vector<Value> restore = args;
    restore.push_back(Value::character(expected));
    const Page saved = page();
    random.fill(page());
    util::restpack(h.rt, restore);
    for (int cell : scan_order({2, 3, 10, 40})) {
        ASSERT_EQ(page()[cell], saved[cell]) << cell;
        ASSERT_EQ(page()[cell + 1], saved[cell + 1]) << cell;
    }
}

TEST_F(ScreenPackReference, RestpackWithoutFourNumbersAndAStringChangesNothing) {
    RandomScreens random(11);
    random.fill(page());
    const std::string image = pack(region_args(whole_screen));
    random.fill(page());
    const Page before = page();
    const Value n = Value::whole(0), last_row = Value::whole(24), last_col = Value::whole(79);
    const Value text = Value::character(image);
    const std::vector<std::vector<Value>> calls = {
        {},
        {n, n, last_row, last_col},
        {n, n, last_row, last_col, Value::whole(5)},
        {n, n, last_row, last_col, text, text},
        {n, Value::character("0"), last_row, last_col, text},
        {text, n, n, last_row, last_col},
    };
    for (const auto& args : calls) {
        util::restpack(h.rt, args);
        ASSERT_EQ(testsupport::first_difference(page(), before), "") << args.size() << " arguments";
    }
}

}  // namespace
