// Default display forms: the text a value shows as on the screen.
#include "console/display_form.h"

#include <cmath>

#include "core/date.h"
#include "core/decimal_text.h"

namespace console {

namespace {

constexpr int whole_width = 10;
constexpr int most_decimals = 15;  // beyond this a double carries no further digits

}  // namespace

std::string number_form(double number, int width, int decimals) {
    decimals = decimals < 0 ? 0 : (decimals > most_decimals ? most_decimals : decimals);
    if (width <= 0) width = whole_width + (decimals > 0 ? decimals + 1 : 0);
    return core::number_in_width(number, static_cast<std::size_t>(width), decimals);
}

std::string date_form(long julian_day) {
    if (julian_day <= 0) return "  /  /  ";
    return core::mm_dd_yy(core::calendar_date(julian_day));
}

std::string display_form(const core::Value& value) {
    switch (value.kind) {
        case core::Kind::Character: return value.text;
        case core::Kind::Number: return number_form(value.number, value.width, value.decimals);
        case core::Kind::Date:
            // Days far beyond any calendar use stand for no date rather than overflow.
            if (!(value.number >= 1 && value.number < 1e12)) return date_form(0);
            return date_form(value.julian());
        case core::Kind::Logical: return value.logical ? "T" : "F";
        case core::Kind::None:
        case core::Kind::Array: break;
    }
    return "";
}

}  // namespace console
