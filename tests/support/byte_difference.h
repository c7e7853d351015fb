// Where two byte strings first differ, told so that a failing comparison of files or pages shows
// the place and the bytes instead of thousands of values.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace testsupport {

// "" when the two are equal; else their sizes, the first offset at which they differ and the
// bytes there.
std::string first_difference(std::span<const std::uint8_t> actual, std::span<const std::uint8_t> expected);

}  // namespace testsupport
