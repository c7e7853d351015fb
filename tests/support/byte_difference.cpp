// Where two byte strings first differ.
#include "support/byte_difference.h"

#include <cstdio>

namespace testsupport {

std::string first_difference(std::span<const std::uint8_t> actual, std::span<const std::uint8_t> expected) {
    std::size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
    // Running out together means equal; a prefix does not: 3 bytes against 5 goes on and reports
    // offset 3.
    if (i == actual.size() && i == expected.size()) return "";
    char text[160];
    std::snprintf(text, sizeof text, "%zu bytes, expected %zu; first difference at offset %zu", actual.size(),
                  expected.size(), i);
    std::string out = text;
    // When one side is a prefix of the other, the shorter has no byte at i, so only sizes and
    // offset are given.
    if (i < actual.size() && i < expected.size()) {
        std::snprintf(text, sizeof text, ": 0x%02X, expected 0x%02X", actual[i], expected[i]);
        out += text;
    }
    return out;
}

}  // namespace testsupport
