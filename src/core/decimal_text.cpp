// Numbers spelled with a fixed number of decimals.
#include "core/decimal_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace core {

// Rounds numbers on their decimal spelling instead of their binary value. fixed_decimals takes the
// shortest spelling, splits it at the point, cuts or pads the fraction and carries any round-up
// through the digits. number_in_width turns away non-finite numbers before calling it, because the
// digit handling expects only digits, and then fits the text to the width.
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

    // The first dropped digit alone decides, and the size test keeps the index valid. With the
    // sign already removed, a half rounds away from zero for both signs.
    const bool round_up = static_cast<int>(fraction.size()) > decimals && fraction[decimals] >= '5';
    fraction.resize(decimals, '0');
    if (round_up) {
        // Joined digits let the carry cross the point: 9.996 with two decimals is "999", turns to
        // "000", gains a leading 1 and splits into "10" and "00".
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

std::string number_in_width(double number, std::size_t width, int decimals) {
    if (!std::isfinite(number)) return std::string(width, '*');
    const std::string text = fixed_decimals(number, decimals);
    // Sign and point count towards the width: -12.5 with one decimal needs 5 positions, so width 4
    // gives "****".
    if (text.size() > width) return std::string(width, '*');
    return std::string(width - text.size(), ' ') + text;
}

}  // namespace core
