// RESTPACK fed arbitrary images and regions: it never reads outside the image, never writes
// outside the region's cells on the page; an image packed from a page made of the same input
// restores that region exactly; and any numbers as arguments settle a region safely.
//
// Input: byte 0 chooses the form.
//   even: four 16-bit signed coordinates (top, left, bottom, right, little-endian, bytes 1-8),
//         then the image; the page reader and packer are used directly, and the page of the round
//         trip is the image's bytes repeated as cells.
//   odd:  four doubles (little-endian, bytes 1-32), then the image; SAVEPACK and RESTPACK are
//         called as procedures call them, on the console's page.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"
#include "core/bytes.h"
#include "platform/terminal.h"
#include "support/headless_platform.h"
#include "util/screen_pack.h"

namespace {

bool in_region(const util::Region& r, int row, int col) {
    return row >= r.top && row <= r.bottom && col >= r.left && col <= r.right;
}

void page_reader_and_round_trip(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return;
    const auto coordinate = [&](int i) { return static_cast<int>(static_cast<std::int16_t>(core::get_u16le(data + 2 * i))); };
    const util::Region region{coordinate(0), coordinate(1), coordinate(2), coordinate(3)};
    // The image stays in the fuzzer's own buffer, of exactly its length, so a read past it is caught.
    const std::string_view image(reinterpret_cast<const char*>(data + 8), size - 8);

    // Separate heap blocks, so a write past the page is caught too.
    auto page = std::make_unique<platform::ScreenBytes>();
    for (std::size_t i = 0; i < page->size(); ++i) (*page)[i] = static_cast<std::uint8_t>(i * 7);
    const auto before = std::make_unique<platform::ScreenBytes>(*page);
    util::unpack_region(*page, region, image);
    for (int row = 0; row < platform::page_rows; ++row)
        for (int col = 0; col < platform::page_cols; ++col)
            for (int b = 0; b < 2; ++b) {
                const std::size_t at = platform::cell_offset(row, col) + b;
                if (!in_region(region, row, col) && (*page)[at] != (*before)[at]) std::abort();
            }

    if (image.empty()) return;
    for (std::size_t i = 0; i < page->size(); ++i) (*page)[i] = static_cast<std::uint8_t>(image[i % image.size()]);
    const std::string packed = util::pack_region(*page, region);
    auto restored = std::make_unique<platform::ScreenBytes>();
    util::unpack_region(*restored, region, packed);
    for (int row = 0; row < platform::page_rows; ++row)
        for (int col = 0; col < platform::page_cols; ++col)
            for (int b = 0; b < 2; ++b) {
                const std::size_t at = platform::cell_offset(row, col) + b;
                const std::uint8_t want = in_region(region, row, col) ? (*page)[at] : 0;
                if ((*restored)[at] != want) std::abort();
            }
}

struct Station : testsupport::HeadlessPlatform {
    Station() : HeadlessPlatform(".") { console::wire(rt, console); }
    console::Console console{rt};
};

void as_procedures_call_them(const std::uint8_t* data, std::size_t size) {
    if (size < 32) return;
    static Station station;
    std::vector<core::Value> args;
    for (int i = 0; i < 4; ++i) args.push_back(core::Value::num(core::get_f64le(data + 8 * i), 10, 2));
    const core::Value saved = util::savepack(station.rt, args);
    args.push_back(core::Value::character(std::string(reinterpret_cast<const char*>(data + 32), size - 32)));
    util::restpack(station.rt, args);
    args.back() = saved;
    util::restpack(station.rt, args);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    if (data[0] % 2 == 0)
        page_reader_and_round_trip(data + 1, size - 1);
    else
        as_procedures_call_them(data + 1, size - 1);
    return 0;
}
