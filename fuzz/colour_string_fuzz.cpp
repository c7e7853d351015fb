// Colour strings of any bytes: parsed without reading outside them, and applying the same string
// twice gives the same setting as applying it once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/colour_string.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view colour_string(reinterpret_cast<const char*>(data), size);
    console::ColourSetting start;
    start.standard = 0x1E;
    start.unselected = 0x2A;
    const console::ColourSetting once = console::apply_colour_string(start, colour_string);
    const console::ColourSetting twice = console::apply_colour_string(once, colour_string);
    if (!(once == twice)) std::abort();
    return 0;
}
