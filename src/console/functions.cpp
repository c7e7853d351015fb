// The time, date, text and number functions, and the file-existence test.
#include "console/functions.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "console/display_form.h"
#include "core/date.h"
#include "core/whole_part.h"
#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace console {

namespace {

// Computes text, number, date and file results from the arguments alone, apart from the clock and
// file lookups that go through the runtime. Counts, positions and codes arrive as doubles and pass
// through whole() first, so the integer arithmetic after it works on bounded values. Texts are
// handled as bytes, and an argument out of range leads to an empty text or a zero, not to an
// error.
constexpr std::size_t longest_text = 64999;

// A count, position or code cut toward zero and held within the range of a long long, so that
// huge or non-finite arguments compare sensibly instead of overflowing.
long long whole(double x) {
    // The bound stays well inside a long long (about 9.2e18), so part_of_text can negate a
    // position or add a text length to it without overflow.
    constexpr long long limit = 1'000'000'000'000'000'000;
    return std::isnan(x) ? 0 : core::whole_part_within(x, -limit, limit);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string time_of_day(core::Runtime& rt) {
    // With 4523 seconds since midnight the fields below are 4523 / 3600 = 1, 75 % 60 = 15 and 4523
    // % 60 = 23, shown as "01:15:23".
    const long seconds = rt.clock.now().hundredths / 100;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02ld:%02ld:%02ld", seconds / 3600 % 24, seconds / 60 % 60,
                  seconds % 60);
    return buffer;
}

core::Value today(core::Runtime& rt) {
    // One reading of the clock supplies year, month and day, so they cannot come from two sides of
    // midnight.
    const platform::LocalTime now = rt.clock.now();
    return core::Value::date(core::julian_day({now.year, now.month, now.day}));
}

std::string day_name(const core::Value& date) {
    static constexpr std::array<const char*, 7> names = {
        "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    // Written as a negated comparison so that not-a-number also gives the empty text; it keeps
    // zero and negative day numbers from indexing the table.
    if (!(date.number >= 1)) return "";
    return names[static_cast<std::size_t>(core::weekday(static_cast<long>(whole(date.number))))];
}

std::string character_of_code(double code) {
    // The unsigned conversion wraps negative codes modulo 2^64 before the mask: -1 gives byte 255,
    // and 321 gives 65, "A". Code 0 gives a text of one zero byte, not an empty one.
    return std::string(1, static_cast<char>(static_cast<unsigned long long>(whole(code)) & 0xFF));
}

std::string repetition(std::string_view text, double count) {
    const long long times = whole(count);
    if (times <= 0 || text.empty()) return "";
    // Dividing the limit avoids a product that could overflow; the empty text is already gone, so
    // the divisor is not 0. Three bytes may be repeated 64999 / 3 = 21666 times, while 21667 gives
    // the empty text.
    if (static_cast<unsigned long long>(times) > longest_text / text.size()) return "";
    std::string result;
    result.reserve(text.size() * static_cast<std::size_t>(times));
    for (long long i = 0; i < times; ++i) result += text;
    return result;
}

std::string part_of_text(std::string_view text, double start, double count) {
    const long long length = static_cast<long long>(text.size());
    long long first = whole(start);
    const long long wanted = whole(count);
    if (first == 0) first = 1;
    // In a text of 5, start -2 becomes 5 - 2 + 1 = 4, the last two characters; -5 becomes 1, and
    // so does -6, which reaches before the text.
    if (first < 0) first = -first <= length ? length + first + 1 : 1;
    // From here on first lies within the text, so substr cannot throw. An empty text also leaves
    // here, as first is at least 1.
    if (first > length || wanted <= 0) return "";
    return std::string(text.substr(static_cast<std::size_t>(first - 1),
                                   static_cast<std::size_t>(std::min(wanted, length - first + 1))));
}

std::string capitals(std::string_view text) {
    return platform::ascii_upper(text);
}

core::Value number_of_text(std::string_view text) {
    std::size_t pos = text.find_first_not_of(" \t\r\n");
    if (pos == std::string_view::npos) return core::Value::num(0, 0, 0);
    const std::size_t begin = pos;
    if (text[pos] == '+' || text[pos] == '-') ++pos;
    const std::size_t whole_digits = pos;
    while (pos < text.size() && is_digit(text[pos])) ++pos;
    bool any_digit = pos > whole_digits;
    int decimals = 0;
    // The point is taken only when a digit follows: "12." gives 12 with no decimals, ".5" gives
    // 0.5 with one.
    if (pos + 1 < text.size() && text[pos] == '.' && is_digit(text[pos + 1])) {
        ++pos;
        while (pos < text.size() && is_digit(text[pos])) {
            ++pos;
            ++decimals;
        }
        any_digit = true;
    }
    if (!any_digit) return core::Value::num(0, 0, 0);

    // The slice holds nothing but sign, digits and point, so no exponent reaches the conversion:
    // "1e5" reads as 1.
    std::string_view number = text.substr(begin, pos - begin);
    const bool negative = number[0] == '-';
    // from_chars refuses a leading "+", so the sign is taken off here and a minus is put back on
    // the result.
    if (number[0] == '+' || number[0] == '-') number.remove_prefix(1);
    double value = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range)  // too many digits for a double
        value = std::numeric_limits<double>::infinity();
    return core::Value::num(negative ? -value : value, 0, decimals);
}

core::Value whole_part(double number) { return core::Value::whole(std::trunc(number)); }

std::string number_as_text(const core::Value& number) {
    return number_form(number.number, number.width, number.decimals);
}

std::string without_leading_blanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? "" : std::string(text.substr(first));
}

bool occurs_in(std::string_view needle, std::string_view haystack) {
    // find reports an empty needle at position 0, hence the separate test.
    return !needle.empty() && haystack.find(needle) != std::string_view::npos;
}

bool file_exists(core::Runtime& rt, std::string_view name) {
    // Without a zero byte end is npos, and substr then keeps the whole name.
    const std::size_t end = name.find('\0');
    const std::string_view given = name.substr(0, end);
    if (given.empty()) return false;
    return rt.files.exists(std::string(given));
}

}  // namespace console
