// Values held in memory variables.
#include "core/value.h"

#include <algorithm>
#include <utility>

namespace core {

// Builds values by setting the kind and only the fields that kind uses, leaving the rest at their
// defaults; addition and subtraction go through num, so they always give a Number.
Value Value::character(std::string s) {
    Value v;
    v.kind = Kind::Character;
    v.text = std::move(s);
    return v;
}

Value Value::num(double n, int width, int decimals) {
    Value v;
    v.kind = Kind::Number;
    v.number = n;
    v.width = width;
    v.decimals = decimals;
    return v;
}

Value Value::date(long julian_day) {
    Value v;
    v.kind = Kind::Date;
    v.number = static_cast<double>(julian_day);
    return v;
}

Value Value::boolean(bool b) {
    Value v;
    v.kind = Kind::Logical;
    v.logical = b;
    return v;
}

Value Value::array() {
    Value v;
    v.kind = Kind::Array;
    return v;
}

static int result_decimals(const Value& a, const Value& b) {
    // Decimals 2 and 4 give 4; 12 and 3 give 9.
    return std::min(9, std::max(a.decimals, b.decimals));
}

Value add_numbers(const Value& a, const Value& b) {
    // Only the number field is read, and width 0 leaves the display width open.
    return Value::num(a.number + b.number, 0, result_decimals(a, b));
}

Value subtract_numbers(const Value& a, const Value& b) {
    return Value::num(a.number - b.number, 0, result_decimals(a, b));
}

}  // namespace core
