// Values held in memory variables: character, number, date, logical, array, or no value.
#pragma once

#include <string>

namespace core {

enum class Kind { None, Character, Number, Date, Logical, Array };

// A number's display width of 0 means "not fixed" (the result of an addition or a subtraction);
// it is settled only when the number is shown or saved.
struct Value {
    Kind kind = Kind::None;
    std::string text;   // Character: raw bytes, zero bytes allowed
    double number = 0;  // Number: the value; Date: the Julian day number (0 is the blank date)
    int width = 0;      // Number: display width, 0 = not fixed
    int decimals = 0;   // Number: decimal places
    bool logical = false;

    static Value none() { return {}; }
    static Value character(std::string s);
    static Value num(double v, int width, int decimals);
    // A whole-number constant such as 0 or 1: width 10, no decimals.
    static Value whole(double v) { return num(v, 10, 0); }
    static Value date(long julian_day);
    static Value boolean(bool b);
    static Value array();

    bool is(Kind k) const { return kind == k; }
    long julian() const { return static_cast<long>(number); }
};

// The sum or difference of two numbers: width not fixed, the larger of the decimals (at most 9).
Value add_numbers(const Value& a, const Value& b);
Value subtract_numbers(const Value& a, const Value& b);

}  // namespace core
