// SAVEPACK and RESTPACK: packing a region of the console's screen page into a packed screen image
// and writing one back. Both read and write the page directly; neither moves the cursor.
//
// Packed screen image, the bytes of a character string:
//   0     character of the region's first cell (never doubled)
//   1     242
//   2     attribute of the first cell; it becomes the current attribute
//   3...  the other cells in scan order (rows top to bottom, columns left to right, one
//         continuous sequence), as items:
//           c            literal: one cell of character c (c not 241 or 242)
//           241 n c      run: n cells of character c, n 4 to 240 (n 1 only for a marker
//                        character at a change of attribute, see below)
//           241 241      doubled marker: one cell of character 241
//           242 242      doubled marker: one cell of character 242
//           242 a        attribute change: no cell; the current attribute becomes a (a not 242)
//           241 0 a      attribute change likewise; written only for a = 242, since 242 242
//                        reads as a doubled marker (a run never has the count 0)
//   Every cell is in the current attribute. The bytes written while one cell is visited are: the
//   run that it ends, its attribute change when its attribute differs from the cell before, and,
//   for a marker character, its doubled marker, or the run item 241 1 c when its attribute
//   changed (a doubled marker straight after an attribute change would not be read as such).
//   The literal or run that holds an ordinary cell is written when its run closes, so after that
//   cell's attribute change. Characters and attributes of 0 are zero bytes within the string.
//
// The reader takes, for each cell: a pending run cell; else a doubled marker; else an attribute
// change (242 a or 241 0 a) and then a run item or a literal. It stops where the image ends.
#include "util/screen_pack.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "console/console.h"
#include "core/whole_part.h"
#include "platform/terminal.h"

namespace util {

namespace {

constexpr std::uint8_t run_marker = 241;
constexpr std::uint8_t attribute_marker = 242;
constexpr int longest_run = 240;
constexpr int shortest_run = 4;

bool is_marker(std::uint8_t ch) { return ch == run_marker || ch == attribute_marker; }

// Byte offsets of the region's cells on the page, in scan order.
std::vector<int> cell_offsets(const Region& region) {
    const int top = std::max(region.top, 0);
    const int bottom = std::min(region.bottom, console::Screen::rows - 1);
    const int left = std::max(region.left, 0);
    const int right = std::min(region.right, console::Screen::cols - 1);
    std::vector<int> cells;
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) cells.push_back(platform::cell_offset(r, c));
    return cells;
}

// A number argument cut to its whole part; values far off the page (and NaN) stay off it.
int coordinate(const core::Value& v) {
    constexpr long long far_off = 100000;
    return static_cast<int>(core::whole_part_within(v.number, -far_off, far_off));
}

Region region_of(const std::vector<core::Value>& args) {
    return {coordinate(args[0]), coordinate(args[1]), coordinate(args[2]), coordinate(args[3])};
}

bool four_numbers(const std::vector<core::Value>& args) {
    return std::all_of(args.begin(), args.begin() + 4, [](const core::Value& v) { return v.is(core::Kind::Number); });
}

class ImageWriter {
public:
    void put(std::uint8_t b) { bytes_.push_back(static_cast<char>(b)); }
    void attribute_change(std::uint8_t attr) {
        if (attr == attribute_marker) {
            put(run_marker);
            put(0);
        } else {
            put(attribute_marker);
        }
        put(attr);
    }
    void run(std::uint8_t ch, int count) {
        if (count >= shortest_run) {
            put(run_marker);
            put(static_cast<std::uint8_t>(count));
            put(ch);
        } else {
            for (int i = 0; i < count; ++i) put(ch);
        }
    }
    void doubled_marker(std::uint8_t ch) {
        put(ch);
        put(ch);
    }
    void single_cell_run(std::uint8_t ch) {
        put(run_marker);
        put(1);
        put(ch);
    }
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

}  // namespace

std::string pack_region(const platform::ScreenBytes& page, const Region& region) {
    const std::vector<int> cells = cell_offsets(region);
    if (cells.empty()) return {};
    ImageWriter out;
    std::uint8_t attr = page[cells[0] + 1];
    out.put(page[cells[0]]);
    out.put(attribute_marker);
    out.put(attr);
    std::uint8_t run_char = 0;  // after a marker character 0, so cells of character 0 may follow in a run
    int run_count = 0;
    for (std::size_t i = 1; i < cells.size(); ++i) {
        const std::uint8_t ch = page[cells[i]];
        const std::uint8_t at = page[cells[i] + 1];
        if (ch == run_char && at == attr && run_count < longest_run) {
            ++run_count;
            continue;
        }
        out.run(run_char, run_count);
        if (at != attr) out.attribute_change(at);
        if (is_marker(ch)) {
            if (at != attr)
                out.single_cell_run(ch);
            else
                out.doubled_marker(ch);
            run_char = 0;
            run_count = 0;
        } else {
            run_char = ch;
            run_count = 1;
        }
        attr = at;
    }
    out.run(run_char, run_count);
    return out.take();
}

void unpack_region(platform::ScreenBytes& page, const Region& region, std::string_view image) {
    const std::vector<int> cells = cell_offsets(region);
    if (image.size() < 3) return;
    const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(image[at]); };
    const auto holds = [&](std::size_t at, std::size_t n) { return at + n <= image.size(); };
    const auto pair_is = [&](std::size_t at, std::uint8_t first, std::uint8_t second) {
        return holds(at, 2) && byte(at) == first && byte(at + 1) == second;
    };

    std::uint8_t ch = byte(0);
    std::uint8_t attr = byte(2);
    int pending = 1;
    std::size_t pos = 3;
    for (int cell : cells) {
        if (pending == 0) {
            if (pair_is(pos, attribute_marker, attribute_marker) || pair_is(pos, run_marker, run_marker)) {
                ch = byte(pos);
                pending = 1;
                pos += 2;
            } else {
                if (holds(pos, 1) && byte(pos) == attribute_marker) {
                    if (!holds(pos, 2)) return;
                    attr = byte(pos + 1);
                    pos += 2;
                } else if (pair_is(pos, run_marker, 0)) {
                    if (!holds(pos, 3)) return;
                    attr = byte(pos + 2);
                    pos += 3;
                }
                if (holds(pos, 1) && byte(pos) == run_marker) {
                    if (!holds(pos, 3)) return;
                    pending = byte(pos + 1);
                    ch = byte(pos + 2);
                    pos += 3;
                }
                if (pending == 0) {
                    if (!holds(pos, 1)) return;
                    ch = byte(pos);
                    pending = 1;
                    pos += 1;
                }
            }
        }
        page[cell] = ch;
        page[cell + 1] = attr;
        --pending;
    }
}

core::Value savepack(core::Runtime& rt, const std::vector<core::Value>& args) {
    const Region region = args.size() == 4 && four_numbers(args) ? region_of(args) : Region{};
    return core::Value::character(pack_region(rt.console->screen.page(), region));
}

void restpack(core::Runtime& rt, const std::vector<core::Value>& args) {
    if (args.size() != 5 || !four_numbers(args) || !args[4].is(core::Kind::Character)) return;
    console::Screen& screen = rt.console->screen;
    unpack_region(screen.page(), region_of(args), args[4].text);
    screen.refresh();
}

}  // namespace util
