// Code page 437, the character set of the PC text screen: every byte to the Unicode code point
// of its glyph. The control codes 0x00-0x1F and 0x7F are glyphs too (0x10 the right-pointing
// triangle, 0x07 the bullet); 0x00 and 0xFF show as blanks.
#pragma once

#include <cstdint>

namespace platform {

char32_t cp437_to_unicode(std::uint8_t byte);

}  // namespace platform
