// Default display forms: the text a value shows as on the screen.
#include "console/display_form.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "core/date.h"

namespace console {

namespace {

constexpr int whole_width = 10;
constexpr int most_decimals = 15;  // beyond this a double carries no further digits

// The number with exactly `decimals` places, rounded half away from zero on its shortest
// decimal spelling, so 0.125 and 1.005 round up as they are written rather than as the binary
// fraction happens to fall.
std::string fixed_decimals(double number, int decimals) {
    // Shortest fixed spelling of any finite double: at most 309 whole digits and 17 significant.
    std::array<char, 400> buffer;
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number,
                                      std::chars_format::fixed);
    std::string_view spelled(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
    const bool negative = !spelled.empty() && spelled[0] == '-';
    if (negative) spelled.remove_prefix(1);
    const std::size_t point = spelled.find('.');
    std::string whole(spelled.substr(0, point));
    std::string fraction(point == std::string_view::npos ? "" : spelled.substr(point + 1));

    const bool round_up = static_cast<int>(fraction.size()) > decimals && fraction[decimals] >= '5';
    fraction.resize(decimals, '0');
    if (round_up) {
        std::string digits = whole + fraction;
        int i = static_cast<int>(digits.size()) - 1;
        for (; i >= 0 && digits[i] == '9'; --i) digits[i] = '0';
        if (i < 0) digits.insert(digits.begin(), '1');
        else ++digits[i];
        whole = digits.substr(0, digits.size() - decimals);
        fraction = digits.substr(digits.size() - decimals);
    }
    // A negative number that rounds to zero shows without its sign.
    const bool zero = whole.find_first_not_of('0') == std::string::npos &&
                      fraction.find_first_not_of('0') == std::string::npos;
    std::string text = (negative && !zero ? "-" : "") + whole;
    if (decimals > 0) text += "." + fraction;
    return text;
}

}  // namespace

std::string number_form(double number, int width, int decimals) {
    decimals = decimals < 0 ? 0 : (decimals > most_decimals ? most_decimals : decimals);
    if (width <= 0) width = whole_width + (decimals > 0 ? decimals + 1 : 0);
    if (!std::isfinite(number)) return std::string(width, '*');
    const std::string text = fixed_decimals(number, decimals);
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
