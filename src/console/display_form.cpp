// Default display forms: the text a value shows as on the screen.
#include "console/display_form.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/date.h"

namespace console {

namespace {

constexpr int whole_width = 10;
constexpr int most_decimals = 15;  // beyond this a double carries no further digits

}  // namespace

std::string number_form(double number, int width, int decimals) {
    decimals = decimals < 0 ? 0 : (decimals > most_decimals ? most_decimals : decimals);
    if (width <= 0) width = whole_width + (decimals > 0 ? decimals + 1 : 0);
    if (!std::isfinite(number)) return std::string(width, '*');

    // A double below 1e308 has at most 309 whole digits; the buffer holds any of them.
    std::vector<char> buffer(400);
    int length = std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals, number);
    std::string text(buffer.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
    // A negative number that rounds to zero shows without its sign.
    if (!text.empty() && text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    if (static_cast<int>(text.size()) > width) return std::string(width, '*');
    return std::string(width - text.size(), ' ') + text;
}

std::string date_form(long julian_day) {
    if (julian_day <= 0) return "  /  /  ";
    const core::CalendarDate d = core::calendar_date(julian_day);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d/%02d/%02d", d.month % 100, d.day % 100,
                  ((d.year % 100) + 100) % 100);
    return buffer;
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
