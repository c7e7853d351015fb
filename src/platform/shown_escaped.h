// Text that names files or quotes messages, made safe to show outside the 80 x 25 page: on
// standard error, in the report after a run, in the system log and in the checker's text. A
// station user can plant any byte in a file name or a setting, and a terminal obeys control bytes
// (an escape sequence sets its title, a line end forges a line) where it should show them; the
// page itself shows such bytes as code page 437 glyphs and needs none of this.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The text with each of these bytes shown as \xNN (two lowercase hex digits): C0 (0x00 to 0x1F,
// line ends included) and DEL; C1 in either encoding, a byte 0x80 to 0x9F and U+0080 to U+009F
// in UTF-8 (0xC2 0x80 to 0x9F); and every other byte that is not part of a well-formed UTF-8
// character. A backslash followed by "x" is shown as \x5c, so that every "\x" in the result starts
// an escape and one forged in a name reads as the text it is; any other backslash stays. The
// bytes of `also` are shown escaped as well (the quote around a quoted value).
std::string shown_escaped(std::string_view text, std::string_view also = {});

}  // namespace platform
