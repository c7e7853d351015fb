// Numbers spelled with a fixed number of decimals: one rounding for everything the program writes,
// the display forms on the screen and STR in index keys alike.
#pragma once

#include <cstddef>
#include <string>

namespace core {

// The finite number with exactly `decimals` places (0 or more), rounded half away from zero on
// its shortest decimal spelling: the number as it is written, not the binary fraction it is held
// as, so 1.005 gives "1.01" and 0.125 gives "0.13". A negative number that rounds to zero has no
// sign.
std::string fixed_decimals(double number, int decimals);

// That text right-aligned in exactly `width` positions, or `width` asterisks when it does not fit
// or the number is not finite.
std::string number_in_width(double number, std::size_t width, int decimals);

}  // namespace core
