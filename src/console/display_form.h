// The default display forms of values, as showing at a position and "number as text" give them.
#pragma once

#include <string>

#include "core/value.h"

namespace console {

// Character values as they are; dates mm/dd/yy (the empty date "  /  /  "); numbers through
// number_form; logicals "T" or "F"; no value and arrays as the empty text.
std::string display_form(const core::Value& value);

// A number right-aligned in its display width with its decimal places, or the width filled with
// "*" when it does not fit. A width that is not fixed (0) counts as 10 positions for the whole
// part, plus the decimal point and decimals when there are any.
std::string number_form(double number, int width, int decimals);

// The date of a Julian day number as mm/dd/yy; 0 (or any day before the calendar) is "  /  /  ".
std::string date_form(long julian_day);

}  // namespace console
