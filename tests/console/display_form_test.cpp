// Default display forms of characters, dates, numbers and logicals.
#include "console/display_form.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/date.h"

namespace {

using console::display_form;
using core::Value;

// The second string is built with an explicit length of 3 because it holds a zero byte: a plain
// literal would end there and the rest would go untested. Control bytes and trailing blanks must
// come through unchanged, neither trimmed nor replaced.
TEST(DisplayForm, CharacterValuesAsTheyAreWithTrailingBlanks) {
    EXPECT_EQ(display_form(Value::character("ab  ")), "ab  ");
    EXPECT_EQ(display_form(Value::character(std::string("\x10\0\x07", 3))), std::string("\x10\0\x07", 3));
}

TEST(DisplayForm, DatesAsMonthDayYear) {
    EXPECT_EQ(display_form(Value::date(core::julian_day({1999, 12, 31}))), "12/31/99");
    EXPECT_EQ(display_form(Value::date(core::julian_day({2000, 1, 1}))), "01/01/00");
    EXPECT_EQ(display_form(Value::date(core::julian_day({2026, 7, 4}))), "07/04/26");
}

// Day number 0 stands for the empty date. It keeps the eight positions of a real date, so columns
// still line up.
TEST(DisplayForm, TheEmptyDateIsBlanksWithSlashes) {
    EXPECT_EQ(display_form(Value::date(0)), "  /  /  ");
}

TEST(DisplayForm, LogicalsAsTOrF) {
    EXPECT_EQ(display_form(Value::boolean(true)), "T");
    EXPECT_EQ(display_form(Value::boolean(false)), "F");
}

struct NumberCase {
    double number;
    int width;
    int decimals;
    const char* shown;
};

class NumberForm : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberForm, RightAlignedInItsWidth) {
    const NumberCase& c = GetParam();
    EXPECT_EQ(display_form(Value::num(c.number, c.width, c.decimals)), c.shown)
        << c.number << " width " << c.width << " decimals " << c.decimals;
}

// Ties round away from zero: 0.125 gives 0.13 and -2.5 gives -3. 1.005 must give 1.01 although the
// nearest double lies slightly below it, so printf's own rounding would not do. The sign and the
// decimals count towards the width: -1000 needs five positions, and 99.5 with two decimals needs
// five for "99.50", so both overflow a width of 4.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberForm,
    ::testing::Values(NumberCase{42, 10, 0, "        42"}, NumberCase{-7, 10, 0, "        -7"},
                      NumberCase{3.14159, 8, 2, "    3.14"}, NumberCase{2.5, 6, 3, " 2.500"},
                      NumberCase{0.125, 5, 2, " 0.13"}, NumberCase{1.005, 4, 2, "1.01"},
                      NumberCase{-2.5, 3, 0, " -3"}, NumberCase{9.999, 5, 2, "10.00"},
                      NumberCase{0.000001, 8, 6, "0.000001"}, NumberCase{1234567, 7, 0, "1234567"},
                      // does not fit: the width filled with stars
                      NumberCase{12345678, 7, 0, "*******"}, NumberCase{-1000, 4, 0, "****"},
                      NumberCase{99.5, 4, 2, "****"}, NumberCase{1e99, 10, 0, "**********"},
                      // width not fixed: ten positions for the whole part, plus the decimals
                      NumberCase{5, 0, 0, "         5"}, NumberCase{1.5, 0, 2, "         1.50"},
                      NumberCase{12345678901.0, 0, 0, "**********"},
                      // a negative value that rounds to zero shows no sign
                      NumberCase{-0.001, 6, 2, "  0.00"}, NumberCase{-0.0, 3, 0, "  0"}));

// The stars follow the width alone, so the decimals don't matter here. The last number is finite,
// but its whole part has 309 digits; it guards against forming the full text in a buffer sized for
// ordinary numbers.
TEST(DisplayForm, NumbersThatAreNotFiniteFillTheirWidth) {
    EXPECT_EQ(display_form(Value::num(std::numeric_limits<double>::infinity(), 5, 0)), "*****");
    EXPECT_EQ(display_form(Value::num(std::nan(""), 3, 1)), "***");
    EXPECT_EQ(display_form(Value::num(-1.7e308, 12, 15)), "************");
}

TEST(DisplayForm, NoValueAndArraysShowNothing) {
    EXPECT_EQ(display_form(Value::none()), "");
    EXPECT_EQ(display_form(Value::array()), "");
}

}  // namespace
