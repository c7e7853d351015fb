// SAVEPACK and RESTPACK: a screen rectangle packed into a character string and restored from it.
// The image layout is documented in screen_pack.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/runtime.h"
#include "core/value.h"
#include "platform/terminal.h"

namespace util {

// Rows and columns, all inclusive. Only its cells on the page (rows 0-24, columns 0-79) take
// part; a reversed region, or one wholly off the page, has no cells.
struct Region {
    int top = 0;
    int left = 0;
    int bottom = 24;
    int right = 79;
};

// SAVEPACK(top, left, bottom, right): the packed image; any other arguments pack the whole screen.
core::Value savepack(core::Runtime& rt, const std::vector<core::Value>& args);
// RESTPACK(top, left, bottom, right, image): acts only on exactly four numbers and a string.
void restpack(core::Runtime& rt, const std::vector<core::Value>& args);

// The same on any page, for callers that hold one.
std::string pack_region(const platform::ScreenBytes& page, const Region& region);
// Never reads beyond the image: cells it does not reach stay as they are.
void unpack_region(platform::ScreenBytes& page, const Region& region, std::string_view image);

}  // namespace util
