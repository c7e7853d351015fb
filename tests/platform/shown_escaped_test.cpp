// Text shown outside the page: every control byte, C1 in either encoding and every byte that is
// not part of well-formed UTF-8 as \xNN; printable ASCII and UTF-8 text as they are; a forged
// "\x" in a name shown as the text it is.
#include "platform/shown_escaped.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// One row of the table: the bytes given to shown_escaped, the exact text expected back, and a
// label printed when the two differ.
struct Case {
    const char* what;
    // A std::string rather than a char pointer, so that a row can hold a zero byte; such a row
    // must pass its length, as a bare literal would end at the zero.
    std::string text;
    std::string shown;
};

TEST(ShownEscaped, TableOfCases) {
    // A hex escape in a literal takes every hex digit that follows, so "\x9b" "31m" is split to
    // keep 31 out of the byte. In the expected column a doubled backslash is one shown backslash:
    // ESC comes back as the four characters \x1b.
    const Case cases[] = {
        {"a plain name", "SALES.DBF", "SALES.DBF"},
        {"printable ASCII", " !\"#~}|{`_^]", " !\"#~}|{`_^]"},
        {"the title sequence", "\x1b]2;OWN\x07.DBF", "\\x1b]2;OWN\\x07.DBF"},
        {"a colour sequence", "\x1b[31mRED", "\\x1b[31mRED"},
        {"line ends", "A\nB\r\nC", "A\\x0aB\\x0d\\x0aC"},
        {"a tab, a backspace, a form feed", "\t\b\f", "\\x09\\x08\\x0c"},
        {"a zero byte", std::string("A\0B", 3), "A\\x00B"},
        {"the last C0 byte and DEL", "\x1f\x7f", "\\x1f\\x7f"},
        {"C1 bytes alone", "\x80\x9b" "31m\x9f", "\\x80\\x9b31m\\x9f"},
        {"C1 in UTF-8", "\xc2\x80\xc2\x9b" "1\xc2\x9f", "\\xc2\\x80\\xc2\\x9b1\\xc2\\x9f"},
        {"the first character after C1", "\xc2\xa0", "\xc2\xa0"},
        {"UTF-8 letters, one with a continuation byte in the C1 range", "M\xc3\x9cLLER \xc3\xa9", "M\xc3\x9cLLER \xc3\xa9"},
        {"three and four bytes", "\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80"},
        {"the last code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        {"an overlong ESC", "\xc0\x9b", "\\xc0\\x9b"},
        {"an overlong C1 in three bytes", "\xe0\x82\x9b", "\\xe0\\x82\\x9b"},
        {"an overlong slash in four bytes", "\xf0\x80\x80\xaf", "\\xf0\\x80\\x80\\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"a lead byte that no character has", "\xf8\x88\x80\x80\x80", "\\xf8\\x88\\x80\\x80\\x80"},
        {"a character cut short at the end", "AB\xc3", "AB\\xc3"},
        {"a character cut short by ASCII", "\xe2\x82" "A", "\\xe2\\x82A"},
        {"a character cut short by an escape", "\xc3\x1b", "\\xc3\\x1b"},
        {"a stray continuation byte after a character", "\xc3\xa9\xa9", "\xc3\xa9\\xa9"},
        {"a code page 437 letter", "STRA\xe1" "E.DBF", "STRA\\xe1E.DBF"},
        {"a DOS path keeps its backslashes", "C:\\SHOP\\SALES.DBF", "C:\\SHOP\\SALES.DBF"},
        {"a capital X is no escape", "\\X1B", "\\X1B"},
        {"a forged escape", "A\\x1b.DBF", "A\\x5cx1b.DBF"},
        {"a forged escape before a real one", "\\x\x1b", "\\x5cx\\x1b"},
        {"a backslash at the end", "A\\", "A\\"},
        {"nothing", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::shown_escaped(c.text), c.shown) << c.what;
}

// A lone backslash (0x5C) counts as printable here, since it is escaped only when a small x
// follows it.
TEST(ShownEscaped, EverySingleByte) {
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // never end.
    for (int b = 0; b < 256; ++b) {
        // The count-and-character constructor gives a string of length 1 even for byte 0.
        const std::string text(1, static_cast<char>(b));
        char hex[8];
        // Two lower-case digits with a leading zero, so byte 10 gives \x0a; four characters and
        // the terminator fit in hex.
        std::snprintf(hex, sizeof hex, "\\x%02x", b);
        // A byte above 0x7F alone is never a whole UTF-8 character.
        EXPECT_EQ(platform::shown_escaped(text), b >= 0x20 && b < 0x7F ? text : std::string(hex)) << b;
    }
}

// The second argument names bytes to escape on top of the usual ones: the quote becomes \x22 while
// the newline still becomes \x0a.
TEST(ShownEscaped, BytesAskedForAreEscapedToo) {
    EXPECT_EQ(platform::shown_escaped("say \"hi\"\n", "\""), "say \\x22hi\\x22\\x0a");
    // Without that argument the quotes stay as they are.
    EXPECT_EQ(platform::shown_escaped("say \"hi\""), "say \"hi\"");
}

}  // namespace
