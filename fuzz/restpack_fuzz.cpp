// RESTPACK's reader fed arbitrary images and regions: it never reads outside the image, never
// writes outside the region's cells on the page; and an image packed from a page made of the same
// input restores that region exactly.
//
// Input: 8 bytes, four 16-bit signed coordinates (top, left, bottom, right, little-endian), then
// the image. The page of the round trip is the image's bytes repeated as cells.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "core/bytes.h"
#include "util/screen_pack.h"

namespace {

int coordinate(const std::uint8_t* p) { return static_cast<std::int16_t>(core::get_u16le(p)); }

bool in_region(const util::Region& r, int row, int col) {
    return row >= r.top && row <= r.bottom && col >= r.left && col <= r.right;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    const util::Region region{coordinate(data), coordinate(data + 2), coordinate(data + 4), coordinate(data + 6)};
    // The image stays in the fuzzer's own buffer, of exactly its length, so a read past it is caught.
    const std::string_view image(reinterpret_cast<const char*>(data + 8), size - 8);

    // Separate heap blocks, so a write past the page is caught too.
    auto page = std::make_unique<platform::ScreenBytes>();
    for (std::size_t i = 0; i < page->size(); ++i) (*page)[i] = static_cast<std::uint8_t>(i * 7);
    const auto before = std::make_unique<platform::ScreenBytes>(*page);
    util::unpack_region(*page, region, image);
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col)
            for (int b = 0; b < 2; ++b) {
                const std::size_t at = row * 160 + col * 2 + b;
                if (!in_region(region, row, col) && (*page)[at] != (*before)[at]) std::abort();
            }

    if (!image.empty()) {
        for (std::size_t i = 0; i < page->size(); ++i) (*page)[i] = static_cast<std::uint8_t>(image[i % image.size()]);
        const std::string packed = util::pack_region(*page, region);
        auto restored = std::make_unique<platform::ScreenBytes>();
        util::unpack_region(*restored, region, packed);
        for (int row = 0; row < 25; ++row)
            for (int col = 0; col < 80; ++col)
                for (int b = 0; b < 2; ++b) {
                    const std::size_t at = row * 160 + col * 2 + b;
                    const std::uint8_t want = in_region(region, row, col) ? (*page)[at] : 0;
                    if ((*restored)[at] != want) std::abort();
                }
    }
    return 0;
}
